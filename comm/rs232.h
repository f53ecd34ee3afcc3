// The RS-232 port: open with the line settings, write a whole buffer, wait
// for and read input, discard pending data, close. A link is the descriptor
// that zel_rs232_open stores into the caller's variable; -1 means none.
#pragma once

#include <cstdint>

#include "core/result.h"

// The terminal has one RS-232 device: every port number opens it. Stores
// the descriptor, or -1 when the device does not open or refuses the line
// settings; always 0 (the descriptor tells the outcome). Port and flow are
// not used.
ResultCode zel_rs232_open(int32_t* descriptor, uint8_t port, uint32_t baud, char parity,
                          uint8_t data_bits, uint8_t stop_bits, uint8_t flow);
// Writes the whole buffer; 0, or 2 when the line refused part of it. The
// time-out is not used.
ResultCode zel_rs232_write(int32_t descriptor, const uint8_t* bytes, uint32_t length,
                           uint32_t timeout_ms);
// The number of bytes written, or the negative result of the first write
// when nothing was written.
int32_t zel_rs232_write_all(int32_t descriptor, const uint8_t* bytes, uint32_t length);
// Waits up to the time-out for input, then reads once at most *size bytes
// and sets *size to the count read (0 when nothing came: still result 0).
// 2 when the wait or the read fails. The flag is not used.
ResultCode zel_rs232_read(int32_t descriptor, uint8_t* buffer, uint32_t* size, uint32_t timeout_ms,
                          uint8_t flag);
ResultCode zel_rs232_close(int32_t descriptor);
// Rx discards pending input; Tx first waits until the pending output has
// gone out, then discards pending input. Output is never thrown away. 0.
ResultCode zel_rs232_flushRx(int32_t descriptor);
ResultCode zel_rs232_flushTx(int32_t descriptor);
// 0 when input is waiting within the time-out, 10 when none came, 2 for a
// closed descriptor or a failed wait.
ResultCode zel_rs232_CanRead(int32_t descriptor, uint32_t timeout_ms);

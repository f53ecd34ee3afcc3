// Peripheral channels: one byte pipe to a device or program beside the
// terminal (cash register, barcode scanner, external pin pad, signal port)
// over one of five transports, behind one interface. The owner keeps the
// handle and uses it from one thread.
#pragma once

#include <cstdint>

#include "core/result.h"

// CommunicationChannel: the kinds stored in "pcposc", "pinpadc", "brcom" and
// "dtcom".
using CommunicationChannel = int32_t;
inline constexpr CommunicationChannel ZEL_CHANNEL_TCP_CLIENT = 1;     // "dtip":"dtport"
inline constexpr CommunicationChannel ZEL_CHANNEL_COM1 = 50;          // serial port 0, 8N1
inline constexpr CommunicationChannel ZEL_CHANNEL_COM2 = 51;          // serial port 1, 8N1
inline constexpr CommunicationChannel ZEL_CHANNEL_USB = 52;
inline constexpr CommunicationChannel ZEL_CHANNEL_TCP_LISTENER = 56;  // all local addresses

// Word 0 of a USB handle, set by the owner before open: device mode, where
// the input is the key series of a keyboard-wedge reader.
inline constexpr int32_t ZEL_CHANNEL_USB_DEVICE_MODE = 256;

struct CommunicationHandle {
  int32_t accepted = -1;   // listener: the accepted client (-1 none); USB: 256 for device mode
  int32_t listening = -1;  // listener: the listening socket (-1 none)
  int32_t client = -1;     // TCP client: its socket
  int32_t port = 0;        // listener: the TCP port, set by the owner before open
  int32_t kind = 0;        // the CommunicationChannel, written by open, 0 when closed
  int32_t serial = -1;     // serial kinds: the line's descriptor
  uint32_t rebuild_timer = 0;     // listener: when to try setting it up again (0 now)
  uint32_t rebuild_pause_ms = 0;  // listener: the pause before that try
  char address[16] = {};          // listener: the address to listen on, "" for every one
};

// Opens the channel of that kind (speed for the serial kinds); 2 for an
// unknown kind (word 0 then -1) or a serial device that does not open. A TCP
// client connects within 5 s without blocking: 10 when it has not by then,
// the connect's failure when refused (the socket is closed then). A
// listener that cannot be set up is reported on the screen and answers 0:
// the input test keeps trying to set it up.
ResultCode zel_communication_open(CommunicationChannel kind, uint32_t speed,
                                  CommunicationHandle* handle);
// 1 when input may be read now; it never waits. A listener accepts a waiting
// client here (replacing an earlier one) and answers 1 once that client has
// sent something; a listener whose socket fails, or that could not be set
// up, is set up again here after a pause that doubles up to 8 s.
uint8_t zel_communication_can_read(CommunicationHandle* handle, uint32_t unused);
// Reads up to *length bytes within the time-out and sets *length to the
// count received. Serial: 0 also when fewer came, 2 on a line failure. USB:
// 0 when at least one byte came, else 2. Listener: 0 when some came (fewer
// when the time-out passed), else the receive's failure (10, 4, 173) after
// which the client is dropped; a client quiet for a second is dropped too,
// with 10 (a shorter read that finds nothing answers 10, the client kept).
// TCP client: as the listener, but a quiet peer only times out (10) and a
// failed receive closes the connection (client -1). Other kinds: 257.
ResultCode zel_communication_read(CommunicationHandle* handle, uint8_t* buffer, uint32_t* length,
                                  uint32_t timeout_ms, uint8_t cancellable);
// Writes the bytes in one call; 0, the transport's failure, or 257.
ResultCode zel_communication_write(CommunicationHandle* handle, const uint8_t* buffer,
                                   uint32_t length, uint32_t timeout_ms);
ResultCode zel_communication_flush_rx(CommunicationHandle* handle);
ResultCode zel_communication_flush_tx(CommunicationHandle* handle);
// Closes the channel and sets its kind to 0; the close's result, or 257.
ResultCode zel_communication_close(CommunicationHandle* handle);
// The listener's set-up on the handle's port, and its tear-down.
ResultCode zel_communication_cash_eth_open(CommunicationHandle* handle);
ResultCode zel_communication_cash_eth_close(CommunicationHandle* handle);

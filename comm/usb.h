// The USB device port: a serial gadget port towards a service PC, opened at
// 115200 baud, 8 data bits, no parity, one stop bit. Input is taken in two
// steps: zel_usb_CanRead reads what is waiting into the port buffer, and
// zel_usb_Read hands it out. USB host mode and the update from a USB stick
// are absent on this terminal; their calls answer fixed values.
#pragma once

#include <cstdint>

#include "core/result.h"

inline constexpr uint32_t ZEL_USB_BUFFER_SIZE = 2048;

extern int32_t g_usb_handle;                        // descriptor of the port, -1 when closed
extern uint8_t g_usb_buffer[ZEL_USB_BUFFER_SIZE];   // input read and not yet taken
extern uint32_t g_usb_buffer_len;                   // bytes in the buffer not yet taken
extern uint32_t g_usb_index;                        // position of the next byte to take

// 0 when open (also when it already was), 2 when the port cannot be opened
// or configured. The argument is not used.
ResultCode zel_usb_Open(int32_t unused = 0);
// Closes the port if it is open; always 0.
ResultCode zel_usb_Close();
// Writes the whole buffer to the open port; 2 when the port is not open or
// refused part of it, else 0. The time-out is not used.
ResultCode zel_usb_Write(const uint8_t* data, uint32_t count, uint32_t timeout_ms = 0);
// The number of bytes written, or the negative result of the first write
// when nothing was written.
int32_t zel_usb_write_all(int32_t descriptor, const uint8_t* data, uint32_t count);
// Reads until `size` bytes are in, the line stays quiet for its read time or
// a read fails; the count read.
uint32_t zel_usb_read_all(int32_t descriptor, uint8_t* buffer, uint32_t size);
// Starts a new buffer (bytes not yet taken are dropped) and fills it with
// what is waiting; 1 when it holds input, else 0.
uint8_t zel_usb_CanRead();
// Hands out up to *size buffered bytes and sets *size to their count; 0
// when at least one byte was given, else 2. Time-out and flag are not used.
ResultCode zel_usb_Read(uint8_t* buffer, uint32_t* size, uint32_t timeout_ms, uint8_t flag);
// Rx discards pending input (the port buffer too); Tx first waits until the
// pending output has gone out. 2 when the port is closed, else 0.
ResultCode zel_usb_flushRx();
ResultCode zel_usb_flushTx();

ResultCode zel_usb_HostOpen(uint16_t vendor, uint16_t product);                  // 0
ResultCode zel_usb_HostClose();                                                  // 0
ResultCode zel_usb_HostWrite(const uint8_t* data, uint32_t count, uint32_t timeout_ms);  // 0
ResultCode zel_usb_HostRead(uint8_t* buffer, uint32_t* size, uint32_t timeout_ms);       // 0
ResultCode zel_usb_set_CDC_Mode();                                               // 0
ResultCode zel_usb_open_usbDevice();                                             // 0
uint8_t zel_usb_canRead_usbDevice(uint32_t timeout_ms);   // 1 when a key series waits
// The key series typed by a keyboard-wedge reader, through the keypad.
ResultCode zel_usb_read_usbDevice(uint8_t* buffer, uint32_t* size, uint32_t timeout_ms);
ResultCode zel_usb_downloader_update_from_usb();                                 // 0

// Closes the port and empties the buffer, for tests.
void zel_usb_reset_state();

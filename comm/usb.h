// The USB device port: a serial gadget port towards a service PC, opened at
// 115200 baud, 8 data bits, no parity, one stop bit.
#pragma once

#include <cstdint>

#include "core/result.h"

// 0 when open, 2 when the port cannot be opened or configured.
ResultCode zel_usb_Open();
// Closes the port if it is open; always 0.
ResultCode zel_usb_Close();
// Writes the bytes to the open port; 2 when the port is not open, else 0.
ResultCode zel_usb_Write(const uint8_t* data, uint32_t count);

// Device SDK: serial lines. The terminal's serial devices are opened by
// their device names; tty_property_config sets an open line's framing.
#pragma once

// Opens a serial device of the terminal ("/dev/ttyS3", "/dev/ttyGS0") with
// open(2)'s flags; the descriptor, or -1 with errno set (ENOENT for a device
// the terminal does not have).
int tty_open(const char* device, int flags);

// Raw line at the given speed, data bits (5 to 8), parity ('N' none, 'E'
// even, 'O' odd, either case), stop bits (1 or 2) and flow control ('n' none,
// 'h' RTS/CTS, 's' XON/XOFF, either case). A read returns what has arrived,
// or nothing after 100 ms of silence. 0, or -1 for a value the line does not
// take or a descriptor that is not a terminal.
int tty_property_config(int fd, int baud, int data_bits, char parity, int stop_bits, char flow);

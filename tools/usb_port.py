#!/usr/bin/env python3
"""The terminal's USB device port towards a service PC, for scripts/run: one
pseudo-terminal whose device path is written to PATH_FILE once it is open;
what the terminal writes to the port is appended to LOG_FILE, so that the
port never fills and a writer never waits. It lasts until it is stopped.

    usb_port.py PATH_FILE LOG_FILE
"""
import os
import sys
import tty


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    master, slave = os.openpty()
    tty.setraw(slave)
    # The slave end stays open here, so that a program that closes and opens
    # its device again finds the line still up.
    temporary = sys.argv[1] + ".new"
    with open(temporary, "w") as path:
        path.write(os.ttyname(slave) + "\n")
    os.replace(temporary, sys.argv[1])
    with open(sys.argv[2], "ab", buffering=0) as log:
        while True:
            try:
                data = os.read(master, 4096)
            except OSError:
                return 1
            log.write(data)


if __name__ == "__main__":
    sys.exit(main())

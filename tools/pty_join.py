#!/usr/bin/env python3
"""Two pseudo-terminals joined back to back, as a null-modem cable joins two
serial ports: what one side's program writes, the other side's reads. The
two device paths are written to the file given, one a line, once both are
open; the join lasts until the process is stopped.

    pty_join.py PATHS_FILE
"""
import os
import select
import sys
import tty


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    ends = []
    for _ in range(2):
        master, slave = os.openpty()
        tty.setraw(slave)
        # The slave ends stay open here, so that a program that closes and
        # opens its device again finds the line still up.
        ends.append((master, slave, os.ttyname(slave)))
    temporary = sys.argv[1] + ".new"
    with open(temporary, "w") as paths:
        paths.write("%s\n%s\n" % (ends[0][2], ends[1][2]))
    os.replace(temporary, sys.argv[1])
    masters = [ends[0][0], ends[1][0]]
    while True:
        readable, _, _ = select.select(masters, [], [])
        for index, master in enumerate(masters):
            if master not in readable:
                continue
            try:
                data = os.read(master, 4096)
            except OSError:
                continue
            other = masters[1 - index]
            while data:
                written = os.write(other, data)
                data = data[written:]


if __name__ == "__main__":
    sys.exit(main())

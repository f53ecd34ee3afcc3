#!/usr/bin/python3
"""A cash register for the terminal's PC-POS link: frames one request in the
morvanid framing itself (big-endian length, type, sub_type, a zero version
and id, the body and the SHA-1 of all that), sends it over TCP or a serial
line (a pty), waits for the reply and prints its header and its fields by
name (a field it has no name for by its number). It shares nothing with the
terminal's code.

  cash_register.py --tcp 127.0.0.1:7000 purchase 150000
  cash_register.py --tcp 127.0.0.1:7000 credit 150000      (the credit-service menu)
  cash_register.py --tcp 127.0.0.1:7000 credit-item PRICE ITEM COUNT [ACTION]
  cash_register.py --tcp 127.0.0.1:7000 inquiry-last
  cash_register.py --tty /dev/pts/5 inquiry SEQUENCE
  cash_register.py --tcp ... status | version | report
  cash_register.py --tcp ... raw TYPE SUBTYPE BODY   (TYPE, SUBTYPE in hex)

The terminal listens with "pcpose" 1, "pcposc" 56 and "pcposep" the port.
A transaction waits up to --wait seconds (default 120) for its reply: the
card and PIN are taken meanwhile. The version reply has no data: the
version is its header's version byte (the terminal's "pcposv"); the
application version comes in every transaction's reply. A request the
terminal cannot serve at the moment (it waits for a key or a PIN, or serves
another request) is answered at once with status 137, busy.
"""

import argparse
import hashlib
import os
import select
import socket
import struct
import sys
import termios
import tty

FS = b"\x1c"
ROW = b"\x1d"
REQUEST_CODE = b"0001"


def transaction_body(amount, sub_fields=b""):
    # request code, operator code, amount, bill id, payment id, sequence,
    # password, time-out
    return (REQUEST_CODE + b"0" + FS + amount.encode() + FS + FS + FS + b"0" + FS + FS
            + b"30" + sub_fields)


def credit_item_body(amount, item, count, action):
    # as transaction_body, with the credit item, its count and its action
    # between the password and the time-out
    return (REQUEST_CODE + b"0" + FS + amount.encode() + FS + FS + FS + b"0" + FS + FS
            + item.encode() + FS + count.encode() + FS + action.encode() + FS + b"30")


REQUESTS = {
    "purchase": lambda args: (0x02F9, 0x4570, transaction_body(args[0])),
    "credit": lambda args: (0x02F9, 0x4591, transaction_body(args[0])),
    "credit-item": lambda args: (0x02F9, 0x4592,
                                 credit_item_body(args[0], args[1], args[2],
                                                  args[3] if len(args) > 3 else "1")),
    "inquiry-last": lambda args: (0x0B6C, 0x7071, b"0" + FS + FS),
    "inquiry": lambda args: (0x0B6C, 0x7072, args[0].encode() + FS + FS),
    "status": lambda args: (0x0B6C, 0x8081, b""),
    "version": lambda args: (0xFFFF, 0xFFFF, b""),
    "report": lambda args: (0x5050, 0x5051, transaction_body("0")),
    "raw": lambda args: (int(args[0], 16), int(args[1], 16), args[2].encode()),
}


def frame(kind, sub_type, body):
    head = struct.pack(">IHHB7s", len(body), kind, sub_type, 0, b"\0" * 7) + body
    return head + hashlib.sha1(head).digest()


class Line:
    """The TCP connection or the serial line, read with a deadline."""

    def __init__(self, tcp, tty_path):
        if tcp:
            host, port = tcp.rsplit(":", 1)
            self.sock = socket.create_connection((host, int(port)), timeout=10)
            self.fd = self.sock.fileno()
        else:
            self.sock = None
            self.fd = os.open(tty_path, os.O_RDWR | os.O_NOCTTY)
            tty.setraw(self.fd)
            termios.tcflush(self.fd, termios.TCIFLUSH)

    def write(self, data):
        if self.sock:
            self.sock.sendall(data)
        else:
            os.write(self.fd, data)

    def read(self, count, wait):
        data = b""
        while len(data) < count:
            ready, _, _ = select.select([self.fd], [], [], wait)
            if not ready:
                break
            chunk = self.sock.recv(count - len(data)) if self.sock else os.read(
                self.fd, count - len(data))
            if not chunk:
                break
            data += chunk
        return data


# The reply fields by name, in the order the terminal writes them.
REPLY_FIELDS = ["amount", "card", "sequence", "date-time (YYMMDDhhmm)", "reference",
                "terminal code", "merchant code", "real amount", "discount"]
# The full form (a transaction's or a print's reply) goes on after them.
FULL_FORM_FIELDS = ["application version", "invoice", "bank invoice"]
REPORT_GROUP_FIELDS = ["code", "successful", "failed", "amount sum", "discount sum",
                       "real amount sum", "merchant amount sum"]
REPORT_GROUPS = {"1": "purchases", "16": "bill payments", "4": "top-up vouchers",
                 "5": "credit service"}
INQUIRY_ROW_FIELDS = ["response code", "request type", "amount", "card", "sequence",
                      "date-time (YYMMDDhhmm)", "reference", "terminal code", "merchant code",
                      "real amount", "discount"]


# The terminal's own reply statuses; any other is the host's answer code.
STATUS_MEANINGS = {
    "120": "invalid amount", "122": "bill id invalid", "123": "payment id invalid",
    "125": "operator not allowed", "126": "not found or unknown sub_type",
    "127": "card reading failed or timed out", "128": "cancelled", "129": "refused",
    "130": "print failed", "132": "network failure", "135": "split settlement refused",
    "136": "engine failure", "137": "busy: the terminal could not serve it now, ask again",
    "140": "already settled",
    "141": "still owed but not the last: the terminal settles it itself",
    "501": "configuration or logon",
}


def status_text(field):
    """The status, with its meaning when it is one of the terminal's own."""
    status = text(field)
    meaning = STATUS_MEANINGS.get(status)
    return "%s (%s)" % (status, meaning) if meaning else status


def text(field):
    return field.decode("latin-1").replace("\0", "\\0")


def print_named(names, fields, prefix="", start=0):
    """One line a field, by its name; a field beyond the names by its number."""
    for i, field in enumerate(fields):
        name = names[i] if i < len(names) else "field %d" % (start + i)
        if name == "request type" and field.isdigit():
            print("  %s%s: %s (0x%04X)" % (prefix, name, text(field), int(field)))
        else:
            print("  %s%s: %s" % (prefix, name, text(field)))


def print_status_reply(fields, full):
    """request code and status (the first field), then the named fields."""
    head = fields[0]
    print("  request code: %s" % text(head[:4]))
    print("  status: %s" % status_text(head[4:]))
    names = REPLY_FIELDS + (FULL_FORM_FIELDS if full else [])
    rest = fields[1:]
    if not full:
        # The short form ends its fields with a separator: the report's
        # groups follow it, seven fields each.
        rest, groups = rest[:len(REPLY_FIELDS)], rest[len(REPLY_FIELDS):]
    print_named(names, rest, start=1)
    if full:
        return
    if groups and groups[-1] == b"":
        groups = groups[:-1]
    for g in range(0, len(groups), len(REPORT_GROUP_FIELDS)):
        group = groups[g:g + len(REPORT_GROUP_FIELDS)]
        name = REPORT_GROUPS.get(text(group[0]), "group %d" % (g // len(REPORT_GROUP_FIELDS)))
        print_named(REPORT_GROUP_FIELDS, group, prefix=name + " ")


def print_inquiry_reply(body):
    """status and row count, then each row's fields."""
    rows = body.split(ROW)
    head = rows[0].split(FS)
    print("  status: %s" % status_text(head[0]))
    print_named(["rows"], head[1:2])
    first = FS.join(head[2:])
    rows = [first] + rows[1:]
    for r, row in enumerate(rows):
        if not row:
            continue
        print_named(INQUIRY_ROW_FIELDS, row.split(FS), prefix="row %d " % r)


def print_reply(reply):
    length, kind, sub_type, version = struct.unpack(">IHHB", reply[:9])
    body = reply[16:16 + length]
    digest = reply[16 + length:16 + length + 20]
    print("type 0x%04X sub_type 0x%04X version %d length %d" % (kind, sub_type, version, length))
    if len(digest) == 20 and length + 16 <= 65535:
        ok = hashlib.sha1(reply[:16 + length]).digest() == digest
        print("digest", "ok" if ok else "WRONG")
    if kind == 0xFFFF:              # the version: the header's version byte
        print("  version: %d" % version)
        return
    if not body:
        return
    fields = body.split(FS)
    if kind in (0x0962, 0x0000):   # a transaction's reply, a print's
        print_status_reply(fields, full=True)
    elif kind == 0x5050:            # the report: the short form and the groups
        print_status_reply(fields, full=False)
    elif kind == 0x0B6C:            # an inquiry's rows
        print_inquiry_reply(body)
    else:
        print_named([], fields)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--tcp", help="HOST:PORT of the terminal's listener")
    where.add_argument("--tty", help="the serial line (pty) to the terminal")
    parser.add_argument("--wait", type=float, default=120.0,
                        help="seconds to wait for the reply")
    parser.add_argument("request", choices=sorted(REQUESTS))
    parser.add_argument("args", nargs="*")
    options = parser.parse_args()
    try:
        kind, sub_type, body = REQUESTS[options.request](options.args)
    except (IndexError, ValueError):
        parser.error("missing or bad arguments for " + options.request)
    line = Line(options.tcp, options.tty)
    line.write(frame(kind, sub_type, body))
    header = line.read(16, options.wait)
    if len(header) < 16:
        print("no reply", file=sys.stderr)
        return 1
    length = struct.unpack(">I", header[:4])[0]
    rest = line.read(length + 20, 10)
    print_reply(header + rest)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""A middleware-service simulator: the hosts behind the channel manager that
answer the terminal's middleware messages (goods coupon, credit purchase,
bill branch, invoice list).

It reads and writes the messages with a codec of its own: the field slots
and union codes are written out here by hand, not generated from the
terminal's schema files, so that a wrong id on either side shows as a failed
exchange. See tools/chm-service-sim.md.
"""

import argparse
import socket
import socketserver
import sys
import threading
import time

import flatbuffers
from flatbuffers import encode, number_types as N
from flatbuffers.table import Table

import sim_lines
from sim_lines import read_exact

EPOCH_2014 = 1388534400

# Union codes of the envelope's body.
ULMIR_MENUS, INQUIRY_MENUS, PURCHASE_INFO, PURCHASE_RESPONSE = 1, 2, 3, 4
BRANCH_REQUEST, BRANCH_RESPONSE = 7, 8
INVOICE_REQUEST, INVOICE_RESPONSE = 9, 10
ORDER_REQUEST, ORDER_RESPONSE = 24, 25

# The body each transaction type sends, and the body its answer carries.
REQUEST_BODY = {41: ORDER_REQUEST, 55: ORDER_REQUEST, 193: None, 195: None,
                199: PURCHASE_INFO, 201: PURCHASE_INFO, 209: BRANCH_REQUEST,
                217: INVOICE_REQUEST}
ANSWER_BODY = {41: ORDER_RESPONSE, 55: ORDER_RESPONSE, 193: ULMIR_MENUS, 195: INQUIRY_MENUS,
               199: PURCHASE_RESPONSE, 201: PURCHASE_RESPONSE, 209: BRANCH_RESPONSE,
               217: INVOICE_RESPONSE}

# The goods of the terminal's default list: name, unit name, credit a unit.
GOODS = {
    "6612569878453": ("برنج", "kg", 600),
    "6619988178317": ("حبوبات", "kg", 400),
    "6654689898768": ("گوشت سفید", "kg", 900),
    "6612588878311": ("گوشت قرمز", "kg", 2500),
    "6637631316367": ("شیر", "pack", 30000),
    "6612569878415": ("ماست", "pack", 45000),
    "6612349898213": ("تخم مرغ", "pack", 8000),
    "6655463344853": ("پنیر", "pack", 60000),
}

# The credit-purchase catalogue: two menus of three products each.
MENUS = (("m1", "کالای دیجیتال", (("p11", "گوشی", "250000", 1), ("p12", "تبلت", "400000", 1),
                                    ("p13", "هدفون", "120000", 2))),
         ("m2", "لوازم خانگی", (("p21", "یخچال", "900000", 1), ("p22", "اتو", "150000", 2),
                                  ("p23", "جارو", "300000", 1))))
OFFERED = (("m1", ("p11", "p12", "p13")), ("m2", ("p21", "p23")))


class CodecError(Exception):
    pass


# ---- reading ---------------------------------------------------------------

def slot(table, number):
    """The field offset of slot `number` within the table, 0 when absent."""
    return table.Offset(4 + 2 * number)


def read_string(table, number):
    o = slot(table, number)
    return None if o == 0 else table.String(o + table.Pos).decode("utf-8", "replace")


def read_scalar(table, number, flags):
    o = slot(table, number)
    return None if o == 0 else table.Get(flags, o + table.Pos)


def read_tables(table, number):
    o = slot(table, number)
    if o == 0:
        return None
    start, count = table.Vector(o), table.VectorLen(o)
    return [Table(table.Bytes, table.Indirect(start + 4 * i)) for i in range(count)]


def read_strings(table, number):
    o = slot(table, number)
    if o == 0:
        return None
    start, count = table.Vector(o), table.VectorLen(o)
    out = []
    for i in range(count):
        at = start + 4 * i
        out.append(table.String(at).decode("utf-8", "replace"))
    return out


def read_ints(table, number):
    o = slot(table, number)
    if o == 0:
        return None
    start, count = table.Vector(o), table.VectorLen(o)
    return [table.Get(N.Int32Flags, start + 4 * i) for i in range(count)]


def read_root(data):
    """(body type, body table or None, message, code) of an envelope."""
    if len(data) < 8:
        raise CodecError("shorter than an envelope")
    try:
        root = Table(data, encode.Get(N.UOffsetTFlags.packer_type, data, 0))
        body_type = read_scalar(root, 0, N.Uint8Flags) or 0
        o = slot(root, 1)
        body = Table(data, root.Indirect(o + root.Pos)) if o else None
        return body_type, body, read_string(root, 2), read_scalar(root, 3, N.Int32Flags)
    except Exception as error:  # a struct error or an index past the end
        raise CodecError("unreadable envelope: %s" % error) from error


def decode_request(body_type, body):
    """The fields of a request body as a dictionary (absent fields left out)."""
    def present(pairs):
        return {k: v for k, v in pairs if v is not None}

    if body is None:
        return {}
    if body_type == ORDER_REQUEST:
        items = read_tables(body, 0)
        return present([("items", None if items is None else [present([
            ("commodity_code", read_string(t, 0)), ("unit_code", read_string(t, 1)),
            ("quantity", read_scalar(t, 2, N.Int32Flags))]) for t in items])])
    if body_type == PURCHASE_INFO:
        return present([("menuIds", read_strings(body, 0)), ("prices", read_strings(body, 1)),
                        ("count", read_ints(body, 2))])
    if body_type == BRANCH_REQUEST:
        return present([("phone", read_string(body, 0)), ("billId", read_string(body, 1))])
    if body_type == INVOICE_REQUEST:
        return present([("fromDateTimestamp", read_scalar(body, 0, N.Int32Flags)),
                        ("referenceNumber", read_string(body, 1)),
                        ("size", read_scalar(body, 2, N.Int32Flags))])
    raise CodecError("no request body of type %d" % body_type)


def canonical(value, prefix=""):
    """Lines `path=value` in field order, for tests to compare."""
    if isinstance(value, dict):
        return [line for key, item in value.items()
                for line in canonical(item, prefix + ("." if prefix else "") + key)]
    if isinstance(value, list):
        lines = ["%s.size=%d" % (prefix, len(value))]
        for i, item in enumerate(value):
            lines += canonical(item, "%s.%d" % (prefix, i))
        return lines
    return ["%s=%s" % (prefix, value)]


# ---- writing ---------------------------------------------------------------

class Writer:
    """Tables from (slot, kind, value) fields; absent values are skipped."""

    def __init__(self):
        self.b = flatbuffers.Builder(1024)

    def string(self, text):
        return self.b.CreateString(text)

    def offsets(self, offsets):
        self.b.StartVector(4, len(offsets), 4)
        for o in reversed(offsets):
            self.b.PrependUOffsetTRelative(o)
        return self.b.EndVector()

    def strings(self, texts):
        return self.offsets([self.string(t) for t in texts])

    def table(self, fields):
        """fields: (slot, kind, value) with kind 'o' offset, 'i' int32,
        'b' int8, 'B' uint8, 'Q' uint64."""
        self.b.StartObject(max((f[0] for f in fields), default=-1) + 1)
        prepend = {"o": lambda s, v: self.b.PrependUOffsetTRelativeSlot(s, v, 0),
                   "i": lambda s, v: self.b.PrependInt32Slot(s, v, 0),
                   "b": lambda s, v: self.b.PrependInt8Slot(s, v, 0),
                   "B": lambda s, v: self.b.PrependUint8Slot(s, v, 0),
                   "Q": lambda s, v: self.b.PrependUint64Slot(s, v, 0)}
        # Wider scalars first keeps them aligned without padding between.
        order = {"Q": 0, "o": 1, "i": 1, "b": 2, "B": 2}
        for number, kind, value in sorted(fields, key=lambda f: order[f[1]]):
            if value is not None:
                prepend[kind](number, value)
        return self.b.EndObject()

    def finish(self, body_type, body, message="", code=0):
        text = self.string(message) if message is not None else None
        root = self.table([(0, "B", body_type), (1, "o", body), (2, "o", text),
                           (3, "i", code)])
        self.b.Finish(root)
        return bytes(self.b.Output())


# ---- the services ----------------------------------------------------------

class Settings:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.code = 0           # response code of the next answers
        self.body = None        # answer with this body type instead
        self.corrupt = False    # answer with a root offset past the end
        self.items = None       # goods-coupon items in the answer (None: one a good)
        self.invoices = 3       # invoices of every reference
        self.details = 3        # details of a bill branch answer
        self.long_texts = False
        self.product_id_differs = False  # top-level menus: productId unlike id
        self.requests = 0
        self.last = ""          # the latest request, decoded
        self.answered = ""      # what the answer being built carries, for the log


def long_text(text, settings):
    return text + "ک" * 300 if settings.long_texts else text


def order_answer(w, request, s):
    items = request.get("items", [])
    if s.items is not None:
        items = [{"commodity_code": "6612569878453", "unit_code": "1", "quantity": 1000}] * s.items
    answered, discount, payable = [], 0, 0
    for item in items:
        name, unit, credit = GOODS.get(item.get("commodity_code", ""), ("کالا", "unit", 0))
        quantity = item.get("quantity", 0)
        units = quantity / 1000 if item.get("unit_code") == "1" else quantity
        given = int(credit * units)
        discount += given
        payable += given * 2
        answered.append(w.table([(0, "o", w.string(long_text(name, s))), (1, "o", w.string(unit)),
                                 (2, "o", w.string(str(given))), (3, "i", quantity)]))
    vector = w.offsets(answered)
    s.answered = "discount=%d payable=%d items=%d" % (discount, payable, len(answered))
    return w.table([(0, "o", w.string(str(discount))), (1, "o", w.string(str(payable))),
                    (2, "o", vector)])


def menu_answer(w, s):
    tops = []
    for number, (menu_id, title, products) in enumerate(MENUS):
        children = [w.table([(0, "o", w.string(pid)), (1, "o", w.string(pid)),
                             (2, "o", w.string(long_text(name, s))), (3, "o", w.string(price)),
                             (5, "b", action)])
                    for pid, name, price, action in products]
        vector = w.offsets(children)
        product_id = "g%d" % (number + 1) if s.product_id_differs else menu_id
        tops.append(w.table([(0, "o", w.string(menu_id)), (1, "o", w.string(product_id)),
                             (2, "o", w.string(long_text(title, s))), (4, "o", vector),
                             (6, "o", w.string("org%d" % (number + 1)))]))
    return w.table([(0, "o", w.offsets(tops))])


def inquiry_answer(w):
    menus = [w.table([(0, "o", w.string(menu_id)), (1, "o", w.strings(list(children)))])
             for menu_id, children in OFFERED]
    return w.table([(0, "o", w.offsets(menus))])


def purchase_answer(w, request):
    prices, counts = request.get("prices", ["0"]), request.get("count", [1])
    total = sum(int(p or 0) * c for p, c in zip(prices, counts))
    gift = total // 10
    return w.table([(0, "o", w.string(str(gift))), (1, "o", w.string(str(total - gift)))])


def key_values(w, pairs):
    return w.offsets([w.table([(0, "o", w.string(k)), (1, "o", w.string(v))]) for k, v in pairs])


def mod11(digits_text):
    """The check digit of a digit string: weights 2 to 7 from the right,
    again and again; 0 for a remainder below 2, else 11 less it."""
    total, weight = 0, 2
    for digit in reversed(digits_text):
        total += int(digit) * weight
        weight = 2 if weight == 7 else weight + 1
    remainder = total % 11
    return "0" if remainder < 2 else str(11 - remainder)


# A payment of 125 thousand rials for year 0, period 01.
PAYMENT_BODY = "125" + "001"


def payment_id(bill):
    """The payment id of 125,000 rials for the bill, 13 digits: its own
    check digit, then the one over the bill id and the payment id (a bill
    id that is no number gets the first alone twice)."""
    own = PAYMENT_BODY + mod11(PAYMENT_BODY)
    joint = mod11(bill + own) if bill.isdigit() else mod11(own)
    return "%013d" % int(own + joint)


def branch_answer(w, request, s):
    bill = request.get("billId", "")
    pairs = [("detail %d" % (i + 1), long_text("value %d" % (i + 1), s)) for i in range(s.details)]
    vector = key_values(w, pairs)
    payment = payment_id(bill)
    s.answered = "bill=%s payment=%s" % (bill, payment)
    return w.table([(0, "o", w.string(bill)), (1, "o", w.string(payment)),
                    (2, "o", vector)])


# Invoices of every reference: 10:00 UTC on 1, 2, 3... March 2026, the even
# ones paid.
FIRST_INVOICE = 1772359200 - EPOCH_2014


def invoice_answer(w, request, s):
    reference = request.get("referenceNumber", "")
    start = request.get("fromDateTimestamp", 0)
    size = request.get("size")
    invoices = [(FIRST_INVOICE + i * 86400, i) for i in range(s.invoices)]
    invoices = [(t, i) for t, i in invoices if t >= start]
    if size is not None:
        invoices = invoices[:size]
    tables = []
    for stamp, i in invoices:
        vector = key_values(w, [("shomare factor", "F%04d" % (i + 1)),
                                ("forooshgah", long_text("forooshgah %d" % (i + 1), s))])
        tables.append(w.table([(0, "Q", 5000000000 if i == 0 else 1000 * (i + 1)),
                               (1, "o", w.string(reference)), (2, "B", 1 if i % 2 else 0),
                               (3, "i", stamp), (4, "o", w.string("0912345678%d" % i)),
                               (5, "o", vector)]))
    return w.table([(0, "o", w.offsets(tables))])


def answer_body(w, body_type, request, s):
    if body_type == ORDER_RESPONSE:
        return order_answer(w, request, s)
    if body_type == ULMIR_MENUS:
        return menu_answer(w, s)
    if body_type == INQUIRY_MENUS:
        return inquiry_answer(w)
    if body_type == PURCHASE_RESPONSE:
        return purchase_answer(w, request)
    if body_type == BRANCH_RESPONSE:
        return branch_answer(w, request, s)
    if body_type == INVOICE_RESPONSE:
        return invoice_answer(w, request, s)
    return w.table([])  # another body: an empty table of that type


def masked(request):
    """The decoded request with phone numbers masked, for the log."""
    shown = dict(request)
    if "phone" in shown:
        phone = shown["phone"]
        shown["phone"] = phone[:4] + "*" * max(len(phone) - 7, 0) + phone[-3:] \
            if len(phone) > 7 else "*" * len(phone)
    return " ".join(canonical(shown))


class Service:
    def __init__(self, log):
        self.settings = Settings()
        self.log_file = log
        self.log_lock = threading.Lock()

    def log(self, text):
        with self.log_lock:
            print(time.strftime("%H:%M:%S ") + text, file=self.log_file, flush=True)

    def answer(self, transaction, body):
        """(response code, answer message) to a request of a type."""
        if transaction not in ANSWER_BODY:
            raise CodecError("no service answers type %d" % transaction)
        request = {}
        wanted = REQUEST_BODY[transaction]
        if wanted is not None:
            body_type, table, _, _ = read_root(body)
            if body_type != wanted:
                raise CodecError("type %d sent body %d, not %d" % (transaction, body_type, wanted))
            request = decode_request(body_type, table)
        with self.settings.lock:
            s = self.settings
            s.requests += 1
            s.last = " ".join(canonical(request)) or "-"
            code, body_type, corrupt = s.code, s.body or ANSWER_BODY[transaction], s.corrupt
            w = Writer()
            message = "پاسخ %d" % transaction if code == 0 else "رد %d" % code
            s.answered = ""
            out = w.finish(body_type, answer_body(w, body_type, request, s), message)
            answered = s.answered
        self.log("type=%d request %s" % (transaction, masked(request)))
        if corrupt:
            out = (len(out) + 64).to_bytes(4, "little") + out[4:]
        self.log("answer code=%d body=%d bytes=%d%s%s" % (code, body_type, len(out),
                                                          " corrupt" if corrupt else "",
                                                          " " + answered if answered else ""))
        return code, out

    def apply(self, line):
        """One settings command; the answer line."""
        words = line.split()
        s = self.settings
        with s.lock:
            if words[:1] == ["code"] and len(words) == 2 and words[1].isdigit():
                s.code = int(words[1]) & 0xFF
            elif words[:1] == ["body"] and len(words) == 2:
                s.body = None if words[1] == "normal" else int(words[1])
            elif words[:1] == ["corrupt"] and words[1:] in (["on"], ["off"]):
                s.corrupt = words[1] == "on"
            elif words[:1] == ["items"] and len(words) == 2:
                s.items = None if words[1] == "normal" else int(words[1])
            elif words[:1] in (["invoices"], ["details"]) and len(words) == 2 \
                    and words[1].isdigit():
                setattr(s, words[0], int(words[1]))
            elif words[:1] == ["long"] and words[1:] in (["on"], ["off"]):
                s.long_texts = words[1] == "on"
            elif words[:1] == ["productid"] and words[1:] in (["differs"], ["same"]):
                s.product_id_differs = words[1] == "differs"
            elif words == ["reset"]:
                s.reset()
            elif words == ["requests"]:
                return str(s.requests)
            elif words == ["last"]:
                return s.last or "none"
            else:
                return "error"
        return "ok"


class Connection(socketserver.BaseRequestHandler):
    def handle(self):
        service = self.server.service
        while True:
            head = read_exact(self.request, 4)
            if head is None:
                return
            length = int.from_bytes(head, "big")
            if length < 2 or length > 65538:
                service.log("frame of %d bytes refused" % length)
                return
            payload = read_exact(self.request, length)
            if payload is None:
                return
            transaction = int.from_bytes(payload[:2], "big")
            try:
                code, out = service.answer(transaction, payload[2:])
            except CodecError as refused:
                service.log("type=%d refused: %s" % (transaction, refused))
                code, out = 30, b""
            self.request.sendall((len(out) + 1).to_bytes(4, "big") + bytes([code]) + out)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def ask(host, port, transaction, body, timeout=10):
    """A client's exchange: (response code, answer message)."""
    with socket.create_connection((host, port), timeout=timeout) as sock:
        sock.sendall((len(body) + 2).to_bytes(4, "big") + transaction.to_bytes(2, "big") + body)
        head = read_exact(sock, 4)
        if head is None:
            raise CodecError("no answer")
        payload = read_exact(sock, int.from_bytes(head, "big"))
        if not payload:
            raise CodecError("short answer")
        return payload[0], payload[1:]


def describe_answer(data):
    """An answer message as `path=value` lines."""
    body_type, body, message, code = read_root(data)
    lines = ["body_type=%d" % body_type, "message=%s" % message]
    if code is not None:
        lines.append("code=%d" % code)
    if body is None:
        return lines
    if body_type == ULMIR_MENUS:
        for i, top in enumerate(read_tables(body, 0) or []):
            lines.append("menus.%d id=%s productId=%s name=%s action=%s" % (
                i, read_string(top, 0), read_string(top, 1), read_string(top, 2),
                read_scalar(top, 5, N.Int8Flags) or 0))
            for j, child in enumerate(read_tables(top, 4) or []):
                lines.append("menus.%d.children.%d id=%s name=%s price=%s action=%s" % (
                    i, j, read_string(child, 0), read_string(child, 2), read_string(child, 3),
                    read_scalar(child, 5, N.Int8Flags) or 0))
    elif body_type == INQUIRY_MENUS:
        for i, menu in enumerate(read_tables(body, 0) or []):
            lines.append("menus.%d id=%s children=%s" % (
                i, read_string(menu, 0), ",".join(read_strings(menu, 1) or [])))
    elif body_type == PURCHASE_RESPONSE:
        lines.append("discountAmount=%s merchantAmount=%s" % (read_string(body, 0),
                                                              read_string(body, 1)))
    elif body_type == ORDER_RESPONSE:
        lines.append("discount_amount=%s payable=%s" % (read_string(body, 0),
                                                        read_string(body, 1)))
        for i, item in enumerate(read_tables(body, 2) or []):
            lines.append("items.%d %s credit=%s" % (i, read_string(item, 0), read_string(item, 2)))
    elif body_type == BRANCH_RESPONSE:
        lines.append("billId=%s paymentId=%s" % (read_string(body, 0), read_string(body, 1)))
        for i, pair in enumerate(read_tables(body, 2) or []):
            lines.append("additionalInfo.%d %s=%s" % (i, read_string(pair, 0),
                                                      read_string(pair, 1)))
    elif body_type == INVOICE_RESPONSE:
        for i, t in enumerate(read_tables(body, 0) or []):
            lines.append("transactions.%d totalAmount=%s reference=%s payed=%s time=%s" % (
                i, read_scalar(t, 0, N.Uint64Flags), read_string(t, 1),
                read_scalar(t, 2, N.Uint8Flags) or 0, read_scalar(t, 3, N.Int32Flags) or 0))
    return lines


def build_request(transaction, fields):
    """A request message of a type from `name=value` words (for the examples
    and the tests of the simulator itself)."""
    w = Writer()
    get = dict(f.split("=", 1) for f in fields)
    body_type = REQUEST_BODY.get(transaction)
    if body_type is None:
        return b""
    if body_type == PURCHASE_INFO:
        body = w.table([(0, "o", w.strings([get.get("menuId", "p11")])),
                        (1, "o", w.strings([get.get("price", "250000")])),
                        (2, "o", ints(w, [int(get.get("count", "1"))]))])
    elif body_type == BRANCH_REQUEST:
        body = w.table([(0, "o", w.string(get.get("phone", ""))),
                        (1, "o", w.string(get.get("billId", "")))])
    elif body_type == INVOICE_REQUEST:
        body = w.table([(0, "i", int(get.get("from", "0"))),
                        (1, "o", w.string(get.get("reference", ""))),
                        (2, "i", int(get.get("size", "0")))])
    else:
        codes = get.get("codes", "6612569878453").split(",")
        items = [w.table([(0, "o", w.string(c)), (1, "o", w.string("1")), (2, "i", 1000)])
                 for c in codes]
        body = w.table([(0, "o", w.offsets(items))])
    return w.finish(body_type, body)


def ints(w, values):
    w.b.StartVector(4, len(values), 4)
    for v in reversed(values):
        w.b.PrependInt32(v)
    return w.b.EndVector()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, help="serve on this port, or ask the one serving there")
    parser.add_argument("--control", type=int, help="port of the settings commands (0: any)")
    parser.add_argument("--ports", metavar="FILE",
                        help="once listening, write the ports got (\"port N\", \"control N\" "
                             "lines) to FILE: what a caller that asked for port 0 reads")
    parser.add_argument("--log", help="log file (default: standard error)")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--decode", metavar="FILE", help="print a request message's fields")
    mode.add_argument("--answer", metavar="TYPE", type=int,
                      help="make the answer to a type as served (to --out, else printed)")
    mode.add_argument("--ask", metavar="TYPE", type=int,
                      help="send a request of a type to the simulator at --port")
    parser.add_argument("--out", help="file of the --answer message")
    parser.add_argument("--set", action="append", default=[],
                        help="a settings command for --answer, e.g. 'items 51'")
    parser.add_argument("--field", action="append", default=[],
                        help="a request field for --ask, e.g. count=3")
    args = parser.parse_args()

    if args.decode:
        data = sys.stdin.buffer.read() if args.decode == "-" else open(args.decode, "rb").read()
        try:
            body_type, body, message, code = read_root(data)
            lines = ["body_type=%d" % body_type, "message=%s" % ("-" if message is None else message),
                     "code=%s" % ("-" if code is None else code)]
            lines += canonical(decode_request(body_type, body))
        except CodecError as error:
            print("undecodable: %s" % error)
            sys.exit(1)
        print("\n".join(lines))
        return
    if args.answer is not None:
        service = Service(open("/dev/null", "w"))
        for setting in args.set:
            if service.apply(setting) != "ok":
                sys.exit("bad setting: " + setting)
        code, out = service.answer(args.answer, build_request(args.answer, []))
        if args.out:
            with open(args.out, "wb") as f:
                f.write(out)
        else:
            print("code=%d" % code)
            print("\n".join(describe_answer(out)))
        return
    if args.port is None:
        parser.error("--port is needed to serve or to ask")
    if args.ask is not None:
        code, out = ask(args.host, args.port, args.ask, build_request(args.ask, args.field))
        print("code=%d" % code)
        if out:
            print("\n".join(describe_answer(out)))
        return

    log = open(args.log, "a", encoding="utf-8") if args.log else sys.stderr
    service = Service(log)
    server = Server((args.host, args.port), Connection)
    server.service = service
    control = sim_lines.control_listener(args.control)
    ports = [("port", server.server_address[1])]
    if control is not None:
        ports.append(("control", control.getsockname()[1]))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    service.log("middleware services listening on %s port %d%s" % (
        args.host, ports[0][1], " (control %d)" % ports[1][1] if control is not None else ""))
    sim_lines.report_ports(args.ports, ports)
    sim_lines.run(control, service.apply)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A payment-switch simulator for the terminal's binary ISO 8583 exchange.

It listens on TCP, reads a frame in either header form (a 2-byte length, or a
2-byte length, TPDU and a second 2-byte length), unpacks the request with a
field codec of its own, checks the request's MAC under keys of its own and
answers logon, purchase, balance, confirmation and reversal requests in the
request's frame form, signed. It shares nothing with the terminal's code: a
fault in either side shows as a failed exchange. See tools/switch-sim.md.
"""

import argparse
import hashlib
import os
import select
import socket
import socketserver
import sys
import threading
import time

from cryptography.hazmat.primitives.ciphers import Cipher, modes

from sim_lines import read_exact, report_ports

try:  # newer releases keep DES in the "decrepit" module
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES

EPOCH_2014 = 1388534400

# The wire layout of fields 0 to 40: fixed sizes, the fields with a two-byte
# length; every other field of 2 to 39 has a one-byte length.
FIXED = {0: 1, 2: 2, 3: 4, 5: 4, 6: 8, 8: 2, 10: 1, 12: 6, 13: 4, 14: 2, 15: 2, 16: 4,
         17: 4, 19: 1, 20: 1, 24: 2, 25: 4, 26: 1, 40: 4}
TWO_BYTE_LENGTH = {23, 37, 38, 39}
CONFIRMATION_MTI = 20
CONFIRMATION_ANSWER = 21
LOGON_TYPE = 131
BALANCE_TYPE = 39
NON_FINANCIAL = {133, 135, 14745}
BAD_MAC_CODE = 63

# The codes a logon answer assigns to a terminal that has none yet (its
# request carries zeros); a terminal with codes gets its own back.
ASSIGNED_TERMINAL_CODE = 11223344
ASSIGNED_MERCHANT_CODE = 55667788

# The working keys handed out by logon answers: test keys, not secrets.
WORKING_MAC_KEY = bytes.fromhex("1F2E3D4C5B6A7988")
WORKING_PIN_KEY = bytes.fromhex("8899AABBCCDDEEFF")


class CodecError(Exception):
    pass


def unpack(message):
    """Fields by number from a message; CodecError when it does not parse."""
    if len(message) < 6:
        raise CodecError("shorter than type and bitmap")
    fields = {0: message[0:1]}
    bitmap = message[1:6]
    at = 6
    for number in range(2, 41):
        if not bitmap[(number - 1) // 8] & (0x80 >> ((number - 1) % 8)):
            continue
        if number in FIXED:
            size = FIXED[number]
        elif number in TWO_BYTE_LENGTH:
            if at + 2 > len(message):
                raise CodecError("field %d length cut" % number)
            size = message[at] << 8 | message[at + 1]
            at += 2
        else:
            if at + 1 > len(message):
                raise CodecError("field %d length cut" % number)
            size = message[at]
            at += 1
        if at + size > len(message):
            raise CodecError("field %d cut" % number)
        fields[number] = message[at:at + size]
        at += size
    if at != len(message):
        raise CodecError("%d bytes left over" % (len(message) - at))
    return fields


def pack(fields):
    bitmap = bytearray(5)
    body = bytearray()
    for number in range(2, 41):
        if number not in fields:
            continue
        value = bytes(fields[number])
        bitmap[(number - 1) // 8] |= 0x80 >> ((number - 1) % 8)
        if number in FIXED:
            if len(value) != FIXED[number]:
                raise CodecError("field %d must be %d bytes" % (number, FIXED[number]))
        elif number in TWO_BYTE_LENGTH:
            body += len(value).to_bytes(2, "big")
        else:
            body.append(len(value))
        body += value
    return bytes(fields[0]) + bytes(bitmap) + bytes(body)


def des(key, block, decrypt=False):
    cipher = Cipher(TripleDES(key * 3), modes.ECB())
    worker = cipher.decryptor() if decrypt else cipher.encryptor()
    return worker.update(block) + worker.finalize()


def x99_mac(key, data):
    """Single-DES CBC-MAC from zeros, the last block completed with zeros."""
    mac = bytes(8)
    padded = data + bytes(-len(data) % 8)
    for i in range(0, len(padded), 8):
        mac = des(key, bytes(a ^ b for a, b in zip(mac, padded[i:i + 8])))
    return mac


def default_keys(serial, constant):
    """The MAC (and master) key and the PIN key derived from a serial."""
    raw = serial.encode("latin-1")[-15:]
    mixed = bytearray(16)
    mixed[15 - len(raw):15] = raw
    digest = hashlib.sha1(bytes(a ^ b for a, b in zip(constant, mixed))).digest()
    return digest[0:16:2], digest[1:16:2]


def digits(data):
    return data.hex().upper()


def bcd(text):
    if len(text) % 2:
        text = "0" + text
    return bytes.fromhex(text)


def serial_candidates(field7):
    """The serial texts a field 7 can stand for: 0xFF and text, or BCD with
    a leading zero nibble that an odd digit count put there."""
    if field7[:1] == b"\xff":
        return [field7[1:].decode("latin-1")]
    text = digits(field7)
    return [text, text[1:]] if text.startswith("0") else [text]


def answer_type(mti):
    return CONFIRMATION_ANSWER if mti == CONFIRMATION_MTI else (mti + 1) & 0xFF


def masked_request(fields):
    """One log line of a request; card number, track 2 and PIN block masked."""
    parts = ["mti=%d" % fields[0][0]]
    if 2 in fields:
        parts.append("stan=%d" % int.from_bytes(fields[2], "big"))
    if fields[0][0] == 64 and 24 in fields:
        # The request a reversal undoes, as its answer names it.
        parts.append("reverses=%d" % int.from_bytes(fields[24], "big"))
    if 4 in fields:
        track = fields[4]
        cut = track.find(b"\xaa")
        pan = digits(track[:cut]).lstrip("0") if cut >= 0 else ""
        shown = pan[:6] + "*" * max(len(pan) - 10, 0) + pan[-4:] if len(pan) > 10 else "*" * len(pan)
        parts.append("card=%s track2=<%d bytes>" % (shown, len(track)))
    if 6 in fields:
        parts.append("pinblock=<8 bytes>")
    if 9 in fields:
        parts.append("amount=%s" % (digits(fields[9]).lstrip("0") or "0"))
    if 7 in fields:
        parts.append("serial=%s" % serial_candidates(fields[7])[-1])
    return " ".join(parts)


CONTACTLESS_MARK = b"071,"
PIN_REQUIRED_CODE = 76


def contactless_card_number(track):
    """The card number of a track-2 equivalent (BCD, separator nibble D)."""
    number = ""
    for byte in track:
        for nibble in (byte >> 4, byte & 0x0F):
            if nibble > 9:
                return number
            number += str(nibble)
    return number


def masked_number(number):
    if len(number) <= 10:
        return "*" * len(number)
    return number[:6] + "*" * (len(number) - 10) + number[-4:]


def tlv_tags(data):
    """The tags of a run of BER-TLV objects, in hexadecimal, with "?" where
    the run stops parsing."""
    tags, at = [], 0
    while at < len(data):
        start = at
        at += 1
        if data[start] & 0x1F == 0x1F:
            while at < len(data) and data[at] & 0x80:
                at += 1
            at += 1
        if at >= len(data):
            return tags + ["?"]
        tag = data[start:at].hex().upper()
        length = data[at]
        at += 1
        if length & 0x80:
            count = length & 0x7F
            length = int.from_bytes(data[at:at + count], "big")
            at += count
        if at + length > len(data):
            return tags + [tag, "?"]
        tags.append(tag)
        at += length
    return tags


def is_contactless(fields):
    return fields[0][0] in (32, 38) and fields.get(31, b"").startswith(CONTACTLESS_MARK)


class Settings:
    """What the tests may change while the simulator runs."""

    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.ask_pin_once = False  # answer the next contactless request without PIN 76
        self.response_code = 0
        self.balance = "1234567"
        self.fault = "none"
        self.delay_ms = 0
        self.once = False  # the fault plays for the next request only
        self.requests = 0
        self.clock = None  # seconds since 1970 the answers carry; None: now
        self.chm_file = None  # the middleware message of middleware answers
        self.last_field39 = b""  # field 39 of the latest request
        self.last_fields = {}  # every field of the latest request


# The types whose answers carry a middleware message in field 37.
MIDDLEWARE_TYPES = {41, 55, 193, 195, 199, 201, 209, 217}
# The goods-coupon purchases that follow an inquiry (153 and 57) and the
# bill payment (35), by message type.
COUPON_PURCHASE_MTIS = {152, 56}
BILL_PAYMENT_MTI = 34
SUBSIDY_PURCHASE_MTI = 48  # 12697, the purchase that follows a subsidy ticket
# The subsidy ticket (10649) goes out with the message type of a goods-coupon
# purchase (40) but without its middleware message in field 38; it is
# answered 41 with its subsidy amounts in field 37.
SUBSIDY_TICKET_TYPE = 10649
SUBSIDY_TICKET_MTI = 40
REPORT_TYPE = 19

# The recent-transactions report of a type-19 answer: date-time, description
# length and text, amount, remaining balance, trace number.
REPORT_ENTRIES = (("14020115093000", b"KHARID", 150000, 1084567, "000101"),
                  ("14020116101500", b"ENTEGHAL", 250000, 834567, "000102"),
                  ("14020117183000", b"GHABZ", 12000, 822567, "000103"))


def report_field():
    return b"".join(when.encode() + b"%02d" % len(text) + text + b"%013d%013d" % (amount, rest)
                    + trace.encode() for when, text, amount, rest, trace in REPORT_ENTRIES)


def subsidy_amounts(amount):
    """Additional amounts of a subsidy ticket: types 43 (the subsidy's part,
    a quarter of the amount) and 44 (the credit left), credit sign."""
    subsidy = int(amount) // 4
    return b"".join(b"00%02d364C%012d" % (kind, value)
                    for kind, value in ((43, subsidy), (44, 1000000)))


def balance_amounts(balance):
    """Additional amounts of types 1 (ledger) and 2 (available): account
    type, amount type, currency 364, credit sign, 12 digits."""
    available = max(int(balance) - 100000, 0)
    return b"".join(b"00%02d364C%012d" % (kind, value)
                    for kind, value in ((1, int(balance)), (2, available)))


# The field of a request that carries its middleware message.
def middleware_request(transaction, fields):
    return fields.get(38 if transaction in (41, 55) else 39, b"")


def ask_middleware_service(port, transaction, body):
    """(response code, message) of the middleware-service simulator at the
    port (tools/chm-service-sim.md); code 91 (host unavailable) when it
    does not answer."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
            sock.sendall((len(body) + 2).to_bytes(4, "big") + transaction.to_bytes(2, "big") + body)
            head = read_exact(sock, 4)
            payload = read_exact(sock, int.from_bytes(head, "big")) if head else None
    except OSError:
        payload = None
    if not payload:
        return 91, b""
    return payload[0], payload[1:]


def middleware_message(path):
    """The bytes of the fixture file a test named, or None."""
    if not path:
        return None
    try:
        with open(path, "rb") as fixture:
            return fixture.read()
    except OSError:
        return None


TICKET_TYPE = 51


def ticket_request(fields):
    """(count, service code, city) of a metro ticket request: field 27 BCD,
    field 28 text, field 38 BCD; None for a field that is missing."""
    count = int(digits(fields[27]) or "0") if 27 in fields else None
    service = fields[28].decode("ascii", "replace") if 28 in fields else None
    city = int(digits(fields[38]) or "0") if 38 in fields else None
    return count, service, city


def issue_tickets(host, port, city, count):
    """The ticket service's answer text for the city and count, or None."""
    try:
        with socket.create_connection((host, port), timeout=5) as link:
            link.sendall(b"issue %d %d\n" % (city, count))
            reply = b""
            while not reply.endswith(b"\n"):
                chunk = link.recv(65536)
                if not chunk:
                    return None
                reply += chunk
    except OSError:
        return None
    text = reply.rstrip(b"\n")
    return None if text == b"error" else text


class Switch:
    def __init__(self, constant, log, chm_service=None, tickets=None):
        self.constant = constant
        self.chm_service = chm_service  # port of the middleware services
        self.tickets = tickets  # (host, port) of the ticket service, or None
        self.settings = Settings()
        self.log_file = log
        self.log_lock = threading.Lock()
        self.working = {}  # serial -> working MAC key after a logon
        self.reference = 0

    def log(self, text):
        line = time.strftime("%H:%M:%S ") + text
        with self.log_lock:
            print(line, file=self.log_file, flush=True)

    def keys_of(self, fields):
        """(serial, MAC key) pairs that may sign this request: the working
        key of a serial after its logon, then its default key."""
        if 7 not in fields:
            return []
        pairs = []
        for serial in serial_candidates(fields[7]):
            if serial in self.working:
                pairs.append((serial, self.working[serial]))
            pairs.append((serial, default_keys(serial, self.constant)[0]))
        return pairs

    def answer_contactless(self, fields, out, mac_ok):
        """A contactless purchase or balance: the masked card number in field
        38, and 76 (PIN required) once to a request without PIN when told."""
        number = contactless_card_number(fields.get(4, b""))
        out[38] = masked_number(number).encode()
        with self.settings.lock:
            ask_pin = self.settings.ask_pin_once and mac_ok and 6 not in fields
            if ask_pin:
                self.settings.ask_pin_once = False
        if ask_pin:
            out[20] = bytes([PIN_REQUIRED_CODE])
        self.log("contactless mti=%d card=%s entry=%s emv=%s" % (
            fields[0][0], masked_number(number), fields[31].decode("ascii", "replace"),
            ",".join(tlv_tags(fields.get(38, b"")))))

    def answer_middleware(self, transaction, fields, out):
        """The middleware services' answer to the request's message: their
        message in field 37, their decline as the response code."""
        code, message = ask_middleware_service(self.chm_service, transaction,
                                               middleware_request(transaction, fields))
        if message:
            out[37] = message
        if code != 0:
            out[20] = bytes([code])
        self.log("middleware type=%d code=%d bytes=%d reference=%s" % (
            transaction, code, len(message), digits(out[12])))

    def answer_tickets(self, fields, out):
        """An approved metro ticket purchase: the tickets of the request's
        city and count from the ticket service, as text in field 38."""
        count, service, city = ticket_request(fields)
        text = None
        if self.tickets and count is not None and city is not None:
            text = issue_tickets(self.tickets[0], self.tickets[1], city, count)
        if text is not None:
            out[38] = text
        self.log("tickets count=%s service=%s city=%s answer=%s" % (
            count, service, city, "%d bytes" % len(text) if text is not None else "none"))

    def log_follow_up(self, mti, fields):
        """What a follow-up request carries of the answer before it: a
        goods-coupon purchase (153, 57) the inquiry's reference (field 12),
        payable (34) and discount (35) and the coupon id (39); a subsidy
        purchase (12697) the ticket's reference (12); a bill payment (35) the
        bill and payment ids (27, 28)."""
        def text(number):
            return fields[number].decode("ascii", "replace") if number in fields else "none"
        if mti in COUPON_PURCHASE_MTIS and 9 in fields and 34 in fields:
            self.log("coupon purchase type=%d previous=%s payable=%s discount=%s coupon=%s" % (
                mti + 1, digits(fields[12]) if 12 in fields else "none", text(34), text(35),
                text(39)))
        elif mti == SUBSIDY_PURCHASE_MTI:
            self.log("subsidy purchase previous=%s" % (
                digits(fields[12]) if 12 in fields else "none"))
        elif mti == BILL_PAYMENT_MTI:
            self.log("bill payment bill=%s payment=%s" % (
                digits(fields[27]) if 27 in fields else "none",
                digits(fields[28]) if 28 in fields else "none"))

    def take_fault(self):
        """The fault and delay that play for one request."""
        with self.settings.lock:
            fault, delay = self.settings.fault, self.settings.delay_ms
            if self.settings.once:
                self.settings.fault, self.settings.once = "none", False
        return fault, delay

    def answer(self, message, fault):
        """The answer message to a request and the log line that names it
        (the connection writes it with what became of the answer)."""
        fields = unpack(message)
        with self.settings.lock:
            code = self.settings.response_code
            balance = self.settings.balance
            clock = self.settings.clock
            chm_file = self.settings.chm_file
            self.settings.requests += 1
            if 39 in fields:
                self.settings.last_field39 = fields[39]
            self.settings.last_fields = dict(fields)
        mti = fields[0][0]
        keys = self.keys_of(fields)
        signer = next((pair for pair in keys
                       if x99_mac(pair[1], message[:-4])[:4] == message[-4:]), None)
        mac_ok = signer is not None
        if signer is None and keys:
            signer = keys[-1]
        transaction = mti + 1
        if mti == SUBSIDY_TICKET_MTI and 38 not in fields:
            transaction = SUBSIDY_TICKET_TYPE
        self.log("request %s mac=%s" % (masked_request(fields), "ok" if mac_ok else "BAD"))
        self.log_follow_up(mti, fields)

        out = {0: bytes([answer_type(mti)])}
        stan = int.from_bytes(fields.get(2, b"\0\0"), "big")
        if mti == 64 and 24 in fields:  # a reversal answers for the reversed request
            stan = int.from_bytes(fields[24], "big")
        if fault == "stan":
            stan = (stan + 1) & 0xFFFF
        out[2] = stan.to_bytes(2, "big")
        out[3] = (int(time.time() if clock is None else clock) - EPOCH_2014).to_bytes(4, "big")
        for echoed in (5, 9, 13):
            if echoed in fields:
                out[echoed] = fields[echoed]
        self.reference += 1
        out[12] = bcd("%012d" % self.reference)
        out[17] = out[3]
        out[20] = bytes([code if mac_ok or transaction in NON_FINANCIAL else BAD_MAC_CODE])
        if mac_ok and code == 0:
            if transaction == LOGON_TYPE:
                for field, assigned in ((5, ASSIGNED_TERMINAL_CODE), (13, ASSIGNED_MERCHANT_CODE)):
                    if not any(out.get(field, b"")):
                        out[field] = assigned.to_bytes(4, "big")
                serial = signer[0]
                master = default_keys(serial, self.constant)[0]
                out[33] = des(master, WORKING_MAC_KEY)
                out[34] = des(master, WORKING_PIN_KEY)
                self.working[serial] = WORKING_MAC_KEY
            elif transaction == BALANCE_TYPE:
                out[18] = bcd(balance)
                out[37] = balance_amounts(balance)
            elif transaction == REPORT_TYPE:
                out[37] = report_field()
            elif transaction == SUBSIDY_TICKET_TYPE:
                out[37] = subsidy_amounts(digits(fields.get(9, b"")) or "0")
                self.log("subsidy ticket reference=%s" % digits(out[12]))
        if mac_ok and code == 0 and transaction == TICKET_TYPE:
            self.answer_tickets(fields, out)
        if mac_ok and transaction in MIDDLEWARE_TYPES:
            message = middleware_message(chm_file)
            if message is not None:
                out[37] = message
            elif self.chm_service:
                self.answer_middleware(transaction, fields, out)
        if 36 in fields:
            out[39] = fields[36]
        if is_contactless(fields):
            self.answer_contactless(fields, out, mac_ok)
        out[40] = bytes(4)
        packed = pack(out)
        # The logon answer is signed as the request was: the terminal takes
        # the new keys only after this answer passed its check.
        key = signer[1] if signer else bytes(8)
        mac = x99_mac(key, packed[:-4])
        if fault == "mac":
            mac = bytes(b ^ 0xFF for b in mac)
        answer = packed[:-4] + mac[:4]
        # Logged by the connection once it has played the fault: what it
        # really sent.
        return answer, "answer type=%d stan=%d code=%d" % (out[0][0], stan, out[20][0])


def peer_closed(sock):
    """True when the terminal has closed its end (an orderly close waits
    to be read, or the connection was reset)."""
    try:
        readable, _, _ = select.select([sock], [], [], 0)
        if not readable:
            return False
        return sock.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
    except (BlockingIOError, InterruptedError):
        return False
    except OSError:
        return True


def send(sock, data):
    """Sends all of data; False when the connection failed."""
    try:
        sock.sendall(data)
        return True
    except OSError:
        return False


class Connection(socketserver.BaseRequestHandler):
    def handle(self):
        switch = self.server.switch
        sock = self.request
        while True:
            head = read_exact(sock, 2)
            if head is None:
                return
            length = int.from_bytes(head, "big")
            payload = read_exact(sock, length)
            if payload is None:
                return
            tpdu = b""
            # The NII form: TPDU 0x60 and an inner length 7 bytes less.
            if (length >= 7 and payload[0] == 0x60
                    and int.from_bytes(payload[5:7], "big") == length - 7):
                tpdu, payload = payload[:5], payload[7:]
            fault, delay = switch.take_fault()
            try:
                answer, line = switch.answer(payload, fault)
            except CodecError as refused:
                switch.log("request of %d bytes refused: %s" % (len(payload), refused))
                return
            if fault == "delay":
                time.sleep(delay / 1000.0)
                if peer_closed(sock):
                    switch.log(line + " not sent: the terminal closed the connection")
                    return
            if fault == "drop":
                switch.log(line + " dropped")
                return
            if fault == "short":
                if send(sock, b"\x00"):
                    switch.log(line + " cut short: 1 byte sent, then closed")
                else:
                    switch.log(line + " not sent: the connection failed")
                return
            if fault == "garbage":
                answer = os.urandom(max(len(answer), 16))
                line += " garbled: random bytes sent instead"
            elif fault == "mac":
                line += " with a wrong MAC"
            if tpdu:
                frame = ((len(answer) + 7).to_bytes(2, "big") + tpdu
                         + len(answer).to_bytes(2, "big") + answer)
            else:
                frame = len(answer).to_bytes(2, "big") + answer
            if not send(sock, frame):
                switch.log(line + " not sent: the connection failed")
                return
            switch.log(line)


class Control(socketserver.StreamRequestHandler):
    """One command a line: code N, balance DIGITS, fault MODE [MS], time
    SECONDS|now, reset, requests, chm PATH|none, field39, field N. Answers "ok", the value asked or "error"."""

    def handle(self):
        settings = self.server.switch.settings
        for raw in self.rfile:
            words = raw.decode("ascii", "replace").split()
            reply = "ok"
            with settings.lock:
                if words == ["ask-pin", "once"]:
                    settings.ask_pin_once = True
                elif words[:1] == ["code"] and len(words) == 2 and words[1].isdigit():
                    settings.response_code = int(words[1]) & 0xFF
                elif words[:1] == ["balance"] and len(words) == 2 and words[1].isdigit():
                    settings.balance = words[1]
                elif (words[:1] == ["fault"] and 2 <= len(words) <= 4 and words[1] in
                      ("none", "delay", "drop", "mac", "stan", "garbage", "short")
                      and all(w == "once" or w.isdigit() for w in words[2:])):
                    settings.fault = words[1]
                    numbers = [w for w in words[2:] if w.isdigit()]
                    settings.delay_ms = int(numbers[0]) if numbers else 0
                    settings.once = "once" in words[2:]
                elif words[:1] == ["time"] and len(words) == 2 and words[1].isdigit():
                    settings.clock = int(words[1])
                elif words == ["time", "now"]:
                    settings.clock = None
                elif words == ["reset"]:
                    settings.reset()
                elif words == ["requests"]:
                    reply = str(settings.requests)
                elif words[:1] == ["chm"] and len(words) == 2:
                    settings.chm_file = None if words[1] == "none" else words[1]
                elif words == ["field39"]:
                    reply = settings.last_field39.hex() or "none"
                elif len(words) == 2 and words[0] == "field" and words[1].isdigit():
                    value = settings.last_fields.get(int(words[1]))
                    reply = value.hex() if value else "none"
                else:
                    reply = "error"
            self.wfile.write((reply + "\n").encode())


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def derivation_constant(path):
    section = ""
    with open(path, encoding="utf-8") as conf:
        for line in conf:
            line = line.strip()
            if line.startswith("["):
                section = line.strip("[]")
            elif section == "keys" and line.split("=")[0].strip() == "default-key-constant":
                return bytes.fromhex(line.split("=", 1)[1].strip())
    raise SystemExit("no default-key-constant in section keys of " + path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, action="append", required=True,
                        help="a port to answer on (repeatable; 0: one the system picks)")
    parser.add_argument("--control", type=int, help="port of the control commands (0: any)")
    parser.add_argument("--ports", metavar="FILE",
                        help="once listening, write the ports got (\"port N\", \"control N\" "
                             "lines) to FILE: what a caller that asked for port 0 reads")
    parser.add_argument("--deployment", required=True,
                        help="the deployment data holding the key derivation constant")
    parser.add_argument("--log", help="log file (default: standard output)")
    parser.add_argument("--chm-service", type=int, metavar="PORT",
                        help="port of the middleware-service simulator that answers the "
                             "middleware types without a fixture file")
    parser.add_argument("--tickets", type=int,
                        help="port of the ticket service (tools/ticket_sim.py) on --host")
    args = parser.parse_args()
    log = open(args.log, "a", encoding="utf-8") if args.log else sys.stdout
    tickets = (args.host, args.tickets) if args.tickets else None
    switch = Switch(derivation_constant(args.deployment), log, args.chm_service, tickets)
    servers = []
    for port in args.port:
        server = Server((args.host, port), Connection)
        server.switch = switch
        servers.append(server)
    ports = [("port", server.server_address[1]) for server in servers]
    if args.control is not None:
        control = Server((args.host, args.control), Control)
        control.switch = switch
        servers.append(control)
        ports.append(("control", control.server_address[1]))
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    switch.log("payment switch listening on %s port %s%s" % (
        args.host, ", ".join(str(port) for name, port in ports if name == "port"),
        "".join(" (control %d)" % port for name, port in ports if name == "control")))
    report_ports(args.ports, ports)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()

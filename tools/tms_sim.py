#!/usr/bin/env python3
"""Terminal-management server simulator (see tools/tms-sim.md).

Speaks the management wire with a codec of its own: request frames are
checked (length, block layout, frame digest) and logged with secret settings
masked, and answers come from a scenario folder. Lines on the control port
("mode <mode> [argument]", "calls") change how the next calls are answered
without a restart.
"""
import argparse
import hashlib
import os
import socket
import sys
import threading
import time

from sim_lines import read_exact, report_ports

FS, GS, RS = b"\x1c", b"\x1d", b"\x1e"
SECRET_WORDS = ("pass", "token", "secret", "pwd", "auth")
MODES = ("normal", "pieces", "drop", "badcheck", "zero", "garbage", "reset", "unknown")


def digest(data):
    """SHA-1 of each 65,535-byte slice XORed together."""
    out = None
    for start in range(0, max(len(data), 1), 65535):
        part = hashlib.sha1(data[start:start + 65535]).digest()
        out = part if out is None else bytes(a ^ b for a, b in zip(out, part))
    return out


def version(data):
    return hashlib.sha1(data).hexdigest()[:20].upper()


def be32(value):
    return value.to_bytes(4, "big")


def is_secret(name):
    lower = name.lower()
    return lower == "dek" or any(word in lower for word in SECRET_WORDS)


def masked_pairs(data):
    out = []
    for entry in data.split(FS):
        if not entry:
            continue
        name, _, value = entry.partition(GS)
        text = name.decode("latin-1")
        out.append("%s=%s" % (text, "****" if is_secret(text) else value.decode("latin-1")))
    return out


class BadFrame(Exception):
    pass


def parse_request(frame):
    """(type, message id, serial, terminal code, {block type: data})."""
    if len(frame) < 4 + 20 + 15 or int.from_bytes(frame[:4], "big") != len(frame) - 4:
        raise BadFrame("length")
    if frame[4:8] != b"0002":
        raise BadFrame("version")
    kind = int.from_bytes(frame[8:10], "big")
    message_id = frame[10:18]
    if frame[18:19] != FS:
        raise BadFrame("header")
    end_head = frame.find(RS, 19)
    if end_head < 0:
        raise BadFrame("header end")
    serial, _, code = frame[19:end_head].partition(FS)
    body_end = len(frame) - 20
    if digest(frame[4:body_end]) != frame[body_end:]:
        raise BadFrame("digest")
    blocks = {}
    at = end_head + 1
    while at < body_end:
        if frame[at:at + 1] != b"0" or at + 7 > body_end:
            raise BadFrame("block at %d" % at)
        length = int.from_bytes(frame[at + 1:at + 5], "big")
        btype = int.from_bytes(frame[at + 5:at + 7], "big")
        if at + 7 + length >= body_end + 1 or frame[at + 7 + length:at + 8 + length] != RS:
            raise BadFrame("block end")
        blocks[btype] = frame[at + 7:at + 7 + length]
        at += 8 + length
    return kind, message_id, serial.decode("latin-1"), code.decode("latin-1"), blocks


def payload(ptype, data):
    return b"0" + be32(len(data)) + ptype.to_bytes(2, "big") + data + RS


class Scenario:
    """config.txt (name=value lines), files/, schedule.txt, delete.txt and
    get.txt (one name[=version] a line)."""

    def __init__(self, folder):
        self.folder = folder

    def _lines(self, name):
        path = os.path.join(self.folder, name)
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [line.strip() for line in f if line.strip() and not line.startswith("#")]

    def config(self):
        return [tuple(line.split("=", 1)) for line in self._lines("config.txt") if "=" in line]

    def files(self):
        folder = os.path.join(self.folder, "files")
        if not os.path.isdir(folder):
            return []
        out = []
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                out.append((name, f.read()))
        return out

    def entries(self, name):
        return [tuple(line.split("=", 1)) if "=" in line else (line, "") for line in self._lines(name)]


class Server:
    def __init__(self, scenario, log):
        self.scenario = scenario
        self.log_file = log
        self.mode = "normal"
        self.argument = ""
        self.lock = threading.Lock()
        self.calls = 0

    def log(self, text):
        with self.lock:
            line = time.strftime("%H:%M:%S ") + text
            print(line, file=self.log_file, flush=True)

    def control(self, conn):
        with conn, conn.makefile("rwb") as stream:
            for raw in stream:
                words = raw.decode("latin-1").split()
                reply = "error"
                if words[:1] == ["mode"] and len(words) >= 2 and words[1] in MODES:
                    with self.lock:
                        self.mode, self.argument = words[1], (words[2] if len(words) > 2 else "")
                    self.log("control: mode %s %s" % (self.mode, self.argument))
                    reply = "ok"
                elif words[:1] == ["calls"]:
                    reply = "ok %d" % self.calls
                stream.write((reply + "\n").encode())
                stream.flush()

    def responses(self, blocks):
        """The answers of one call: settings and files, then orders, then finish."""
        held = {}
        for entry in blocks.get(0x4003, b"").split(FS):
            name, _, ver = entry.partition(GS)
            if name:
                held[name.decode("latin-1")] = ver.decode("latin-1")
        resume_name, resume_count = None, 0
        if 0x4002 in blocks:
            name, _, count = blocks[0x4002].partition(GS)
            resume_name, resume_count = name.decode("latin-1"), int.from_bytes(count[:4], "big")
        first = b""
        pairs = self.scenario.config()
        if pairs and resume_name is None:
            first += payload(0x5006, FS.join(("%s%s%s" % (k, "\x1d", v)).encode() for k, v in pairs))
        files = []
        for name, content in self.scenario.files():
            if resume_name is not None:
                if name == resume_name and resume_count < len(content):
                    files.append((name, content[resume_count:], content))
            elif held.get(name) not in (version(content), content[:5].decode("latin-1")):
                # A consumed file (the TMS menu) is held under its 5-byte head.
                files.append((name, content, content))
        if files:
            entries = []
            for name, part, whole in files:
                check = digest(whole)
                if self.mode == "badcheck":
                    check = bytes(b ^ 0xFF for b in check)
                entries.append(name.encode() + GS + be32(len(part) + 20) + part + check)
            first += b"0" + be32(0) + (0x5001).to_bytes(2, "big") + FS.join(entries) + RS
        orders = b""
        for line in self.scenario._lines("schedule.txt")[:1]:
            orders += payload(0x5004, line.encode())
        for kind, name in ((0x5002, "delete.txt"), (0x5003, "get.txt")):
            entries = self.scenario.entries(name)
            if entries:
                orders += payload(kind, FS.join((n + "\x1d" + v).encode() for n, v in entries) + RS)
        if self.mode == "unknown":
            orders += payload(0x50FF, b"whatever")
        answers = [p for p in (first, orders) if p]
        return answers + [payload(0x5005, b"")]

    def send_answer(self, conn, message_id, payloads, last, first_answer):
        body = message_id + FS + b"SIM-TMS" + FS + b"T1" + RS + payloads
        if not last:
            body += b"\x55" * 20
        frame = be32(len(body)) + body
        mode = self.mode
        if mode == "zero":
            frame = be32(0)
        elif mode == "garbage":
            frame = be32(64) + os.urandom(64)
        # A terminal that holds every file already gets no answer with files:
        # its call is dropped half way through the first answer instead.
        if mode == "drop" and (b"\x50\x01" in payloads or first_answer):
            cut = max(len(frame) // 2, 8)
            conn.sendall(frame[:cut])
            self.log("dropping the call %s after %d bytes" % (
                "mid-file" if b"\x50\x01" in payloads else "mid-answer", cut))
            return False
        if mode == "pieces":
            size = int(self.argument or "97")
            for start in range(0, len(frame), size):
                conn.sendall(frame[start:start + size])
                time.sleep(0.01)
        else:
            conn.sendall(frame)
        return True

    def serve(self, conn):
        with conn:
            conn.settimeout(30)
            first = read_exact(conn, 4)
            if first is None:
                return
            with self.lock:
                self.calls += 1
                call = self.calls
            if self.mode == "reset":
                self.log("call %d: reset before any answer" % call)
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                return
            plan = None
            sent_id = bytes(8)
            step = 0
            while True:
                rest = read_exact(conn, int.from_bytes(first, "big"))
                if rest is None:
                    self.log("call %d: short request" % call)
                    return
                try:
                    kind, message_id, serial, code, blocks = parse_request(first + rest)
                except BadFrame as fault:
                    self.log("call %d: bad request (%s)" % (call, fault))
                    return
                echo = "ok" if message_id == sent_id else "MISMATCH"
                self.log("call %d request %d: type %d id %s (%s) serial %s tc %s blocks %s" % (
                    call, step + 1, kind, message_id.hex(), echo, serial, code,
                    ",".join("0x%x" % b for b in blocks)))
                if 0x4005 in blocks:
                    self.log("call %d config: %s" % (call, " ".join(masked_pairs(blocks[0x4005]))))
                if 0x4002 in blocks:
                    name, _, count = blocks[0x4002].partition(GS)
                    self.log("call %d resume %s from %d" % (call, name.decode("latin-1"),
                                                            int.from_bytes(count[:4], "big")))
                if 0x4001 in blocks:
                    self.log("call %d upload %d bytes" % (call, len(blocks[0x4001])))
                if plan is None:
                    plan = self.responses(blocks)
                sent_id = ("M%07d" % (call * 10 + step + 1)).encode()
                last = step == len(plan) - 1
                if not self.send_answer(conn, sent_id, plan[step], last, step == 0):
                    return
                if last or self.mode in ("zero", "garbage"):
                    self.log("call %d finished" % call if last else "call %d: %s answer" % (call, self.mode))
                    if not last:
                        # the terminal asks again after a handled empty answer
                        conn.settimeout(5)
                step = min(step + 1, len(plan) - 1)
                first = read_exact(conn, 4)
                if first is None:
                    return


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=15010, help="0 picks a free port")
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--log", help="log file (default stdout)")
    parser.add_argument("--mode", default="normal", choices=MODES)
    parser.add_argument("--control", type=int, help="port of the control lines (0: any)")
    parser.add_argument("--ports", metavar="FILE",
                        help="once listening, write the ports got (\"port N\", \"control N\" "
                             "lines) to FILE: what a caller that asked for port 0 reads")
    args = parser.parse_args()
    log = open(args.log, "a", encoding="utf-8") if args.log else sys.stdout
    server = Server(Scenario(args.scenario), log)
    server.mode = args.mode
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.host, args.port))
    listener.listen(8)
    port = listener.getsockname()[1]
    server.log("listening on %s:%d" % (args.host, port))
    ports = [("port", port)]
    if args.control is not None:
        control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        control.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        control.bind((args.host, args.control))
        control.listen(4)
        ports.append(("control", control.getsockname()[1]))

        def accept_control():
            while True:
                conn, _ = control.accept()
                threading.Thread(target=server.control, args=(conn,), daemon=True).start()

        threading.Thread(target=accept_control, daemon=True).start()
    report_ports(args.ports, ports)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=server.serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()

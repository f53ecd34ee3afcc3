#!/usr/bin/python3
"""A fake network dongle on the master end of a pseudo-terminal.

The terminal's serial device (/dev/ttyS3 in simulation) is mapped to the
slave end that this program prints ("pty /dev/pts/N"). It reads the
terminal's dongle frames with a codec of its own (55 55 55, service, frame
length, host, port, time-out byte, 55 55 55, payload), relays the payload of
host traffic (services 1, 2 and 4) to the header's host and port over TCP
and returns the host's answer behind an AA AA AA answer header; it answers
the network-status (6) and device-status (7) commands with settable texts,
and records the other commands (3, 5, 9, 10). Misbehaviours are set on
standard input or the --control port, one a line. See tools/fake-dongle.md.
"""

import argparse
import os
import select
import socket
import sys
import termios
import threading
import time
import tty

import sim_lines

MARK = b"\x55\x55\x55"
ANSWER_MARK = b"\xaa\xaa\xaa"
HOST_SERVICES = (1, 2, 4)
QUIET_S = 0.3          # the host's answer is taken as whole after this silence
HOST_WAIT_S = 30.0


class Settings:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.net = ["UP", "FakeNet", "192.168.1.77", "255.255.255.0", "192.168.1.1",
                    "8.8.8.8"]
        self.device = ["2.1.0", "VOR-Air", "FD0000001", "WPA2"]
        self.misbehave = None   # silence, bad-header, short-header, no-nul, overlong

    def apply(self, line):
        words = line.split(None, 1)
        if not words:
            return "empty"
        name, value = words[0], words[1] if len(words) > 1 else ""
        with self.lock:
            if name == "reset":
                self.reset()
            elif name == "status":
                self.net[0] = value
            elif name == "net":          # six texts separated by ","
                texts = value.split(",")
                if len(texts) != 6:
                    return "net needs six texts"
                self.net = texts
            elif name == "device":       # four texts separated by ","
                texts = value.split(",")
                if len(texts) != 4:
                    return "device needs four texts"
                self.device = texts
            elif name in ("silence", "bad-header", "short-header", "no-nul", "overlong"):
                self.misbehave = name
            else:
                return "unknown setting " + name
        return "ok"


class Dongle:
    def __init__(self, master, settings, log):
        self.master = master
        self.settings = settings
        self.log_file = log
        self.buffer = b""

    def log(self, text):
        if self.log_file is not None:
            self.log_file.write(time.strftime("%H:%M:%S ") + text + "\n")
            self.log_file.flush()

    def read_some(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 4096)
        except OSError:
            time.sleep(0.1)   # no slave open yet
            return False
        self.buffer += data
        return bool(data)

    def take(self, count, timeout=5.0):
        deadline = time.time() + timeout
        while len(self.buffer) < count:
            left = deadline - time.time()
            if left <= 0 or not self.read_some(left):
                if time.time() >= deadline:
                    return None
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def frames(self):
        while True:
            if not self.buffer and not self.read_some(1.0):
                continue
            start = self.buffer.find(MARK)
            if start < 0:
                self.log("dropped %d bytes without a header" % len(self.buffer))
                self.buffer = b""
                continue
            self.buffer = self.buffer[start:]
            head = self.take(4)
            if head is None:
                continue
            service = head[3]
            width = 4 if service == 2 else 2
            length_bytes = self.take(width)
            if length_bytes is None:
                continue
            total = int.from_bytes(length_bytes, "big")
            if service in HOST_SERVICES:
                rest = self.take(4 + 2 + 1 + 3)
            elif service == 3:
                rest = self.take(1 + 3)
            else:
                rest = self.take(3)
            if rest is None or rest[-3:] != MARK:
                self.log("service %d: header without its end mark" % service)
                continue
            header_length = 4 + width + len(rest)
            payload = self.take(max(0, total - header_length)) if total > header_length else b""
            if payload is None:
                self.log("service %d: payload cut short" % service)
                continue
            host = None
            if service in HOST_SERVICES:
                host = ("%d.%d.%d.%d" % tuple(rest[0:4]), int.from_bytes(rest[4:6], "big"))
            yield service, host, payload

    def answer(self, service, body):
        with self.settings.lock:
            misbehave = self.settings.misbehave
        if misbehave == "silence":
            self.log("answer withheld")
            return
        header_length = 11 if service == 2 else 9
        total = header_length + len(body)
        if misbehave == "overlong":
            total = 4000
        mark = ANSWER_MARK if misbehave != "bad-header" else b"\xaa\xaa\xab"
        header = mark + bytes([service]) + (total & 0xFFFF).to_bytes(2, "big")
        header += bytes(header_length - len(header))
        if misbehave == "short-header":
            header = header[:5]
            body = b""
        os.write(self.master, header + body)
        self.log("answer service %d: %d body bytes" % (service, len(body)))

    def relay(self, service, host, payload):
        self.log("service %d to %s:%d, %d bytes" % (service, host[0], host[1], len(payload)))
        try:
            with socket.create_connection(host, timeout=5) as connection:
                connection.sendall(payload)
                answer = b""
                connection.settimeout(HOST_WAIT_S)
                while True:
                    try:
                        chunk = connection.recv(65536)
                    except socket.timeout:
                        break
                    if not chunk:
                        break
                    answer += chunk
                    connection.settimeout(QUIET_S)
        except OSError as error:
            self.log("host %s:%d: %s" % (host[0], host[1], error))
            return
        self.answer(service, answer)

    def texts(self, texts):
        with self.settings.lock:
            no_nul = self.settings.misbehave == "no-nul"
        body = b"".join(t.encode() + b"\0" for t in texts)
        return body[:-1] if no_nul else body

    def serve(self):
        for service, host, payload in self.frames():
            if service in HOST_SERVICES:
                threading.Thread(target=self.relay, args=(service, host, payload),
                                 daemon=True).start()
            elif service == 6:
                self.log("network status asked")
                with self.settings.lock:
                    net = list(self.settings.net)
                self.answer(6, self.texts(net))
            elif service == 7:
                self.log("device status asked")
                with self.settings.lock:
                    device = list(self.settings.device)
                self.answer(7, self.texts(device))
            elif service == 5:
                texts = payload.split(b"\0")
                if len(texts) > 2:
                    texts[2] = b"*" * len(texts[2])   # the Wi-Fi password stays out of the log
                self.log("configuration: " + ", ".join(t.decode("latin-1") for t in texts[:7]))
            elif service == 3:
                self.log("management address: %s" % payload.rstrip(b"\0").decode("latin-1"))
            elif service in (9, 10):
                self.log("restart" if service == 9 else "sleep")
            else:
                self.log("unknown service %d, %d bytes" % (service, len(payload)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--control", type=int, help="loopback port for settings lines (0: any)")
    parser.add_argument("--ports", metavar="FILE",
                        help="once listening, write the ports got (\"port N\", \"control N\" "
                             "lines) to FILE: what a caller that asked for port 0 reads")
    parser.add_argument("--log", help="log file (default: standard error)")
    parser.add_argument("--link", help="also make this path a symbolic link to the slave end")
    options = parser.parse_args()
    master, slave = os.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    attributes = termios.tcgetattr(slave)
    termios.tcsetattr(slave, termios.TCSANOW, attributes)
    slave_name = os.ttyname(slave)
    if options.link:
        try:
            os.unlink(options.link)
        except FileNotFoundError:
            pass
        os.symlink(slave_name, options.link)
    print("pty %s" % slave_name, flush=True)
    log = open(options.log, "a") if options.log else sys.stderr
    settings = Settings()
    dongle = Dongle(master, settings, log)
    threading.Thread(target=dongle.serve, daemon=True).start()
    control = sim_lines.control_listener(options.control)
    if control is not None:
        sim_lines.report_ports(options.ports, [("control", control.getsockname()[1])])
    sim_lines.run(control, settings.apply)


if __name__ == "__main__":
    main()

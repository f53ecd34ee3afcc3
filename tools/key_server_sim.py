#!/usr/bin/python3
"""A key-server simulator for the terminal's key-injection task.

It listens on TCP and answers each request (a 4-digit hexadecimal length,
version, ";", the terminal's serial number and a NUL) with a 4-digit
hexadecimal body length and five ";"-ended fields: version, the serial it
read, result, the master key and the MAC key enciphered under the master key,
each as 48 hexadecimal digits (a two-key triple DES key in its K1 K2 K1 form).
Its hexadecimal and DES are its own (Python and the cryptography package),
not the terminal's. It prints the check values of both clear keys as the
simulated PIN entry device lists them ("zelctl ped keys"). Misbehaviours are
set on its standard input, one a line, for the next answers. See
tools/key-server-sim.md.
"""

import argparse
import socket
import socketserver
import sys
import threading

import sim_lines

from cryptography.hazmat.primitives.ciphers import Cipher, modes

try:  # newer releases keep DES in the "decrepit" module
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES

# Test keys, not secrets: the master key in clear and the MAC key it protects.
MASTER_KEY = bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")
MAC_KEY = bytes.fromhex("A1B2C3D4E5F60718293A4B5C6D7E8F90")
LONGEST_REQUEST = 1024


def ecb(key, data, encrypt=True):
    if len(key) == 16:
        key = key + key[:8]
    cipher = Cipher(TripleDES(key), modes.ECB())
    worker = cipher.encryptor() if encrypt else cipher.decryptor()
    return worker.update(data) + worker.finalize()


def check_value(key):
    return ecb(key, bytes(8))[:3].hex().upper()


def k1k2k1(key):
    return (key + key[:8]).hex().upper()


class Settings:
    """What the next answers do; changed from standard input or by tests."""

    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.serial = None        # another serial number in the answer
        self.result = "0"
        self.version = "0"
        self.master = None        # a master-key field of its own
        self.mac = None
        self.final_separator = True
        self.body_length = None   # announce another body length
        self.pad_to = 0           # grow the body to this many bytes
        self.drop = False

    def apply(self, line):
        words = line.split()
        if not words:
            return "empty"
        name, value = words[0], words[1] if len(words) > 1 else ""
        with self.lock:
            if name == "reset":
                self.reset()
            elif name == "serial":
                self.serial = value
            elif name == "result":
                self.result = value
            elif name == "version":
                self.version = value
            elif name == "master":
                self.master = value
            elif name == "mac":
                self.mac = value
            elif name == "key-length":   # both keys of N hexadecimal digits
                n = int(value)
                full = k1k2k1(MASTER_KEY)
                self.master = (full * 2)[:n]
            elif name == "non-hex":
                self.master = "G" + k1k2k1(MASTER_KEY)[1:]
            elif name == "no-final":
                self.final_separator = False
            elif name == "long-body":
                self.pad_to = int(value or "1024")
            elif name == "drop":
                self.drop = True
            else:
                return "unknown setting " + name
        return "ok"


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, settings, log):
        super().__init__(address, Handler)
        self.settings = settings
        self.log_file = log

    def log(self, text):
        if self.log_file is not None:
            self.log_file.write(text + "\n")
            self.log_file.flush()


def read_request(connection):
    data = b""
    while b"\0" not in data and len(data) < LONGEST_REQUEST:
        chunk = connection.recv(LONGEST_REQUEST - len(data))
        if not chunk:
            return None
        data += chunk
    return data.split(b"\0", 1)[0].decode("ascii", "replace")


def build_answer(settings, serial):
    with settings.lock:
        master = settings.master if settings.master is not None else k1k2k1(MASTER_KEY)
        if settings.mac is not None:
            mac = settings.mac
        else:
            mac = k1k2k1(ecb(MASTER_KEY, MAC_KEY))
        fields = [settings.version, settings.serial or serial, settings.result, master, mac]
        body = ";".join(fields) + (";" if settings.final_separator else "")
        if settings.pad_to > len(body):
            body += "0" * (settings.pad_to - len(body))
        drop = settings.drop
    return drop, ("%04x" % len(body)) + body


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        text = read_request(self.request)
        if text is None:
            self.server.log("request: none (connection closed)")
            return
        length, rest = text[:4], text[4:]
        version, serial = rest[:4], rest[5:]
        well_formed = (len(text) > 9 and rest[4:5] == ";" and
                       all(c in "0123456789abcdefABCDEF" for c in length) and
                       int(length, 16) == len(rest))
        self.server.log("request: length %s version %s serial %s%s" %
                        (length, version, serial, "" if well_formed else " (malformed)"))
        drop, answer = build_answer(self.server.settings, serial)
        if drop:
            self.server.log("answer: dropped")
            return
        self.request.sendall(answer.encode("ascii"))
        self.server.log("answer: %d body bytes" % (len(answer) - 4))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0: a free port, printed")
    parser.add_argument("--control", type=int,
                        help="a loopback port taking settings lines, as standard input does "
                             "(0: any)")
    parser.add_argument("--ports", metavar="FILE",
                        help="once listening, write the ports got (\"port N\", \"control N\" "
                             "lines) to FILE: what a caller that asked for port 0 reads")
    parser.add_argument("--log", help="log file (default: standard error)")
    options = parser.parse_args()
    log = open(options.log, "a") if options.log else sys.stderr
    settings = Settings()
    server = Server((options.host, options.port), settings, log)
    port = server.server_address[1]
    print("listening %d" % port, flush=True)
    print("check values: master %s mac %s" % (check_value(MASTER_KEY), check_value(MAC_KEY)),
          flush=True)
    server.log("key server on %s:%d; check values master %s mac %s" %
               (options.host, port, check_value(MASTER_KEY), check_value(MAC_KEY)))
    threading.Thread(target=server.serve_forever, daemon=True).start()

    def apply(line):
        if line == "check":
            return "ok %s %s" % (check_value(MASTER_KEY), check_value(MAC_KEY))
        return settings.apply(line)

    control = sim_lines.control_listener(options.control)
    ports = [("port", port)]
    if control is not None:
        ports.append(("control", control.getsockname()[1]))
    sim_lines.report_ports(options.ports, ports)
    sim_lines.run(control, apply)


if __name__ == "__main__":
    main()

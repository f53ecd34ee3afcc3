#!/usr/bin/python3
"""A metro ticket-service simulator: issues QR tickets for a city and count.

The payment-switch simulator asks it for the tickets of an approved type-51
purchase ("issue CITY COUNT" on its service port) and puts the answer, the
JSON text the terminal reads, into field 38. Tests set how the answer is
malformed and read back what was issued on the control port. It shares
nothing with the terminal's code. See tools/ticket-sim.md.
"""

import argparse
import json
import random
import socketserver
import sys
import threading
import time

import sim_lines

# Fare codes are digits: 280 of them still fit the largest Aztec code a
# 384-dot receipt prints (45 modules of 8 dots).
ALPHABET = "0123456789"
CONTENT_LENGTHS = (20, 280)
MODES = ("normal", "reorder", "recase", "quoted-type", "type71", "few", "fifth", "escape",
         "short-date", "long-serial", "long-content", "long-expiry", "many")


class Tickets:
    def __init__(self, log):
        self.lock = threading.Lock()
        self.log_file = log
        self.serial = 0
        self.reset()

    def reset(self):
        self.mode = "normal"
        self.seed = 1
        self.issues = 0
        self.last = None  # the answer text of the latest issue
        self.tickets = []  # (serial, content, type, expiry) of the latest issue

    def log(self, text):
        print(time.strftime("%H:%M:%S ") + text, file=self.log_file, flush=True)

    def make(self, city, count):
        """count tickets: a serial, a content of 20 to 280 digits drawn from
        the seed, the city as type, an expiry a day ahead."""
        rng = random.Random(self.seed * 1000003 + self.issues)
        expiry = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(time.time() + 86400))
        tickets = []
        for _ in range(count):
            self.serial += 1
            content = "".join(rng.choice(ALPHABET) for _ in range(rng.randint(*CONTENT_LENGTHS)))
            tickets.append(["%010d" % (7000000000 + self.serial), content, city, expiry])
        return tickets

    def answer(self, tickets, mode):
        """The answer text of the tickets, malformed as the mode says."""
        if mode == "type71" and tickets:
            tickets[0][2] = 71
        if mode == "short-date":
            for t in tickets:
                t[3] = "20250321"
        if mode == "long-serial" and tickets:
            tickets[0][0] = "S" * 32
        if mode == "long-content" and tickets:
            tickets[0][1] = "C" * 1024
        if mode == "long-expiry" and tickets:
            tickets[0][3] = "2" * 1024
        if mode == "escape" and tickets:
            tickets[0][1] = tickets[0][1][:10] + "\\/" + tickets[0][1][10:]
        objects = []
        for serial, content, kind, expiry in tickets:
            members = [("QRCardID", json.dumps(serial)), ("QRContent", '"%s"' % content),
                       ("QRType", '"%d"' % kind if mode == "quoted-type" else str(kind)),
                       ("ExpireDate", json.dumps(expiry))]
            if mode == "reorder":
                members[0], members[1] = members[1], members[0]
            if mode == "recase":
                members[0] = ("qrCardID", members[0][1])
            if mode == "fifth":
                members.append(("Operator", '"M1"'))
            objects.append("{" + ",".join('"%s":%s' % m for m in members) + "}")
        if mode == "few":
            objects = objects[:-1]
        if mode == "many":
            objects.append("[" + ",".join("1" for _ in range(5000)) + "]")
        return "[" + ",".join(objects) + "]"

    def issue(self, city, count):
        with self.lock:
            tickets = self.make(city, count)
            text = self.answer(tickets, self.mode)
            self.issues += 1
            self.last, self.tickets = text, tickets
            mode = self.mode
        # Contents are fare codes: their sizes only.
        self.log("issue city=%d count=%d mode=%s serials=%s bytes=%d" % (
            city, count, mode, ",".join(t[0][:12] for t in tickets), len(text)))
        return text

    def qr_response(self):
        """The latest tickets as the operator's QrResponse (JSON form)."""
        with self.lock:
            tickets = list(self.tickets)
        return json.dumps({"qrResponse": [
            {"qrCardID": float(int(s[-6:])) if s[-6:].isdigit() else 0.0, "qrContent": c,
             "qrType": k, "expireDate": e} for s, c, k, e in tickets]}, separators=(",", ":"))


def token_response():
    return json.dumps({"access_token": "sim-token-%d" % int(time.time()), "expires_in": 3600,
                       "token_type": "Bearer"}, separators=(",", ":"))


class Service(socketserver.StreamRequestHandler):
    """One request a line: issue CITY COUNT, qr-response, token."""

    def handle(self):
        tickets = self.server.tickets
        for raw in self.rfile:
            words = raw.decode("ascii", "replace").split()
            if (len(words) == 3 and words[0] == "issue" and words[1].isdigit()
                    and words[2].isdigit() and int(words[2]) <= 50):
                reply = tickets.issue(int(words[1]), int(words[2]))
            elif words == ["qr-response"]:
                reply = tickets.qr_response()
            elif words == ["token"]:
                reply = token_response()
            else:
                reply = "error"
            self.wfile.write((reply + "\n").encode())


class Control(socketserver.StreamRequestHandler):
    """One command a line: mode NAME, seed N, last, contents, serials,
    issues, qr-response, token-response, reset. Answers "ok", the value asked
    or "error"."""

    def handle(self):
        tickets = self.server.tickets
        for raw in self.rfile:
            words = raw.decode("ascii", "replace").split()
            reply = "ok"
            if words[:1] == ["mode"] and len(words) == 2 and words[1] in MODES:
                with tickets.lock:
                    tickets.mode = words[1]
            elif words[:1] == ["seed"] and len(words) == 2 and words[1].isdigit():
                with tickets.lock:
                    tickets.seed = int(words[1])
            elif words == ["last"]:
                with tickets.lock:
                    reply = tickets.last or "none"
            elif words == ["contents"]:
                # As the terminal prints them: the raw text between the quotes.
                with tickets.lock:
                    reply = " ".join(t[1] for t in tickets.tickets) or "none"
            elif words == ["serials"]:
                with tickets.lock:
                    reply = " ".join(t[0] for t in tickets.tickets) or "none"
            elif words == ["issues"]:
                with tickets.lock:
                    reply = str(tickets.issues)
            elif words == ["qr-response"]:
                reply = tickets.qr_response()
            elif words == ["token-response"]:
                reply = token_response()
            elif words == ["reset"]:
                with tickets.lock:
                    tickets.reset()
            else:
                reply = "error"
            self.wfile.write((reply + "\n").encode())


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True,
                        help="the service port (0: one the system picks)")
    parser.add_argument("--control", type=int, help="port of the control commands (0: any)")
    parser.add_argument("--ports", metavar="FILE",
                        help="once listening, write the ports got (\"port N\", \"control N\" "
                             "lines) to FILE: what a caller that asked for port 0 reads")
    parser.add_argument("--log", help="log file (default: standard output)")
    args = parser.parse_args()
    log = open(args.log, "a", encoding="utf-8") if args.log else sys.stdout
    tickets = Tickets(log)
    servers = [(Server((args.host, args.port), Service))]
    ports = [("port", servers[0].server_address[1])]
    if args.control is not None:
        servers.append(Server((args.host, args.control), Control))
        ports.append(("control", servers[1].server_address[1]))
    for server in servers:
        server.tickets = tickets
        threading.Thread(target=server.serve_forever, daemon=True).start()
    tickets.log("ticket service listening on %s port %d%s" % (
        args.host, ports[0][1], " (control %d)" % ports[1][1] if len(ports) > 1 else ""))
    sim_lines.report_ports(args.ports, ports)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()

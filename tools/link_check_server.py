#!/usr/bin/python3
"""The link-check server of the combined network media.

It accepts TCP connections and closes them at once, sending nothing, as the
terminal's link check expects of the server at "ldip":"ldp". Told "pause" on
standard input or the --control port it stops listening (connections are
refused) until "resume". Each accepted connection is logged.
"""

import argparse
import socket
import sys
import threading
import time

import sim_lines


class Server:
    def __init__(self, host, port, log):
        self.host, self.port, self.log_file = host, port, log
        self.lock = threading.Lock()
        self.listener = None
        self.accepted = 0

    def log(self, text):
        if self.log_file is not None:
            self.log_file.write(time.strftime("%H:%M:%S ") + text + "\n")
            self.log_file.flush()

    def listen(self):
        with self.lock:
            if self.listener is not None:
                return "ok"
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind((self.host, self.port))
            self.port = listener.getsockname()[1]
            listener.listen(16)
            self.listener = listener
        threading.Thread(target=self.accept_loop, args=(listener,), daemon=True).start()
        self.log("listening on %s:%d" % (self.host, self.port))
        return "ok"

    def pause(self):
        with self.lock:
            listener, self.listener = self.listener, None
        if listener is not None:
            try:
                listener.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            listener.close()
            self.log("paused")
        return "ok"

    def accept_loop(self, listener):
        while True:
            try:
                connection, peer = listener.accept()
            except OSError:
                return
            with self.lock:
                self.accepted += 1
                count = self.accepted
            connection.close()
            self.log("check %d from %s:%d" % (count, peer[0], peer[1]))

    def apply(self, line):
        if line == "pause":
            return self.pause()
        if line == "resume":
            return self.listen()
        if line == "count":
            with self.lock:
                return "ok %d" % self.accepted
        return "unknown command " + line


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=15000)
    parser.add_argument("--control", type=int, help="port of the settings lines (0: any)")
    parser.add_argument("--ports", metavar="FILE",
                        help="once listening, write the ports got (\"port N\", \"control N\" "
                             "lines) to FILE: what a caller that asked for port 0 reads")
    parser.add_argument("--log", help="log file (default: standard error)")
    options = parser.parse_args()
    server = Server(options.host, options.port,
                    open(options.log, "a") if options.log else sys.stderr)
    server.listen()
    print("listening %d" % server.port, flush=True)
    control = sim_lines.control_listener(options.control)
    ports = [("port", server.port)]
    if control is not None:
        ports.append(("control", control.getsockname()[1]))
    sim_lines.report_ports(options.ports, ports)
    sim_lines.run(control, server.apply)


if __name__ == "__main__":
    main()

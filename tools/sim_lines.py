"""Settings lines for the host simulators of tools/: one command a line, on
standard input and on an optional loopback control port, each answered by
one line; and the report of the ports a simulator got. Only the plumbing is
shared; each simulator keeps its own codec."""

import os
import socket
import sys
import threading


def report_ports(path, ports):
    """Writes one `NAME PORT` line per (name, port) pair to `path`, through a
    rename so that a reader never sees half of it. Called once every port
    listens: a test that asked for port 0 starts on the ports it reads."""
    if not path:
        return
    temporary = path + ".partial"
    with open(temporary, "w", encoding="ascii") as out:
        for name, port in ports:
            out.write("%s %d\n" % (name, port))
    os.replace(temporary, path)


def read_exact(sock, count):
    """`count` bytes from a socket, or None when it closes first (a reset
    too: a terminal killed or timed out with an answer unread resets it)."""
    data = b""
    while len(data) < count:
        try:
            chunk = sock.recv(count - len(data))
        except ConnectionResetError:
            return None
        if not chunk:
            return None
        data += chunk
    return data


def control_listener(port):
    """The listening socket of the settings lines on a loopback port (0: one
    the system picks), or None when `port` is None."""
    if port is None:
        return None
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    return listener


def serve_control(listener, apply):
    """Answers lines on a listening socket, one client at a time, for ever."""
    while True:
        connection, _ = listener.accept()
        with connection, connection.makefile("rw", newline="\n") as lines:
            for line in lines:
                lines.write(apply(line.strip()) + "\n")
                lines.flush()


def run(control, apply):
    """Serves the control listener (when given) and standard input; after the
    input ends (started in the background) serves until killed."""
    if control is not None:
        threading.Thread(target=serve_control, args=(control, apply), daemon=True).start()
    try:
        for line in sys.stdin:
            print(apply(line.strip()), flush=True)
    except KeyboardInterrupt:
        return
    threading.Event().wait()

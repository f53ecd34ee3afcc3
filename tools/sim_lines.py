"""Settings lines for the host simulators of tools/: one command a line, on
standard input and on an optional loopback control port, each answered by
one line. Only the plumbing is shared; each simulator keeps its own codec."""

import socket
import sys
import threading


def read_exact(sock, count):
    """`count` bytes from a socket, or None when it closes first."""
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def serve_control(port, apply):
    """Answers lines on a loopback port, one client at a time, for ever."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    while True:
        connection, _ = listener.accept()
        with connection, connection.makefile("rw", newline="\n") as lines:
            for line in lines:
                lines.write(apply(line.strip()) + "\n")
                lines.flush()


def run(control_port, apply):
    """Serves the control port (when given) and standard input; after the
    input ends (started in the background) serves until killed."""
    if control_port:
        threading.Thread(target=serve_control, args=(control_port, apply), daemon=True).start()
    try:
        for line in sys.stdin:
            print(apply(line.strip()), flush=True)
    except KeyboardInterrupt:
        return
    threading.Event().wait()

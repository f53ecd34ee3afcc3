#!/usr/bin/env python3
"""Flushes and time of card purchases, as the README runs them.

Starts the payment-switch simulator and zelpos on a throw-away home
(configured before, allowed to bank, over Ethernet to the simulator), runs
one purchase to log on, then PURCHASES more, each by the keys a user
presses: swipe, the purchase item, the amount, the PIN and the merchant
copy. For each it reports the time from the PIN's Enter to the cardholder
copy and the disk flushes (fdatasync, fsync, syncfs, sync) made from the
swipe until the switch has taken the purchase's confirmation.

The ports are fixed: run it inside a network namespace of its own, e.g.
    unshare -n bash -c 'ip link set lo up; bench/purchase_flush.py build/rel'

    bench/purchase_flush.py BUILD_DIR [--purchases 5] [--strace] [--rows N] [--paper FILE]

--strace traces the flushes (strace -f); the times of such a run carry
strace's own cost, so take the times from a run without it. --rows fills the
journal with N old rows first; --paper writes every receipt printed as a
picture (FILE.png).
"""
import argparse
import os
import re
import shutil
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FLUSHES = ("fdatasync", "fsync", "syncfs", "sync")


class Terminal:
    def __init__(self, build, strace, rows):
        self.build = os.path.abspath(build)
        self.home = tempfile.mkdtemp(prefix="zel-purchase-")
        self.data = os.path.join(self.home, "ISO", "fs_data")
        self.trace = os.path.join(self.home, "flush.trace")
        self.children = []
        os.makedirs(self.data)
        os.makedirs(os.path.join(self.home, "Desktop"))
        for name in os.listdir(os.path.join(ROOT, "data")):
            path = os.path.join(ROOT, "data", name)
            if os.path.isfile(path) and name != "README.md":
                shutil.copy(path, self.data)
        shutil.copy(os.path.join(self.build, "data", "i18n.db"), self.data)
        shutil.copy("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                    os.path.join(self.data, "vazir.ttf"))
        with open(os.path.join(self.home, "Desktop", "ISO.desktop"), "w") as f:
            f.write("Name=zel\nVersion=100\n")
        # A terminal configured before: no first-boot questions.
        open(os.path.join(self.data, "genconf.zkg"), "w").close()
        self.env = dict(os.environ, ZEL_HOME=self.home,
                        DFBARGS=os.environ.get(
                            "DFBARGS", "system=dummy,mode=320x240,quiet,no-sighandler"))
        subprocess.run([os.path.join(self.build, "tools", "zelconf"),
                        "configuration", "tp", "1", "configuration", "ct", "1",
                        "configuration", "fsip", "127.0.0.1", "configuration", "fsp", "7507",
                        "configuration", "log", "5", "configuration", "sound", "0"],
                       env=self.env, check=True)
        self.switch_log = os.path.join(self.home, "switch.log")
        self.children.append(subprocess.Popen(
            ["/usr/bin/python3", os.path.join(ROOT, "tools", "switch_sim.py"),
             "--deployment", os.path.join(self.data, "deployment.conf"),
             "--log", self.switch_log, "--port", "7507"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.wait(lambda: self.port_open(7507), 10, "the switch simulator")
        command = [os.path.join(self.build, "zelpos")]
        if strace:
            command = ["strace", "-f", "-ttt", "-qq", "-o", self.trace,
                       "-e", "trace=" + ",".join(FLUSHES)] + command
        self.out = open(os.path.join(self.home, "zelpos.out"), "w")
        self.zelpos = subprocess.Popen(command, env=self.env, stdout=self.out,
                                       stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.children.append(self.zelpos)
        self.sock = os.path.join(self.home, "sim.sock")
        self.wait(lambda: os.path.exists(self.sock) and self.log_count("terminal started") > 0,
                  60, "zelpos's idle loop")
        # The idle loop drops a card swiped before its first pass has set it
        # up: swipe once it has gone quiet.
        self.quiet()
        self.control = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.control.connect(self.sock)
        self.replies = self.control.makefile("r")
        if rows:
            self.fill(rows)

    def port_open(self, port):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", port)) == 0

    def wait(self, done, seconds, what, pause=0.0005):
        end = time.monotonic() + seconds
        while not done():
            if self.zelpos_ended():
                raise SystemExit("zelpos ended while waiting for " + what)
            if time.monotonic() > end:
                raise SystemExit("no " + what + " within %d s" % seconds)
            time.sleep(pause)

    def zelpos_ended(self):
        return hasattr(self, "zelpos") and self.zelpos.poll() is not None

    def log(self):
        try:
            with open(os.path.join(self.data, "debug.log"), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def log_count(self, text):
        return self.log().count(text)

    def ctl(self, line):
        self.control.sendall((line + "\n").encode())
        answer = self.replies.readline().strip()
        if not answer.startswith("ok"):
            raise SystemExit("zelctl %s: %s" % (line, answer))
        return answer

    def fill(self, rows):
        # Old approved rows, confirmed long ago, written beside the running
        # terminal as a full journal of earlier days would be.
        db = sqlite3.connect(os.path.join(self.data, "report.db"), timeout=10)
        db.execute("BEGIN")
        db.executemany(
            "INSERT INTO transactions (Sequence, Type, DateTime, Amount, ResponseCode, Flags) "
            "VALUES (?, 33, DATETIME('2020-01-01', '+' || ? || ' minutes'), 1000, 0, 0)",
            ((900000 + i, i) for i in range(rows)))
        db.commit()
        db.close()

    def flushes(self):
        counts = []
        try:
            with open(self.trace) as f:
                for line in f:
                    m = re.match(r"\d+\s+(\d+\.\d+) (\w+)\(", line)
                    if m and m.group(2) in FLUSHES:
                        counts.append((float(m.group(1)), m.group(2)))
        except FileNotFoundError:
            pass
        return counts

    def switch_confirmations(self):
        try:
            with open(self.switch_log, errors="replace") as f:
                return f.read().count("confirmation")
        except FileNotFoundError:
            return 0

    def purchase(self):
        """One purchase; the PIN-to-cardholder-copy time in ms and the time window."""
        menus = self.log_count("| menu 1 shown")
        entries = self.log_count("transcation type = 33")
        # The journal's commit after the cardholder copy is followed by the
        # settle's start.
        copies = self.log_count("SETTLE ASYNC")
        ends = self.log_count("zel_action_do_banking_services | result:")
        confirmed = self.log_count("(type 289): result 0")
        start = time.time()
        self.ctl("swipe 6037991234567890=2512")
        self.wait(lambda: self.log_count("| menu 1 shown") > menus, 60, "services menu")
        self.quiet()
        self.ctl("keys 1")
        self.wait(lambda: self.log_count("transcation type = 33") > entries, 20, "amount entry")
        self.quiet()
        self.ctl("keys 150000E")
        self.wait(lambda: self.ctl("ped").startswith("ok waiting"), 20, "PIN entry", 0.005)
        self.ctl("keys 1234")
        self.wait(lambda: self.ctl("ped").startswith("ok waiting 4"), 20, "the PIN's digits",
                  0.005)
        pin = time.monotonic()
        self.pin_wall = time.time()
        self.ctl("key enter")
        self.wait(lambda: self.log_count("SETTLE ASYNC") > copies, 30, "cardholder copy")
        copy = time.monotonic()
        self.quiet()
        # The merchant copy, when the terminal asks for it.
        if self.log_count("zel_action_do_banking_services | result:") == ends:
            self.ctl("key enter")
        self.wait(lambda: self.log_count("zel_action_do_banking_services | result:") > ends,
                  60, "end of the purchase")
        self.wait(lambda: self.log_count("(type 289): result 0") > confirmed, 60,
                  "the confirmation's answer")
        self.quiet()
        return (copy - pin) * 1000.0, (start, time.time())

    def quiet(self, ms=300):
        # The terminal waits for a key once its log stops growing.
        size = -1
        while True:
            now = len(self.log())
            if now == size:
                return
            size = now
            time.sleep(ms / 1000.0)

    def close(self):
        try:
            self.ctl("quit")
            self.zelpos.wait(20)
        except Exception:
            pass
        for child in reversed(self.children):
            if child.poll() is None:
                child.send_signal(signal.SIGTERM)
                try:
                    child.wait(10)
                except subprocess.TimeoutExpired:
                    child.kill()
        self.out.close()
        if os.environ.get("ZEL_BENCH_KEEP"):
            print("home kept:", self.home)
        else:
            shutil.rmtree(self.home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--purchases", type=int, default=5)
    parser.add_argument("--strace", action="store_true")
    parser.add_argument("--rows", type=int, default=0)
    parser.add_argument("--paper")
    args = parser.parse_args()
    terminal = Terminal(args.build, args.strace, args.rows)
    try:
        terminal.purchase()  # logs on first
        times = []
        windows = []
        for _ in range(args.purchases):
            ms, window = terminal.purchase()
            times.append(ms)
            windows.append(window)
        if args.paper:
            terminal.ctl("paper %s all" % os.path.abspath(args.paper))
        print("PIN to cardholder copy (ms): " + " ".join("%.1f" % t for t in times) +
              "  median %.1f" % statistics.median(times))
        if args.strace:
            flushes = terminal.flushes()
            for i, (start, end) in enumerate(windows):
                within = [name for at, name in flushes if start <= at <= end]
                print("purchase %d: " % (i + 1) +
                      " ".join("%s %d" % (n, within.count(n)) for n in FLUSHES))
    finally:
        terminal.close()


if __name__ == "__main__":
    sys.exit(main())

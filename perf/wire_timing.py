#!/usr/bin/env python3
"""Real-time wire fidelity: runs the real `morvex` against `morvex-sim` (gang mode, so the
lamp status is asked twice) and reports, for each kind of wait of the identification and
status read, how far the measured gap on the wire was from its nominal value.

Usage: perf/wire_timing.py [--bin build/bin] [--rounds 3]
"""
import argparse
import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# (name, text that ends the gap, text that starts the next send, nominal ms)
WAITS = [
    ("handshake, after RELEASEFAIL", b" RELEASEFAIL ", b" IM CLEVER ", 150),
    ("handshake, after IM CLEVER", b" IM CLEVER ", b"LEDSTATUS", 500),
    ("status read, after LEDSTATUS (gang pass)", b"LEDSTATUS", b"LEDSTATUS", 1100),
]


def pump(fd, seconds, until=None):
    deadline = time.monotonic() + seconds
    seen = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        if until is not None and until in seen:
            return True
    return until is None


def pc_bytes(log_path):
    """The PC's bytes with the time (ms) the simulator read each one."""
    stream = []
    with open(log_path) as log:
        for line in log:
            parts = line.split()
            if len(parts) < 3 or parts[1] != "pc":
                continue
            at = float(parts[0])
            stream.extend((at, int(byte, 16)) for byte in parts[2:])
    return stream


def gaps(stream, first, second):
    data = bytes(byte for _, byte in stream)
    found = []
    start = 0
    while True:
        end_index = data.find(first, start)
        if end_index < 0:
            return found
        last = end_index + len(first) - 1
        next_index = last + 1
        # Only a send that follows directly belongs to the same exchange.
        if data[next_index:next_index + len(second)] == second:
            found.append(stream[next_index][0] - stream[last][0])
        start = last + 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(ROOT, "build/bin"))
    parser.add_argument("--rounds", type=int, default=3)
    arguments = parser.parse_args()

    work = tempfile.mkdtemp(prefix="morvex-wire-")
    link = os.path.join(work, "port")
    log = os.path.join(work, "wire.log")
    simulator = subprocess.Popen(
        [os.path.join(arguments.bin, "morvex-sim"), "--gang", "--link", link, "--log", log],
        stdout=subprocess.PIPE, text=True)
    simulator.stdout.readline()  # "morvex-sim: PATH"

    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        os.chdir(work)
        os.execv(os.path.join(arguments.bin, "morvex"),
                 ["morvex", "--com1", link, "--com2", link])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    for prompt in (b"Select a Port", b"Select a Device", b"Enter File Name"):
        pump(fd, 10, prompt)
        os.write(fd, b"\r")
    pump(fd, 15, b"F10.")
    # Each "N" at the exit question identifies the programmer again.
    for _ in range(arguments.rounds):
        os.write(fd, b"\x1b[21~")
        pump(fd, 5, b"Exit to DOS")
        os.write(fd, b"n")
        pump(fd, 6)
    os.write(fd, b"\x1b[21~")
    pump(fd, 5, b"Exit to DOS")
    os.write(fd, b"y")
    pump(fd, 5)
    os.waitpid(pid, 0)
    simulator.send_signal(signal.SIGTERM)
    simulator.wait()

    stream = pc_bytes(log)
    worst = 0.0
    for name, first, second, nominal in WAITS:
        measured = gaps(stream, first, second)
        if not measured:
            print(f"{name}: not seen")
            worst = float("inf")
            continue
        errors = [gap - nominal for gap in measured]
        worst = max(worst, max(abs(error) for error in errors))
        shown = ", ".join(f"{error:+.1f}" for error in errors)
        print(f"{name}: nominal {nominal} ms, off by {shown} ms over {len(errors)} exchanges")
    print(f"largest deviation: {worst:.1f} ms (expected within 20 ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

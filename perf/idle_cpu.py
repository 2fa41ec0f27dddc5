#!/usr/bin/env python3
"""Whole-program idle measurement: CPU seconds per minute that `morvex --simulate` uses
while it waits at the main menu with the programmer connected.

Usage: perf/idle_cpu.py [--seconds N] [--binary build/bin/morvex]
"""
import argparse
import os
import pty
import select
import signal
import struct
import sys
import fcntl
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read_for(fd, seconds, until=None):
    """Reads what the program writes for up to `seconds`, or until `until` appears."""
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
            break
    return seen


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build/bin/morvex"))
    arguments = parser.parse_args()

    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        os.execv(arguments.binary, [arguments.binary, "--simulate"])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    # Port chooser, device chooser, hex file prompt: Enter at each, then the main menu.
    read_for(fd, 10, b"Select a Port")
    os.write(fd, b"\r")
    read_for(fd, 10, b"Select a Device")
    os.write(fd, b"\r")
    read_for(fd, 3)
    os.write(fd, b"\r")
    read_for(fd, 15, b"Quit")
    read_for(fd, 2)

    start_cpu = cpu_seconds(pid)
    start = time.monotonic()
    read_for(fd, arguments.seconds)
    elapsed = time.monotonic() - start
    used = cpu_seconds(pid) - start_cpu
    print(f"idle at the main menu: {used:.3f} CPU s over {elapsed:.1f} s "
          f"= {used * 60.0 / elapsed:.3f} CPU s per minute")
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    return 0


if __name__ == "__main__":
    sys.exit(main())

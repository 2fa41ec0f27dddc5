#!/usr/bin/env python3
"""Whole-program idle measurement: CPU seconds per minute that `morvex --simulate` uses
while it waits at the main menu with the programmer connected.

Usage: perf/idle_cpu.py [--seconds N]
"""
import argparse
import os
import signal
import sys
import time

import controller_pty


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=60.0)
    arguments = parser.parse_args()

    pid, fd = controller_pty.start(["--simulate"])
    if not controller_pty.to_main_menu(fd):
        print("the main menu did not appear")
        return 1
    controller_pty.read_for(fd, 2)  # the ready flash of the lamps

    start_cpu = cpu_seconds(pid)
    start = time.monotonic()
    controller_pty.read_for(fd, arguments.seconds)
    elapsed = time.monotonic() - start
    used = cpu_seconds(pid) - start_cpu
    print(f"idle at the main menu: {used:.3f} CPU s over {elapsed:.1f} s "
          f"= {used * 60.0 / elapsed:.3f} CPU s per minute")
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    return 0


if __name__ == "__main__":
    sys.exit(main())

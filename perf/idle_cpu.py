#!/usr/bin/env python3
"""Whole-program idle measurement: CPU seconds per minute that `morvex --simulate` uses
while it waits at the main menu with the programmer connected, and how often it wakes.

Wake-ups are the context switches of the controller's thread (voluntary ones are the
returns from a wait; involuntary ones are preemptions while it ran), read from
/proc/PID/task/PID/status; the built-in simulated programmer runs in a thread of its own
and is reported apart.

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


def switches(pid, thread):
    """Voluntary plus involuntary context switches of one thread."""
    total = 0
    with open(f"/proc/{pid}/task/{thread}/status") as status:
        for line in status:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                total += int(line.split()[1])
    return total


def threads(pid):
    return sorted(int(name) for name in os.listdir(f"/proc/{pid}/task"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=60.0)
    arguments = parser.parse_args()

    pid, fd = controller_pty.start(["--simulate"])
    if not controller_pty.to_main_menu(fd):
        print("the main menu did not appear")
        return 1
    controller_pty.read_for(fd, 2)  # the ready flash of the lamps

    others = [thread for thread in threads(pid) if thread != pid]
    start_cpu = cpu_seconds(pid)
    start_own = switches(pid, pid)
    start_others = sum(switches(pid, thread) for thread in others)
    start = time.monotonic()
    controller_pty.read_for(fd, arguments.seconds)
    elapsed = time.monotonic() - start
    used = cpu_seconds(pid) - start_cpu
    own = switches(pid, pid) - start_own
    simulator = sum(switches(pid, thread) for thread in others) - start_others
    print(f"idle at the main menu: {used:.3f} CPU s over {elapsed:.1f} s "
          f"= {used * 60.0 / elapsed:.3f} CPU s per minute")
    print(f"controller thread: {own} wake-ups = {own / elapsed:.2f} per second "
          f"(expected 0)")
    print(f"simulated programmer's thread: {simulator / elapsed:.2f} wake-ups per second")
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    return 0


if __name__ == "__main__":
    sys.exit(main())

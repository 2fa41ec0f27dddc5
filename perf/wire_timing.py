#!/usr/bin/env python3
"""Real-time wire fidelity: runs the real `morvex` against `morvex-sim` (gang mode, so the
lamp status is asked twice) and reports, for each kind of wait of the identification and
status read, how far the measured gap on the wire was from its nominal value.

Usage: perf/wire_timing.py [--rounds 3]
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile

import controller_pty

# (name, text that ends the gap, text that starts the next send, nominal ms)
WAITS = [
    ("handshake, after RELEASEFAIL", b" RELEASEFAIL ", b" IM CLEVER ", 150),
    ("handshake, after IM CLEVER", b" IM CLEVER ", b"LEDSTATUS", 500),
    ("status read, after LEDSTATUS (gang pass)", b"LEDSTATUS", b"LEDSTATUS", 1100),
]


def log_time_ms(text):
    """The transcript's time column: whole milliseconds ("1234") or milliseconds with
    microseconds as a decimal ("1234.567")."""
    return float(text)


def wire_bytes(log_path, side):
    """One side's bytes ("pc" or "prog") with the time (ms) each crossed the simulator."""
    stream = []
    with open(log_path) as log:
        for line in log:
            parts = line.split()
            if len(parts) < 3 or parts[1] != side:
                continue
            at = log_time_ms(parts[0])
            stream.extend((at, int(byte, 16)) for byte in parts[2:])
    return stream


def reset_gaps(programmer, pc):
    """From the programmer's reset text to the identification that it causes: the
    controller looks 50 ms after the text was first seen."""
    data = bytes(byte for _, byte in programmer)
    pc_data = bytes(byte for _, byte in pc)
    found = []
    start = 0
    while (index := data.find(b"RESET", start)) >= 0:
        start = index + 1
        # The text starts after the end of the answer or line before it.
        first = max(data.rfind(b"\n", 0, index), data.rfind(b"\x1a", 0, index)) + 1
        seen_at = programmer[first][0]
        after = next((i for i, (at, _) in enumerate(pc) if at >= seen_at), None)
        # A reset sent before the controller opened the port is not answered at once.
        if after is not None and pc_data.startswith(b" RELEASEFAIL ", after) \
                and pc[after][0] - seen_at < 1000:
            found.append(pc[after][0] - seen_at)
    return found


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
    parser.add_argument("--rounds", type=int, default=3)
    arguments = parser.parse_args()

    work = tempfile.mkdtemp(prefix="morvex-wire-")
    link = os.path.join(work, "port")
    log = os.path.join(work, "wire.log")
    control = os.path.join(work, "control")
    simulator = subprocess.Popen(
        [os.path.join(controller_pty.BIN, "morvex-sim"), "--gang", "--link", link, "--log", log,
         "--control", control],
        stdout=subprocess.PIPE, text=True)
    simulator.stdout.readline()  # "morvex-sim: PATH"

    pid, fd = controller_pty.start(["--com1", link, "--com2", link], work)
    controller_pty.to_main_menu(fd)
    # Each "N" at the exit question identifies the programmer again.
    for _ in range(arguments.rounds):
        os.write(fd, controller_pty.F10)
        controller_pty.read_for(fd, 5, b"Exit to DOS")
        os.write(fd, b"n")
        controller_pty.read_for(fd, 6)
    with open(control, "w") as commands:
        commands.write("reset\n")
    controller_pty.read_for(fd, 4)
    os.write(fd, controller_pty.F10)
    controller_pty.read_for(fd, 5, b"Exit to DOS")
    os.write(fd, b"y")
    controller_pty.read_for(fd, 5)
    os.waitpid(pid, 0)
    simulator.send_signal(signal.SIGTERM)
    simulator.wait()

    stream = wire_bytes(log, "pc")
    worst = 0.0
    for name, first, second, nominal in WAITS + [("reset check", None, None, 50)]:
        if first is None:
            measured = reset_gaps(wire_bytes(log, "prog"), stream)
        else:
            measured = gaps(stream, first, second)
        if not measured:
            print(f"{name}: not seen")
            worst = float("inf")
            continue
        errors = [(gap - nominal) * 1000.0 for gap in measured]
        worst = max(worst, max(abs(error) for error in errors))
        shown = ", ".join(f"{error:+.0f}" for error in errors)
        print(f"{name}: nominal {nominal} ms, off by {shown} us over {len(errors)} exchanges")
    print(f"largest deviation: {worst:.0f} us (expected within 1000 us; a transcript in whole "
          f"milliseconds alone can be up to 1000 us off)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

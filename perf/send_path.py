#!/usr/bin/env python3
"""The send path on a line: system calls per byte sent, and program and verify time against
the line's bound.

System calls. Starts `morvex-sim --link L --device ZT6B20` (with --pace when asked) and runs
`morvex program IMAGE --port L --device ZT6B20` under
`strace -f -e trace=openat,close,read,write,ioctl,poll,ppoll`, IMAGE being a full 8 KiB image
made here (512 records of 16 bytes). The port's descriptor is the one openat returned for L;
every read, write, ioctl, poll or ppoll that names it is counted and divided by the bytes
written to it. Goal: at most 0.1 a byte. Sleeps (a poll on no descriptor) and the calls on
other descriptors are shown beside it.

Time. Through `morvex-sim --pace --log LOG`, programs the image into a blank part and then
verifies it (`--verify all`). From the wire transcript it takes the span from the first
byte of the operation's command line to the last byte of its end record, and holds it to the
operation's bound: those bytes at 10 bits a byte at 4800 baud, plus the wait prescribed
after the command (400 ms before the first record of a program, 200 ms of a verify). The
waits after the end record (300 ms, then 100 ms before the report is taken) leave no mark on
the wire and are outside the span. Goal: a ratio of at most 1.01. It runs once on an idle
machine and once beside --load N busy processes (python3 loops, ended afterwards). The
whole run of each command is shown too, for reference.

The transcript's times are when the simulator read each byte. A simulator that reads as
fast as the pseudo-terminal delivers sees a chunk arrive whole when it is handed over, so a
controller that sends faster than the line shows a ratio well below 1 here; one that keeps
to the line shows a ratio just below 1 (its last records were handed over a little before
the line would have sent them). So the same bytes are also fed, at the times they were
read, to a model of a 4800-baud line: the time it takes to send them (the line idles
wherever the controller came late) against the same bound, and the most bytes that waited
for the line at once (how far the controller ran ahead of it, which is how late ESC or a
report from the programmer takes effect).

Usage: perf/send_path.py [--build DIR] [--pace] [--load N] [--skip-time]
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEVICE = "ZT6B20"
ROM_SIZE = 8192
BYTE_MS = 10 * 1000.0 / 4800
END_RECORD = b":00000001FF"
WAIT_AFTER_COMMAND_MS = {"program": 400, "verify": 200}
COMMAND_WORD = {"program": b" PROGRAM ", "verify": b" VERIFY "}


def image_text():
    """Every location defined, 16 bytes a record, CR LF line ends."""
    lines = []
    for address in range(0, ROM_SIZE, 16):
        data = [(location * 37 + location // 256) % 255 for location in range(address, address + 16)]
        fields = [16, address >> 8, address & 0xFF, 0] + data
        fields.append(-sum(fields) & 0xFF)
        lines.append(":" + "".join(f"{field:02X}" for field in fields))
    lines.append(END_RECORD.decode())
    return "\r\n".join(lines) + "\r\n"


class Simulator:
    """morvex-sim on a link in the work directory, until stopped."""

    def __init__(self, bin_dir, work, pace, log=None):
        self.link = os.path.join(work, "port")
        arguments = [os.path.join(bin_dir, "morvex-sim"), "--link", self.link, "--device", DEVICE]
        if pace:
            arguments.append("--pace")
        if log:
            arguments += ["--log", log]
        self.process = subprocess.Popen(arguments, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()  # "morvex-sim: PATH"
        if not line.startswith("morvex-sim: "):
            raise RuntimeError("morvex-sim did not start: " + line)
        self.slave = line.split(": ", 1)[1].strip()

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait()


def controller(bin_dir, operation, image, link):
    command = [os.path.join(bin_dir, "morvex"), operation, image, "--port", link,
               "--device", DEVICE, "--quiet"]
    if operation == "verify":
        command += ["--verify", "all"]
    return command


def run_checked(command, work):
    started = time.monotonic()
    result = subprocess.run(command, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    elapsed = time.monotonic() - started
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} ended {result.returncode}: {result.stderr}")
    return elapsed


# strace -f lines: "PID name(arguments) = result", or split in two around another thread's
# call: "PID name(arguments <unfinished ...>" and "PID <... name resumed>rest) = result".
CALL = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+|\?)")
UNFINISHED = re.compile(r"^(\d+)\s+(\w+)\((.*) <unfinished \.\.\.>$")
RESUMED = re.compile(r"^(\d+)\s+<\.\.\. (\w+) resumed>(.*)\)\s+=\s+(-?\d+|\?)")


def traced_calls(path):
    """(name, arguments, result) of every call in an strace -f log, in order."""
    pending = {}
    with open(path) as log:
        for line in log:
            line = line.rstrip("\n")
            if match := UNFINISHED.match(line):
                pending[match.group(1)] = match.group(3)
                continue
            if match := RESUMED.match(line):
                arguments = pending.pop(match.group(1), "") + match.group(3)
                yield match.group(2), arguments, match.group(4)
                continue
            if match := CALL.match(line):
                yield match.group(2), match.group(3), match.group(4)


def count_calls(path, port_paths):
    port = set()
    counts = {"port": {}, "sleeps": 0, "other": 0}
    sent = 0
    for name, arguments, result in traced_calls(path):
        if name == "openat":
            opened = re.search(r'"([^"]*)"', arguments)
            if opened and opened.group(1) in port_paths and result.isdigit():
                port.add(int(result))
            continue
        if name == "close":
            if arguments.strip().isdigit():
                port.discard(int(arguments.strip()))
            continue
        if name in ("poll", "ppoll"):
            descriptors = {int(fd) for fd in re.findall(r"fd=(\d+)", arguments)}
            if not descriptors:
                counts["sleeps"] += 1
            elif descriptors & port:
                counts["port"][name] = counts["port"].get(name, 0) + 1
            else:
                counts["other"] += 1
            continue
        first = arguments.split(",", 1)[0].strip()
        if first.isdigit() and int(first) in port:
            counts["port"][name] = counts["port"].get(name, 0) + 1
            if name == "write" and result.isdigit():
                sent += int(result)
        else:
            counts["other"] += 1
    return counts, sent


def measure_calls(bin_dir, work, image, pace):
    if shutil.which("strace") is None:
        print("system calls: strace is not installed")
        return
    simulator = Simulator(bin_dir, work, pace)
    trace = os.path.join(work, "program.strace")
    try:
        run_checked(["strace", "-f", "-o", trace, "-e",
                     "trace=openat,close,read,write,ioctl,poll,ppoll"]
                    + controller(bin_dir, "program", image, simulator.link), work)
    finally:
        simulator.stop()
    counts, sent = count_calls(trace, {simulator.link, simulator.slave})
    on_port = sum(counts["port"].values())
    shown = ", ".join(f"{name} {count}" for name, count in sorted(counts["port"].items()))
    print(f"system calls on the port while programming ({'paced' if pace else 'unpaced'} "
          f"simulator): {on_port} for {sent} bytes sent ({shown})")
    print(f"  per byte sent: {on_port / max(sent, 1):.4f} (goal: at most 0.1); "
          f"sleeps on no descriptor: {counts['sleeps']}; calls on other descriptors: "
          f"{counts['other']}")


def wire_bytes(log_path):
    """The PC's bytes with the time (ms) the simulator read each."""
    stream = []
    with open(log_path) as log:
        for line in log:
            parts = line.split()
            if len(parts) >= 3 and parts[1] == "pc":
                stream.extend((float(parts[0]), int(byte, 16)) for byte in parts[2:])
    return stream


def operation_span(stream, operation):
    """(index of the command line's first byte, index of the end record's last byte)."""
    data = bytes(byte for _, byte in stream)
    command = b" NORLAKE SC" + DEVICE.encode() + COMMAND_WORD[operation]
    first = data.rfind(command)
    end = data.find(END_RECORD, first)
    if first < 0 or end < 0:
        raise RuntimeError(f"{operation}: its command line or end record is not on the wire")
    return first, end + len(END_RECORD) - 1


def replayed_line(stream, first, last):
    """The bytes from first to last fed to a 4800-baud line at the times the simulator read
    them: (ms from the first byte's start to the line sending the last, the most bytes that
    were handed over and still waiting for the line)."""
    start = stream[first][0] - BYTE_MS
    free = start
    most_ahead = 0
    for at, _ in stream[first:last + 1]:
        free = max(free, at) + BYTE_MS
        most_ahead = max(most_ahead, round((free - at) / BYTE_MS))
    return free - start, most_ahead


def measure_time(bin_dir, work, image, label):
    log = os.path.join(work, "wire-" + re.sub(r"\W+", "-", label) + ".log")
    simulator = Simulator(bin_dir, work, True, log)
    try:
        whole = {operation: run_checked(controller(bin_dir, operation, image, simulator.link), work)
                 for operation in ("program", "verify")}
    finally:
        simulator.stop()
    stream = wire_bytes(log)
    for operation in ("program", "verify"):
        first, last = operation_span(stream, operation)
        count = last - first + 1
        span = stream[last][0] - stream[first][0] + BYTE_MS
        bound = count * BYTE_MS + WAIT_AFTER_COMMAND_MS[operation]
        line_span, most_ahead = replayed_line(stream, first, last)
        print(f"{operation} ({label}): {span:.0f} ms from command to end record, bound "
              f"{bound:.0f} ms ({count} bytes + {WAIT_AFTER_COMMAND_MS[operation]} ms), ratio "
              f"{span / bound:.4f} (goal: at most 1.01); whole run {whole[operation]:.2f} s")
        print(f"  a 4800-baud line fed as the simulator read: done after {line_span:.0f} ms, "
              f"ratio {line_span / bound:.4f}; at most {most_ahead} bytes waited for it")


def busy_processes(count):
    return [subprocess.Popen([sys.executable, "-c", "while 1: pass"]) for _ in range(count)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"),
                        help="the build directory whose bin/ holds morvex and morvex-sim")
    parser.add_argument("--pace", action="store_true",
                        help="count the system calls against a paced simulator")
    parser.add_argument("--load", type=int, default=16,
                        help="busy processes beside the second time round (0: no such round)")
    parser.add_argument("--skip-time", action="store_true", help="count system calls only")
    arguments = parser.parse_args()
    bin_dir = os.path.join(os.path.abspath(arguments.build), "bin")

    work = tempfile.mkdtemp(prefix="morvex-send-")
    try:
        image = os.path.join(work, "full.hex")
        with open(image, "w", newline="") as file:
            file.write(image_text())
        measure_calls(bin_dir, work, image, arguments.pace)
        if arguments.skip_time:
            return 0
        measure_time(bin_dir, work, image, "idle")
        if arguments.load > 0:
            load = busy_processes(arguments.load)
            try:
                measure_time(bin_dir, work, image, f"beside {arguments.load} busy processes")
            finally:
                for process in load:
                    process.kill()
                for process in load:
                    process.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Runs the real controller in a pseudo-terminal for the whole-program measurements."""
import fcntl
import os
import pty
import select
import struct
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(ROOT, "build/bin")

# The prompts of start-up, each answered with Enter: port, device, hex file.
START_UP_PROMPTS = (b"Select a Port", b"Select a Device", b"Enter File Name")
F10 = b"\x1b[21~"


def read_for(fd, seconds, until=None):
    """Reads what the program writes for up to `seconds`, or until `until` appears; true
    when `until` was seen (or none was asked for)."""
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


def start(arguments, directory=None):
    """Starts `morvex` with the arguments in an 80 x 25 pseudo-terminal: (pid, fd)."""
    binary = os.path.join(BIN, "morvex")
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        if directory:
            os.chdir(directory)
        os.execv(binary, ["morvex", *arguments])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    return pid, fd


def to_main_menu(fd):
    """Answers the start-up prompts with Enter and waits for the main menu."""
    for prompt in START_UP_PROMPTS:
        read_for(fd, 10, prompt)
        os.write(fd, b"\r")
    return read_for(fd, 15, b"F10.")

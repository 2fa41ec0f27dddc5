"""Runs the real controller in a pseudo-terminal for the whole-program measurements."""
import codecs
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
START_UP_PROMPTS = ("Select a Port", "Select a Device", "Enter File Name")
F10 = b"\x1b[21~"
WIDTH, HEIGHT = 80, 25


class Screen:
    """The 80 x 25 characters a terminal would show. The controller rewrites only the cells
    that changed, so a prompt seldom crosses the line as one string: waits look here. It
    knows what the renderer sends (absolute moves, clears, SGR, UTF-8 text) and skips every
    other control sequence."""

    def __init__(self):
        self.cells = [[" "] * WIDTH for _ in range(HEIGHT)]
        self.x = self.y = 0
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.pending = ""  # an escape sequence cut by a read

    def feed(self, data):
        text = self.pending + self.decoder.decode(data)
        self.pending = ""
        i = 0
        while i < len(text):
            char = text[i]
            if char == "\x1b":
                end = self._sequence_end(text, i)
                if end is None:
                    self.pending = text[i:]
                    return
                self._control(text[i:end])
                i = end
                continue
            if char == "\r":
                self.x = 0
            elif char == "\n":
                self.y = min(self.y + 1, HEIGHT - 1)
            elif char >= " ":
                if self.x < WIDTH:
                    self.cells[self.y][self.x] = char
                self.x += 1
            i += 1

    @staticmethod
    def _sequence_end(text, start):
        if start + 1 >= len(text):
            return None
        if text[start + 1] != "[":
            return start + 2
        for end in range(start + 2, len(text)):
            if "\x40" <= text[end] <= "\x7e":
                return end + 1
        return None

    def _control(self, sequence):
        if not sequence.startswith("\x1b["):
            return
        final, body = sequence[-1], sequence[2:-1]
        if final == "H" and not body.startswith("?"):
            parts = [int(part) if part.isdigit() else 1 for part in (body.split(";") + ["", ""])[:2]]
            self.y = min(max(parts[0], 1), HEIGHT) - 1
            self.x = min(max(parts[1], 1), WIDTH) - 1
        elif final == "J" and body == "2":
            self.cells = [[" "] * WIDTH for _ in range(HEIGHT)]

    def text(self):
        return "\n".join("".join(row) for row in self.cells)


_screens = {}


def screen(fd):
    """The screen model of the controller on fd."""
    return _screens.setdefault(fd, Screen())


def read_for(fd, seconds, until=None):
    """Reads what the program writes for up to `seconds`, or until the text `until` (str or
    bytes) stands on its screen; true when it was seen (or none was asked for)."""
    if isinstance(until, bytes):
        until = until.decode()
    model = screen(fd)
    deadline = time.monotonic() + seconds
    while True:
        if until is not None and until in model.text():
            return True
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            break
        ready, _, _ = select.select([fd], [], [], remaining)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        model.feed(chunk)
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
    _screens[fd] = Screen()
    return pid, fd


def to_main_menu(fd):
    """Answers the start-up prompts with Enter and waits for the main menu."""
    for prompt in START_UP_PROMPTS:
        read_for(fd, 10, prompt)
        os.write(fd, b"\r")
    return read_for(fd, 15, "F10.")

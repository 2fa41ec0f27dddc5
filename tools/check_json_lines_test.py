#!/usr/bin/env python3
"""The JSON line checker refuses each kind of fault and passes a line that is right."""

import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_json_lines.py")
DOCUMENT = os.path.join(HERE, "..", "docs", "json.md")

GOOD = {
    "operation": "auto", "device": "ZT5B10", "file": "DEMO.HEX", "checksum": "C4ED",
    "outcome": "failed", "failing_address": "0000", "secured": False, "chip_fault": False,
    "foreign_part": False, "duration_s": 12.1, "bytes": 480, "records": 12, "format": 1,
    "port": "/dev/ttyUSB0", "pass": 2, "time": "2026-12-22T09:30:00+01:00",
    "steps": {"blank": "fail", "program": "skipped", "verify": "skipped", "security": "skipped"},
    "security": "none", "part_secured": False, "message": None, "serial": None,
}


def line_of(**changes):
    value = dict(GOOD)
    for name, changed in changes.items():
        if changed is KeyError:
            del value[name]
        else:
            value[name] = changed
    return json.dumps(value, separators=(",", ":")).encode()


def refused(line):
    result = subprocess.run([sys.executable, CHECKER, DOCUMENT], input=line + b"\n",
                            capture_output=True, check=False)
    return result.returncode != 0


def main():
    assert not refused(line_of()), "a line that is right"
    assert not refused(line_of(duration_s=12)), "a whole number is a number"
    cases = {
        "a missing field": line_of(port=KeyError),
        "an undocumented field": line_of(extra=1),
        "a wrong type": line_of(bytes="480"),
        "a boolean for an integer": line_of(**{"pass": True}),
        "null where none is allowed": line_of(format=None),
        "a word not in the list": line_of(outcome="fine"),
        "a step word not in the list": line_of(steps=dict(GOOD["steps"], verify="ok")),
        "a missing step": line_of(steps={"blank": "fail"}),
        "a duplicate field": line_of()[:-1] + b',"format":1}',
        "NaN": line_of().replace(b'"duration_s":12.1', b'"duration_s":NaN'),
        "bytes that are not UTF-8": line_of(file="X").replace(b'"X"', b'"\xff"'),
        "not an object": b"[1,2]",
        "not JSON": b"{\"operation\":",
    }
    failed = [what for what, line in cases.items() if not refused(line)]
    with tempfile.NamedTemporaryFile() as empty:
        if subprocess.run([sys.executable, CHECKER, DOCUMENT, empty.name],
                          capture_output=True, check=False).returncode == 0:
            failed.append("no line at all")
    if failed:
        print("passed, though wrong: " + ", ".join(failed), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Feeds check_layers.py a small tree with one stray of each kind, and a clean one."""

import os
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")
LAYERS = "low:\nhigh: low\n"


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as out:
                out.write(text)
        table = os.path.join(root, "layers.txt")
        with open(table, "w") as out:
            out.write(LAYERS)
        done = subprocess.run([sys.executable, CHECKER, "includes", table, root],
                              capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


def main():
    clean = {"low/a.h": "#pragma once\n", "high/b.cpp": '#include "low/a.h"\n#include <vector>\n'}
    strays = {
        "quoted upward": '#include "high/b.h"\n',
        "angle-bracket upward": "#include <high/b.h>\n",
        "climbing relative": '#include "../high/b.h"\n',
        "relative from here": '#include "./a.h"\n',
    }
    failures = []
    status, output = run(clean | {"high/b.h": "#pragma once\n"})
    if status != 0:
        failures.append(f"the clean tree was refused: {output}")
    for what, line in strays.items():
        status, output = run(clean | {"high/b.h": "#pragma once\n", "low/stray.cpp": line})
        if status == 0 or "low/stray.cpp" not in output:
            failures.append(f"{what} passed: {output}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

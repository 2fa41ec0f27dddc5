#!/usr/bin/env python3
"""Holds a manual page to its program: it must render without a warning, and it must
name exactly the options that the program's --help texts name.

usage: check_man_pages.py PAGE COMMAND [COMMAND ...]
Each COMMAND is one shell-free command line, its words split on spaces, whose standard
output is a --help text (for instance "build/bin/morvex program --help").
"""
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w/-])(--[a-z][a-z0-9-]*|-[a-zA-Z])(?![\w-])")


def render(page):
    """The page as plain text, one paragraph a line, and groff's warnings."""
    result = subprocess.run(
        ["groff", "-man", "-ww", "-rCHECKSTYLE=3", "-Tascii", "-rLL=1000n", "-P-cbou", page],
        capture_output=True, text=True, check=False)
    if result.returncode != 0:
        sys.exit(f"{page}: groff failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout, result.stderr.strip()


def before_examples(text):
    """The page up to its EXAMPLES section, whose command lines may use other programs'
    options."""
    match = re.search(r"^EXAMPLES$", text, re.MULTILINE)
    return text[: match.start()] if match else text


def options_in(text):
    return set(OPTION.findall(text))


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    page, commands = argv[1], argv[2:]
    text, warnings = render(page)
    problems = []
    if warnings:
        problems.append(f"{page} renders with warnings:\n{warnings}")
    documented = options_in(before_examples(text))
    helped = set()
    for command in commands:
        result = subprocess.run(command.split(" "), capture_output=True, text=True, check=False)
        if result.returncode != 0:
            problems.append(f"'{command}' exited {result.returncode}: {result.stderr.strip()}")
        helped |= options_in(result.stdout)
    for option in sorted(helped - documented):
        problems.append(f"{page} does not document {option}, which --help names")
    for option in sorted(documented - helped):
        problems.append(f"{page} documents {option}, which no --help names")
    if problems:
        sys.exit("\n".join(problems))
    print(f"{page}: {len(documented)} options, the same as --help; no warnings")


if __name__ == "__main__":
    main(sys.argv)

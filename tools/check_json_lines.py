#!/usr/bin/env python3
"""Holds JSON lines to the document that describes them.

    check_json_lines.py DOC.md [FILE ...]     (standard input when no file is named)

Every non-empty line must be one JSON object, parsed strictly (no duplicate names, no NaN
or Infinity), with exactly the fields of DOC.md's tables, each of its documented type, and
each field that has a word list in DOC.md holding one of those words. Exits 0 when every
line holds, 1 with one message a fault otherwise, 2 when DOC.md says nothing usable.
"""

import json
import re
import sys

FIELD_ROW = re.compile(r"^\|\s*`([a-z_][a-z_.]*)`\s*\|\s*([a-z\\|]+)\s*\|")
WORD_LINE = re.compile(r"^-\s*`([a-z_.*]+)`:\s*(.+)$")
TYPES = {"string", "integer", "number", "boolean", "object", "null"}


class Refused(ValueError):
    pass


def read_document(path):
    """The documented fields ({name: set of types}) and words ({name: set of words})."""
    fields = {}
    words = {}
    with open(path, encoding="utf-8") as document:
        for line in document:
            row = FIELD_ROW.match(line)
            if row:
                types = set(row.group(2).replace("\\|", "|").split("|"))
                if not types <= TYPES:
                    raise Refused(f"{path}: {row.group(1)} has an unknown type {row.group(2)}")
                fields[row.group(1)] = types
                continue
            listed = WORD_LINE.match(line)
            if listed:
                words[listed.group(1)] = set(re.findall(r"`([^`]+)`", listed.group(2)))
    return fields, words


def refuse_duplicates(pairs):
    names = [name for name, _ in pairs]
    for name in names:
        if names.count(name) > 1:
            raise Refused(f"the field {name} twice")
    return dict(pairs)


def refuse_constant(name):
    raise Refused(f"{name} is not JSON")


def type_of(value):
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "boolean"
    if isinstance(value, int):
        return "integer"
    if isinstance(value, float):
        return "number"
    if isinstance(value, str):
        return "string"
    if isinstance(value, dict):
        return "object"
    return "array"


def word_list_for(name, words):
    if name in words:
        return words[name]
    parent = name.rsplit(".", 1)[0] + ".*" if "." in name else None
    return words.get(parent)


def check_object(value, prefix, fields, words):
    faults = []
    expected = {name[len(prefix):] for name in fields
                if name.startswith(prefix) and "." not in name[len(prefix):]}
    for missing in sorted(expected - value.keys()):
        faults.append(f"no field {prefix}{missing}")
    for extra in sorted(value.keys() - expected):
        faults.append(f"the field {prefix}{extra} is not documented")
    for name in sorted(expected & value.keys()):
        full = prefix + name
        found = type_of(value[name])
        allowed = set(fields[full])
        if found == "integer" and "number" in allowed:
            found = "number"
        if found not in allowed:
            faults.append(f"{full} is {type_of(value[name])}, documented as "
                          f"{'|'.join(sorted(fields[full]))}")
            continue
        listed = word_list_for(full, words)
        if listed is not None and isinstance(value[name], str) and value[name] not in listed:
            faults.append(f"{full} is {value[name]!r}, not one of its words")
        if isinstance(value[name], dict):
            faults.extend(check_object(value[name], full + ".", fields, words))
    return faults


def check_line(text, fields, words):
    try:
        value = json.loads(text, object_pairs_hook=refuse_duplicates,
                           parse_constant=refuse_constant)
    except (Refused, ValueError) as error:
        return [f"not strict JSON: {error}"]
    if not isinstance(value, dict):
        return ["not a JSON object"]
    return check_object(value, "", fields, words)


def main(arguments):
    if not arguments:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        fields, words = read_document(arguments[0])
    except (OSError, Refused) as error:
        print(f"check_json_lines: {error}", file=sys.stderr)
        return 2
    if not fields:
        print(f"check_json_lines: {arguments[0]} documents no field", file=sys.stderr)
        return 2
    sources = [(name, open(name, "rb")) for name in arguments[1:]] or [("-", sys.stdin.buffer)]
    faults = 0
    lines = 0
    for name, source in sources:
        for number, raw in enumerate(source, start=1):
            if not raw.strip():
                continue
            lines += 1
            try:
                text = raw.decode("utf-8")
            except UnicodeDecodeError as error:
                print(f"{name}:{number}: not UTF-8: {error}", file=sys.stderr)
                faults += 1
                continue
            for fault in check_line(text, fields, words):
                print(f"{name}:{number}: {fault}: {text.rstrip()}", file=sys.stderr)
                faults += 1
    if lines == 0:
        print("check_json_lines: no line to check", file=sys.stderr)
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

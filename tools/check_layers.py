#!/usr/bin/env python3
"""Holds the code to its layer table (the top of CMakeLists.txt, written to layers.txt
in the build folder).

  check_layers.py includes LAYERS SOURCE_DIR
      every #include "folder/file.h" or <folder/file.h> of a layer folder names its own
      folder or one that its table entry lists (tests may also use bench/ and sim/), no
      quoted include climbs with ".." or starts with "./", and the modules inside one
      folder include each other without a circle;
  check_layers.py links LAYERS folder=libfile ...
      every symbol a library leaves undefined and another of our libraries defines is
      defined in its own folder or in a folder that its table entry lists.

Exits 1 and names each offending file or symbol when the code breaks the table.
"""

import os
import re
import subprocess
import sys

# Quoted and angle-bracket includes alike: a project header named either way is judged.
INCLUDE = re.compile(r'^\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)', re.M)
TEST_SUPPORT = {"bench", "sim"}


def read_layers(path):
    layers = {}
    with open(path) as table:
        for line in table:
            line = line.strip()
            if not line:
                continue
            name, _, below = line.partition(":")
            layers[name] = set(below.split())
    return layers


def module_of(file_name):
    stem = os.path.splitext(file_name)[0]
    return stem[: -len("_test")] if stem.endswith("_test") else stem


def find_circle(graph):
    """One circle of the graph as a list of nodes, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for target in sorted(graph.get(node, ())):
            if state.get(target) == "open":
                return stack[stack.index(target):] + [target]
            if target not in state:
                found = visit(target)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def check_includes(layers, source_dir):
    problems = []
    for folder, below in sorted(layers.items()):
        directory = os.path.join(source_dir, folder)
        if not os.path.isdir(directory):
            continue
        modules = {}
        for name in sorted(os.listdir(directory)):
            if not name.endswith((".h", ".cpp")):
                continue
            is_test = name.endswith(("_test.cpp", "_fuzz.cpp", "_benchmark.cpp"))
            allowed = below | {folder} | (TEST_SUPPORT if is_test else set())
            with open(os.path.join(directory, name), encoding="utf-8") as source:
                text = source.read()
            for quoted, angled in INCLUDE.findall(text):
                included = quoted or angled
                # A path that climbs or starts from here could reach any folder unseen.
                if quoted and (included.startswith("./") or ".." in included.split("/")):
                    problems.append(f"{folder}/{name}: includes {included}, a relative path; "
                                    "name the folder from the root")
                    continue
                target_folder, _, target_file = included.partition("/")
                if not target_file:
                    continue
                if target_folder not in layers and target_folder != folder:
                    continue
                if target_folder not in allowed:
                    problems.append(f"{folder}/{name}: includes {included}, "
                                    f"but {folder}/ may use only {sorted(below) or 'nothing'}")
                elif target_folder == folder and not is_test:
                    source_module = module_of(name)
                    target_module = module_of(target_file)
                    if source_module != target_module:
                        modules.setdefault(source_module, set()).add(target_module)
        circle = find_circle(modules)
        if circle:
            problems.append(f"{folder}/: modules include each other in a circle: "
                            + " -> ".join(circle))
    return problems


def symbols(library):
    output = subprocess.run(["nm", "-g", "--no-sort", library], check=True,
                            capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    for line in output.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] == "U":
            undefined.add(parts[1])
        elif len(parts) == 3 and parts[1] in "TDBRG":
            # Strong definitions only: inline functions and template instances are weak
            # copies in every library that uses them.
            defined.add(parts[2])
    return defined, undefined


def demangle(name):
    try:
        return subprocess.run(["c++filt", name], check=True, capture_output=True,
                              text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return name


def check_links(layers, libraries):
    tables = {folder: symbols(path) for folder, path in libraries.items()}
    owners = {}
    for folder, (defined, _) in tables.items():
        for symbol in defined:
            owners.setdefault(symbol, set()).add(folder)
    problems = []
    for folder, (defined, undefined) in sorted(tables.items()):
        allowed = layers.get(folder, set()) | {folder}
        for symbol in sorted(undefined - defined):
            where = owners.get(symbol)
            if where and not where & allowed:
                problems.append(f"{folder}/ uses {demangle(symbol)}, defined in "
                                f"{', '.join(sorted(where))}/ above it")
    return problems


def main(arguments):
    if len(arguments) < 3 or arguments[0] not in ("includes", "links"):
        print(__doc__, file=sys.stderr)
        return 2
    layers = read_layers(arguments[1])
    if arguments[0] == "includes":
        problems = check_includes(layers, arguments[2])
    else:
        libraries = dict(item.split("=", 1) for item in arguments[2:])
        problems = check_links(layers, libraries)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

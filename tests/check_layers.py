"""The layering of src/: which units may include which.

    python3 tests/check_layers.py

The portable core (src/*) sees the platform only through shell.h, which
alone includes posix/shell_api.h; the POSIX shell layer (src/posix/) never
includes the core above it; the Windows units (src/win/) include the core
and their own. And no include cycle anywhere. Prints each breach and exits
1, or says the layering is clean.
"""
import os
import re
import sys

SOURCE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "src")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
CORE_HEADERS = {"shell.h", "shell_status.h", "failure.h", "launcher.h"}


def units():
    for folder, _, names in os.walk(SOURCE):
        for name in names:
            if name.endswith((".h", ".c", ".cpp")):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, SOURCE), path


def includes():
    graph = {}
    for unit, path in units():
        with open(path) as f:
            graph[unit] = INCLUDE.findall(f.read())
    return graph


def breaches(graph):
    found = []
    for unit, included in graph.items():
        layer = unit.split("/")[0] if "/" in unit else "core"
        for header in included:
            if header not in graph:
                found.append("%s includes %s, which is not a unit of src/" % (unit, header))
            elif layer == "core" and "/" in header and not (
                    unit == "shell.h" and header == "posix/shell_api.h"):
                found.append("%s (core) includes the platform's %s" % (unit, header))
            elif layer == "posix" and not (header.startswith("posix/")
                                           or header == "shell_status.h"):
                found.append("%s (shell layer) includes %s above it" % (unit, header))
            elif layer == "win" and not (header.startswith("win/") or header in CORE_HEADERS):
                found.append("%s (Windows) includes %s" % (unit, header))
    return found


def cycles(graph):
    found, state = [], {}

    def visit(unit, trail):
        state[unit] = "open"
        for header in graph.get(unit, []):
            if state.get(header) == "open":
                found.append(" -> ".join(trail[trail.index(header):] + [header]))
            elif header in graph and header not in state:
                visit(header, trail + [header])
        state[unit] = "done"

    for unit in sorted(graph):
        if unit not in state:
            visit(unit, [unit])
    return ["include cycle: " + cycle for cycle in found]


def main():
    graph = includes()
    problems = breaches(graph) + cycles(graph)
    for problem in problems:
        print("check_layers: " + problem)
    if problems:
        return 1
    print("check_layers: the layering is clean (%d units)" % len(graph))
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""The layering of src/: which units may include which.

    python3 tests/checks/check_layers.py

The portable core (src/*) sees the platform only through shell.h, which
alone includes posix/shell_api.h; the POSIX shell layer (src/posix/) never
includes the core above it; the Windows units (src/win/) include the core
and their own. And no cycle between units anywhere: a unit is a header
with its sources (`x.h` with `x.cpp`, and `x_linux.cpp`, `x_macos.cpp` for
a platform's own), and it depends on every unit any of its files include.
Prints each breach and exits 1, or says the layering is clean.
"""
import os
import re
import sys

SOURCE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                      "src")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
CORE_HEADERS = {"shell.h", "shell_status.h", "started_sign.h", "failure.h", "launcher.h"}
# A source named for a header and a platform belongs to that header's unit.
PLATFORM_SUFFIXES = ("_linux", "_macos")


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
                                           or header in ("shell_status.h", "started_sign.h")):
                found.append("%s (shell layer) includes %s above it" % (unit, header))
            elif layer == "win" and not (header.startswith("win/") or header in CORE_HEADERS):
                found.append("%s (Windows) includes %s" % (unit, header))
    return found


def unit_of(path):
    """The unit a file of src/ belongs to: its name without the extension
    and without a platform's suffix when a header has the shorter name."""
    stem = os.path.splitext(path)[0]
    for suffix in PLATFORM_SUFFIXES:
        if stem.endswith(suffix) and os.path.exists(
                os.path.join(SOURCE, stem[:-len(suffix)] + ".h")):
            return stem[:-len(suffix)]
    return stem


def unit_graph(graph):
    """Each unit and the other units its files include."""
    depends = {}
    for path, included in graph.items():
        unit = unit_of(path)
        depends.setdefault(unit, set()).update(
            unit_of(header) for header in included if header in graph)
    for unit in depends:
        depends[unit].discard(unit)
    return depends


def cycles(graph):
    found, state = [], {}
    depends = unit_graph(graph)

    def visit(unit, trail):
        state[unit] = "open"
        for other in sorted(depends.get(unit, ())):
            if state.get(other) == "open":
                found.append(" -> ".join(trail[trail.index(other):] + [other]))
            elif other not in state:
                visit(other, trail + [other])
        state[unit] = "done"

    for unit in sorted(depends):
        if unit not in state:
            visit(unit, [unit])
    return ["cycle between units: " + cycle for cycle in found]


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

"""A static Linux build: the file, and every native suite over the shell
layer's sandbox on it (tests/lib/suite.py's SANDBOX_SUITES).

The executable must need nothing of the system it runs on: no program
interpreter, no shared library, and the machine its build is named for.
The shared library that the release carries beside it, libshopen.so.1,
exports the two functions of include/shopen.h alone and needs the C
library alone (read with readelf, which reads any machine's ELF).
Those suites then run on it with a probe built by the same toolchain;
for another architecture, under qemu-user (tests/emulated/with-qemu).

    test_linux_static.py --build build/linux-ARCH [--without-close-range WRAPPER]
"""
import argparse
import os
import platform
import re
import struct
import subprocess
import sys
import unittest

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
from suite import LIBRARY_EXPORTS, SANDBOX_SUITES, SOURCE, missing, run_tests  # noqa: E402

BUILD = None
ARCH = None
from project import TARGETS  # noqa: E402

# The build's name: (ELF machine, this machine's own name for it)
MACHINES = {t.preset.replace("linux-", ""): (t.elf, t.machine) for t in TARGETS if t.kind == "linux"}
PT_DYNAMIC, PT_INTERP, DT_NEEDED = 2, 3, 1


def elf_facts(path):
    """(machine, program header types, DT_NEEDED count) of an ELF file."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"\x7fELF", path
    wide = data[4] == 2
    order = "<" if data[5] == 1 else ">"
    machine, = struct.unpack_from(order + "H", data, 18)
    if wide:
        phoff, = struct.unpack_from(order + "Q", data, 32)
        phentsize, phnum = struct.unpack_from(order + "HH", data, 54)
    else:
        phoff, = struct.unpack_from(order + "I", data, 28)
        phentsize, phnum = struct.unpack_from(order + "HH", data, 42)
    types, needed = [], 0
    for index in range(phnum):
        at = phoff + index * phentsize
        kind, = struct.unpack_from(order + "I", data, at)
        types.append(kind)
        if kind == PT_DYNAMIC:
            if wide:
                (offset,), (size,) = (struct.unpack_from(order + "Q", data, at + 8),
                                      struct.unpack_from(order + "Q", data, at + 32))
            else:
                (offset,), (size,) = (struct.unpack_from(order + "I", data, at + 4),
                                      struct.unpack_from(order + "I", data, at + 16))
            entry = order + ("qq" if wide else "ii")
            for tag_at in range(offset, offset + size, struct.calcsize(entry)):
                needed += struct.unpack_from(entry, data, tag_at)[0] == DT_NEEDED
    return machine, types, needed


class StaticExecutable(unittest.TestCase):
    def test_needs_nothing_of_the_system(self):
        for name in ("shopen", "shopen-request", os.path.join("tests", "launch-probe")):
            with self.subTest(file=name):
                machine, types, needed = elf_facts(os.path.join(BUILD, name))
                self.assertEqual(machine, MACHINES[ARCH][0])
                self.assertNotIn(PT_INTERP, types)
                self.assertEqual(needed, 0)

    def test_the_shared_library_exports_its_functions_and_needs_the_c_library(self):
        library = os.path.join(BUILD, "libshopen.so.1.0.0")
        self.assertEqual(os.readlink(os.path.join(BUILD, "libshopen.so.1")), "libshopen.so.1.0.0")
        self.assertEqual(elf_facts(library)[0], MACHINES[ARCH][0])
        dynamic = readelf("-d", library)
        self.assertIn("Library soname: [libshopen.so.1]", dynamic)
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
        self.assertIn("libc.so.6", needed)
        for name in needed:
            self.assertRegex(name, r"^(libc\.so\.6|ld-linux[-\w.]*\.so\.\d+)$")
        # Num: Value Size Type Bind Vis Ndx Name: the global names it defines.
        rows = [line.split() for line in readelf("--dyn-syms", library).splitlines()]
        defined = sorted(row[7] for row in rows if len(row) >= 8 and row[0].endswith(":")
                         and row[4] == "GLOBAL" and row[6] != "UND")
        self.assertEqual(defined, LIBRARY_EXPORTS)


def readelf(option, path):
    return subprocess.run(["readelf", option, "-W", path], check=True, capture_output=True,
                          text=True).stdout


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="a static Linux build folder")
    parser.add_argument("--without-close-range", help="passed on to the POSIX suite")
    options, rest = parser.parse_known_args()
    BUILD = os.path.abspath(options.build)
    ARCH = os.path.basename(BUILD).replace("linux-", "")
    if ARCH not in MACHINES:
        raise SystemExit("not a static Linux build: " + BUILD)
    tool = os.path.join(BUILD, "shopen")
    probe = os.path.join(BUILD, "tests", "launch-probe")
    if not (os.path.exists(tool) and os.path.exists(probe)):
        missing("no static build in " + BUILD)
    status = run_tests(rest + ["StaticExecutable"])
    # Every suite over the shell layer's sandbox, as the native build runs them.
    for _, script in SANDBOX_SUITES:
        suite = [sys.executable, os.path.join(SOURCE, "tests", script),
                 "--tool", tool, "--probe", probe]
        if options.without_close_range:
            suite += ["--without-close-range", options.without_close_range]
        host = os.path.join(BUILD, "tests", "reaping-host")
        if os.path.exists(host):
            suite += ["--reaping-host", host]
        if MACHINES[ARCH][1] != platform.machine():
            suite = (["bash", os.path.join(SOURCE, "tests", "emulated", "with-qemu"), ARCH] +
                     suite + ["--emulated"])
        done = subprocess.run(suite)
        status = status or done.returncode
    sys.exit(status)

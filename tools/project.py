"""What the release tools, the test suites and tests/run-all read of the
project itself, without a build: the version that project() in
CMakeLists.txt declares, and every cross build (preset), each named once
here. Presets and toolchain files stay in CMake's own files.

    python3 tools/project.py presets [KIND]   the presets, one a line
    python3 tools/project.py packages PRESET  the Debian packages it needs
"""
import collections
import os
import re
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def project_version():
    """The version project() declares in the top-level CMakeLists.txt."""
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(shopen VERSION ([0-9.]+)", f.read()).group(1)


Target = collections.namedtuple("Target", [
    "preset",     # the CMake preset, and build/<preset>
    "kind",       # windows, linux (static) or macos
    "released",   # whether the release carries it
    "machine",    # the machine it is for: PE or Mach-O name, or Linux's uname -m
    "deb_arch",   # Linux: the Debian architecture of its package
    "elf",        # Linux: the ELF machine number
    "qemu",       # Linux: the qemu-user that runs it on another machine
    "wsl_build",  # Linux: the Windows build it carries for WSL
    "packages",   # the Debian packages its toolchain needs
])

# Every released Windows executable: clang and lld, Control Flow Guard.
CLANG_WINDOWS = ("clang-19", "lld-19", "llvm-19", "mingw-w64-common", "python3-pefile")
TARGETS = [
    Target("windows-x64", "windows", True, "x64", None, None, None, None, CLANG_WINDOWS),
    Target("windows-x86", "windows", True, "x86", None, None, None, None, CLANG_WINDOWS),
    Target("windows-arm32", "windows", True, "arm32", None, None, None, None, CLANG_WINDOWS),
    Target("windows-arm64", "windows", True, "arm64", None, None, None, None, CLANG_WINDOWS),
    # Checks only: the tool on msvcrt.dll's own start-up, and that runtime's
    # splitting against the POSIX splitter.
    Target("windows-x64-gnu", "windows", False, "x64", None, None, None, None,
           ("mingw-w64", "python3-pefile")),
    Target("linux-x86_64", "linux", True, "x86_64", "amd64", 62, "qemu-x86_64", "windows-x64",
           ()),
    Target("linux-aarch64", "linux", True, "aarch64", "arm64", 183, "qemu-aarch64",
           "windows-arm64", ("g++-aarch64-linux-gnu",)),
    Target("linux-armhf", "linux", True, "armv7l", "armhf", 40, "qemu-arm", None,
           ("g++-arm-linux-gnueabihf",)),
    Target("linux-riscv64", "linux", True, "riscv64", "riscv64", 243, "qemu-riscv64", None,
           ("g++-riscv64-linux-gnu",)),
    # Checks only: built with the pinned Zig (tools/zig), never shipped.
    Target("macos-arm64", "macos", False, "arm64", None, None, None, None, ("python3-yaml",)),
    Target("macos-x86_64", "macos", False, "x86_64", None, None, None, None, ("python3-yaml",)),
]
BY_PRESET = {target.preset: target for target in TARGETS}

# The shapes the release tools read.
WINDOWS_TARGETS = [t.preset for t in TARGETS if t.kind == "windows" and t.released]
LINUX_TARGETS = {t.preset: t.deb_arch for t in TARGETS if t.kind == "linux" and t.released}
WSL_BUILDS = {t.preset: t.wsl_build for t in TARGETS if t.wsl_build}


def main(arguments):
    if arguments[:1] == ["presets"] and len(arguments) <= 2:
        kind = arguments[1] if len(arguments) == 2 else None
        print("\n".join(t.preset for t in TARGETS if kind in (None, t.kind)))
    elif arguments[:1] == ["packages"] and len(arguments) == 2 and arguments[1] in BY_PRESET:
        print(" ".join(BY_PRESET[arguments[1]].packages))
    else:
        print(__doc__.strip().splitlines()[-2].strip(), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

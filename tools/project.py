"""What the release tools, the test suites and tests/run-all read of the
project itself, without a build: the version that project() in
CMakeLists.txt declares, and every cross build (preset), each named once
here. Presets and toolchain files stay in CMake's own files.

    python3 tools/project.py presets [KIND [emulated|wine]]
                                              the presets, one a line; of
                                              Windows, those run emulated
                                              or under this machine's Wine
    python3 tools/project.py packages PRESET  the Debian packages it needs
    python3 tools/project.py qemu [NAME]      DEB_ARCH QEMU MAGIC MASK, the
                                              binfmt_misc entry for NAME's
                                              programs; alone, every NAME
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


# A row of the table. Every field is given by name; those a row has no use
# for keep the default after the "=".
Target = collections.namedtuple("Target", [
    "preset",     # the CMake preset, and build/<preset>
    "kind",       # windows, linux (static) or macos
    "released",   # whether the release carries it
    "machine",    # the machine it is for: PE or Mach-O name, or Linux's uname -m
    "bits",       # the width of its pointers
    "packages",   # =(): the Debian packages its toolchain needs
    "commands",   # =(): the compilers its toolchain runs, which must be on PATH
    "deb_arch",   # =None: Linux: the Debian architecture of its package;
                  # Windows: of the Debian tree whose Wine runs it emulated
    "elf",        # =None: Linux: the ELF machine number
    "qemu",       # =None: Linux: the qemu-user that runs it on another machine
    "wsl_build",  # =None: Linux: the Windows build it carries for WSL
    "pe_machine",  # =None: Windows: the PE machine type
    "manifests",  # =None: Windows: its (winget, Scoop) architecture, when
                  # the package managers' manifests carry its zip
    "npm",        # =None: the (process.platform, process.arch) of its npm
                  # package, when the npm packages carry its executable
], defaults=((), (), None, None, None, None, None, None, None))

# Every released Windows executable: clang and lld, Control Flow Guard.
CLANG_WINDOWS = dict(packages=("clang-19", "lld-19", "llvm-19", "mingw-w64-common",
                               "python3-pefile"),
                     commands=("clang-19", "ld.lld-19"))
TARGETS = [
    Target(preset="windows-x64", kind="windows", released=True, machine="x64", bits=64,
           pe_machine=0x8664, manifests=("x64", "64bit"), npm=("win32", "x64"), **CLANG_WINDOWS),
    Target(preset="windows-x86", kind="windows", released=True, machine="x86", bits=32,
           pe_machine=0x14C, manifests=("x86", "32bit"), npm=("win32", "ia32"), **CLANG_WINDOWS),
    Target(preset="windows-arm32", kind="windows", released=True, machine="arm32", bits=32,
           pe_machine=0x1C4, deb_arch="armhf", **CLANG_WINDOWS),
    Target(preset="windows-arm64", kind="windows", released=True, machine="arm64", bits=64,
           pe_machine=0xAA64, deb_arch="arm64", manifests=("arm64", "arm64"),
           npm=("win32", "arm64"), **CLANG_WINDOWS),
    # Checks only: the tool on msvcrt.dll's own start-up, and that runtime's
    # splitting against the POSIX splitter.
    Target(preset="windows-x64-gnu", kind="windows", released=False, machine="x64", bits=64,
           pe_machine=0x8664, packages=("mingw-w64", "python3-pefile"),
           commands=("x86_64-w64-mingw32-gcc",)),
    Target(preset="linux-x86_64", kind="linux", released=True, machine="x86_64", bits=64,
           deb_arch="amd64", elf=62, qemu="qemu-x86_64", wsl_build="windows-x64",
           npm=("linux", "x64")),
    Target(preset="linux-aarch64", kind="linux", released=True, machine="aarch64", bits=64,
           deb_arch="arm64", elf=183, qemu="qemu-aarch64", wsl_build="windows-arm64",
           npm=("linux", "arm64"),
           packages=("g++-aarch64-linux-gnu",), commands=("aarch64-linux-gnu-g++",)),
    Target(preset="linux-armhf", kind="linux", released=True, machine="armv7l", bits=32,
           deb_arch="armhf", elf=40, qemu="qemu-arm", npm=("linux", "arm"),
           packages=("g++-arm-linux-gnueabihf",), commands=("arm-linux-gnueabihf-g++",)),
    Target(preset="linux-riscv64", kind="linux", released=True, machine="riscv64", bits=64,
           deb_arch="riscv64", elf=243, qemu="qemu-riscv64", npm=("linux", "riscv64"),
           packages=("g++-riscv64-linux-gnu",), commands=("riscv64-linux-gnu-g++",)),
    # Checks only: built with the pinned Zig (tools/zig), never shipped.
    # The library is linked by LLVM's ld64.lld, which takes its export list.
    # The npm packages carry them, unproven on a Mac.
    Target(preset="macos-arm64", kind="macos", released=False, machine="arm64", bits=64,
           npm=("darwin", "arm64"), packages=("python3-yaml", "lld-19"), commands=("ld64.lld-19",)),
    Target(preset="macos-x86_64", kind="macos", released=False, machine="x86_64", bits=64,
           npm=("darwin", "x64"), packages=("python3-yaml", "lld-19"), commands=("ld64.lld-19",)),
]
BY_PRESET = {target.preset: target for target in TARGETS}

# The shapes the release tools read.
WINDOWS_TARGETS = [t.preset for t in TARGETS if t.kind == "windows" and t.released]
LINUX_TARGETS = {t.preset: t.deb_arch for t in TARGETS if t.kind == "linux" and t.released}
WSL_BUILDS = {t.preset: t.wsl_build for t in TARGETS if t.wsl_build}
NPM_TARGETS = {t.preset: t.npm for t in TARGETS if t.npm}


def runs_emulated(target):
    """A Windows build for another machine runs under the Wine of a Debian
    tree of that machine, emulated; the others under this machine's Wine."""
    return target.kind == "windows" and target.deb_arch is not None


def emulated_linux(name):
    """The Linux row whose qemu-user runs programs named by `name`: what
    follows "linux-" in a Linux preset, its Debian architecture, or what
    follows "windows-" in an emulated Windows preset (the programs of its
    Debian tree, Wine among them)."""
    windows = BY_PRESET.get("windows-" + name)
    if windows is not None and runs_emulated(windows):
        name = windows.deb_arch
    return next((t for t in TARGETS if t.kind == "linux" and t.qemu
                 and name in (t.preset[len("linux-"):], t.deb_arch)), None)


def emulated_names():
    names = [t.preset[len("linux-"):] for t in TARGETS if t.kind == "linux" and t.qemu]
    names += [t.deb_arch for t in TARGETS if t.kind == "linux" and t.qemu]
    names += [t.preset[len("windows-"):] for t in TARGETS if runs_emulated(t)]
    return list(dict.fromkeys(names))


def binfmt_entry(target):
    """The magic and mask by which binfmt_misc hands the row's programs to
    qemu-user: an ELF header of its class, little-endian (every row is),
    any ABI, an executable or a position-independent one (the mask's
    0xfe takes ET_EXEC and ET_DYN), of its machine."""
    header = bytes([1 if target.bits == 32 else 2, 1, 1]) + bytes(9) + b"\x02\x00" + \
        target.elf.to_bytes(2, "little")
    mask = b"\xff" * 3 + b"\x00" + b"\xff" * 8 + b"\xfe\xff\xff\xff"
    escaped = lambda data: "".join("\\x%02x" % byte for byte in data)  # noqa: E731
    return "\\x7fELF" + escaped(header), "\\xff" * 4 + escaped(mask)


def main(arguments):
    where = {None: lambda t: True, "emulated": runs_emulated,
             "wine": lambda t: not runs_emulated(t)}
    if arguments[:1] == ["presets"] and len(arguments) <= 3 and \
            (arguments[2:] or [None])[0] in where:
        kind = arguments[1] if len(arguments) >= 2 else None
        chosen = where[(arguments[2:] or [None])[0]]
        print("\n".join(t.preset for t in TARGETS if kind in (None, t.kind) and chosen(t)))
    elif arguments[:1] == ["packages"] and len(arguments) == 2 and arguments[1] in BY_PRESET:
        print(" ".join(BY_PRESET[arguments[1]].packages))
    elif arguments == ["qemu"]:
        print("\n".join(emulated_names()))
    elif arguments[:1] == ["qemu"] and len(arguments) == 2 and emulated_linux(arguments[1]):
        target = emulated_linux(arguments[1])
        print(" ".join((target.deb_arch, target.qemu) + binfmt_entry(target)))
    else:
        print("usage:\n" + __doc__.split("\n\n", 1)[1].rstrip(), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

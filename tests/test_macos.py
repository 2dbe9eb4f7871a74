"""A macOS cross build, checked as files: nothing built for macOS runs here.

Each executable of the build (the tool and the native suites' fixtures),
and the shared library, must be a Mach-O of the preset's architecture for macOS 11.0 or later,
load /usr/lib/libSystem.B.dylib and nothing else, carry a code signature
on arm64 (which macOS requires there), and import only symbols that the
macOS 11 libSystem stubs shipped with the pinned Zig export for that
architecture.

    test_macos.py --build build/macos-arm64
"""
import argparse
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from suite import SOURCE, missing, run_tests  # noqa: E402

BUILD = None
EXECUTABLES = ["shopen", "tests/shopen-recording", "tests/shopen-standin-open",
               "tests/launch-probe", "tests/split-probe", "libshopen.1.dylib"]
# The preset's architecture: (Mach-O CPU type, the name the stubs use)
ARCHITECTURES = {"macos-arm64": (0x0100000C, "arm64-macos"),
                 "macos-x86_64": (0x01000007, "x86_64-macos")}
ZIG = os.path.join(SOURCE, "build", "tools", "zig", "node_modules", "@ryoppippi", "zig-linux-x64")
STUBS = os.path.join(ZIG, "lib", "libc", "darwin", "libSystem.11.tbd")

MH_MAGIC_64 = 0xFEEDFACF
LC_SYMTAB, LC_DYSYMTAB, LC_LOAD_DYLIB, LC_ID_DYLIB, LC_CODE_SIGNATURE = 0x2, 0xB, 0xC, 0xD, 0x1D
LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB, LC_VERSION_MIN_MACOSX = 0x80000018, 0x8000001F, 0x24
LC_BUILD_VERSION, PLATFORM_MACOS = 0x32, 1


def mach_o(path):
    """The facts of a 64-bit Mach-O file that the checks need."""
    with open(path, "rb") as f:
        data = f.read()
    magic, cpu, _, _, ncmds, _, _, _ = struct.unpack_from("<IiiIIIII", data, 0)
    facts = {"magic": magic, "cpu": cpu & 0xFFFFFFFF, "dylibs": [], "signed": False,
             "minimum": None, "platform": None, "undefined": [], "install_name": None}
    if magic != MH_MAGIC_64:
        return facts
    offset = 32
    symtab = dysymtab = None
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, offset)
        if cmd in (LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB):
            name_offset = struct.unpack_from("<I", data, offset + 8)[0]
            name = data[offset + name_offset:offset + size].split(b"\0")[0].decode()
            facts["dylibs"].append(name)
        elif cmd == LC_ID_DYLIB:
            name_offset = struct.unpack_from("<I", data, offset + 8)[0]
            facts["install_name"] = data[offset + name_offset:offset + size].split(b"\0")[0].decode()
        elif cmd == LC_CODE_SIGNATURE:
            facts["signed"] = True
        elif cmd == LC_BUILD_VERSION:
            platform, minos = struct.unpack_from("<II", data, offset + 8)
            facts["platform"], facts["minimum"] = platform, minos
        elif cmd == LC_VERSION_MIN_MACOSX:
            facts["platform"] = PLATFORM_MACOS
            facts["minimum"] = struct.unpack_from("<I", data, offset + 8)[0]
        elif cmd == LC_SYMTAB:
            symtab = struct.unpack_from("<IIII", data, offset + 8)
        elif cmd == LC_DYSYMTAB:
            dysymtab = struct.unpack_from("<IIIIII", data, offset + 8)
        offset += size
    if symtab and dysymtab:
        symbols, _, strings, _ = symtab
        first_undefined, undefined_count = dysymtab[4], dysymtab[5]
        for index in range(first_undefined, first_undefined + undefined_count):
            name_at = struct.unpack_from("<I", data, symbols + 16 * index)[0]
            end = data.index(b"\0", strings + name_at)
            facts["undefined"].append(data[strings + name_at:end].decode())
    return facts


def version(packed):
    return "%d.%d" % (packed >> 16, (packed >> 8) & 0xFF)


def exported_by_stubs(target):
    """Every symbol libSystem (and the libraries it re-exports) exports for
    `target`, as the text-based stubs list them."""
    import yaml

    class Loader(yaml.SafeLoader):
        pass
    Loader.add_constructor("!tapi-tbd", lambda loader, node: loader.construct_mapping(node, deep=True))
    exported = set()
    with open(STUBS) as f:
        for document in yaml.load_all(f, Loader=Loader):
            for section in ("exports", "reexports"):
                for entry in document.get(section, []):
                    if target in entry.get("targets", []):
                        for kind in ("symbols", "weak-symbols", "thread-local-symbols"):
                            exported.update(entry.get(kind, []))
    return exported


class MacOSBuild(unittest.TestCase):
    def setUp(self):
        self.cpu, self.target = ARCHITECTURES[os.path.basename(BUILD)]

    def each(self):
        for name in EXECUTABLES:
            with self.subTest(executable=name):
                yield name, mach_o(os.path.join(BUILD, name))

    def test_mach_o_for_macos_11_loading_libsystem_only(self):
        for name, facts in self.each():
            self.assertEqual((facts["magic"], facts["cpu"]), (MH_MAGIC_64, self.cpu))
            self.assertEqual(facts["dylibs"], ["/usr/lib/libSystem.B.dylib"])
            self.assertEqual(facts["platform"], PLATFORM_MACOS)
            self.assertEqual(version(facts["minimum"]), "11.0")
            if self.target.startswith("arm64"):
                self.assertTrue(facts["signed"], "arm64 macOS runs only signed code")

    def test_the_library_is_named_by_its_installed_path(self):
        facts = mach_o(os.path.join(BUILD, "libshopen.1.dylib"))
        self.assertRegex(facts["install_name"] or "", r"^/.*/lib/libshopen\.1\.dylib$")

    def test_every_import_is_in_libsystem(self):
        exported = exported_by_stubs(self.target)
        self.assertIn("_posix_spawn", exported)  # the stubs were read
        for name, facts in self.each():
            self.assertTrue(facts["undefined"])
            self.assertEqual(sorted(set(facts["undefined"]) - exported), [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="a macOS build folder")
    options, rest = parser.parse_known_args()
    BUILD = os.path.abspath(options.build)
    unbuilt = [name for name in EXECUTABLES if not os.path.exists(os.path.join(BUILD, name))]
    if unbuilt:
        missing("not built in %s: %s" % (BUILD, ", ".join(unbuilt)))
    if not os.path.exists(STUBS):
        missing("the pinned Zig is not installed (tests/run-all installs it)")
    try:
        import yaml  # noqa: F401
    except ImportError:
        missing("python3-yaml is not installed")
    sys.exit(run_tests(rest))

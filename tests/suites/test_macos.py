"""A macOS cross build, checked as files: nothing built for macOS runs here.

Each executable of the build (the tool and the native suites' fixtures),
and the shared library, must be a Mach-O of the preset's architecture for
macOS 11.0 or later, load /usr/lib/libSystem.B.dylib and nothing else,
carry on arm64 a code signature that holds for its bytes (macOS kills a
program there whose pages do not match their hashes: the linker's ad-hoc
signature, SHA-256 over 4 or 16 KiB pages), and import only symbols that the
macOS 11 libSystem stubs shipped with the pinned Zig export for that
architecture; the library exports its two functions and nothing else.

    test_macos.py --build build/macos-arm64
"""
import argparse
import hashlib
import os
import shutil
import struct
import sys
import tempfile
import unittest

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
from suite import LIBRARY_EXPORTS, SOURCE, missing, run_tests  # noqa: E402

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
LC_SEGMENT_64 = 0x19
LC_DYLD_INFO_ONLY, LC_DYLD_EXPORTS_TRIE = 0x80000022, 0x80000033
# The code signature's blobs (big-endian, unlike the rest of the file).
CSMAGIC_EMBEDDED_SIGNATURE, CSMAGIC_CODEDIRECTORY, CSSLOT_CODEDIRECTORY = 0xFADE0CC0, 0xFADE0C02, 0
CS_ADHOC, CS_LINKER_SIGNED = 0x2, 0x20000
CS_HASHTYPE_SHA256 = 2


def uleb128(data, at):
    value = shift = 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, at


def export_trie(data, start, size):
    """The names the dynamic loader finds in the file: those its export
    trie (at `start`, `size` bytes) ends in a terminal for."""
    names = []
    if size == 0:
        return names
    pending = [(0, "")]
    while pending:
        node, prefix = pending.pop()
        terminal, at = uleb128(data, start + node)
        if terminal:
            names.append(prefix)
        at += terminal
        children = data[at]
        at += 1
        for _ in range(children):
            end = data.index(b"\0", at)
            label = data[at:end].decode()
            child, at = uleb128(data, end + 1)
            pending.append((child, prefix + label))
    return sorted(names)


def mach_o(path):
    """The facts of a 64-bit Mach-O file that the checks need."""
    with open(path, "rb") as f:
        data = f.read()
    magic, cpu, _, _, ncmds, _, _, _ = struct.unpack_from("<IiiIIIII", data, 0)
    facts = {"magic": magic, "cpu": cpu & 0xFFFFFFFF, "dylibs": [], "signed": False,
             "minimum": None, "platform": None, "undefined": [], "install_name": None,
             "exported": []}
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
            facts["signature"] = struct.unpack_from("<II", data, offset + 8)
        elif cmd == LC_SEGMENT_64:
            segment = data[offset + 8:offset + 24].rstrip(b"\0").decode()
            nsects = struct.unpack_from("<I", data, offset + 64)[0]
            for index in range(nsects):
                at = offset + 72 + 80 * index
                section = data[at:at + 16].rstrip(b"\0").decode()
                file_offset = struct.unpack_from("<I", data, at + 48)[0]
                facts.setdefault("sections", {})[(segment, section)] = file_offset
        elif cmd == LC_BUILD_VERSION:
            platform, minos = struct.unpack_from("<II", data, offset + 8)
            facts["platform"], facts["minimum"] = platform, minos
        elif cmd == LC_VERSION_MIN_MACOSX:
            facts["platform"] = PLATFORM_MACOS
            facts["minimum"] = struct.unpack_from("<I", data, offset + 8)[0]
        elif cmd == LC_DYLD_INFO_ONLY:
            facts["exported"] = export_trie(data, *struct.unpack_from("<II", data, offset + 40))
        elif cmd == LC_DYLD_EXPORTS_TRIE:
            facts["exported"] = export_trie(data, *struct.unpack_from("<II", data, offset + 8))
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


def code_directory(data, signature):
    """The CodeDirectory of the signature at (offset, size): its fields as
    the checks need them, and its page hashes."""
    offset, size = signature
    magic, _, count = struct.unpack_from(">III", data, offset)
    assert magic == CSMAGIC_EMBEDDED_SIGNATURE, hex(magic)
    for index in range(count):
        slot, blob = struct.unpack_from(">II", data, offset + 12 + 8 * index)
        if slot != CSSLOT_CODEDIRECTORY:
            continue
        at = offset + blob
        (magic, _, _, flags, hash_offset, _, _, code_slots, code_limit, hash_size, hash_type,
         _, page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", data, at)
        assert magic == CSMAGIC_CODEDIRECTORY, hex(magic)
        hashes = [data[at + hash_offset + hash_size * i:at + hash_offset + hash_size * (i + 1)]
                  for i in range(code_slots)]
        return {"flags": flags, "code_limit": code_limit, "hash_type": hash_type,
                "hash_size": hash_size, "page_size": 1 << page_shift, "hashes": hashes}
    raise AssertionError("no CodeDirectory in the signature")


def pages_not_matching(data, directory):
    """The pages of `data` up to the signed limit whose SHA-256 is not the
    one the CodeDirectory holds for them."""
    page = directory["page_size"]
    return [i for i, expected in enumerate(directory["hashes"])
            if hashlib.sha256(data[i * page:min((i + 1) * page, directory["code_limit"])])
            .digest() != expected]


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

    def assert_signature_holds(self, path):
        with open(path, "rb") as f:
            data = f.read()
        facts = mach_o(path)
        directory = code_directory(data, facts["signature"])
        self.assertEqual(directory["flags"] & (CS_ADHOC | CS_LINKER_SIGNED),
                         CS_ADHOC | CS_LINKER_SIGNED, "not the linker's ad-hoc signature")
        self.assertEqual((directory["hash_type"], directory["hash_size"]),
                         (CS_HASHTYPE_SHA256, 32))
        # Zig's linker hashes 16 KiB pages, ld64.lld (the library's) 4 KiB
        # ones, as codesign does; the kernel takes either.
        self.assertIn(directory["page_size"], (4096, 16384))
        # Every byte before the signature is signed, in whole pages.
        self.assertEqual(directory["code_limit"], facts["signature"][0])
        self.assertEqual(len(directory["hashes"]),
                         -(-directory["code_limit"] // directory["page_size"]))
        self.assertEqual(pages_not_matching(data, directory), [])
        return data, facts

    def test_the_signature_holds_for_every_page(self):
        if not self.target.startswith("arm64"):
            self.skipTest("macOS asks no signature of an Intel program")
        for name, _ in self.each():
            self.assert_signature_holds(os.path.join(BUILD, name))
        # One byte of the code changed: its page no longer matches.
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work, True)
        changed = os.path.join(work, "shopen")
        shutil.copy(os.path.join(BUILD, "shopen"), changed)
        with open(changed, "rb") as f:
            data = bytearray(f.read())
        facts = mach_o(changed)
        text = facts["sections"][("__TEXT", "__text")] + 100
        data[text] ^= 0x01
        with open(changed, "wb") as f:
            f.write(data)
        directory = code_directory(bytes(data), facts["signature"])
        self.assertEqual(pages_not_matching(bytes(data), directory),
                         [text // directory["page_size"]])

    def test_the_library_is_named_by_its_installed_path(self):
        facts = mach_o(os.path.join(BUILD, "libshopen.1.dylib"))
        self.assertRegex(facts["install_name"] or "", r"^/.*/lib/libshopen\.1\.dylib$")

    def test_the_library_exports_its_functions_alone(self):
        facts = mach_o(os.path.join(BUILD, "libshopen.1.dylib"))
        self.assertEqual(facts["exported"], ["_" + name for name in LIBRARY_EXPORTS])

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

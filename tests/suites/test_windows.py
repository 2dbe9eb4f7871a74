"""A Windows build of the tool, as a file and as a program run under Wine.

Wine is a real and independent implementation of the Windows API: its
SHELL32 answers the real-shell cases, and a stand-in SHELL32.dll, loaded
for one executable name only, records the request for the others.
"""
import argparse
import importlib.util
import concurrent.futures
import os
import xml.etree.ElementTree as ElementTree
import shutil
import sys
import time
import unittest
import uuid

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
import conformance_cases as conformance  # noqa: E402
import launcher_cases as cases  # noqa: E402
import wine_world as world  # noqa: E402
from suite import (LIBRARY_EXPORTS, missing, project_version, run_tests, take_requests,  # noqa: E402
                   wait_for_args_record)
import project  # noqa: E402
from project import TARGETS  # noqa: E402
from wine_world import windows_path, wine  # noqa: E402

BUILD = None
STANDIN_NAME = "shopen-standin.exe"
# The library's host program under the name the stand-in SHELL32 is loaded for.
LIBRARY_STANDIN_NAME = "library-standin.exe"

# PE machine type: (the name it ends a preset's name with, pointer bits)
MACHINES = {t.pe_machine: (t.machine, t.bits) for t in TARGETS if t.kind == "windows"}


def expected_machine():
    name = os.path.basename(BUILD).replace("-gnu", "")
    return [machine for machine, (suffix, _) in MACHINES.items()
            if name.endswith("-" + suffix)]


def pointer_bits():
    return MACHINES[pe_file().FILE_HEADER.Machine][1]


def built_by_lld():
    """The clang builds, linked by lld with the project's own start-up."""
    return "ucrtbase.dll" in [entry.dll.decode().lower()
                              for entry in pe_file().DIRECTORY_ENTRY_IMPORT]


def released():
    """Whether the release ships this build (tools/project.py)."""
    target = project.BY_PRESET.get(os.path.basename(BUILD))
    return target is not None and target.released


def load_configuration(test):
    """The load configuration lld writes from the tool's own; GNU ld 2.40
    has no such entry to fill, which only a build the release does not
    ship may lack."""
    pe = pe_file()
    if not built_by_lld():
        test.assertFalse(released(), "a released build without a load configuration")
        test.skipTest("GNU ld writes no load configuration")
    return pe, pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct


def crlf(data):
    return data.replace(b"\n", b"\r\n")


def in_parallel(run, jobs):
    """run(*job) for every job, eight at a time; the results in order."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        return list(pool.map(lambda job: run(*job), jobs))


def pe_file(path=None):
    import pefile
    return pefile.PE(path or os.path.join(BUILD, "shopen.exe"))


RT_MANIFEST = 24
WINDOWS_SETTINGS = "{http://schemas.microsoft.com/SMI/2019/WindowsSettings}"


def manifest_span(path):
    """(file offset, bytes) of the executable's application manifest."""
    pe = pe_file(path)
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id == RT_MANIFEST:
            entries = [(name.id, language.data.struct) for name in kind.directory.entries
                       for language in name.directory.entries]
            assert [name for name, _ in entries] == [1], entries
            data = entries[0][1]
            return pe.get_offset_from_rva(data.OffsetToData), pe.get_data(data.OffsetToData,
                                                                          data.Size)
    return None, None


def without_code_page_setting(source, target):
    """A copy of the executable whose manifest no longer asks for UTF-8, as
    on a Windows that does not know the setting: the element is renamed, so
    the manifest stays well-formed and is otherwise the same. (Without a
    manifest, which ExecutableFile reports, the copy is the same file.)"""
    offset, manifest = manifest_span(source)
    with open(source, "rb") as f:
        image = bytearray(f.read())
    if manifest is not None:
        assert manifest.count(b"activeCodePage") == 2, manifest
        image[offset:offset + len(manifest)] = manifest.replace(b"activeCodePage",
                                                                b"activeCodePag_")
    with open(target, "wb") as f:
        f.write(image)


class ExecutableFile(unittest.TestCase):
    def test_console_program_with_few_imports(self):
        pe = pe_file()
        self.assertEqual([pe.FILE_HEADER.Machine], expected_machine())
        self.assertEqual(pe.OPTIONAL_HEADER.Subsystem, 3)  # console
        imports = {entry.dll.decode().lower(): [i.name for i in entry.imports]
                   for entry in pe.DIRECTORY_ENTRY_IMPORT}
        self.assertEqual(imports.pop("shell32.dll"), [b"ShellExecuteA"])
        # The apartment the request is made in.
        self.assertEqual(sorted(imports.pop("ole32.dll")), [b"CoInitializeEx", b"CoUninitialize"])
        imports.pop("kernel32.dll", None)
        runtimes = [name for name in imports
                    if name in ("msvcrt.dll", "ucrtbase.dll") or name.startswith("api-ms-win-crt-")]
        self.assertTrue(runtimes, imports)
        self.assertEqual(sorted(imports), sorted(runtimes))

    def test_platform_mitigations(self):
        pe = pe_file()
        flags = pe.OPTIONAL_HEADER.DllCharacteristics
        wanted = {"ASLR": 0x40, "DEP": 0x100, "terminal-server aware": 0x8000}
        if pointer_bits() == 64:
            wanted["high-entropy ASLR"] = 0x20
        if pe.FILE_HEADER.Machine == 0x14C:
            # The image registers no exception handler, so none may run
            # from it (SafeSEH with an empty table).
            wanted["no SEH handler"] = 0x400
        for name, flag in wanted.items():
            with self.subTest(mitigation=name):
                self.assertTrue(flags & flag, "not %s: %#x" % (name, flags))
        writable, executable = 0x80000000, 0x20000000
        for section in pe.sections:
            name = section.Name.rstrip(b"\0").decode()
            with self.subTest(section=name):
                self.assertNotEqual(section.Characteristics & (writable | executable),
                                    writable | executable)
                # GNU ld makes resources writable in every image it links,
                # which only a build the release does not ship may be.
                if name == ".rsrc" and (built_by_lld() or released()):
                    self.assertFalse(section.Characteristics & writable)

    def test_imports_come_from_the_system_folder(self):
        # The load configuration's DependentLoadFlags.
        _, config = load_configuration(self)
        # pefile names the two bytes after CSDVersion as its version knows them.
        value = getattr(config, "DependentLoadFlags", None)
        if value is None:
            value = config.Reserved1
        self.assertEqual(value, 0x800)  # LOAD_LIBRARY_SEARCH_SYSTEM32

    def test_control_flow_guard(self):
        pe, config = load_configuration(self)
        self.assertTrue(pe.OPTIONAL_HEADER.DllCharacteristics & 0x4000, "no GUARD_CF")
        instrumented, function_table = 0x100, 0x400
        self.assertEqual(config.GuardFlags & (instrumented | function_table),
                         instrumented | function_table, hex(config.GuardFlags))
        self.assertGreater(config.GuardCFFunctionCount, 0)
        self.assertNotEqual(config.GuardCFFunctionTable, 0)
        # The loader puts its check in place of the default through these
        # pointers, which nothing else may change: they lie in a section
        # that is not writable.
        pointers = [config.GuardCFCheckFunctionPointer]
        if pe.FILE_HEADER.Machine == 0x8664:
            pointers.append(config.GuardCFDispatchFunctionPointer)
        for pointer in pointers:
            with self.subTest(pointer=hex(pointer)):
                rva = pointer - pe.OPTIONAL_HEADER.ImageBase
                section = pe.get_section_by_rva(rva)
                self.assertIsNotNone(section)
                self.assertFalse(section.Characteristics & 0x80000000, section.Name)

    def test_version_record(self):
        pe = pe_file()
        version = project_version()
        major, minor, patch = (int(part) for part in version.split("."))
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS),
                         ((major << 16) | minor, patch << 16))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS),
                         ((major << 16) | minor, patch << 16))
        tables, translations = [], []
        for info in pe.FileInfo[0]:
            for table in getattr(info, "StringTable", []):
                tables.append((table.LangID, table.entries))
            for var in getattr(info, "Var", []):
                translations.append(var.entry)
        self.assertEqual(tables, [(b"040904B0", {
            b"FileDescription": b"shopen shell-execute utility",
            b"FileVersion": version.encode(),
            b"InternalName": b"shopen",
            b"OriginalFilename": b"shopen.exe",
            b"ProductName": b"shopen",
            b"ProductVersion": version.encode(),
        })])
        self.assertEqual(translations, [{b"Translation": "0x0409 0x04b0"}])

    def test_manifest_asks_for_the_utf8_code_page(self):
        _, manifest = manifest_span(os.path.join(BUILD, "shopen.exe"))
        self.assertIsNotNone(manifest, "no application manifest")
        root = ElementTree.fromstring(manifest)
        settings = [(element.tag, element.text) for element in root.iter()
                    if element.tag.startswith(WINDOWS_SETTINGS)]
        self.assertEqual(settings, [(WINDOWS_SETTINGS + "activeCodePage", "UTF-8")])


class RealShell(unittest.TestCase):
    """The tool over Wine's own SHELL32."""

    def setUp(self):
        self.dir = world.scratch_dir()
        shutil.copy(os.path.join(BUILD, "shopen.exe"), self.dir)
        self.tool = windows_path(os.path.join(self.dir, "shopen.exe"))

    def assert_fails(self, operands, status):
        done = wine([self.tool] + operands, cwd=self.dir)
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (1, crlf(cases.message(status)), b""), operands)

    def test_missing_target(self):
        self.assert_fails(["missing.txt"], cases.FILE_NOT_FOUND)
        self.assert_fails([windows_path(os.path.join(self.dir, "missing.txt"))],
                          cases.FILE_NOT_FOUND)

    def test_document_nothing_is_associated_with(self):
        with open(os.path.join(self.dir, "notes.zzqx"), "w") as f:
            f.write("no application opens this\n")
        self.assert_fails(["notes.zzqx"], cases.NO_ASSOCIATION)

    def test_program_receives_parameters_and_directory_as_given(self):
        probe = os.path.join(self.dir, "args-probe.exe")
        shutil.copy(os.path.join(BUILD, "tests", "args-probe.exe"), probe)
        work = os.path.join(self.dir, "work dir")
        os.mkdir(work)
        for number, (parameters, words) in enumerate([
            (' a "b c"  d\\" ', [b"a", b"b c", b'd"']),
            ("-x /y", [b"-x", b"/y"]),
            ("", []),
        ]):
            with self.subTest(parameters=parameters):
                record = os.path.join(self.dir, "record%d" % number)
                done = wine([self.tool, windows_path(probe), parameters, windows_path(work)],
                            cwd=self.dir, env={"PROBE_RECORD": windows_path(record)})
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
                values = wait_for_args_record(record)
                command_line = values["cmdline"]
                self.assertTrue(command_line.endswith(b" " + parameters.encode())
                                or (parameters == "" and command_line.rstrip().endswith(b'.exe"')),
                                command_line)
                self.assertIn(b"args-probe.exe", command_line)
                self.assertEqual(values["cwd"], windows_path(work).encode())
                self.assertEqual(values["arg"][1:], words)


class ConformanceCases(unittest.TestCase):
    """The cases the native suite runs over a GIO desktop, here over Wine's
    own SHELL32 with *.shlexec associated with the args probe."""

    @classmethod
    def setUpClass(cls):
        cls.dir = world.scratch_dir()
        shutil.copy(os.path.join(BUILD, "shopen.exe"), cls.dir)
        probe = os.path.join(cls.dir, "args-probe.exe")
        shutil.copy(os.path.join(BUILD, "tests", "args-probe.exe"), probe)
        for name in conformance.DOCUMENTS:
            with open(os.path.join(cls.dir, name), "w") as f:
                f.write("a document\n")
        shutil.copy(probe, os.path.join(cls.dir, conformance.PROGRAM_UNDER_A_DOCUMENT_NAME))
        command = '"%s" "%%1"' % windows_path(probe)
        for key, value in [("HKCR\\.shlexec", "shopen.shlexec"),
                           ("HKCR\\shopen.shlexec\\shell\\open\\command",
                            command)]:
            done = wine(["reg", "add", key, "/ve", "/d", value, "/f"])
            assert done.returncode == 0, done

    def run_case(self, number, operands):
        record = os.path.join(self.dir, "record%d" % number)
        operands = [operand.replace("/", "\\") for operand in operands]
        done = wine([windows_path(os.path.join(self.dir, "shopen.exe"))] + operands,
                    cwd=self.dir, env={"PROBE_RECORD": windows_path(record)})
        return done, record

    def test_decides_as_the_windows_shell(self):
        results = in_parallel(self.run_case,
                              enumerate(operands for operands, _ in conformance.CASES))
        for (operands, expected), (done, record) in zip(conformance.CASES, results):
            with self.subTest(operands=operands):
                # Wine's shell, not the tool, decides these otherwise.
                expected = conformance.WINE_DIFFERS.get(tuple(operands), (expected,))[0]
                if expected in conformance.OPENED_DOCUMENT or expected == conformance.STARTED:
                    self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
                    values = wait_for_args_record(record)
                    if expected in conformance.OPENED_DOCUMENT:
                        self.assertEqual(values["arg"][1:], [windows_path(os.path.join(
                            self.dir, conformance.OPENED_DOCUMENT[expected])).encode()])
                else:
                    self.assertEqual((done.returncode, done.stdout, done.stderr),
                                     (1, crlf(cases.message(expected)), b""))
                    # Nothing was started: a started probe writes at once.
                    time.sleep(0.5)
                    self.assertFalse(os.path.exists(record), "the program was started")


class UnicodeNames(unittest.TestCase):
    """Names outside the Windows code page (1252 here) reach the shell as
    typed. The probe has no manifest: its own narrow view of the same
    command line shows what a program on that code page loses."""

    PROBE_NAMES = ["Привет.exe", "日本語.exe", "😀.exe"]
    PARAMETERS = "Привет 日本語 😀 café"
    FOLDER = "папка 日本 😀"
    FULL_WIDTH_QUOTES = "a\uff02 b\uff02 c"
    # Best-fit mapping would turn each into the existing cafe.exe.
    LOOK_ALIKES = ["caf\u0113.exe", "\uff43afe.exe"]

    @classmethod
    def setUpClass(cls):
        cls.dir = world.scratch_dir()
        tool = os.path.join(BUILD, "shopen.exe")
        shutil.copy(tool, cls.dir)
        without_code_page_setting(tool, os.path.join(cls.dir, "shopen-legacy.exe"))
        probe = os.path.join(BUILD, "tests", "args-probe.exe")
        for name in cls.PROBE_NAMES + ["cafe.exe", "café.exe"]:
            shutil.copy(probe, os.path.join(cls.dir, name))
        os.mkdir(os.path.join(cls.dir, cls.FOLDER))

    def run_tool(self, tool, operands):
        """Runs the tool; returns its outcome and the probe's record, if any."""
        record = os.path.join(self.dir, "record-" + uuid.uuid4().hex)
        # Wine reads the Unix command line in the locale's character set.
        done = wine([windows_path(os.path.join(self.dir, tool))] + operands, cwd=self.dir,
                    env={"PROBE_RECORD": windows_path(record), "LC_ALL": "C.UTF-8"})
        if done.returncode != 0:
            return done, None
        return done, wait_for_args_record(record)

    def run_all(self, jobs):
        return in_parallel(self.run_tool, jobs)

    def unicode_cases(self):
        folder = windows_path(os.path.join(self.dir, self.FOLDER))
        cases_ = [([name], name, None, None) for name in self.PROBE_NAMES]
        cases_.append((["Привет.exe", self.PARAMETERS, folder], "Привет.exe", self.PARAMETERS,
                       folder))
        cases_.append((["cafe.exe", self.FULL_WIDTH_QUOTES], "cafe.exe",
                       self.FULL_WIDTH_QUOTES, None))
        return cases_

    def test_target_parameters_and_directory_arrive_whole(self):
        cases_ = self.unicode_cases()
        results = self.run_all([("shopen.exe", operands) for operands, *_ in cases_])
        for (operands, program, parameters, folder), (done, record) in zip(cases_, results):
            with self.subTest(operands=operands):
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
                wide = record["wcmdline"].decode()
                self.assertIn(program, wide)
                if parameters is not None:
                    self.assertTrue(wide.endswith(" " + parameters), wide)
                self.assertEqual(record["wcwd"].decode(),
                                 folder or windows_path(self.dir))
                # What the test means: the probe itself is on code page
                # 1252, and its narrow view loses what the tool kept (a '?'
                # or a best-fit look-alike, such as a real quotation mark).
                self.assertEqual(record["acp"], b"1252")
                self.assertNotEqual(record["cmdline"].decode("cp1252"), wide)

    def test_a_look_alike_opens_nothing_else(self):
        results = self.run_all([("shopen.exe", [name]) for name in self.LOOK_ALIKES])
        for name, (done, record) in zip(self.LOOK_ALIKES, results):
            with self.subTest(name=name):
                self.assertIsNone(record)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (1, crlf(cases.message(cases.FILE_NOT_FOUND)), b""))

    def test_where_utf8_is_not_in_force_no_name_is_changed(self):
        # As on Windows before 10 version 1903: a command line the code page
        # cannot carry is refused before any request; one it can carry runs.
        cases_ = self.unicode_cases() + [([name], None, None, None) for name in self.LOOK_ALIKES]
        results = self.run_all([("shopen-legacy.exe", operands) for operands, *_ in cases_])
        for (operands, *_), (done, record) in zip(cases_, results):
            with self.subTest(operands=operands):
                self.assertIsNone(record)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (1, crlf(cases.UNKNOWN), b""))
        done, record = self.run_tool("shopen-legacy.exe", ["café.exe", "café"])
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        self.assertTrue(record["wcmdline"].decode().endswith("café.exe\" café"))


class LibraryFile(unittest.TestCase):
    """shopen.dll as a file: its exports, imports and load configuration."""

    def setUp(self):
        self.dll = os.path.join(BUILD, "shopen.dll")
        if not os.path.exists(self.dll):
            self.skipTest("this build makes no shopen.dll (the clang builds do)")

    def test_exports_the_functions_and_imports_little(self):
        pe = pe_file(self.dll)
        self.assertEqual(sorted(e.name for e in pe.DIRECTORY_ENTRY_EXPORT.symbols),
                         [name.encode() for name in LIBRARY_EXPORTS])
        imports = {d.dll.upper(): sorted(i.name for i in d.imports)
                   for d in pe.DIRECTORY_ENTRY_IMPORT}
        self.assertEqual(sorted(imports), [b"KERNEL32.DLL", b"OLE32.DLL", b"SHELL32.DLL"])
        self.assertEqual(imports[b"SHELL32.DLL"], [b"ShellExecuteW"])
        self.assertTrue(os.path.exists(os.path.join(BUILD, "libshopen.dll.a")))

    def test_its_imports_come_from_the_system_folder_under_the_guard(self):
        pe = pe_file(self.dll)
        config = pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct
        value = getattr(config, "DependentLoadFlags", None)
        if value is None:
            value = config.Reserved1
        self.assertEqual(value, 0x800)  # LOAD_LIBRARY_SEARCH_SYSTEM32
        self.assertTrue(pe.OPTIONAL_HEADER.DllCharacteristics & 0x4000, "no GUARD_CF")
        self.assertEqual(config.GuardFlags & 0x500, 0x500, hex(config.GuardFlags))


class Library(unittest.TestCase):
    """shopen.dll under Wine: a host program of our own on code page 1252
    that opens names in Cyrillic through it, from no apartment, a
    single-threaded and a multithreaded one, each left as the host set
    it."""

    FOLDER = "Папка"
    PARAMETERS = "Привет"

    def setUp(self):
        self.dll = os.path.join(BUILD, "shopen.dll")
        if not os.path.exists(self.dll):
            self.skipTest("this build makes no shopen.dll (the clang builds do)")

    def test_a_host_on_another_code_page_opens_names_in_cyrillic(self):
        work = world.scratch_dir()
        for name in ("shopen.dll", os.path.join("tests", "library-host.exe"),
                     os.path.join("tests", "args-probe.exe")):
            shutil.copy(os.path.join(BUILD, name), work)
        os.mkdir(os.path.join(work, self.FOLDER))
        for mode in ("none", "sta", "mta"):
            with self.subTest(apartment=mode):
                record = os.path.join(work, "record-" + mode)
                done = wine([windows_path(os.path.join(work, "library-host.exe")),
                             windows_path(os.path.join(work, "args-probe.exe")),
                             windows_path(work), mode], cwd=work,
                            env={"PROBE_RECORD": windows_path(record)})
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
                started = wait_for_args_record(record)
                self.assertTrue(started["wcmdline"].decode().endswith(" " + self.PARAMETERS),
                                started["wcmdline"])
                self.assertEqual(started["wcwd"].decode(),
                                 windows_path(os.path.join(work, self.FOLDER)))

    def test_the_wide_request_is_made_in_a_single_threaded_apartment(self):
        # Over the stand-in SHELL32, for the host's name alone: from no
        # apartment, the host's single-threaded one, and a multithreaded
        # one (then on a thread of the library's own), the one wide request
        # arrives whole, from a single-threaded apartment.
        work = world.scratch_dir()
        host = os.path.join(work, LIBRARY_STANDIN_NAME)
        shutil.copy(os.path.join(BUILD, "tests", "library-host.exe"), host)
        shutil.copy(self.dll, work)
        shutil.copy(os.path.join(BUILD, "tests", "shell32.dll"),
                    world.system_folder(pointer_bits()))
        done = wine(["reg", "add",
                     "HKCU\\Software\\Wine\\AppDefaults\\%s\\DllOverrides" % LIBRARY_STANDIN_NAME,
                     "/v", "shell32", "/d", "native", "/f"])
        self.assertEqual(done.returncode, 0, done)
        probe = windows_path(os.path.join(work, "args-probe.exe"))
        folder = windows_path(os.path.join(work, self.FOLDER))
        for mode in ("none", "sta", "mta"):
            with self.subTest(apartment=mode):
                record = os.path.join(work, "record-" + mode)
                done = wine([windows_path(host), probe, windows_path(work), mode, "request"],
                            cwd=work, env={"SHOPEN_RECORD": windows_path(record),
                                           "SHOPEN_STATUS": "42", "SHOPEN_APARTMENT": "1"})
                requests = take_requests(record)
                apartments = [request.pop("apartment", None) for request in requests]
                self.assertEqual((done.returncode, done.stdout, done.stderr, apartments),
                                 (0, b"", b"", [b"sta"]))
                self.assertEqual(requests, [cases.expected_request(
                    probe.encode(), self.PARAMETERS.encode(), folder.encode())])


class StandInShell(unittest.TestCase):
    """The tool over a SHELL32 that records the request and answers as told."""

    @classmethod
    def setUpClass(cls):
        cls.dir = world.scratch_dir()
        shutil.copy(os.path.join(BUILD, "shopen.exe"), os.path.join(cls.dir, STANDIN_NAME))
        # In the system folder of this run's own prefix, where the tool's
        # restricted DLL search still finds it; only the stand-in's name is
        # told to load it instead of Wine's own.
        shutil.copy(os.path.join(BUILD, "tests", "shell32.dll"),
                    world.system_folder(pointer_bits()))
        for name in ("a.txt", "b.txt", "1.txt"):
            open(os.path.join(cls.dir, name), "w").close()
        done = wine(["reg", "add",
                     "HKCU\\Software\\Wine\\AppDefaults\\%s\\DllOverrides" % STANDIN_NAME,
                     "/v", "shell32", "/d", "native", "/f"])
        assert done.returncode == 0, done

    def run_standin(self, operands, status, tool=None):
        """Runs the tool (by full path; the stand-in's copy unless told);
        returns its outcome, the requests the stand-in saw, and the COM
        apartment of the thread that made each."""
        record = os.path.join(self.dir, "record-" + uuid.uuid4().hex)
        tool = tool or os.path.join(self.dir, STANDIN_NAME)
        # Wine reads the Unix command line in the locale's character set.
        done = wine([windows_path(tool)] + operands, cwd=self.dir,
                    env={"SHOPEN_RECORD": windows_path(record), "SHOPEN_STATUS": str(status),
                         "SHOPEN_APARTMENT": "1", "LC_ALL": "C.UTF-8"})
        requests = take_requests(record)
        apartments = [request.pop("apartment", None) for request in requests]
        return done, requests, apartments

    def run_all(self, jobs):
        return in_parallel(self.run_standin, jobs)

    def test_operands_map_to_one_request(self):
        results = self.run_all([(operands, 42) for operands, *_ in cases.REQUEST_CASES])
        for (operands, target, parameters, directory), (done, requests, _) in zip(
                cases.REQUEST_CASES, results):
            with self.subTest(operands=operands):
                # One comparison, so that a failure shows the outcome with the requests.
                self.assertEqual((done.returncode, done.stdout, done.stderr, requests),
                                 (0, b"", b"", [cases.expected_request(target, parameters, directory)]))

    def test_the_request_is_made_in_a_single_threaded_apartment(self):
        # As the shell asks of its callers, for the extensions it may start,
        # whatever the shell answers.
        jobs = [(["a.txt"], 42), (["a.txt", "-x", "."], 42), (["missing.txt"], 2),
                (["missing.txt"], -1)]
        for (operands, status), (done, requests, apartments) in zip(jobs, self.run_all(jobs)):
            with self.subTest(operands=operands, status=status):
                self.assertEqual(apartments, [b"sta"])
                self.assertEqual([r["file"] for r in requests], [operands[0].encode()])
                self.assertEqual(done.returncode, 0 if status > 32 else 1)

    def test_a_folder_outside_the_code_page_refuses_nothing(self):
        # The build as an older Windows reads it, without the UTF-8 code
        # page, installed where winget and Scoop put it for a user named
        # in Cyrillic and started by its full path: its own path and an
        # ignored operand are outside code page 1252; the operands the
        # request uses are what decides.
        folder = os.path.join(self.dir, "Пользователи", "shopen")
        os.makedirs(folder, exist_ok=True)
        legacy = os.path.join(folder, STANDIN_NAME)
        without_code_page_setting(os.path.join(BUILD, "shopen.exe"), legacy)
        jobs = [(["a.txt"], b"a.txt", legacy),
                (["a.txt", "-x", "", "Привет"], b"a.txt", legacy),
                (["Привет.txt"], None, legacy),
                (["a.txt", "Привет"], None, legacy),
                (["a.txt", "", "Привет"], None, legacy)]
        results = in_parallel(self.run_standin, [(operands, 42, tool) for operands, _, tool in jobs])
        for (operands, target, tool), (done, requests, _) in zip(jobs, results):
            with self.subTest(operands=operands, tool=tool):
                if target is None:
                    self.assertEqual((done.returncode, done.stdout, done.stderr, requests),
                                     (1, crlf(cases.UNKNOWN), b"", []))
                else:
                    self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
                    self.assertEqual([r["file"] for r in requests], [target])

    def test_no_planted_dll_is_loaded(self):
        # A DLL of the name the shell asks for, beside the tool, and in the
        # current folder when the tool is elsewhere: neither is loaded.
        plant = os.path.join(BUILD, "tests", "shell32.dll")
        elsewhere = world.scratch_dir()
        shutil.copy(plant, os.path.join(self.dir, "shopenplant.dll"))
        shutil.copy(plant, os.path.join(elsewhere, "shopenplant.dll"))
        for name, cwd in [("beside the tool", self.dir), ("in the current folder", elsewhere)]:
            with self.subTest(planted=name):
                record = os.path.join(self.dir, "record-" + uuid.uuid4().hex)
                done = wine([windows_path(os.path.join(self.dir, STANDIN_NAME)), "a.txt"],
                            cwd=cwd, env={"SHOPEN_RECORD": windows_path(record),
                                          "SHOPEN_PLANT": "shopenplant.dll"})
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
                requests = take_requests(record)
                self.assertEqual([request["plant"] for request in requests], [None])

    def test_unpaired_surrogates_are_refused(self):
        # Only a wide command line carries them; UTF-8 would turn each into
        # U+FFFD, another name. A well-formed pair arrives as its UTF-8.
        tool = windows_path(os.path.join(self.dir, STANDIN_NAME))
        spawner = os.path.join(self.dir, "raw-spawn.exe")
        shutil.copy(os.path.join(BUILD, "tests", "raw-spawn.exe"), spawner)
        # In the target, the parameters or the directory, refused; in an
        # operand that no request uses, ignored with it.
        for operands, request in [("a\ud800b.txt", None), ("a\udc00b.txt", None),
                                  ("\ud800", None), ("a.txt a\ud800b", None),
                                  ('a.txt "" \udc00', None),
                                  ('a.txt "" "" a\ud800b', "a.txt"),
                                  ('a.txt -x . "" \udc00', "a.txt"),
                                  ("a\ud83d\ude00b.txt", "a😀b.txt")]:
            units = ('"%s" %s' % (tool, operands)).encode("utf-16-le", "surrogatepass")
            line = "w" + "".join("%04x" % int.from_bytes(units[i:i + 2], "little")
                                 for i in range(0, len(units), 2))
            with self.subTest(request=request, line=line):
                record = os.path.join(self.dir, "record-" + uuid.uuid4().hex)
                done = wine([windows_path(spawner), line], cwd=self.dir,
                            env={"SHOPEN_RECORD": windows_path(record)})
                requests = take_requests(record)
                if request is None:
                    self.assertEqual((done.stdout, requests), (crlf(cases.UNKNOWN + b"end\n"), []))
                else:
                    self.assertEqual(done.stdout, crlf(b"end\n"))
                    self.assertEqual([r["file"] for r in requests], [request.encode()])

    def test_each_status_gives_its_line_and_exit_status(self):
        statuses = cases.status_cases(pointer_bits())
        results = self.run_all([(["missing.txt"], status) for status in statuses])
        for status, (done, requests, _) in zip(statuses, results):
            with self.subTest(status=status):
                output, exit_status = cases.expected_output(status)
                self.assertEqual(len(requests), 1)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (exit_status, crlf(output), b""))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="a Windows build folder")
    parser.add_argument("--root", help="a Debian tree of the build's architecture to run Wine in")
    parser.add_argument("--file-only", action="store_true",
                        help="check the executable as a file; run nothing")
    options, rest = parser.parse_known_args()
    BUILD = os.path.abspath(options.build)
    world.ROOT = os.path.abspath(options.root) if options.root else None
    if not os.path.exists(os.path.join(BUILD, "shopen.exe")):
        missing("no executable in " + BUILD)
    if importlib.util.find_spec("pefile") is None:
        missing("python3-pefile is not installed")
    if options.file_only:
        sys.exit(run_tests(rest + ["ExecutableFile", "LibraryFile"]))
    sys.exit(world.run_in_prefix(lambda: run_tests(rest)))

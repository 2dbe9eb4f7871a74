"""The Linux tool on WSL: documents, folders, URLs and Windows programs go
to the real Windows shell through the Windows build that travels with it.

WSL is simulated as WSL itself is made: a private user and mount
namespace whose own binfmt_misc has an entry named WSLInterop for the
"MZ" magic, which runs PE files under Wine (where WSL has /init); a
stand-in wslpath on PATH (Wine's drive Z: is /); WSL_DISTRO_NAME and
WSL_INTEROP set as WSL sets them. The tool is installed as a package
lays it out: bin/shopen beside lib/shopen/shopen.exe. The Windows build
runs over a stand-in SHELL32 that records the request and answers with a
chosen status, or over Wine's own.

The interpreter behaves as /init does: it finds the interop server as
/init finds it (WSL_INTEROP, else /run/WSL/<pid>_interop of its parent or
the nearest ancestor) and fails as /init fails without one; it can stall
and fail as /init does when Windows never connects back, or never return;
and only the variables WSLENV lists cross to the Windows side. The
namespace has /etc and /run of its own (overlays), for /etc/wsl.conf and
the interop sockets, and wslpath translates missing paths, resolves
symlinks, fails without WSL_DISTRO_NAME and can hang, as WSL's does.

    test_wsl.py --tool build/native/shopen --probe build/native/tests/launch-probe
                --build build/windows-x64
"""
import argparse
import contextlib
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import uuid

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
import gio_desktop  # noqa: E402
import launcher_cases as cases  # noqa: E402
import wine_world as world  # noqa: E402
from suite import (FolderFiles, missing, run_tests, take_launch_record,  # noqa: E402
                   take_requests, wait_for_args_record, wait_for_file)
from suite import probe_verdict  # noqa: E402
from wine_world import wine  # noqa: E402

OPTIONS = None
# The command line over the library's shopen_open, as the tool's is.
LIBRARY_TOOL = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "lib",
                            "library_tool.py")
BINFMT = "/proc/sys/fs/binfmt_misc"
ENTRY = BINFMT + "/WSLInterop"

# The stand-ins for wslpath and for /init as the interpreter of Windows
# programs (their docstrings say how each behaves).
FIXTURES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fixtures",
                        "wsl")


def install_standin(fixture, path):
    """The fixture as an executable at path, run by this Python."""
    with open(os.path.join(FIXTURES, fixture)) as f:
        text = f.read()
    with open(path, "w") as f:
        f.write("#!%s\n%s" % (sys.executable, text))
    os.chmod(path, 0o755)


# binfmt-support's handler, as it answers for a Windows program that none
# of its detectors takes.
RUN_DETECTORS = r"""#!/bin/sh
: > "$HANDLER_ASKED"
echo "run-detectors: unable to find an interpreter for $1" >&2
exit 2
"""
# Another handler of Windows programs whose program says nothing and exits
# 0, as Wine's does for one that opened a file.
WINE_HANDLER = '#!/bin/sh\n: > "$HANDLER_ASKED"\nexit 0\n'

# The variables the simulation's Windows side reads, listed as a WSL user
# would list them to have them cross.
WSLENV = "SHOPEN_RECORD/p:SHOPEN_STATUS:SHOPEN_PLANT:PROBE_RECORD"
INTEROP_SOCKET = "/run/WSL/1_interop"
WSL_CONF = "/etc/wsl.conf"


def serve_interop(path):
    """A listening unix socket at path that takes each connection and drops it."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(64)

    def serve():
        while True:
            try:
                connection, _ = server.accept()
            except OSError:
                return
            connection.close()

    threading.Thread(target=serve, daemon=True).start()
    return server


def stale_socket(path):
    """A socket file whose server is gone: named, but nobody listens."""
    gone = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    gone.bind(path)
    gone.close()


def windows_form(path):
    """The Windows form of a path as the stand-in wslpath gives it, escaped
    as WSL escapes the characters Windows forbids."""
    forbidden = set(range(1, 0x20)) | set(b'"*:<>?\\|')
    out = bytearray(b"Z:")
    for byte in os.fsencode(path):
        out += (b"\\" if byte == ord("/") else
                chr(0xF000 | byte).encode() if byte in forbidden else bytes([byte]))
    return bytes(out)


def register_interop(interpreter):
    if not os.path.exists(ENTRY):
        with open(BINFMT + "/register", "w") as f:
            f.write(":WSLInterop:M::MZ::%s:P\n" % interpreter)
    with open(ENTRY, "w") as f:
        f.write("1")


def warm_up(build):
    """One run of the Windows build over the shell it is about to get, so
    that no case meets the first, cold start of its DLLs: the route gives
    the build 10 s to give its sign, and a cold Wine on a busy machine can
    take longer, which would send a case to the desktop by the machine's
    load alone."""
    record = os.path.join(world.scratch_dir(), "warm-up")
    done = wine([build, world.windows_path(record)],
                env=dict(SHOPEN_RECORD=world.windows_path(record)))
    assert done.returncode in (0, 1), done


class Wsl(FolderFiles, unittest.TestCase):
    """An installed tool, an interop entry, and a folder to work in."""

    @classmethod
    def setUpClass(cls):
        cls.root = world.scratch_dir()
        cls.prefix = os.path.join(cls.root, "usr")
        os.makedirs(os.path.join(cls.prefix, "bin"))
        os.makedirs(os.path.join(cls.prefix, "lib", "shopen"))
        shutil.copy(OPTIONS.tool, os.path.join(cls.prefix, "bin", "shopen"))
        cls.build = os.path.join(cls.prefix, "lib", "shopen", "shopen.exe")
        shutil.copy(os.path.join(OPTIONS.build, "shopen.exe"), cls.build)
        cls.tool = os.path.join(cls.prefix, "bin", "shopen")
        cls.bin = os.path.join(cls.root, "bin")
        os.makedirs(cls.bin)
        install_standin("wslpath.py", os.path.join(cls.bin, "wslpath"))
        # What WSL's /init does for a Windows program, Wine does here.
        interpreter = os.path.join(cls.root, "interop")
        install_standin("init.py", interpreter)
        with open(os.path.join(cls.root, "interop.json"), "w") as f:
            json.dump({"simulation": cls.root, "wine": shutil.which("wine")}, f)
        register_interop(interpreter)
        cls.work = cls.folder = os.path.join(cls.root, "work")
        os.makedirs(cls.work)

    def setUp(self):
        self.record = os.path.join(self.root, "record-" + uuid.uuid4().hex)
        self.env = dict(world.WINE["env"], WSL_DISTRO_NAME="Debian",
                        WSL_INTEROP=INTEROP_SOCKET, SHOPEN_RECORD=self.record,
                        PATH=self.bin + ":/usr/bin:/bin", WSLENV=WSLENV, SIMULATION=self.root,
                        # A desktop session, so that the openers answer where
                        # the Windows shell does not.
                        WAYLAND_DISPLAY=gio_desktop.display())

    def run_tool(self, operands, env=None, cwd=None, timeout=120):
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run([self.tool] + operands, cwd=cwd or self.work, env=env or self.env,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                  timeout=timeout)
            out.seek(0)
            err.seek(0)
            done.stdout, done.stderr = out.read(), err.read()
        return done

    def requests(self):
        return take_requests(self.record)

    def use_desktop_opener(self):
        """A desktop opener (the probe as xdg-open) that records what it got
        at self.opener_record and accepts."""
        self.opener_record = os.path.join(self.root, "opener-" + uuid.uuid4().hex)
        opener_bin = os.path.join(self.root, "opener-bin")
        os.makedirs(opener_bin, exist_ok=True)
        if not os.path.exists(os.path.join(opener_bin, "xdg-open")):
            shutil.copy(OPTIONS.probe, os.path.join(opener_bin, "xdg-open"))
        self.env.update(PATH=self.bin + ":" + opener_bin, PROBE_RECORD=self.opener_record,
                        **probe_verdict("xdg-open", "0"))

    def assert_outcome(self, done, status):
        output, exit_status = cases.expected_output(status)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (exit_status, output, b""))


class StandInShell(Wsl):
    """The Windows build over a SHELL32 that records the request."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        shutil.copy(os.path.join(OPTIONS.build, "tests", "shell32.dll"), world.system_folder(64))
        cls.override(True)
        warm_up(cls.build)

    @classmethod
    def tearDownClass(cls):
        cls.override(False)

    @staticmethod
    def override(on):
        key = "HKCU\\Software\\Wine\\AppDefaults\\shopen.exe\\DllOverrides"
        command = (["reg", "add", key, "/v", "shell32", "/d", "native", "/f"] if on
                   else ["reg", "delete", key, "/f"])
        done = wine(command)
        assert done.returncode == 0, done

    def test_what_reaches_the_windows_shell(self):
        self.write("notes.txt", b"words\n")
        os.mkdir(self.path("folder"))
        os.mkdir(self.path("run in"))
        shutil.copy(os.path.join(OPTIONS.build, "tests", "args-probe.exe"), self.path("tool.exe"))
        self.write("Привет 😀.txt")
        long_name = "l" * 200 + ".txt"
        self.write(long_name)
        for operands, request in [
            (["notes.txt"], (windows_form(self.path("notes.txt")), None, None)),
            (["folder"], (windows_form(self.path("folder")), None, None)),
            (["https://example.invalid/a?b=c&d"], (b"https://example.invalid/a?b=c&d", None, None)),
            (["mailto:someone@example.invalid"], (b"mailto:someone@example.invalid", None, None)),
            (["ms-settings:display"], (b"ms-settings:display", None, None)),
            (["tool.exe", 'a "b c"', "run in"],
             (windows_form(self.path("tool.exe")), b'a "b c"', windows_form(self.path("run in")))),
            (["notes.txt", "", ""], (windows_form(self.path("notes.txt")), b"", None)),
            (["Привет 😀.txt"], (windows_form(self.path("Привет 😀.txt")), None, None)),
            ([long_name], (windows_form(self.path(long_name)), None, None)),
        ]:
            with self.subTest(operands=operands):
                self.assert_outcome(self.run_tool(operands), 42)
                self.assertEqual(self.requests(), [cases.expected_request(*request)])

    def test_the_started_sign_only_when_asked(self):
        # The Windows build on its own: standard output is the status line
        # or nothing whatever the variable says; the one byte on standard
        # error comes only for SHOPEN_STARTED_SIGN=1, and then the request
        # waits for the same byte on standard input. Without it (the route
        # gave up and closed that input, or wrote anything else) nothing is
        # asked and nothing written, and the build exits 1. Without the
        # variable, the input is never read.
        self.write("notes.txt")
        target = world.windows_path(self.path("notes.txt"))
        for status in (42, cases.FILE_NOT_FOUND):
            output, exit_status = cases.expected_output(status)
            asked = (exit_status, output.replace(b"\n", b"\r\n"))
            for value, given, sign, outcome in [
                    (None, None, b"", asked), (None, b"", b"", asked), ("0", None, b"", asked),
                    ("11", None, b"", asked), ("", None, b"", asked),
                    ("1", b"\x06", b"\x06", asked), ("1", b"\x06\x06", b"\x06", asked),
                    ("1", None, b"\x06", None), ("1", b"", b"\x06", None),
                    ("1", b"\x15", b"\x06", None)]:
                with self.subTest(status=status, variable=value, given=given):
                    env = dict(SHOPEN_RECORD=world.windows_path(self.record),
                               SHOPEN_STATUS=str(status))
                    if value is not None:
                        env["SHOPEN_STARTED_SIGN"] = value
                    done = wine([self.build, target], env=env, given=given)
                    self.assertEqual((done.returncode, done.stdout, done.stderr,
                                      len(self.requests())),
                                     (outcome or (1, b"")) + (sign, 1 if outcome else 0))

    def test_the_build_waits_for_the_answer_within_its_bound(self):
        # A route that neither answers nor closes the build's input (one
        # stopped, say): the build gives up after its 10 s and asks nothing.
        self.write("notes.txt")
        read_end, write_end = os.pipe()
        env = dict(world.WINE["env"], SHOPEN_RECORD=world.windows_path(self.record),
                   SHOPEN_STARTED_SIGN="1")
        started = time.monotonic()
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run(["wine", self.build, world.windows_path(self.path("notes.txt"))],
                                  env=env, stdin=read_end, stdout=out, stderr=err, timeout=60)
            out.seek(0)
            err.seek(0)
            done.stdout, done.stderr = out.read(), err.read()
        took = time.monotonic() - started
        os.close(read_end)
        os.close(write_end)
        print("the build gave up after %.1f s" % took)
        self.assertEqual((done.returncode, done.stdout, done.stderr, self.requests()),
                         (1, b"", b"\x06", []))
        self.assertGreater(took, 10 - 1)

    def test_each_status_comes_back_as_its_one_line(self):
        self.write("notes.txt")
        for status in cases.status_cases(64):
            with self.subTest(status=status):
                done = self.run_tool(["notes.txt"], env=dict(self.env, SHOPEN_STATUS=str(status)))
                self.assert_outcome(done, status)
                self.assertEqual(len(self.requests()), 1)

    def test_the_library_in_a_host_finds_the_windows_build_beside_it(self):
        # A host program (this Python, through ctypes) with the library in
        # a lib/ folder that holds its helper and, in shopen/, the Windows
        # build, as the packages lay them out: its request reaches the
        # Windows shell as the tool's does, though no Windows build lies
        # beside the host's own executable.
        if OPTIONS.library is None:
            self.skipTest("no --library given")
        lib = os.path.join(self.root, "host-prefix", "lib")
        os.makedirs(os.path.join(lib, "shopen"), exist_ok=True)
        library = os.path.join(lib, "libshopen.so.1")
        shutil.copy(os.path.realpath(OPTIONS.library), library)
        shutil.copy(os.path.join(os.path.dirname(os.path.realpath(OPTIONS.library)),
                                 "shopen-request"), lib)
        shutil.copy(self.build, os.path.join(lib, "shopen", "shopen.exe"))
        self.write("notes.txt", b"words\n")
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run([sys.executable, LIBRARY_TOOL, "notes.txt"], cwd=self.work,
                                  env=dict(self.env, SHOPEN_LIBRARY=library),
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=120)
            out.seek(0)
            err.seek(0)
            done.stdout, done.stderr = out.read(), err.read()
        self.assert_outcome(done, 42)
        self.assertEqual(self.requests(), [cases.expected_request(
            windows_form(self.path("notes.txt")), None, None)])

    def test_linux_programs_and_missing_files_stay_on_linux(self):
        probe_record = os.path.join(self.root, "probe-" + uuid.uuid4().hex)
        shutil.copy(OPTIONS.probe, self.path("linux-program"))
        done = self.run_tool(["linux-program", "x"],
                             env=dict(self.env, PROBE_RECORD=probe_record,
                                      **probe_verdict("linux-program", "0")))
        self.assert_outcome(done, 42)
        self.assertTrue(wait_for_file(probe_record, 30), "the Linux program was not started")
        for operands in (["missing.txt"], ["missing-folder/x.txt"], ["notes.txt", "", "missing"]):
            with self.subTest(operands=operands):
                self.assert_outcome(self.run_tool(operands), cases.FILE_NOT_FOUND)
        self.assertEqual(self.requests(), [])


class RealShell(Wsl):
    """The Windows build over Wine's own SHELL32, end to end."""

    def test_nothing_is_associated(self):
        self.write("blob.zzqx", bytes(range(256)))
        self.assert_outcome(self.run_tool(["blob.zzqx"]), cases.NO_ASSOCIATION)

    def test_a_windows_program_runs_with_its_parameters_in_its_directory(self):
        shutil.copy(os.path.join(OPTIONS.build, "tests", "args-probe.exe"), self.path("probe.exe"))
        os.makedirs(self.path("run here"), exist_ok=True)
        record = os.path.join(self.root, "args-" + uuid.uuid4().hex)
        done = self.run_tool(["probe.exe", 'one "two three"', "run here"],
                             env=dict(self.env, PROBE_RECORD=world.windows_path(record)))
        self.assert_outcome(done, 42)
        values = wait_for_args_record(record)
        self.assertEqual(values["arg"][1:], [b"one", b"two three"])
        self.assertEqual(values["cwd"], windows_form(self.path("run here")))


class Fallbacks(Wsl):
    """Without interop or the Windows build, the desktop openers answer."""

    def setUp(self):
        super().setUp()
        self.use_desktop_opener()
        self.write("notes.txt")

    def assert_desktop_answered(self):
        self.assert_outcome(self.run_tool(["notes.txt", "p"]), 42)
        self.assertTrue(os.path.exists(self.opener_record), "the desktop opener was not asked")
        os.unlink(self.opener_record)
        self.assertEqual(self.requests(), [])

    def test_interop_disabled_or_absent(self):
        with open(ENTRY, "w") as f:
            f.write("0")
        try:
            self.assert_desktop_answered()
        finally:
            with open(ENTRY, "w") as f:
                f.write("1")
        with open(ENTRY, "w") as f:
            f.write("-1")  # removes the entry
        try:
            self.assert_desktop_answered()
        finally:
            register_interop(os.path.join(self.root, "interop"))

    def test_no_windows_build_or_one_that_cannot_start(self):
        saved = self.build + ".saved"
        os.rename(self.build, saved)
        try:
            self.assert_desktop_answered()
            shutil.copy(saved, self.build)
            os.chmod(self.build, 0o644)
            self.assert_desktop_answered()
        finally:
            os.replace(saved, self.build)


class BrokenWindowsBuild(Wsl):
    """Whatever the Windows side says that is not one line of the list, or
    no exit 0 or 1, or anything without the build's started sign first, is
    not the Windows build's answer: the desktop answers; nothing of the
    caller reaches it."""

    def test_odd_answers(self):
        saved = self.build + ".saved"
        os.rename(self.build, saved)
        self.addCleanup(os.replace, saved, self.build)
        opener_record = os.path.join(self.root, "opener-" + uuid.uuid4().hex)
        opener_bin = os.path.join(self.root, "opener-bin")
        os.makedirs(opener_bin, exist_ok=True)
        if not os.path.exists(os.path.join(opener_bin, "xdg-open")):
            shutil.copy(OPTIONS.probe, os.path.join(opener_bin, "xdg-open"))
        env = dict(self.env, PATH=self.bin + ":" + opener_bin, PROBE_RECORD=opener_record,
                   **probe_verdict("xdg-open", "0"))
        line = cases.message(cases.NO_ASSOCIATION).rstrip(b"\n")
        unknown = cases.message(cases.UNKNOWN_FAILURE).rstrip(b"\n")
        desktop = None  # the route did not answer, and the desktop did
        # The started sign, as the Windows build gives it when asked.
        sign = b"[ \"$SHOPEN_STARTED_SIGN\" = 1 ] && printf '\\006' >&2; "
        for script, status in [
            # Without the sign it is some other program's answer.
            (b"exit 0", desktop),
            (b"printf '%s\\r\\n' '" + line + b"'; exit 1", desktop),
            (b"printf 'x\\006' >&2; exit 0", 42),
        ] + [(sign + script, status) for script, status in [
            (b"exit 1", desktop),
            (b"echo garbage; exit 1", desktop),
            (b"printf '%s\\r\\n%s\\r\\n' '" + line + b"' '" + line + b"'; exit 1", desktop),
            (b"printf '%s' '" + line + b"'; exit 1", desktop),
            (b"printf '%s\\r\\n' '" + line + b"'; exit 7", desktop),
            (b"kill -9 $$", desktop),
            (b"printf '%s\\r\\n' '" + line + b"'; exit 1", cases.NO_ASSOCIATION),
            (b"printf '%s\\n' '" + line + b"'; exit 1", cases.NO_ASSOCIATION),
            (b"printf '%s\\r\\n' '" + unknown + b"'; exit 1", cases.UNKNOWN_FAILURE),
            (b"/usr/bin/head -c 100000 /dev/zero; exit 1", desktop),
            (b"echo printed; exit 0", 42),
        ]]:
            with self.subTest(script=script):
                with open(self.build, "wb") as f:
                    f.write(b"#!/bin/sh\n" + script + b"\n")
                os.chmod(self.build, 0o755)
                read_end, write_end = os.pipe()
                os.set_inheritable(write_end, True)
                done = subprocess.run([self.tool, "notes.txt"], cwd=self.work, env=env,
                                      capture_output=True, timeout=60, pass_fds=[write_end])
                os.close(write_end)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 cases.expected_output(status or 42)[::-1] + (b"",))
                self.assertEqual(os.path.exists(opener_record), status is desktop,
                                 "the desktop opener was asked" if status else
                                 "the desktop opener was not asked")
                if status is desktop:
                    os.unlink(opener_record)
                os.set_blocking(read_end, False)
                self.assertEqual(os.read(read_end, 1), b"", "the caller's pipe reached it")
                os.close(read_end)

    def test_only_the_pipe_reaches_it(self):
        # The probe as the Windows build, after the started sign: it
        # records its descriptors.
        os.replace(self.build, self.build + ".saved")
        self.addCleanup(os.replace, self.build + ".saved", self.build)
        with open(self.build, "w") as f:
            f.write("#!%s\nimport os, sys\nos.write(2, b'\\x06')\nos.execv(%r, sys.argv)\n"
                    % (sys.executable, OPTIONS.probe))
        os.chmod(self.build, 0o755)
        probe_record = os.path.join(self.root, "probe-" + uuid.uuid4().hex)
        read_end, write_end = os.pipe()
        os.set_inheritable(write_end, True)
        done = subprocess.run([self.tool, "notes.txt", "p q"], cwd=self.work, capture_output=True,
                              env=dict(self.env, PROBE_RECORD=probe_record,
                                       **probe_verdict("shopen.exe", "0")),
                              timeout=60, pass_fds=[write_end])
        os.close(write_end)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        record = take_launch_record(probe_record)
        self.assertEqual(record["argv"],
                         [os.fsencode(self.build), windows_form(self.path("notes.txt")), b"p q"])
        # Its output and errors are the pipes the tool reads, its input the
        # one the tool answers the sign on, and nothing else is there.
        self.assertEqual(record["descriptors"], {"0": "other", "1": "other", "2": "other"})
        os.set_blocking(read_end, False)
        self.assertEqual(os.read(read_end, 1), b"")
        os.close(read_end)

    def setUp(self):
        super().setUp()
        self.write("notes.txt")


class RouteOrDesktop(Wsl):
    """The Windows build over the stand-in SHELL32, a probe as the desktop's
    opener, and the simulation's /init to set: each case shows which of
    the two answered, and that the other was not asked."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        shutil.copy(os.path.join(OPTIONS.build, "tests", "shell32.dll"), world.system_folder(64))
        StandInShell.override(True)
        warm_up(cls.build)

    @classmethod
    def tearDownClass(cls):
        StandInShell.override(False)

    def setUp(self):
        super().setUp()
        self.use_desktop_opener()
        self.write("notes.txt")

    def set_init(self, **settings):
        path = os.path.join(self.root, "init.json")
        with open(path, "w") as f:
            json.dump(settings, f)
        self.addCleanup(lambda: os.path.exists(path) and os.unlink(path))

    def init_starts(self):
        try:
            with open(os.path.join(self.root, "init-starts")) as f:
                return len(f.readlines())
        except FileNotFoundError:
            return 0

    def opener_asked_with(self):
        """The operand the desktop opener was given, or None if it was not asked."""
        if not os.path.exists(self.opener_record):
            return None
        with open(self.opener_record) as f:
            argv = [bytes.fromhex(a) for a in json.load(f)["argv"]]
        os.unlink(self.opener_record)
        return argv[-1]

    def assert_desktop_answered(self, done, target):
        """The desktop opener took target, and Windows got no request."""
        self.assert_outcome(done, 42)
        self.assertEqual(self.opener_asked_with(), os.fsencode(target))
        self.assertEqual(self.requests(), [])

    def assert_windows_answered(self, done, request):
        self.assert_outcome(done, 42)
        self.assertEqual(self.requests(), [cases.expected_request(*request)])
        self.assertIsNone(self.opener_asked_with(), "the desktop opener was asked too")

    @staticmethod
    @contextlib.contextmanager
    def moved_aside(path):
        """path renamed away meanwhile (a socket keeps its server)."""
        aside = path + ".aside"
        os.rename(path, aside)
        try:
            yield
        finally:
            os.rename(aside, path)

    def run_with_mountinfo(self, operands, lines, cwd=None, env=None):
        """The tool run with lines added to the mount table it reads: a
        gate holds it until its /proc/<pid>/mountinfo has been bound over."""
        table = os.path.join(self.root, "mountinfo-" + uuid.uuid4().hex)
        with open("/proc/self/mountinfo") as f:
            real = f.read()
        with open(table, "w") as f:
            f.write(real + "".join(line + "\n" for line in lines))
        gate_read, gate_write = os.pipe()
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            gate = ("import os, sys; os.read(%d, 3); os.close(%d); "
                    "os.execv(sys.argv[1], sys.argv[1:])" % (gate_read, gate_read))
            tool = subprocess.Popen([sys.executable, "-c", gate, self.tool] + operands,
                                    cwd=cwd or self.work, env=env or self.env,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    pass_fds=[gate_read])
            os.close(gate_read)
            # Process 1's table too, which the tool compares with its own:
            # the lines stand for mounts of the whole namespace.
            targets = ["/proc/%d/mountinfo" % tool.pid, "/proc/1/mountinfo"]
            bound = [subprocess.run(["mount", "--bind", table, target], capture_output=True)
                     for target in targets]
            os.write(gate_write, b"go\n")
            os.close(gate_write)
            tool.wait(timeout=120)
            for target in targets:
                subprocess.run(["umount", "-l", target], capture_output=True)
            for done in bound:
                self.assertEqual(done.returncode, 0, done.stderr)
            out.seek(0)
            err.seek(0)
            tool.stdout, tool.stderr = out.read(), err.read()
        os.unlink(table)
        return tool


class InteropMustBeAbleToAnswer(RouteOrDesktop):
    """The route is taken only where /init would reach an interop server and
    /etc/wsl.conf leaves interop on; otherwise the desktop answers at once,
    with no Windows build started."""

    def test_a_listening_server_is_found_as_init_finds_it(self):
        without = {k: v for k, v in self.env.items() if k != "WSL_INTEROP"}
        request = (windows_form(self.path("notes.txt")), None, None)
        for env in (self.env, without, dict(self.env, WSL_INTEROP="/run/WSL/999999999_interop")):
            with self.subTest(interop=env.get("WSL_INTEROP")):
                self.assert_windows_answered(self.run_tool(["notes.txt"], env=env), request)
        # The nearest one up the tree: the tool's parent's.
        own = "/run/WSL/%d_interop" % os.getpid()
        server = serve_interop(own)
        try:
            with self.moved_aside(INTEROP_SOCKET):
                self.assert_windows_answered(self.run_tool(["notes.txt"], env=without), request)
        finally:
            server.close()
            os.unlink(own)

    def test_no_server_to_answer(self):
        stale = "/run/WSL/%d_interop" % (os.getpid() + 1)
        stale_socket(stale)
        self.addCleanup(os.unlink, stale)
        without = {k: v for k, v in self.env.items() if k != "WSL_INTEROP"}
        for env, aside in [
            (dict(self.env, WSL_INTEROP=stale), False),
            (dict(self.env, WSL_INTEROP="/run/WSL/999999999_interop"), True),
            (without, True),
        ]:
            with self.subTest(interop=env.get("WSL_INTEROP"), no_ancestor_server=aside):
                with self.moved_aside(INTEROP_SOCKET) if aside else contextlib.nullcontext():
                    starts = self.init_starts()
                    self.assert_desktop_answered(self.run_tool(["notes.txt"], env=env),
                                                 self.path("notes.txt"))
                    self.assertEqual(self.init_starts(), starts, "the Windows build was started")

    def test_wsl_conf_turns_interop_off(self):
        self.assertFalse(os.path.exists(WSL_CONF), "the namespace's /etc holds a wsl.conf")
        self.addCleanup(lambda: os.path.exists(WSL_CONF) and os.unlink(WSL_CONF))
        for content, enabled in [
            (b"[interop]\nenabled=false\n", False),
            (b"[interop]\nenabled = false\n", False),
            (b"  [Interop]  # Windows programs\n\tEnabled\t=\tFALSE   # off\n", False),
            (b"[interop]\r\nenabled=0\r\n", False),
            (b'[interop]\nenabled="false"\n', False),
            (b"[interop]\nenabled=fal\\\nse\n", False),
            (b"[interop]\nenabled=false", False),
            (b"[automount]\nroot = /mnt/\n\n# interop\n[interop]\nappendWindowsPath = false\n"
             b"enabled = false\n[boot]\nsystemd=true\n", False),
            (b"[interop]\nenabled=true\n", True),
            (b"[interop]\nenabled=1\n", True),
            # WSL takes only 1, 0, true and false; another value leaves it on.
            (b"[interop]\nenabled=no\n", True),
            (b"[interop]\nenabled=off\n", True),
            (b'[interop]\nenabled="false "\n', True),
            # The first "enabled" counts, even when it is no boolean.
            (b"[interop]\nenabled=true\nenabled=false\n", True),
            (b"[interop]\nenabled=maybe\nenabled=false\n", True),
            (b"[network]\nenabled=false\n", True),
            (b"enabled=false\n", True),
            (b"# [interop]\n# enabled=false\n", True),
            # Reading stops at the first malformed line.
            (b"[boot]\n-systemd=true\n[interop]\nenabled=false\n", True),
            (b"[interop]\nenabled=\"false\n", True),
            (b"", True),
        ]:
            with self.subTest(wsl_conf=content):
                with open(WSL_CONF, "wb") as f:
                    f.write(content)
                starts = self.init_starts()
                done = self.run_tool(["notes.txt"])
                if enabled:
                    self.assert_windows_answered(done, (windows_form(self.path("notes.txt")),
                                                        None, None))
                else:
                    self.assert_desktop_answered(done, self.path("notes.txt"))
                    self.assertEqual(self.init_starts(), starts, "the Windows build was started")


    def test_wsl_conf_that_is_no_regular_file(self):
        # A FIFO with no writer would block a reader that waits; a folder
        # cannot be read. Neither says interop is off.
        self.addCleanup(lambda: os.path.lexists(WSL_CONF) and (
            os.rmdir(WSL_CONF) if os.path.isdir(WSL_CONF) else os.unlink(WSL_CONF)))
        for make in (os.mkfifo, os.mkdir):
            with self.subTest(wsl_conf=make.__name__):
                make(WSL_CONF)
                done = self.run_tool(["notes.txt"], timeout=60)
                self.assert_windows_answered(done, (windows_form(self.path("notes.txt")),
                                                    None, None))
                os.rmdir(WSL_CONF) if os.path.isdir(WSL_CONF) else os.unlink(WSL_CONF)


class HeldByNoStartedProgram(RouteOrDesktop):
    """Interop makes the Windows build's standard handles inheritable, and
    WSL2's /init relays until the build's output and errors reach their
    end: a program the shell starts that inherited them would hold the
    tool until it ended. The build, started by the route, keeps them from
    what the shell starts."""

    def test_the_tool_returns_while_a_program_the_shell_started_runs(self):
        shutil.copy(os.path.join(OPTIONS.build, "tests", "args-probe.exe"), self.path("holder.exe"))
        record = os.path.join(self.root, "holder-" + uuid.uuid4().hex)
        hold = os.path.join(self.root, "hold-" + uuid.uuid4().hex)
        self.addCleanup(lambda: open(hold, "w").close())
        holder = '"%s"' % world.windows_path(self.path("holder.exe"))
        env = dict(self.env, SHOPEN_SHELL_STARTS=holder,
                   PROBE_RECORD=world.windows_path(record), PROBE_HOLD=world.windows_path(hold),
                   WSLENV=WSLENV + ":SHOPEN_SHELL_STARTS:PROBE_HOLD")
        # The holder lives two minutes unless released; the tool has one.
        done = self.run_tool(["notes.txt"], env=env, timeout=60)
        self.assertIn(b"holder.exe", wait_for_args_record(record)["cmdline"])
        self.assert_windows_answered(done, (windows_form(self.path("notes.txt")), None, None))


class InterpreterOfAnotherRoot(RouteOrDesktop):
    """The entry's interpreter is started by its path only where the tool
    shares process 1's mount namespace and root, under which WSL registered
    it: in a chroot or another mount namespace that path may name another
    file (WSL2 registers its entry with F for that reason), which never
    runs; the desktop answers."""

    def test_a_chroot_or_another_namespace_never_runs_its_init(self):
        ran = os.path.join(self.root, "other-init-ran")
        other = os.path.join(self.root, "other-init")
        with open(other, "w") as f:
            f.write('#!/bin/sh\n: > "%s"\nexit 0\n' % ran)
        os.chmod(other, 0o755)
        interpreter = os.path.join(self.root, "interop")
        tree = tempfile.mkdtemp(prefix="shopen-tree-")
        subprocess.run(["mount", "--rbind", "/", tree], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", tree], check=True)
        # The same folders, and another file at the interpreter's path.
        subprocess.run(["mount", "--bind", other, tree + interpreter], check=True)
        swapped = '%s --bind %s %s && exec "$@"' % (system_tool("mount"), other, interpreter)
        for name, prefix in [
            ("chroot", [system_tool("chroot"), tree]),
            ("mount namespace", [system_tool("unshare"), "-m", "/bin/sh", "-c", swapped, "sh"]),
        ]:
            with self.subTest(where=name):
                with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
                    done = subprocess.run(prefix + [self.tool, self.path("notes.txt")],
                                          cwd=self.work, env=self.env, stdin=subprocess.DEVNULL,
                                          stdout=out, stderr=err, timeout=60)
                    out.seek(0)
                    err.seek(0)
                    done.stdout, done.stderr = out.read(), err.read()
                self.assertFalse(os.path.exists(ran), "another root's interpreter ran")
                self.assert_desktop_answered(done, self.path("notes.txt"))
        # Where the root is process 1's, the route is taken.
        self.assert_windows_answered(self.run_tool(["notes.txt"]),
                                     (windows_form(self.path("notes.txt")), None, None))


class InitThatCannotAnswer(RouteOrDesktop):
    """What answers in the Windows build's place is not its answer: the
    desktop answers instead of an "Unknown error"."""

    def test_init_waits_for_windows_and_fails(self):
        # /init waits 10 s for Windows to connect back; the simulation 1 s.
        self.set_init(mode="stall", stall=1)
        self.assert_desktop_answered(self.run_tool(["notes.txt"]), self.path("notes.txt"))

    def test_another_handler_takes_windows_programs(self):
        # binfmt_misc asks the entry registered last first: binfmt-support's,
        # which fails, or one that answers as Wine's does for a program
        # that opens a file and exits 0. The tool starts WSL's interpreter
        # itself, and the other handler is never asked.
        for name, script in (("run-detectors", RUN_DETECTORS), ("wine-handler", WINE_HANDLER)):
            with self.subTest(handler=name):
                handler = os.path.join(self.root, name)
                with open(handler, "w") as f:
                    f.write(script)
                os.chmod(handler, 0o755)
                with open(BINFMT + "/register", "w") as f:
                    f.write(":%s:M::MZ::%s:\n" % (name, handler))
                asked = os.path.join(self.root, "handler-asked")
                try:
                    self.assert_windows_answered(
                        self.run_tool(["notes.txt"], env=dict(self.env, HANDLER_ASKED=asked)),
                        (windows_form(self.path("notes.txt")), None, None))
                finally:
                    remove_entry(BINFMT + "/" + name)
                self.assertFalse(os.path.exists(asked), "the other handler was asked")


class BoundBeforeWindowsRuns(RouteOrDesktop):
    """Until the Windows build gives its started sign, interop is still
    starting it, and WSL1 does that without a limit: the tool gives up
    after about 10 s, ends what it started, and the desktop answers. WSL1
    (its kernel release) reaches Windows without the interop socket."""

    BOUND = 10  # seconds, as the tool waits

    @contextlib.contextmanager
    def wsl1(self):
        """The kernel release of WSL1, and no interop socket anywhere; yields
        the environment, without WSL_INTEROP."""
        release = os.path.join(self.root, "osrelease")
        with open(release, "w") as f:
            f.write("4.4.0-19041-Microsoft\n")
        subprocess.run(["mount", "--bind", release, "/proc/sys/kernel/osrelease"], check=True)
        try:
            with self.moved_aside(INTEROP_SOCKET):
                yield {k: v for k, v in self.env.items() if k != "WSL_INTEROP"}
        finally:
            subprocess.run(["umount", "/proc/sys/kernel/osrelease"], check=True)

    def test_wsl1_takes_the_route_without_the_socket(self):
        with self.wsl1() as env:
            self.assert_windows_answered(self.run_tool(["notes.txt"], env=env),
                                         (windows_form(self.path("notes.txt")), None, None))

    def test_init_blocks_before_the_windows_build_starts(self):
        for world_name in ("WSL1", "WSL2"):
            with self.subTest(world=world_name), \
                    (self.wsl1() if world_name == "WSL1" else
                     contextlib.nullcontext(self.env)) as env:
                pid_record = os.path.join(self.root, "pid-" + uuid.uuid4().hex)
                self.set_init(mode="hang", pid_record=pid_record)
                started = time.monotonic()
                done = self.run_tool(["notes.txt"], env=env, timeout=self.BOUND + 50)
                took = time.monotonic() - started
                print("%s: gave up after %.1f s" % (world_name, took))
                self.assertLess(took, self.BOUND + 30)
                self.assertGreater(took, self.BOUND - 1)
                self.assert_desktop_answered(done, self.path("notes.txt"))
                with open(pid_record) as f:
                    self.assertFalse(alive(int(f.read())), "/init was left running")

    def test_a_windows_side_later_than_the_bound_makes_no_request(self):
        # The route gives up on /init at its bound and the desktop answers;
        # the Windows side, which ending /init does not end, starts the
        # build only then. Its sign reaches nobody, its input is at its end
        # (on WSL1 that is the tool's own pipe), and it asks nothing: the
        # target opens once.
        for world_name in ("WSL1", "WSL2"):
            with self.subTest(world=world_name), \
                    (self.wsl1() if world_name == "WSL1" else
                     contextlib.nullcontext(self.env)) as env:
                ended = os.path.join(self.root, "ended-" + uuid.uuid4().hex)
                self.set_init(mode="late", ended_record=ended)
                done = self.run_tool(["notes.txt"], env=env, timeout=self.BOUND + 50)
                self.assertTrue(wait_for_file(ended, 120), "the Windows build never ended")
                os.unlink(ended)
                self.assert_desktop_answered(done, self.path("notes.txt"))

    def test_a_server_with_a_full_queue_cannot_answer(self):
        # It listens but takes no connection: /init's blocking connect would
        # wait for ever.
        stuck = "/run/WSL/%d_interop" % (os.getpid() + 2)
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(stuck)
        server.listen(0)
        queued = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        queued.connect(stuck)
        self.addCleanup(os.unlink, stuck)
        self.addCleanup(server.close)
        self.addCleanup(queued.close)
        starts = self.init_starts()
        done = self.run_tool(["notes.txt"], env=dict(self.env, WSL_INTEROP=stuck), timeout=60)
        self.assert_desktop_answered(done, self.path("notes.txt"))
        self.assertEqual(self.init_starts(), starts, "the Windows build was started")


class WslpathThatCannotTranslate(RouteOrDesktop):
    """A wslpath that fails, hangs or is killed makes the route unavailable;
    one that translates missing and linked paths is used as it answers."""

    def test_failing_or_hanging(self):
        os.mkdir(self.path("refused-folder"))
        self.write("refused.txt")
        without_distro = {k: v for k, v in self.env.items() if k != "WSL_DISTRO_NAME"}
        for operands, env in [
            (["refused.txt"], None),
            (["notes.txt", "", "refused-folder"], None),
        ]:
            with self.subTest(operands=operands, distro=(env or self.env).get("WSL_DISTRO_NAME")):
                self.assert_desktop_answered(self.run_tool(operands, env=env),
                                             self.path(operands[0]))
        for flag in ("wslpath-fails", "wslpath-dies"):
            with self.subTest(wslpath=flag):
                path = os.path.join(self.root, flag)
                open(path, "w").close()
                try:
                    self.assert_desktop_answered(self.run_tool(["notes.txt"]),
                                                 self.path("notes.txt"))
                finally:
                    os.unlink(path)
        # A drive path needs no distribution name (sudo drops it), and every
        # path of the simulation is one; /init then gives the build no folder
        # off every drive, so the caller's is given as the directory.
        self.assert_windows_answered(self.run_tool(["notes.txt"], env=without_distro),
                                     (windows_form(self.path("notes.txt")), b"",
                                      windows_form(self.work)))

    def test_hanging(self):
        hangs = os.path.join(self.root, "wslpath-hangs")
        open(hangs, "w").close()
        self.addCleanup(os.unlink, hangs)
        pid_file = os.path.join(self.root, "wslpath-pid")
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run([self.tool, "notes.txt"], cwd=self.work, env=self.env,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=30)
            out.seek(0)
            err.seek(0)
            done.stdout, done.stderr = out.read(), err.read()
        self.assert_desktop_answered(done, self.path("notes.txt"))
        with open(pid_file) as f:
            pid = int(f.read())
        os.unlink(pid_file)
        self.assertFalse(alive(pid), "the hanging wslpath was left running")

    def test_linked_and_missing_paths(self):
        os.symlink("notes.txt", self.path("alias.txt"))
        os.mkdir(self.path("folder"))
        os.symlink("folder", self.path("folder-link"))
        for operands, request in [
            (["alias.txt"], (windows_form(self.path("notes.txt")), None, None)),
            (["notes.txt", "", "folder-link"],
             (windows_form(self.path("notes.txt")), b"", windows_form(self.path("folder")))),
        ]:
            with self.subTest(operands=operands):
                self.assert_windows_answered(self.run_tool(operands), request)


def system_tool(name):
    """A tool of the system's, wherever it is installed."""
    return shutil.which(name, path="/usr/sbin:/usr/bin:/sbin:/bin") or name


def remove_entry(entry):
    with open(entry, "w") as f:
        f.write("-1")


def alive(pid):
    """Whether a process (a zombie included) is there with that pid."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


class NamesWindowsReadsAsOthers(RouteOrDesktop):
    """A name that is no valid UTF-8, with a component ending in a dot or a
    space, a last component Win32 reads as a device on a drive path, or a
    character of the range WSL shows forbidden ones as, would reach another
    name on Windows, and parameters that are no valid UTF-8 would reach it
    changed: the desktop opens it."""

    def test_devices_escapes_and_parameters(self):
        private = "a\uf03ab.txt"  # the Windows form of "a:b.txt"
        for name in ("aux.c", "NUL", "com1.txt", "Lpt9", "con .txt", "com\u00b9", private,
                     "a:b.txt", "aux"):
            self.write(name)
        os.mkdir(self.path("nul.d"))
        os.mkdir(self.path("prn"))
        self.write("prn/x.txt")
        os.symlink(private, self.path("to-private.txt"))
        for operands, opened in [
            (["aux.c"], self.path("aux.c")),
            (["NUL"], self.path("NUL")),
            (["com1.txt"], self.path("com1.txt")),
            (["Lpt9"], self.path("Lpt9")),
            (["con .txt"], self.path("con .txt")),
            (["com\u00b9"], self.path("com\u00b9")),
            (["notes.txt", "", "nul.d"], self.path("notes.txt")),
            ([private], self.path(private)),
            (["to-private.txt"], self.path("to-private.txt")),
            (["notes.txt", os.fsdecode(b"caf\xe9 x")], self.path("notes.txt")),
        ]:
            with self.subTest(operands=operands):
                self.assert_desktop_answered(self.run_tool(operands), opened)
        # A device name within a path, and a forbidden character, which WSL
        # escapes and Windows maps back, are no trouble.
        for operands, request in [
            (["prn/x.txt"], (windows_form(self.path("prn/x.txt")), None, None)),
            ([self.path("a:b.txt"), "caf\u00e9 x"],
             (windows_form(self.path("a:b.txt")), "café x".encode(), None)),
        ]:
            with self.subTest(operands=operands):
                self.assert_windows_answered(self.run_tool(operands), request)

    def test_names(self):
        self.write("notes")
        self.write("notes.")
        self.write("notes ")
        self.write(os.fsdecode(b"caf\xe9.txt"))
        for folder in ("folder", "folder.", "run in", "run in "):
            os.mkdir(self.path(folder))
        self.write("folder/x.txt")
        self.write("folder./x.txt")
        os.symlink("notes.", self.path("link.txt"))
        for operands, opened in [
            (["notes."], self.path("notes.")),
            (["notes "], self.path("notes ")),
            ([os.fsdecode(b"caf\xe9.txt")], self.path(os.fsdecode(b"caf\xe9.txt"))),
            (["folder./x.txt"], self.path("folder./x.txt")),
            (["folder."], self.path("folder.")),
            (["link.txt"], self.path("link.txt")),
            (["notes.txt", "", "run in "], self.path("notes.txt")),
            ([os.fsdecode(b"https://example.invalid/caf\xe9")],
             os.fsdecode(b"https://example.invalid/caf\xe9")),
        ]:
            with self.subTest(operands=operands):
                self.assert_desktop_answered(self.run_tool(operands), opened)
        # Dots and spaces within a name are no trouble.
        self.assert_windows_answered(self.run_tool(["folder/x.txt", "", "run in"]),
                                     (windows_form(self.path("folder/x.txt")), b"",
                                      windows_form(self.path("run in"))))


def drive_line(mount_point, type_and_source, root="/"):
    """A mount table line as WSL makes a drive's mount."""
    escaped = mount_point.replace("\\", "\\134").replace(" ", "\\040")
    return "%d 1 0:%d %s %s rw,noatime shared:1 - %s" % (
        9000 + len(type_and_source), 90, root, escaped, type_and_source)


def plan9(drive):
    return ("9p %s:\\134 rw,dirsync,aname=drvfs;path=%s:\\;uid=1000;gid=1000;"
            "symlinkroot=/mnt/,mmap,access=client,msize=65536,trans=fd,rfd=5,wfd=5"
            % (drive, drive))


def drvfs(drive):
    return "drvfs %s:\\134 rw,noatime,uid=1000,gid=1000,case=off" % drive


def plan9_slashed(drive):
    """9p with the Windows path given as WSL's mount accepts it, "C:/"."""
    return ("9p %s: rw,relatime,aname=drvfs;path=%s:/;uid=1000;gid=1000;symlinkroot=/mnt/,"
            "cache=5,access=client,msize=65536,trans=fd,rfd=3,wfd=3" % (drive, drive))


VIRTIOFS_TAGS = "/run/wsl/virtiofs"
GUID = "5c0c2dc6-4d2b-4a27-9a5e-4c8a2a4e0f7d"


def virtiofs(tag):
    """virtiofs, by a share's own GUID tag or by WSL's aggregate tag."""
    return "virtiofs %s rw,noatime,dirsync" % tag


class StartFromWindowsDrive(RouteOrDesktop):
    """Where a Windows drive is mounted, the Windows build starts from it,
    with the caller's folder as the directory when none was given."""

    def setUp(self):
        super().setUp()
        self.cwd_record = os.path.join(self.root, "cwd-" + uuid.uuid4().hex)
        self.set_init(cwd_record=self.cwd_record)
        self.drives = {}
        for drive in "cdz":
            self.drives[drive] = os.path.join(self.root, "mnt", drive)
            os.makedirs(self.drives[drive], exist_ok=True)

    def virtiofs_link(self):
        """The symlink WSL makes for a virtiofs share of drive C:."""
        os.makedirs(VIRTIOFS_TAGS, exist_ok=True)
        for name in (GUID, "{%s}" % GUID.upper()):
            link = os.path.join(VIRTIOFS_TAGS, name)
            os.symlink("C:\\", link)
            self.addCleanup(os.unlink, link)

    def started_in(self):
        with open(self.cwd_record) as f:
            folder = f.read()
        os.unlink(self.cwd_record)
        return folder

    def test_started_from_the_drive(self):
        self.virtiofs_link()
        c, d = self.drives["c"], self.drives["d"]
        os.mkdir(self.path("other"))
        notes = windows_form(self.path("notes.txt"))
        for lines, operands, request, folder in [
            ([drive_line(c, plan9("C"))], ["notes.txt"], (notes, b"", windows_form(self.work)), c),
            ([drive_line(c, drvfs("C"))], ["notes.txt"], (notes, b"", windows_form(self.work)), c),
            ([drive_line(d, plan9("D")), drive_line(c, plan9("C"))], ["notes.txt"],
             (notes, b"", windows_form(self.work)), c),
            ([drive_line(d, plan9("D"))], ["notes.txt"], (notes, b"", windows_form(self.work)), d),
            ([drive_line(c, plan9("C"))], ["notes.txt", "p q"],
             (notes, b"p q", windows_form(self.work)), c),
            ([drive_line(c, plan9("C"))], ["notes.txt", "p", "other"],
             (notes, b"p", windows_form(self.path("other"))), c),
            ([drive_line(c, plan9_slashed("C"))], ["notes.txt"],
             (notes, b"", windows_form(self.work)), c),
            ([drive_line(c, virtiofs(GUID))], ["notes.txt"],
             (notes, b"", windows_form(self.work)), c),
            ([drive_line(c, virtiofs("{%s}" % GUID.upper()))], ["notes.txt"],
             (notes, b"", windows_form(self.work)), c),
            ([drive_line(c, virtiofs("drvfsa"), root="/" + GUID)], ["notes.txt"],
             (notes, b"", windows_form(self.work)), c),
            ([drive_line(c, virtiofs("drvfs"), root="/" + GUID)], ["notes.txt"],
             (notes, b"", windows_form(self.work)), c),
        ]:
            with self.subTest(lines=lines, operands=operands):
                self.assert_windows_answered(self.run_with_mountinfo(operands, lines), request)
                self.assertEqual(self.started_in(), folder)

    def test_no_drive_to_start_from(self):
        self.virtiofs_link()
        c = self.drives["c"]
        os.makedirs(os.path.join(VIRTIOFS_TAGS + "-mounts", "drvfsa", GUID), exist_ok=True)
        for lines in [
            [],
            # Hidden by a later mount over it, or over a folder above it.
            [drive_line(c, plan9("C")), drive_line(c, "tmpfs tmpfs rw")],
            [drive_line(c, plan9("C")), drive_line(os.path.dirname(c), "tmpfs tmpfs rw")],
            # A folder of the drive bound elsewhere, a share, another file system.
            [drive_line(c, plan9("C"), root="/Users")],
            [drive_line(c, "9p wslg rw,aname=wslg;path=/mnt/wslg;uid=0,trans=fd")],
            [drive_line(c, "tmpfs C:\\134 rw")],
            # A drive mount that cannot be entered is not started from.
            [drive_line(os.path.join(self.root, "missing"), plan9("C"))],
            # virtiofs: a folder of an aggregate share, a tag WSL made no link
            # for, WSL's own plumbing, and a share of another file system.
            [drive_line(c, virtiofs("drvfsa"), root="/%s/Users" % GUID)],
            [drive_line(c, virtiofs(GUID.replace("5c0c", "0000")))],
            [drive_line(os.path.join(VIRTIOFS_TAGS + "-mounts", "drvfsa", GUID), virtiofs(GUID))],
            [drive_line(c, virtiofs("myfs"))],
        ]:
            with self.subTest(lines=lines):
                self.assert_windows_answered(self.run_with_mountinfo(["notes.txt"], lines),
                                             (windows_form(self.path("notes.txt")), None, None))
                self.assertEqual(self.started_in(), self.work)

    def test_the_folder_interop_gives_the_windows_build(self):
        # /init gives the build the Windows form of the folder it starts in:
        # the drive's on a drive, \\wsl.localhost\<distribution>\... off every
        # drive, and none without WSL_DISTRO_NAME (as under sudo), where the
        # caller's folder is given as the directory instead.
        windows_cwd = os.path.join(self.root, "windows-cwd-" + uuid.uuid4().hex)
        self.set_init(cwd_record=self.cwd_record, windows_cwd_record=windows_cwd)
        c = self.drives["c"]
        notes = windows_form(self.path("notes.txt"))
        here = (notes, b"", windows_form(self.work))
        without = {k: v for k, v in self.env.items() if k != "WSL_DISTRO_NAME"}
        for lines, env, request, folder in [
            ([], self.env, (notes, None, None),
             "\\\\wsl.localhost\\Debian" + self.work.replace("/", "\\")),
            ([], without, here, ""),
            ([drive_line(c, plan9("C"))], self.env, here, "C:\\"),
            ([drive_line(c, plan9("C"))], without, here, "C:\\"),
        ]:
            with self.subTest(drive=bool(lines), distribution=env.get("WSL_DISTRO_NAME")):
                done = self.run_with_mountinfo(["notes.txt"], lines, env=env)
                self.assert_windows_answered(done, request)
                self.assertEqual(self.started_in(), c if lines else self.work)
                with open(windows_cwd) as f:
                    self.assertEqual(f.read(), folder)
                os.unlink(windows_cwd)

    def test_a_folder_windows_reads_as_another(self):
        # The caller's folder has no faithful Windows form: the Windows build
        # starts from the drive, or from / where none is mounted, with no
        # directory given; what it opens is named by its whole path.
        c = self.drives["c"]
        for folder in ("here.", "here ", os.fsdecode(b"caf\xe9")):
            os.mkdir(self.path(folder))
            for lines, start in [([drive_line(c, plan9("C"))], c), ([], "/")]:
                for target, request in [
                    (self.path("notes.txt"), (windows_form(self.path("notes.txt")), None, None)),
                    ("https://example.invalid/", (b"https://example.invalid/", None, None)),
                ]:
                    with self.subTest(folder=folder, drive=bool(lines), target=target):
                        done = self.run_with_mountinfo([target], lines, cwd=self.path(folder))
                        self.assert_windows_answered(done, request)
                        self.assertEqual(self.started_in(), start)


class Interrupted(RouteOrDesktop):
    """Given up on while the Windows side runs, the tool ends it first and
    then ends as the signal says."""

    def test_interrupted_with_a_windows_side_that_never_returns(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                pid_record = os.path.join(self.root, "pid-" + uuid.uuid4().hex)
                self.set_init(mode="hang", pid_record=pid_record)
                tool = subprocess.Popen([self.tool, "notes.txt"], cwd=self.work, env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, start_new_session=True)
                deadline = time.monotonic() + 60
                while not os.path.exists(pid_record) and time.monotonic() < deadline:
                    time.sleep(0.02)
                with open(pid_record) as f:
                    windows_side = int(f.read())
                self.addCleanup(lambda pid=windows_side: alive(pid) and os.kill(pid, 9))
                os.killpg(tool.pid, number)
                stdout, stderr = tool.communicate(timeout=30)
                self.assertEqual((tool.returncode, stdout, stderr), (-number, b"", b""))
                self.assertFalse(alive(windows_side), "the Windows side was left running")
                self.assertIsNone(self.opener_asked_with())


class EnvironmentCrossing(RouteOrDesktop):
    """Only what WSLENV lists reaches the Windows side."""

    def test_only_listed_variables_cross(self):
        def listing(entry):
            return WSLENV.replace(":SHOPEN_STATUS", entry)

        for listed, status in [
            (WSLENV, cases.FILE_NOT_FOUND),
            (listing(""), 42),
            # As WSL's interop sends them: "w" (to Windows only) crosses; "u"
            # (to Linux only) and a flag it does not know leave it out.
            (listing(":SHOPEN_STATUS/w"), cases.FILE_NOT_FOUND),
            (listing(":SHOPEN_STATUS/u"), 42),
            (listing(":SHOPEN_STATUS/x"), 42),
            (listing(":SHOPEN_STATUS/wx"), 42),
            # An empty entry, which the tool's own follows, is none.
            (WSLENV + ":", cases.FILE_NOT_FOUND),
        ]:
            with self.subTest(wslenv=listed):
                done = self.run_tool(["notes.txt"], env=dict(self.env, WSLENV=listed,
                                                               SHOPEN_STATUS="2"))
                self.assertEqual(len(self.requests()), 1)
                self.assert_outcome(done, status)

    def test_a_listed_variable_that_is_unset_erases_the_windows_sides_own(self):
        # Interop sends it empty, and the Windows side's own goes.
        self.set_init(windows_env={"SHOPEN_STATUS": "2"})
        env = {k: v for k, v in self.env.items() if k != "SHOPEN_STATUS"}
        for listed, status in [(WSLENV.replace(":SHOPEN_STATUS", ""), cases.FILE_NOT_FOUND),
                               (WSLENV, 42)]:
            with self.subTest(wslenv=listed):
                done = self.run_tool(["notes.txt"], env=dict(env, WSLENV=listed))
                self.assertEqual(len(self.requests()), 1)
                self.assert_outcome(done, status)


def overlay(folder):
    """The namespace's own copy of folder, over it: what is written there
    stays in the namespace."""
    layers = tempfile.mkdtemp(prefix="shopen-wsl-")
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", layers], check=True)
    os.makedirs(os.path.join(layers, "upper"))
    os.makedirs(os.path.join(layers, "work"))
    subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                    "lowerdir=%s,upperdir=%s/upper,workdir=%s/work" % (folder, layers, layers),
                    folder], check=True)


def run_warm(names):
    """The suites beside a Wine program that lives as long as they run, so
    that Wine's own DLLs and services stay loaded between the cases."""
    kept = subprocess.Popen(["wine", "cmd.exe"], env=world.WINE["env"], stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return run_tests(names)
    finally:
        kept.stdin.close()
        try:
            kept.wait(timeout=30)
        except subprocess.TimeoutExpired:
            kept.kill()
            kept.wait()


def inside():
    """Process 1 of the namespaces, as WSL's /init is: binfmt_misc, /etc and
    /run of its own; then, in a child, WSL's interop server listening and
    the suites in a prefix, while this process reaps what is left to it."""
    subprocess.run(["mount", "-t", "binfmt_misc", "binfmt_misc", BINFMT], check=True)
    overlay("/etc")
    overlay("/run")
    suites = os.fork()
    if suites == 0:
        serve_interop(INTEROP_SOCKET)
        os._exit(world.run_in_prefix(lambda: run_warm(REST)))
    while True:
        pid, status = os.wait()
        if pid == suites:
            return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--build", required=True, help="a 64-bit Windows build folder")
    parser.add_argument("--library", help="the shared library, with its helper beside it")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    OPTIONS, REST = parser.parse_known_args()
    for name in ("tool", "probe", "build", "library"):
        if getattr(OPTIONS, name):
            setattr(OPTIONS, name, os.path.abspath(getattr(OPTIONS, name)))
    if OPTIONS.inside:
        sys.exit(inside())
    if not os.path.exists(os.path.join(OPTIONS.build, "shopen.exe")):
        missing("no Windows build in " + OPTIONS.build)
    world.require_wine()
    if shutil.which("unshare") is None:
        missing("unshare (util-linux) is not installed")
    # A private binfmt_misc needs a user namespace and Linux 6.7 or later.
    tried = subprocess.run(["unshare", "-U", "-r", "-m", "-p", "-f", "--mount-proc", "mount",
                            "-t", "binfmt_misc", "binfmt_misc", BINFMT], capture_output=True)
    if tried.returncode != 0:
        missing("no private binfmt_misc in user and process namespaces here: %s"
                % tried.stderr.decode(errors="replace").strip())
    # Its own process 1 too, whose mount table the tool compares with its own.
    sys.exit(subprocess.run(["unshare", "-U", "-r", "-m", "-p", "-f", "--mount-proc",
                             sys.executable, os.path.abspath(__file__), "--inside"]
                            + sys.argv[1:]).returncode)

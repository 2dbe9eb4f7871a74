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

    test_wsl.py --tool build/native/shopen --probe build/native/tests/launch-probe
                --build build/windows-x64
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import launcher_cases as cases  # noqa: E402
import wine_world as world  # noqa: E402
from suite import (FolderFiles, missing, run_tests, take_launch_record,  # noqa: E402
                   take_requests, wait_for_args_record, wait_for_file)
from wine_world import wine  # noqa: E402

OPTIONS = None
BINFMT = "/proc/sys/fs/binfmt_misc"
ENTRY = BINFMT + "/WSLInterop"

# Wine's drive Z: is /, so a Linux path's Windows form is Z: and the path
# with backslashes; a path with "refused" in it has none.
WSLPATH = r"""#!/bin/sh
[ "$1" = -w ] || exit 2
case $2 in *refused*) echo "wslpath: $2: no Windows path" >&2; exit 1;; esac
printf 'Z:%s\n' "$(printf %s "$2" | sed 's#/#\\#g')"
"""


def windows_form(path):
    return ("Z:" + path.replace("/", "\\")).encode()


def register_interop(interpreter):
    if not os.path.exists(ENTRY):
        with open(BINFMT + "/register", "w") as f:
            f.write(":WSLInterop:M::MZ::%s:\n" % interpreter)
    with open(ENTRY, "w") as f:
        f.write("1")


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
        with open(os.path.join(cls.bin, "wslpath"), "w") as f:
            f.write(WSLPATH)
        os.chmod(os.path.join(cls.bin, "wslpath"), 0o755)
        # What WSL's /init does for a Windows program, Wine does here.
        interpreter = os.path.join(cls.root, "interop")
        with open(interpreter, "w") as f:
            f.write("#!/bin/sh\nexec %s \"$@\"\n" % shutil.which("wine"))
        os.chmod(interpreter, 0o755)
        register_interop(interpreter)
        cls.work = cls.folder = os.path.join(cls.root, "work")
        os.makedirs(cls.work)

    def setUp(self):
        self.record = os.path.join(self.root, "record-" + uuid.uuid4().hex)
        self.env = dict(world.WINE["env"], WSL_DISTRO_NAME="Debian",
                        WSL_INTEROP="/run/WSL/1_interop", SHOPEN_RECORD=self.record,
                        PATH=self.bin + ":/usr/bin:/bin")

    def run_tool(self, operands, env=None, cwd=None):
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run([self.tool] + operands, cwd=cwd or self.work, env=env or self.env,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=120)
            out.seek(0)
            err.seek(0)
            done.stdout, done.stderr = out.read(), err.read()
        return done

    def requests(self):
        return take_requests(self.record)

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

    def test_each_status_comes_back_as_its_one_line(self):
        self.write("notes.txt")
        for status in cases.status_cases(64):
            with self.subTest(status=status):
                done = self.run_tool(["notes.txt"], env=dict(self.env, SHOPEN_STATUS=str(status)))
                self.assert_outcome(done, status)
                self.assertEqual(len(self.requests()), 1)

    def test_linux_programs_and_missing_files_stay_on_linux(self):
        probe_record = os.path.join(self.root, "probe-" + uuid.uuid4().hex)
        shutil.copy(OPTIONS.probe, self.path("linux-program"))
        done = self.run_tool(["linux-program", "x"],
                             env=dict(self.env, PROBE_RECORD=probe_record, PROBE_EXIT="0"))
        self.assert_outcome(done, 42)
        self.assertTrue(wait_for_file(probe_record, 30), "the Linux program was not started")
        for operands in (["missing.txt"], ["missing-folder/x.txt"], ["notes.txt", "", "missing"]):
            with self.subTest(operands=operands):
                self.assert_outcome(self.run_tool(operands), cases.FILE_NOT_FOUND)
        self.assertEqual(self.requests(), [])

    def test_a_name_wslpath_refuses(self):
        self.write("refused.txt")
        os.mkdir(self.path("refused-folder"))
        self.write("notes.txt")
        for operands in (["refused.txt"], ["notes.txt", "", "refused-folder"]):
            with self.subTest(operands=operands):
                self.assert_outcome(self.run_tool(operands), cases.PATH_NOT_FOUND)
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
        self.opener_record = os.path.join(self.root, "opener-" + uuid.uuid4().hex)
        opener_bin = os.path.join(self.root, "opener-bin")
        os.makedirs(opener_bin, exist_ok=True)
        if not os.path.exists(os.path.join(opener_bin, "xdg-open")):
            shutil.copy(OPTIONS.probe, os.path.join(opener_bin, "xdg-open"))
        # The openers are asked only in a desktop session.
        self.env.update(PATH=self.bin + ":" + opener_bin, PROBE_RECORD=self.opener_record,
                        PROBE_EXIT="0", WAYLAND_DISPLAY="shopen-test-no-display")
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
    no exit 0 or 1, is an unknown error; nothing of the caller reaches it."""

    def test_odd_answers(self):
        saved = self.build + ".saved"
        os.rename(self.build, saved)
        self.addCleanup(os.replace, saved, self.build)
        line = cases.message(cases.NO_ASSOCIATION).rstrip(b"\n")
        for script, status in [
            (b"exit 1", cases.UNMAPPED),
            (b"echo garbage; exit 1", cases.UNMAPPED),
            (b"printf '%s\\r\\n%s\\r\\n' '" + line + b"' '" + line + b"'; exit 1", cases.UNMAPPED),
            (b"printf '%s' '" + line + b"'; exit 1", cases.UNMAPPED),
            (b"printf '%s\\r\\n' '" + line + b"'; exit 7", cases.UNMAPPED),
            (b"kill -9 $$", cases.UNMAPPED),
            (b"printf '%s\\r\\n' '" + line + b"'; exit 1", cases.NO_ASSOCIATION),
            (b"printf '%s\\n' '" + line + b"'; exit 1", cases.NO_ASSOCIATION),
            (b"head -c 100000 /dev/zero; exit 1", cases.UNMAPPED),
            (b"echo printed; exit 0", 42),
        ]:
            with self.subTest(script=script):
                with open(self.build, "wb") as f:
                    f.write(b"#!/bin/sh\n" + script + b"\n")
                os.chmod(self.build, 0o755)
                read_end, write_end = os.pipe()
                os.set_inheritable(write_end, True)
                done = subprocess.run([self.tool, "notes.txt"], cwd=self.work, env=self.env,
                                      capture_output=True, timeout=60, pass_fds=[write_end])
                os.close(write_end)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 cases.expected_output(status)[::-1] + (b"",))
                os.set_blocking(read_end, False)
                self.assertEqual(os.read(read_end, 1), b"", "the caller's pipe reached it")
                os.close(read_end)

    def test_only_the_pipe_reaches_it(self):
        # The probe as the Windows build: it records its descriptors.
        os.replace(self.build, self.build + ".saved")
        self.addCleanup(os.replace, self.build + ".saved", self.build)
        shutil.copy(OPTIONS.probe, self.build)
        probe_record = os.path.join(self.root, "probe-" + uuid.uuid4().hex)
        read_end, write_end = os.pipe()
        os.set_inheritable(write_end, True)
        done = subprocess.run([self.tool, "notes.txt", "p q"], cwd=self.work, capture_output=True,
                              env=dict(self.env, PROBE_RECORD=probe_record, PROBE_EXIT="0"),
                              timeout=60, pass_fds=[write_end])
        os.close(write_end)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        record = take_launch_record(probe_record)
        self.assertEqual(record["argv"],
                         [os.fsencode(self.build), windows_form(self.path("notes.txt")), b"p q"])
        # Its output is the pipe the tool reads, and nothing else is there.
        self.assertEqual(record["descriptors"], {"0": "null", "1": "other", "2": "null"})
        os.set_blocking(read_end, False)
        self.assertEqual(os.read(read_end, 1), b"")
        os.close(read_end)

    def setUp(self):
        super().setUp()
        self.write("notes.txt")


def inside():
    """In the namespace: binfmt_misc of its own, then the suites in a prefix."""
    subprocess.run(["mount", "-t", "binfmt_misc", "binfmt_misc", BINFMT], check=True)
    return world.run_in_prefix(lambda: run_tests(REST))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--build", required=True, help="a 64-bit Windows build folder")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    OPTIONS, REST = parser.parse_known_args()
    for name in ("tool", "probe", "build"):
        setattr(OPTIONS, name, os.path.abspath(getattr(OPTIONS, name)))
    if OPTIONS.inside:
        sys.exit(inside())
    if not os.path.exists(os.path.join(OPTIONS.build, "shopen.exe")):
        missing("no Windows build in " + OPTIONS.build)
    world.require_wine()
    if shutil.which("unshare") is None:
        missing("unshare (util-linux) is not installed")
    # A private binfmt_misc needs a user namespace and Linux 6.7 or later.
    tried = subprocess.run(["unshare", "-U", "-r", "-m", "mount", "-t", "binfmt_misc",
                            "binfmt_misc", BINFMT], capture_output=True)
    if tried.returncode != 0:
        missing("no private binfmt_misc in a user namespace here: %s"
                % tried.stderr.decode(errors="replace").strip())
    sys.exit(subprocess.run(["unshare", "-U", "-r", "-m", sys.executable,
                             os.path.abspath(__file__), "--inside"] + sys.argv[1:]).returncode)

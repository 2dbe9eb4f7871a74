"""The tool on Linux or macOS: what its own shell layer starts, and how.

The launched program is a probe that records how it was started and then
blocks on a FIFO, so every test also shows that the tool returned while
the program it started still runs.
"""
import argparse
import errno
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import launcher_cases as cases  # noqa: E402

TOOL = None
PROBE = None
NOBODY = 65534


def message(status):
    return cases.MESSAGES[status]


class Sandbox(unittest.TestCase):
    """A folder with the probe, a FIFO it waits on and a place to record."""

    def setUp(self):
        self.root = tempfile.mkdtemp()
        os.chmod(self.root, 0o755)
        self.addCleanup(shutil.rmtree, self.root, True)
        self.probe = self.path("probe")
        shutil.copy(PROBE, self.probe)
        self.tool = self.path("shopen")
        shutil.copy(TOOL, self.tool)
        self.fifo = self.path("fifo")
        os.mkfifo(self.fifo)
        self.record = self.path("record.json")
        self.env = dict(os.environ, PROBE_RECORD=self.record, PROBE_FIFO=self.fifo,
                        PROBE_MARKER="inherited")
        self.addCleanup(self.release_probe)

    def path(self, *names):
        return os.path.join(self.root, *names)

    def write(self, name, data=b"", mode=0o644):
        with open(self.path(name), "wb") as f:
            f.write(data)
        os.chmod(self.path(name), mode)
        return self.path(name)

    def opener_env(self, *names):
        """An environment whose PATH holds only the probe, under these names."""
        bin_dir = self.path("bin")
        os.makedirs(bin_dir, exist_ok=True)
        for name in names:
            os.symlink(self.probe, os.path.join(bin_dir, name))
        return dict(self.env, PATH=bin_dir)

    def run_tool(self, operands, cwd=None, **options):
        options.setdefault("capture_output", True)
        return subprocess.run([self.tool] + operands, cwd=cwd or self.root,
                              env=options.pop("env", self.env), timeout=60, **options)

    def assert_fails(self, operands, status, **options):
        done = self.run_tool(operands, **options)
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (1, message(status), b""), operands)

    def launched(self, operands, **options):
        """Runs the tool, expects success, and returns the probe's record."""
        done = self.run_tool(operands, **options)
        # Output not captured (None) is not looked at.
        self.assertEqual((done.returncode, done.stdout or b"", done.stderr or b""),
                         (0, b"", b""), operands)
        deadline = time.monotonic() + 30
        while not os.path.exists(self.record):
            self.assertLess(time.monotonic(), deadline, "the probe never started")
            time.sleep(0.01)
        with open(self.record) as f:
            record = json.load(f)
        # A reader on the FIFO means the probe is still running. It opens
        # the FIFO just after writing its record, so give it a moment.
        self.assertTrue(self.release_probe(patience=10), "the probe had already ended")
        os.unlink(self.record)
        return {
            "argv": [bytes.fromhex(a) for a in record["argv"]],
            "cwd": bytes.fromhex(record["cwd"]),
            "session_leader": record["session_leader"],
            "descriptors": record["descriptors"],
            "blocked": record["blocked"],
            "ignored": record["ignored"],
            "marker": record["marker"],
        }

    def release_probe(self, patience=0):
        """Lets a probe that waits on the FIFO end; false if none waits."""
        deadline = time.monotonic() + patience
        while True:
            try:
                fd = os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as error:
                if error.errno not in (errno.ENXIO, errno.ENOENT):
                    raise
                if time.monotonic() >= deadline:
                    return False
                time.sleep(0.01)
                continue
            os.close(fd)
            return True


class StartsPrograms(Sandbox):
    def test_program_is_started_detached(self):
        read_end, write_end = os.pipe()
        os.set_inheritable(write_end, True)

        def caller_state():
            # What a careless caller may leave behind: a blocked and an
            # ignored signal, and an open descriptor.
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
            signal.signal(signal.SIGPIPE, signal.SIG_IGN)

        work = self.path("work")
        os.mkdir(work)
        record = self.launched([self.probe, "one two", work], pass_fds=[write_end],
                               preexec_fn=caller_state)
        os.close(write_end)
        self.assertEqual(record["argv"], [os.fsencode(self.probe), b"one", b"two"])
        self.assertEqual(record["cwd"], os.fsencode(os.path.realpath(work)))
        self.assertTrue(record["session_leader"])
        self.assertEqual(record["descriptors"], {"0": "null", "1": "null", "2": "null"})
        self.assertEqual(record["blocked"], [])
        self.assertEqual(record["ignored"], [])
        self.assertEqual(bytes.fromhex(record["marker"]), b"inherited")
        # Nothing the tool started holds the caller's descriptor.
        os.set_blocking(read_end, False)
        self.assertEqual(os.read(read_end, 1), b"")
        os.close(read_end)

    def test_parameters_are_split_as_a_windows_program_would(self):
        for parameters, words in [
            ("", []),
            ("  -a\t/b  ", [b"-a", b"/b"]),
            ('"two words" "" x', [b"two words", b"", b"x"]),
            (r'a\\\"b "c\\" d', [b'a\\"b', b"c\\", b"d"]),
            ('say ""hi""', [b"say", b"hi"]),
            ("$(touch pwned) ; `id` | *", [b"$(touch", b"pwned)", b";", b"`id`", b"|", b"*"]),
        ]:
            with self.subTest(parameters=parameters):
                record = self.launched([self.probe, parameters])
                self.assertEqual(record["argv"][1:], words)
        self.assertFalse(os.path.exists(self.path("pwned")))

    def test_no_parameters_and_default_directory(self):
        # An empty directory operand means the current one, as on Windows.
        for operands in ([self.probe], [self.probe, "", ""]):
            with self.subTest(operands=operands):
                record = self.launched(operands)
                self.assertEqual(record["argv"], [os.fsencode(self.probe)])
                self.assertEqual(record["cwd"], os.fsencode(os.path.realpath(self.root)))

    def test_relative_target_resolves_against_the_directory(self):
        os.mkdir(self.path("sub"))
        shutil.copy(self.probe, self.path("sub", "tool"))
        for operands, cwd in [(["tool", "", "sub"], self.root),
                              (["./tool"], self.path("sub")),
                              (["sub/tool"], self.root),
                              (["tool"], self.path("sub"))]:
            with self.subTest(operands=operands, cwd=cwd):
                record = self.launched(operands, cwd=cwd)
                self.assertEqual(os.path.realpath(record["argv"][0]),
                                 os.fsencode(os.path.realpath(self.path("sub", "tool"))))
                self.assertTrue(os.path.isabs(record["argv"][0]))

    def test_bare_name_is_looked_up_on_path(self):
        os.mkdir(self.path("bin"))
        shutil.copy(self.probe, self.path("bin", "probe-on-path"))
        os.mkdir(self.path("elsewhere"))
        env = dict(self.env, PATH=os.pathsep.join(["/nonexistent", self.path("bin")]))
        record = self.launched(["probe-on-path", "x"], cwd=self.path("elsewhere"), env=env)
        self.assertEqual(record["argv"], [os.fsencode(self.path("bin", "probe-on-path")), b"x"])
        # A name with a slash is never searched for.
        self.assert_fails(["./probe-on-path"], 2, cwd=self.path("elsewhere"), env=env)


class OpensDocuments(Sandbox):
    """Documents, folders and URLs go to the desktop opener on PATH."""

    def test_targets_reach_xdg_open(self):
        env = self.opener_env("xdg-open")
        opener = os.fsencode(self.path("bin", "xdg-open"))
        self.write("report.txt")
        self.write("-n.txt")
        os.mkdir(self.path("folder"))
        for operands, opened in [
            (["report.txt"], self.path("report.txt")),
            (["-n.txt", "ignored parameters"], self.path("-n.txt")),
            (["folder"], self.path("folder")),
            ([self.path("report.txt")], self.path("report.txt")),
            (["https://example.invalid/a?b=c&d"], "https://example.invalid/a?b=c&d"),
            (["mailto:someone@example.invalid"], "mailto:someone@example.invalid"),
        ]:
            with self.subTest(operands=operands):
                record = self.launched(operands, env=env)
                self.assertEqual(record["argv"], [opener, os.fsencode(opened)])
                self.assertEqual(record["descriptors"], {"0": "null", "1": "null", "2": "null"})

    def test_opener_runs_in_the_given_directory(self):
        env = self.opener_env("xdg-open")
        os.mkdir(self.path("work"))
        self.write("report.txt")
        record = self.launched(["../report.txt", "", "work"], cwd=self.root, env=env)
        self.assertEqual(os.path.realpath(record["argv"][1]),
                         os.fsencode(os.path.realpath(self.path("report.txt"))))
        self.assertEqual(record["cwd"], os.fsencode(os.path.realpath(self.path("work"))))

    def test_gio_when_there_is_no_xdg_open(self):
        env = self.opener_env("gio")
        self.write("report.txt")
        record = self.launched(["report.txt"], env=env)
        self.assertEqual(record["argv"], [os.fsencode(self.path("bin", "gio")), b"open",
                                          os.fsencode(self.path("report.txt"))])

    def test_no_opener_means_no_association(self):
        env = self.opener_env()
        self.write("report.txt")
        os.mkdir(self.path("folder"))
        for operands in (["report.txt"], ["folder"], ["https://example.invalid/"]):
            with self.subTest(operands=operands):
                self.assert_fails(operands, 31, env=env)


class Refusals(Sandbox):
    def test_failures_map_to_the_shells_codes(self):
        self.write("file.txt")
        self.write("garbage", b"\x7fNOTELF at all\n", 0o755)
        self.write("no-interpreter", b"#!/nonexistent/interpreter\n", 0o755)
        os.symlink(self.path("gone"), self.path("dangling"))
        for operands, status in [
            ([], 2),
            ([""], 2),
            (["", "p", self.root], 2),
            (["missing.txt"], 2),
            (["dangling"], 2),
            (["no-interpreter"], 2),
            (["missing-folder/file.txt"], 3),
            (["file.txt/inside"], 3),
            (["/nonexistent-root-folder/x"], 3),
            ([self.probe, "", "missing-folder"], 3),
            ([self.probe, "", self.path("file.txt")], 3),
            (["garbage"], 11),
        ]:
            with self.subTest(operands=operands):
                self.assert_fails(operands, status)

    def test_busy_executable_is_a_sharing_violation(self):
        with open(PROBE, "rb") as f:
            busy = self.write("busy", f.read(), 0o755)
        with open(busy, "ab"):
            self.assert_fails([busy], 26)

    def unprivileged(self, limit_processes=False):
        def drop():
            if os.geteuid() == 0:
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
            if limit_processes:
                resource.setrlimit(resource.RLIMIT_NPROC, (0, 0))
        return drop

    def test_permission_denied(self):
        os.mkdir(self.path("locked"))
        shutil.copy(self.probe, self.path("locked", "tool"))
        os.chmod(self.path("locked"), 0)
        self.addCleanup(os.chmod, self.path("locked"), 0o755)
        self.assert_fails(["locked/tool"], 5, preexec_fn=self.unprivileged())
        self.assert_fails([self.probe, "", "locked"], 5, preexec_fn=self.unprivileged())

    def test_no_processes_left(self):
        # The leak checker of a sanitized build needs a process of its own.
        env = dict(self.env, ASAN_OPTIONS="detect_leaks=0")
        self.assert_fails([self.probe], 0, env=env,
                          preexec_fn=self.unprivileged(limit_processes=True))


class BadInput(Sandbox):
    """Hostile or odd operands end in a stated outcome, never a crash or hang."""

    def test_long_operands(self):
        long_name = "x" * 32768
        # A name past the system's limit is no file the shell knows of.
        done = self.run_tool([long_name])
        self.assertEqual((done.returncode, done.stdout, done.stderr), (1, cases.UNKNOWN, b""))
        done = self.run_tool([self.probe, "", "d" * 32768])
        self.assertEqual((done.returncode, done.stdout, done.stderr), (1, cases.UNKNOWN, b""))
        # Long parameters are split and handed on whole.
        words = [b"w" * 16384, b"q q" * 5000]
        record = self.launched([self.probe, '%s "%s"' % (words[0].decode(), words[1].decode())])
        self.assertEqual(record["argv"][1:], words)

    def test_arguments_beyond_the_system_limit(self):
        # With a 1 MiB stack, Linux allows 256 KiB of arguments: the tool's
        # own operand fits, the 50,000 words it splits into do not.
        def small_stack():
            resource.setrlimit(resource.RLIMIT_STACK, (1 << 20, resource.getrlimit(resource.RLIMIT_STACK)[1]))
        done = self.run_tool([self.probe, "a " * 50000], preexec_fn=small_stack)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (1, cases.UNKNOWN, b""))

    def test_bytes_that_are_not_utf8_pass_unchanged(self):
        env = self.opener_env("xdg-open")
        odd = b"caf\xe9-\xff\x80"
        with open(os.path.join(os.fsencode(self.root), odd + b".txt"), "w"):
            pass
        record = self.launched([os.fsdecode(odd + b".txt")], env=env)
        self.assertEqual(record["argv"][1], os.path.join(os.fsencode(self.root), odd + b".txt"))
        record = self.launched([self.probe, os.fsdecode(odd + b' "' + odd + b' x"')])
        self.assertEqual(record["argv"][1:], [odd, odd + b" x"])

    def test_special_files_go_to_the_opener_unopened(self):
        env = self.opener_env("xdg-open")
        # Opening a FIFO nobody writes to would block; a device is no program.
        os.mkfifo(self.path("pipe"))
        for target in (self.path("pipe"), "/dev/null"):
            with self.subTest(target=target):
                record = self.launched([target], env=env)
                self.assertEqual(record["argv"][1], os.fsencode(target))

    def test_standard_streams_closed_at_start(self):
        def close_standard_streams():
            for fd in (0, 1, 2):
                os.close(fd)
        record = self.launched([self.probe, "x"], preexec_fn=close_standard_streams,
                               capture_output=False)
        self.assertEqual(record["descriptors"], {"0": "null", "1": "null", "2": "null"})
        done = self.run_tool(["missing.txt"], preexec_fn=close_standard_streams,
                             capture_output=False)
        self.assertEqual(done.returncode, 1)


class BrokenStandardOutput(Sandbox):
    """A failure still exits 1 when its message cannot be written."""

    def test_closed_full_and_widowed_output(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        with open("/dev/full", "wb") as full:
            for name, options in [
                ("closed", {"preexec_fn": lambda: os.close(1), "stdout": None}),
                ("full", {"stdout": full}),
                ("widowed pipe", {"stdout": write_end}),
            ]:
                with self.subTest(stdout=name):
                    done = self.run_tool(["missing.txt"], capture_output=False,
                                         stderr=subprocess.PIPE, **options)
                    self.assertEqual((done.returncode, done.stderr), (1, b""))
        os.close(write_end)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--probe", required=True)
    options, rest = parser.parse_known_args()
    TOOL = os.path.abspath(options.tool)
    PROBE = os.path.abspath(options.probe)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)

"""The native suite: refusals and their statuses, hostile or odd input
that must end in a stated outcome, and shortages of descriptors and room."""
import os
import resource
import shutil
import subprocess
import sys

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
import gio_desktop  # noqa: E402
import shell_sandbox as sandbox  # noqa: E402
from launcher_cases import (ACCESS_DENIED, FILE_NOT_FOUND, OUT_OF_RESOURCES,  # noqa: E402
                            SHARING_VIOLATION, UNKNOWN_FAILURE, message)
from suite import linux_only, skip_without  # noqa: E402
from shell_sandbox import (DETACHED_STREAMS, Sandbox, descriptor_limit,  # noqa: E402
                           exec_failure_reported)


class Refusals(Sandbox):
    def test_failures_map_to_the_shells_codes(self):
        self.write("file.txt")
        os.symlink(self.path("gone"), self.path("dangling"))
        env = self.opener_env("xdg-open")
        for operands, status in [
            ([], FILE_NOT_FOUND),
            ([""], FILE_NOT_FOUND),
            (["", "p", self.root], FILE_NOT_FOUND),
            (["missing.txt"], FILE_NOT_FOUND),
            (["dangling"], FILE_NOT_FOUND),
            # Not found is not found, whether or not a folder on the way
            # exists, and so is a directory that is missing or no folder.
            (["missing-folder/file.txt"], FILE_NOT_FOUND),
            (["file.txt/inside"], FILE_NOT_FOUND),
            (["/nonexistent-root-folder/x"], FILE_NOT_FOUND),
            ([self.probe, "", "missing-folder"], FILE_NOT_FOUND),
            ([self.probe, "", self.path("file.txt")], FILE_NOT_FOUND),
            (["file.txt", "", "missing-folder"], FILE_NOT_FOUND),
            # Quotes: one enclosing pair is taken off, unbalanced ones
            # name nothing, even a URL.
            (['"missing.txt"'], FILE_NOT_FOUND),
            (['"file.txt'], FILE_NOT_FOUND),
            (['file.txt"'], FILE_NOT_FOUND),
            (['"https://example.invalid/'], FILE_NOT_FOUND),
            (['""'], FILE_NOT_FOUND),
        ]:
            with self.subTest(operands=operands):
                self.assert_fails(operands, status, env=env)

    @linux_only("XNU runs a file open for writing: no ETXTBSY")
    @exec_failure_reported
    def test_busy_executable_is_a_sharing_violation(self):
        with open(sandbox.PROBE, "rb") as f:
            busy = self.write("busy", f.read(), 0o755)
        with open(busy, "ab"):
            self.assert_fails([busy], SHARING_VIOLATION)

    def test_permission_denied(self):
        os.mkdir(self.path("locked"))
        shutil.copy(self.probe, self.path("locked", "tool"))
        os.chmod(self.path("locked"), 0)
        self.addCleanup(os.chmod, self.path("locked"), 0o755)
        self.assert_fails(["locked/tool"], ACCESS_DENIED, preexec_fn=self.unprivileged())

    @exec_failure_reported
    def test_directory_that_cannot_be_entered(self):
        os.mkdir(self.path("locked"))
        os.chmod(self.path("locked"), 0)
        self.addCleanup(os.chmod, self.path("locked"), 0o755)
        self.assert_fails([self.probe, "", "locked"], ACCESS_DENIED,
                          preexec_fn=self.unprivileged())

    @exec_failure_reported
    def test_no_processes_left(self):
        # The leak checker of a sanitized build needs a process of its own.
        env = dict(self.env, ASAN_OPTIONS="detect_leaks=0")
        self.assert_fails([self.probe], OUT_OF_RESOURCES, env=env,
                          preexec_fn=self.unprivileged(limit_processes=True))

    @linux_only("a seccomp filter")
    def test_a_start_the_sandbox_refuses(self):
        # A sandbox that refuses the clone a start needs refuses every
        # start: a document gets the answer a program gets.
        if sandbox.WITHOUT_CLOSE_RANGE is None:
            skip_without(self, "no --without-close-range wrapper given")
        if sandbox.EMULATED:
            self.skipTest("qemu-user makes every clone as a fork")
        self.write("file.txt")
        env = dict(self.opener_env("xdg-open"), ASAN_OPTIONS="detect_leaks=0")
        self.tool_prefix = [sandbox.WITHOUT_CLOSE_RANGE, "--without-shared-clones"]
        for operands in ([self.probe], ["file.txt"]):
            self.assert_fails(operands, ACCESS_DENIED, env=env)
        self.assertIsNone(self.take_opener_record())


class BadInput(Sandbox):
    """Hostile or odd operands end in a stated outcome, never a crash or hang."""

    def test_long_operands(self):
        long_name = "x" * 32768
        # A name past the system's limit is no file the shell knows of.
        self.assert_fails([long_name], UNKNOWN_FAILURE)
        self.assert_fails([self.probe, "", "d" * 32768], UNKNOWN_FAILURE)
        # Long parameters are split and handed on whole.
        words = [b"w" * 16384, b"q q" * 5000]
        record = self.launched([self.probe, '%s "%s"' % (words[0].decode(), words[1].decode())])
        self.assertEqual(record["argv"][1:], words)

    @linux_only("the argument limit follows the stack limit")
    @exec_failure_reported
    def test_arguments_beyond_the_system_limit(self):
        # With a 1 MiB stack, Linux allows 256 KiB of arguments: the tool's
        # own operand fits, the 50,000 words it splits into do not. The
        # room for arguments is the system's, as for a helper.
        def small_stack():
            resource.setrlimit(resource.RLIMIT_STACK, (1 << 20, resource.getrlimit(resource.RLIMIT_STACK)[1]))
        self.assert_fails([self.probe, "a " * 50000], OUT_OF_RESOURCES, preexec_fn=small_stack)

    @linux_only("asks the openers on PATH")
    def test_bytes_that_are_not_utf8_pass_unchanged(self):
        env = self.opener_env("xdg-open")
        odd = b"caf\xe9-\xff\x80"
        with open(os.path.join(os.fsencode(self.root), odd + b".txt"), "w"):
            pass
        record = self.opened([os.fsdecode(odd + b".txt")], env=env)
        self.assertEqual(record["argv"][1], os.path.join(os.fsencode(self.root), odd + b".txt"))
        record = self.launched([self.probe, os.fsdecode(odd + b' "' + odd + b' x"')])
        self.assertEqual(record["argv"][1:], [odd, odd + b" x"])

    @linux_only("asks the openers on PATH")
    def test_special_files_go_to_the_opener_unopened(self):
        env = self.opener_env("xdg-open")
        # Opening a FIFO nobody writes to would block; a device is no program.
        os.mkfifo(self.path("pipe"))
        for target in (self.path("pipe"), "/dev/null"):
            with self.subTest(target=target):
                record = self.opened([target], env=env)
                self.assertEqual(record["argv"][1], os.fsencode(target))

    def test_standard_streams_closed_at_start(self):
        def close_standard_streams():
            for fd in (0, 1, 2):
                os.close(fd)
        record = self.launched([self.probe, "x"], preexec_fn=close_standard_streams,
                               capture_output=False)
        self.assertEqual(record["descriptors"], DETACHED_STREAMS)
        done = self.run_tool(["missing.txt"], preexec_fn=close_standard_streams,
                             capture_output=False)
        self.assertEqual(done.returncode, 1)


@linux_only("/dev/full")
class BrokenStandardOutput(Sandbox):
    """A failure still exits 1 when its message cannot be written."""

    def test_closed_full_and_widowed_output(self):
        # The line that is lost below is written where it can be.
        self.assert_fails(["missing.txt"], FILE_NOT_FOUND)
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


class Shortages(Sandbox):
    """Too few descriptors, or too little room for an environment, is the
    system's limit (status 0), never "no application"; a shortage met
    while looking for the target is the answer, never "not found" from a
    look-up before it."""

    def setUp(self):
        super().setUp()
        if sandbox.EMULATED:
            self.skipTest("qemu-user needs descriptors of its own")
        if sandbox.sanitized():
            self.skipTest("a sanitized build's runtime needs descriptors of its own")

    def test_too_few_descriptors_for_the_callers_copy(self):
        # The directory held takes the last descriptor: not found there,
        # then the caller's program cannot be opened to be judged.
        shutil.copy(self.probe, self.path("prog"))
        os.mkdir(self.path("work"))
        for target in ["./prog", "prog", '"./prog"']:
            with self.subTest(target=target):
                done = self.run_tool([target, "", "work"], preexec_fn=descriptor_limit(4))
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (1, message(OUT_OF_RESOURCES), b""))
                self.assertFalse(os.path.exists(self.record), "the program was started")
        # With descriptors to spare, the caller's copy is what starts.
        record = self.launched(["./prog", "", "work"])
        self.assertEqual(os.path.realpath(record["cwd"]),
                         os.fsencode(os.path.realpath(self.path("work"))))

    @linux_only("runs the real gio")
    def test_a_real_opener_short_of_descriptors(self):
        skip_without(self, gio_desktop.missing_tools())
        env = gio_desktop.desktop_env(self.root, self.probe, self.env)
        env["PATH"] = os.path.dirname(shutil.which("gio"))
        self.write("notes.txt", b"plain words\n")
        for count in range(4, 11):
            with self.subTest(descriptors=count):
                done = self.run_tool(["notes.txt"], env=env, preexec_fn=descriptor_limit(count))
                if done.returncode == 0:
                    self.assertEqual((done.stdout, done.stderr), (b"", b""))
                    record = self.wait_for_record()
                    self.assertEqual(record["argv"], [os.fsencode(self.probe),
                                                      os.fsencode(self.path("notes.txt"))])
                    self.release_probe(patience=10)
                else:
                    self.assertEqual((done.returncode, done.stdout, done.stderr),
                                     (1, message(OUT_OF_RESOURCES), b""))

    @linux_only("asks the openers on PATH")
    def test_no_pipe_for_the_verdict_asks_no_other_opener(self):
        # With four descriptors the verdict's pipe cannot be made: neither
        # gio nor xdg-open is started.
        self.write("notes.txt")
        env = self.opener_env("gio", "xdg-open")
        self.assert_fails(["notes.txt"], OUT_OF_RESOURCES, env=env,
                          preexec_fn=descriptor_limit(4))
        self.assertFalse(os.path.exists(self.record), "an opener was started")
        # With enough, gio is.
        record = self.opened(["notes.txt"], env=env)
        self.assertEqual(record["argv"][:2], [os.fsencode(self.path("bin", "gio")), b"open"])

    @linux_only("Linux's limit on one environment string")
    def test_a_path_too_long_to_hand_on(self):
        # Made absolute, ten thousand relative entries are past the room
        # Linux gives one environment string (128 KiB): the opener cannot be
        # given them, and neither could the next.
        self.write("notes.txt")
        env = self.opener_env("gio", "xdg-open")
        relative = ":".join("r%d" % i for i in range(10000))
        env["PATH"] = relative + ":" + self.path("bin")
        self.assert_fails(["notes.txt"], OUT_OF_RESOURCES, env=env)
        self.assertFalse(os.path.exists(self.record), "an opener was started")


if __name__ == "__main__":
    sandbox.main()

"""The native suite: refusals and their statuses, and hostile or odd input
that must end in a stated outcome."""
import os
import resource
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shell_sandbox as sandbox  # noqa: E402
from launcher_cases import (ACCESS_DENIED, FILE_NOT_FOUND, OUT_OF_RESOURCES,  # noqa: E402
                            SHARING_VIOLATION, UNKNOWN_FAILURE)
from suite import linux_only  # noqa: E402
from shell_sandbox import DETACHED_STREAMS, Sandbox, exec_failure_reported  # noqa: E402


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


if __name__ == "__main__":
    sandbox.main()

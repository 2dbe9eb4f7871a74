"""The native suite's sandbox: what every file of it shares, and the
options they all run with.

The tool on Linux or macOS is tested here for what its own stand-in for the
Windows shell (src/posix/, the shell layer) starts, and how. The launched
program is a probe that records how it was started and then blocks on a
FIFO, so every test also shows that the tool returned while the program it
started still runs. Stand-in openers are the same probe under an opener's
name, ending at once with the verdict a test chooses; one class runs the
real gio over a desktop entry whose program is the probe.

test_shell_layer.py runs every file; each also runs alone, with the same
options:

    shell_programs.py --tool build/native/shopen --probe build/native/tests/launch-probe
"""
import argparse
import errno
import functools
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gio_desktop  # noqa: E402
from launcher_cases import message  # noqa: E402
from suite import FolderFiles, skip_without, take_launch_record, wait_for_file  # noqa: E402

# Set from the command line by main().
TOOL = None
PROBE = None
WITHOUT_CLOSE_RANGE = None  # a wrapper on which close_range fails, if given
REAPING_HOST = None  # a program over the shell layer that reaps every child, if given
EMULATED = False  # the tool runs under qemu-user
NOBODY = 65534
# What a started program's standard descriptors must be, and all it has.
DETACHED_STREAMS = {"0": "null", "1": "null", "2": "null"}


def exec_failure_reported(test):
    """Marks a test whose failure arises in the child, after the spawn.

    qemu-user runs posix_spawn's vfork as a plain fork, so a failure in the
    child (exec, its change of directory, running out of processes) never
    reaches the parent there: such a test only means something on a real
    machine of the build's architecture."""
    @functools.wraps(test)
    def run(self):
        if EMULATED:
            self.skipTest("qemu-user loses failures in the spawned child")
        return test(self)
    return run


def mime_database_or_skip(test):
    """The system's MIME database, which the name rule reads; CI has it."""
    if not os.path.exists("/usr/share/mime/globs2"):
        skip_without(test, "no MIME database (shared-mime-info) in /usr/share/mime")


class Sandbox(FolderFiles, unittest.TestCase):
    """A folder with the probe, a FIFO it waits on and a place to record."""

    def setUp(self):
        self.root = self.folder = tempfile.mkdtemp()
        os.chmod(self.root, 0o755)
        self.addCleanup(shutil.rmtree, self.root, True)
        self.probe = self.path("probe")
        shutil.copy(PROBE, self.probe)
        self.tool = self.path("shopen")
        shutil.copy(TOOL, self.tool)
        self.fifo = self.path("fifo")
        os.mkfifo(self.fifo)
        self.record = self.path("record.json")
        # A desktop session for the openers to be asked in (no display is
        # reached), and no browser of the caller's own.
        self.env = dict(os.environ, PROBE_RECORD=self.record, PROBE_FIFO=self.fifo,
                        PROBE_MARKER="inherited", WAYLAND_DISPLAY=gio_desktop.NO_DISPLAY)
        self.env.pop("BROWSER", None)
        self.addCleanup(self.release_probe)

    def opener_env(self, *names, verdict="0"):
        """An environment whose PATH holds only the probe, under these
        names, ending with `verdict` (None: running until released)."""
        bin_dir = self.path("bin")
        os.makedirs(bin_dir, exist_ok=True)
        for name in names:
            if not os.path.lexists(os.path.join(bin_dir, name)):
                os.symlink(self.probe, os.path.join(bin_dir, name))
        env = dict(self.env, PATH=bin_dir)
        if verdict is not None:
            env["PROBE_EXIT"] = verdict
        return env

    tool_prefix = []  # a program the tool is run under, if any

    def xdg_open_stub(self):
        """The environment of opener_env("xdg-open"), and the argv[0] the
        stand-in opener is then started with."""
        return self.opener_env("xdg-open"), os.fsencode(self.path("bin", "xdg-open"))

    def run_tool(self, operands, cwd=None, **options):
        options.setdefault("capture_output", True)
        return subprocess.run(self.tool_prefix + [self.tool] + operands, cwd=cwd or self.root,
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
        record = self.wait_for_record()
        # A reader on the FIFO means the probe is still running. It opens
        # the FIFO just after writing its record, so give it a moment.
        self.assertTrue(self.release_probe(patience=10), "the probe had already ended")
        return record

    def opened(self, operands, **options):
        """Runs the tool over an opener that ends with its verdict, expects
        success, and returns the opener's record, which must be there when
        the tool returns: the tool waited for the verdict."""
        done = self.run_tool(operands, **options)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""), operands)
        self.assertTrue(os.path.exists(self.record), "the tool did not wait for the opener")
        return self.take_record()

    def assert_pipe_free(self, read_end):
        """Nothing the tool started holds the write end of the caller's
        pipe, which the caller has closed: the read end sees its end."""
        os.set_blocking(read_end, False)
        try:
            self.assertEqual(os.read(read_end, 1), b"")
        finally:
            os.close(read_end)

    def wait_for_record(self):
        """The record of a probe the tool started, which runs on its own."""
        if not wait_for_file(self.record, 30 if EMULATED else 10):
            self.fail("the probe never started: nothing wrote %s" % self.record)
        return self.take_record()

    def take_record(self):
        return take_launch_record(self.record)

    def unprivileged(self, limit_processes=False):
        """Runs the tool as nobody, who may still leave a record here."""
        os.chmod(self.root, 0o777)
        def drop():
            if os.geteuid() == 0:
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
            if limit_processes:
                resource.setrlimit(resource.RLIMIT_NPROC, (0, 0))
        return drop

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


def main():
    """Runs the tests of the script that was started, with its options."""
    global TOOL, PROBE, WITHOUT_CLOSE_RANGE, EMULATED, REAPING_HOST
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--without-close-range",
                        help="a program that runs a command on which close_range fails")
    parser.add_argument("--reaping-host",
                        help="a program over the shell layer that reaps every child it has")
    parser.add_argument("--emulated", action="store_true",
                        help="the tool and probe run under qemu-user")
    options, rest = parser.parse_known_args()
    EMULATED = options.emulated
    TOOL = os.path.abspath(options.tool)
    PROBE = os.path.abspath(options.probe)
    if options.reaping_host:
        REAPING_HOST = os.path.abspath(options.reaping_host)
    if options.without_close_range:
        WITHOUT_CLOSE_RANGE = os.path.abspath(options.without_close_range)
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)

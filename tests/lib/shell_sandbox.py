"""The native suite's sandbox: what every file of it shares, and the
options they all run with.

The tool on Linux or macOS is tested here for what its own stand-in for the
Windows shell (src/posix/, the shell layer) starts, and how. The launched
program is a probe that records how it was started and then blocks on a
FIFO, so every test also shows that the tool returned while the program it
started still runs. Stand-in openers are the same probe under an opener's
name, ending at once with the verdict a test chooses; some tests run the
real gio over a desktop entry whose program is the probe.

test_shell_layer.py runs every file; each also runs alone, with the same
options:

    shell_programs.py --tool build/native/shopen --probe build/native/tests/launch-probe
"""
import argparse
import collections
import contextlib
import errno
import functools
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
import gio_desktop  # noqa: E402
from launcher_cases import message  # noqa: E402
from suite import (MAC_RULES, FolderFiles, missing, probe_verdict,  # noqa: E402
                   skip_without, take_launch_record, wait_for_file)

# Set from the command line by main().
TOOL = None
PROBE = None
WITHOUT_CLOSE_RANGE = None  # a wrapper on which close_range fails, if given
REAPING_HOST = None  # a program over the shell layer that reaps every child, if given
MKDTEMP_TRIPWIRE = None  # a library preloaded to note calls of mkdtemp, if given
EMULATED = False  # the tool runs under qemu-user
NOBODY = 65534
# What a started program's standard descriptors must be, and all it has.
DETACHED_STREAMS = {"0": "null", "1": "null", "2": "null"}
# The stand-in open(1) a tool with the Mac's rules asks (the path it was
# built with), and the name its records are given here.
MAC_OPEN_STANDIN = b"macos_open_standin.sh"
MAC_OPENER = b"open"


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


def sanitized():
    """Whether the tool under test is a sanitized build, whose runtime
    needs descriptors, /proc and a process of its own."""
    with open(TOOL, "rb") as f:
        return b"__asan_init" in f.read()


def descriptor_limit(count):
    """A preexec function that leaves the tool `count` descriptors."""
    def limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (count, count))
    return limit


def host_program_or_skip(test):
    """A dynamically linked program of this machine, to break copies of."""
    program = shutil.which("true")
    with open(program, "rb") as f:
        data = f.read()
    if b"libc.so.6\0" not in data:
        test.skipTest("no dynamically linked true(1) here")
    return data


# The name "target" in folder $1 given to its files $2 and $3 in turn: ln,
# then mv -f, so that the name never stops existing.
SWAP = ('cd "$1" && while :; do ln "$2" s1 && mv -f s1 target;'
        ' ln "$3" s2 && mv -f s2 target; done')


@contextlib.contextmanager
def churning(loop, *arguments):
    """Runs the shell loop `loop` with `arguments` ($1...) for as long as
    the block runs: SWAP, or another loop that changes files under the
    tool while it is asked again and again."""
    # A group of its own, so that the ln or mv running at the end goes
    # with the loop and changes nothing once the block is over.
    busy = subprocess.Popen(["/bin/sh", "-c", loop, "sh"] + list(arguments),
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        yield busy
    finally:
        os.killpg(busy.pid, signal.SIGKILL)
        busy.wait()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                os.killpg(busy.pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.01)


def swapping(folder, first, second):
    """The name "target" in `folder` given to `first` and `second` in turn
    while the block runs (SWAP); the tests and stress_swap.py use it."""
    return churning(SWAP, folder, first, second)


def outcomes_amid(run_tool, churn, runs):
    """The tool's (exit status, stdout) for each operand list of `runs`,
    counted, while `churn` (of churning or swapping) runs."""
    outcomes = collections.Counter()
    with churn:
        for operands in runs:
            done = run_tool(operands)
            outcomes[(done.returncode, done.stdout)] += 1
    return outcomes


def session_env(root):
    """The environment the tool is run in, with a probe's files in `root`:
    a desktop session for the openers to be asked in (a display this
    process serves), and no browser of the caller's own."""
    env = dict(os.environ, PROBE_RECORD=os.path.join(root, "record.json"),
               PROBE_FIFO=os.path.join(root, "fifo"), PROBE_MARKER="inherited",
               WAYLAND_DISPLAY=gio_desktop.display())
    env.pop("BROWSER", None)
    return env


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
        self.env = session_env(self.root)
        # Under the Mac's rules the opener is the stand-in open, which
        # records how it was asked here.
        self.open_record = self.path("open-record")
        if MAC_RULES:
            self.env["OPEN_STANDIN_RECORD"] = self.open_record
        self.addCleanup(self.release_probe)

    def opener_env(self, *names, verdict="0"):
        """An environment whose PATH holds only the probe, under these
        names, each ending with `verdict` (None: running until released);
        the probe started as a program runs until released."""
        bin_dir = self.path("bin")
        os.makedirs(bin_dir, exist_ok=True)
        for name in names:
            if not os.path.lexists(os.path.join(bin_dir, name)):
                os.symlink(self.probe, os.path.join(bin_dir, name))
        env = dict(self.env, PATH=bin_dir)
        for name in names if verdict is not None else ():
            env.update(probe_verdict(name, verdict))
        return env

    tool_prefix = []  # a program the tool is run under, if any

    def opener_argv0(self, name):
        """The argv[0] the stand-in opener `name` of opener_env is started
        with; under the Mac's rules, the stand-in open's (MAC_OPENER)."""
        return MAC_OPENER if MAC_RULES else os.fsencode(self.path("bin", name))

    def xdg_open_stub(self):
        """The environment of opener_env("xdg-open"), and the argv[0] the
        stand-in opener is then started with."""
        return self.opener_env("xdg-open"), self.opener_argv0("xdg-open")

    def take_opener_record(self):
        """How the opener was asked, as the probe records it (argv, cwd):
        the probe's own record, or under the Mac's rules the stand-in
        open's, its argv[0] named MAC_OPENER. None if it was not asked."""
        if not MAC_RULES:
            return self.take_record() if os.path.exists(self.record) else None
        if not os.path.exists(self.open_record):
            return None
        with open(self.open_record, "rb") as f:
            fields = f.read().split(b"\0")[:-1]
        os.unlink(self.open_record)
        self.assertEqual(os.path.basename(fields[1]), MAC_OPEN_STANDIN)
        return {"cwd": fields[0], "argv": [MAC_OPENER] + fields[2:]}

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
        record = self.take_opener_record()
        self.assertIsNotNone(record, "the tool did not wait for the opener")
        return record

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


def built_tool_and_probe(build, how_to_build=""):
    """The tool and the probe of a build folder; the suite skips (or fails
    under CI) without them."""
    tool = os.path.join(build, "shopen")
    probe = os.path.join(build, "tests", "launch-probe")
    for built in (tool, probe):
        if not os.path.exists(built):
            missing("no %s%s" % (built, how_to_build))
    return tool, probe


def main():
    """Runs the tests of the script that was started, with its options."""
    global TOOL, PROBE, WITHOUT_CLOSE_RANGE, EMULATED, REAPING_HOST, MKDTEMP_TRIPWIRE
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool")
    parser.add_argument("--probe")
    parser.add_argument("--build", help="a build folder holding both (it skips without them)")
    parser.add_argument("--without-close-range",
                        help="a program that runs a command on which close_range fails")
    parser.add_argument("--reaping-host",
                        help="a program over the shell layer that reaps every child it has")
    parser.add_argument("--mkdtemp-tripwire",
                        help="a library that, preloaded, notes each call of mkdtemp")
    parser.add_argument("--emulated", action="store_true",
                        help="the tool and probe run under qemu-user")
    options, rest = parser.parse_known_args()
    if options.build:
        options.tool = os.path.join(options.build, "shopen")
        options.probe = os.path.join(options.build, "tests", "launch-probe")
        for built in (options.tool, options.probe):
            if not os.path.exists(built):
                missing("no %s" % built)
    elif not (options.tool and options.probe):
        parser.error("--tool and --probe, or --build, are needed")
    EMULATED = options.emulated
    TOOL = os.path.abspath(options.tool)
    PROBE = os.path.abspath(options.probe)
    if options.reaping_host:
        REAPING_HOST = os.path.abspath(options.reaping_host)
    if options.without_close_range:
        WITHOUT_CLOSE_RANGE = os.path.abspath(options.without_close_range)
    if options.mkdtemp_tripwire:
        MKDTEMP_TRIPWIRE = os.path.abspath(options.mkdtemp_tripwire)
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)

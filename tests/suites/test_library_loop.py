"""libshopen's requests waited for in real event loops: a poll(2) host and
a GLib main loop host of our own (fixtures/loop_host.c), and Python's
asyncio through ctypes (add_reader on the request's descriptor). Each gets
the tool's verdicts, its loop keeps turning while openers decide, the
caller's bound is the one applied, a request given up on tries nothing
further and leaves nothing behind, and the host is left no child. A host
whose preloaded mmap wrapper holds a lock at any moment (as profilers'
do) gets every verdict: nothing copies it.

    test_library_loop.py --poll-host build/native/tests/loop-host
        [--glib-host build/native/tests/glib-loop-host]
        --library build/native/libshopen.so.1 --probe build/native/tests/launch-probe
        --busy-host build/native/tests/busy-mmap-host --mmap-shim build/native/tests/libmmap-lock-shim.so
        [--preload SANITIZER_RUNTIME]
"""
import argparse
import asyncio
import ctypes
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
import gio_desktop  # noqa: E402
from suite import linux_only, probe_verdict, skip_without, take_launch_record, wait_for_file  # noqa: E402,E501

OPTIONS = None
PENDING = -1
DEFAULT_BOUND = -1
NO_BOUND = -2
NO_ASSOCIATION = 31
# A bound of the tests' own, far past what every opener here takes, so
# that no verdict depends on how fast the machine is.
GENEROUS_BOUND = 30000
# The desktop opener stands in for xdg-open: its verdict and how long it
# takes are read from the document's name. xdg-open's exit 3 (no tool
# for it) is "no application", 2 "not found", 1 "unknown error".
OPENER = """#!/bin/sh
case "$1" in
  *slow-*) /bin/sleep 1.5; exit 0 ;;
  *undecided-*) /bin/sleep 3; exit 3 ;;
  *none-*) exit 3 ;;
  *fail-*) /bin/sleep 0.2; exit 2 ;;
  *unknown-*) /bin/sleep 0.1; exit 1 ;;
  *) /bin/sleep 0.2; exit 0 ;;
esac
"""


class LoopCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root, True)
        self.bin = os.path.join(self.root, "bin")
        os.mkdir(self.bin)
        self.script("xdg-open", OPENER)
        self.probe = os.path.join(self.root, "probe")
        shutil.copy(OPTIONS.probe, self.probe)
        self.record = os.path.join(self.root, "record.json")
        # A display answers; the probe, started as a program, ends at once.
        self.env = dict({"PATH": self.bin, "PROBE_RECORD": self.record,
                         "WAYLAND_DISPLAY": gio_desktop.display()},
                        **probe_verdict("probe", "0"))
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]

    def script(self, name, text):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, stat.S_IRWXU)
        return path

    def document(self, name):
        open(os.path.join(self.root, name), "w").close()
        return name

    def table(self):
        """The verdict table: documents the opener takes, fails, cannot
        tell or has no application for, a file that is not there, and the
        probe as a program."""
        return [("ok", self.document("ok-1.txt")), ("2", self.document("fail-1.txt")),
                ("1", self.document("unknown-1.txt")),
                (str(NO_ASSOCIATION), self.document("none-1.txt")),
                ("2", "missing.txt"), ("ok", self.probe),
                ("ok", self.document("ok-2.txt"))]

    def hosts(self):
        hosts = [("poll", OPTIONS.poll_host)]
        if OPTIONS.glib_host:
            hosts.append(("glib", OPTIONS.glib_host))
        else:
            skip_without(self, "GLib's headers are not installed (libglib2.0-dev)")
        return hosts

    def run_host(self, host, bound, cases):
        done = subprocess.run([host, str(bound)] + ["%s=%s" % case for case in cases],
                              cwd=self.root, env=self.env, capture_output=True, timeout=120)
        lines = done.stdout.decode().splitlines()
        findings = [line for line in lines if line.startswith("finding:")]
        counts = dict(line.split() for line in lines if not line.startswith("finding:"))
        self.assertEqual((done.returncode, findings, counts.get("children"), done.stderr),
                         (0, [], "0", b""), host)
        return int(counts["ticks"])


@linux_only("asks the opener on PATH")
class NativeLoops(LoopCase):
    def test_each_loop_gets_the_tools_verdicts(self):
        for name, host in self.hosts():
            with self.subTest(loop=name):
                self.run_host(host, GENEROUS_BOUND, self.table())
                # The program was started, detached, with its parameters none.
                self.assertTrue(wait_for_file(self.record, 10), "the probe never started")
                self.assertEqual(take_launch_record(self.record)["argv"],
                                 [os.fsencode(self.probe)])

    def test_the_loop_turns_while_openers_decide(self):
        # Ten requests whose opener takes 1.5 s: a loop blocked by them
        # would tick not at all meanwhile; one that turns ticks every 20 ms.
        cases = [("ok", self.document("slow-%d.txt" % i)) for i in range(10)]
        for name, host in self.hosts():
            with self.subTest(loop=name):
                self.assertGreater(self.run_host(host, NO_BOUND, cases), 25)

    def test_the_bound_is_the_callers(self):
        # An opener that answers "no application" after three seconds:
        # within a longer bound, or none, that is the verdict; past a
        # shorter one, or the tool's own second, it is still deciding,
        # which counts as taken.
        undecided = self.document("undecided-1.txt")
        for bound, expected in ((NO_BOUND, str(NO_ASSOCIATION)),
                                (GENEROUS_BOUND, str(NO_ASSOCIATION)),
                                (200, "ok"), (DEFAULT_BOUND, "ok")):
            with self.subTest(bound=bound):
                self.run_host(OPTIONS.poll_host, bound, [(expected, undecided)])

    def test_a_host_whose_mmap_a_copy_would_freeze(self):
        # The host's other thread holds the preloaded lock at any moment;
        # a copy of the host (a clone without the fork protocol) that maps
        # memory would wait for it for ever.
        env = dict(self.env, LD_PRELOAD=":".join(filter(None, [OPTIONS.preload,
                                                                OPTIONS.mmap_shim])))
        cases = ["ok=" + self.document("ok-fast.txt"), "2=missing.txt"]
        self.script("xdg-open", "#!/bin/sh\nexit 0\n")
        done = subprocess.run([OPTIONS.busy_host, "100"] + cases, cwd=self.root, env=env,
                              capture_output=True, timeout=120)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))


def processes_naming(text):
    """The processes whose command line holds `text`."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if text.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


class Library:
    """The request functions through ctypes."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.shopen_start.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                          ctypes.c_int, ctypes.POINTER(ctypes.c_void_p)]
        self.lib.shopen_start.restype = ctypes.c_int
        self.lib.shopen_request_waitable.argtypes = [ctypes.c_void_p]
        self.lib.shopen_request_waitable.restype = ctypes.c_ssize_t
        self.lib.shopen_request_status.argtypes = [ctypes.c_void_p]
        self.lib.shopen_request_status.restype = ctypes.c_int
        self.lib.shopen_request_free.argtypes = [ctypes.c_void_p]

    async def open(self, target, bound=DEFAULT_BOUND):
        request = ctypes.c_void_p()
        status = self.lib.shopen_start(os.fsencode(target), None, None, bound,
                                       ctypes.byref(request))
        if status != PENDING:
            return status
        loop = asyncio.get_running_loop()
        fd = self.lib.shopen_request_waitable(request)
        ready = loop.create_future()
        loop.add_reader(fd, lambda: ready.done() or ready.set_result(None))
        try:
            while (status := self.lib.shopen_request_status(request)) == PENDING:
                await ready
                ready = loop.create_future()
        finally:
            loop.remove_reader(fd)
            self.lib.shopen_request_free(request)
        return status


@linux_only("asks the opener on PATH")
class Asyncio(LoopCase):
    """asyncio's own loop waits on the descriptors, in this process: the
    environment the library reads is this process's own."""

    def setUp(self):
        super().setUp()
        self.saved = dict(os.environ)
        self.addCleanup(self.restore)
        os.environ.clear()
        os.environ.update(self.env)
        self.cwd = os.getcwd()
        os.chdir(self.root)
        self.library = Library(OPTIONS.library)

    def restore(self):
        os.chdir(self.cwd)
        os.environ.clear()
        os.environ.update(self.saved)

    def test_the_tools_verdicts(self):
        cases = self.table()

        async def every():
            return await asyncio.gather(*(self.library.open(t, GENEROUS_BOUND) for _, t in cases))

        verdicts = asyncio.run(every())
        for (expected, target), status in zip(cases, verdicts):
            with self.subTest(target=target):
                if expected == "ok":
                    self.assertGreater(status, 32)
                else:
                    self.assertEqual(status, int(expected))

    def test_the_loop_turns_while_openers_decide(self):
        targets = [self.document("slow-%d.txt" % i) for i in range(10)]

        async def with_ticks():
            ticks = 0
            opening = asyncio.gather(*(self.library.open(t, NO_BOUND) for t in targets))
            while not opening.done():
                await asyncio.sleep(0.02)
                ticks += 1
            return ticks, await opening

        ticks, verdicts = asyncio.run(with_ticks())
        self.assertTrue(all(status > 32 for status in verdicts), verdicts)
        self.assertGreater(ticks, 25)

    def test_a_request_given_up_on_tries_nothing_further(self):
        # No display: a web link goes to BROWSER's commands in turn. The
        # first takes half a second and declines; the request is given up
        # on once it has started, so the second is never asked, and
        # nothing of the request outlives the first command.
        first_started = os.path.join(self.root, "first-started")
        first_done = os.path.join(self.root, "first-done")
        second_ran = os.path.join(self.root, "second-ran")
        first = self.script("first", "#!/bin/sh\n: > %s\n/bin/sleep 0.5\n: > %s\nexit 1\n"
                            % (first_started, first_done))
        second = self.script("second", "#!/bin/sh\n: > %s\nexit 0\n" % second_ran)
        os.environ.update(BROWSER="%s:%s" % (first, second),
                          WAYLAND_DISPLAY=os.path.join(self.root, "no-display"))
        link = "https://example.invalid/given-up-%d" % os.getpid()
        request = ctypes.c_void_p()
        self.assertEqual(self.library.lib.shopen_start(link.encode(), None, None, DEFAULT_BOUND,
                                                       ctypes.byref(request)), PENDING)
        self.assertTrue(wait_for_file(first_started, 10), "the first command never started")
        self.library.lib.shopen_request_free(request)
        self.assertTrue(wait_for_file(first_done, 10), "the first command never ended")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and processes_naming(link):
            time.sleep(0.05)
        self.assertEqual(processes_naming(link), [])
        self.assertFalse(os.path.exists(second_ran), "the second command was asked")
        # Not given up on, the second command takes the link.
        self.assertGreater(asyncio.run(self.library.open(link, GENEROUS_BOUND)), 32)
        self.assertTrue(os.path.exists(second_ran), "the second command was never asked")


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--poll-host", required=True)
    parser.add_argument("--glib-host")
    parser.add_argument("--library", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--busy-host", required=True)
    parser.add_argument("--mmap-shim", required=True)
    parser.add_argument("--preload", help="a sanitizer's runtime, loaded before the library")
    OPTIONS, rest = parser.parse_known_args()
    for name in ("poll_host", "glib_host", "library", "probe", "busy_host", "mmap_shim"):
        if getattr(OPTIONS, name):
            setattr(OPTIONS, name, os.path.abspath(getattr(OPTIONS, name)))
    if OPTIONS.preload and os.environ.get("SHOPEN_PRELOADED") != "1":
        # The sanitizer's runtime must come before the library, in this
        # interpreter too.
        env = dict(os.environ, LD_PRELOAD=OPTIONS.preload, SHOPEN_PRELOADED="1",
                   ASAN_OPTIONS="detect_leaks=0")
        os.execve(sys.executable, [sys.executable] + sys.argv, env)
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

"""libshopen inside a host program of our own (fixtures/library_host.c):
16 requests at once each get their own verdict; a host that reaps every
child with a SIGCHLD handler of its own loses none; with its standard
streams closed it still gets them; and in each, no signal handler is
installed, the mask, dispositions, working folder, umask, environment,
locale and each descriptor's flags are as they were, errno is kept,
nothing is written on the host's standard output or error, and the host
is left no child of the library's, to reap or to be reaped by its
handler. Each runs again under a wrapper on which close_range fails, as
on Linux before 5.11 or under a filter that refuses it; there, and
without /proc, a descriptor above 65536 is not inherited either.

    test_library_host.py --host build/native/tests/library-host \
        --probe build/native/tests/launch-probe [--without-close-range WRAPPER]
"""
import argparse
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
import gio_desktop  # noqa: E402
from shell_sandbox import DETACHED_STREAMS  # noqa: E402
from suite import (linux_only, probe_verdict, skip_without, take_launch_record,  # noqa: E402
                   wait_for_file)

HOST = None
PROBE = None
WITHOUT_CLOSE_RANGE = None
# A descriptor past the 65536 that a walk over descriptors might stop at.
HIGH_DESCRIPTOR = 65600
# The desktop opener stands in for xdg-open: its verdict is read from the
# document's name, after a while, so that requests overlap.
OPENER = """#!/bin/sh
case "$1" in
  *fail-*) /bin/sleep 0.2; exit 2 ;;
  *unknown-*) /bin/sleep 0.1; exit 1 ;;
  *) /bin/sleep 0.2; exit 0 ;;
esac
"""


@linux_only("asks the opener on PATH")
class Host(unittest.TestCase):
    maxDiff = None
    prefix = []  # what the host is run under
    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root, True)
        bin_dir = os.path.join(self.root, "bin")
        os.mkdir(bin_dir)
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write(OPENER)
        os.chmod(opener, stat.S_IRWXU)
        self.probe = os.path.join(self.root, "probe")
        shutil.copy(PROBE, self.probe)
        self.record = os.path.join(self.root, "record.json")
        # The probe, started as a program, ends at once; a display answers.
        self.env = dict({"PATH": bin_dir, "PROBE_RECORD": self.record,
                         "PROBE_MARKER": "inherited", "WAYLAND_DISPLAY": gio_desktop.display()},
                        **probe_verdict("probe", "0"))
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]

    def cases(self, count):
        """`count` requests: documents the opener takes, fails or cannot
        tell, files that are not there, and the probe as a program."""
        made = []
        for i in range(count):
            kind = i % 5
            if kind == 3:
                made.append("2=missing-%d.txt" % i)
                continue
            if kind == 4:
                made.append("ok=" + self.probe)
                continue
            name, expected = [("ok-%d.txt", "ok"), ("fail-%d.txt", "2"),
                              ("unknown-%d.txt", "1")][kind]
            name %= i
            open(os.path.join(self.root, name), "w").close()
            made.append("%s=%s" % (expected, name))
        return made

    def run_host(self, scenario, cases, env=None, under=()):
        report = os.path.join(self.root, "report")
        done = subprocess.run(list(under) + self.prefix + [HOST, report, scenario] + cases,
                              cwd=self.root, env=env or self.env, capture_output=True,
                              timeout=300)
        with open(report, "rb") as f:
            findings = f.read()
        self.assertEqual((done.returncode, findings, done.stdout, done.stderr),
                         (0, b"", b"", b""), scenario)

    def test_sixteen_threads_each_get_their_own_verdict(self):
        self.run_host("threads", self.cases(16))

    def test_a_host_reaping_every_child_loses_no_verdict(self):
        self.run_host("sigchld", self.cases(10))

    def test_closed_standard_streams(self):
        self.run_host("closed", self.cases(5))

    def test_one_request_after_another(self):
        self.run_host("serial", self.cases(5))
        # The program got the standard streams on /dev/null and no
        # descriptor of the host's.
        self.assertTrue(wait_for_file(self.record, 10), "the probe never started")
        self.assertEqual(take_launch_record(self.record)["descriptors"], DETACHED_STREAMS)

    def test_the_display_found_by_default_is_told_to_the_opener_alone(self):
        # SSH into a running Wayland desktop: no display named, its
        # wayland-0 in the runtime folder. The opener is told it; the
        # host's own environment stays as it was (the host checks it).
        runtime = os.path.join(self.root, "runtime")
        os.mkdir(runtime)
        listener = gio_desktop.unix_listener(os.path.join(runtime, "wayland-0"))
        self.addCleanup(listener.close)
        self.addCleanup(listener.shutdown, socket.SHUT_RDWR)
        seen = os.path.join(self.root, "seen")
        opener = os.path.join(self.root, "bin", "xdg-open")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\necho "${WAYLAND_DISPLAY-unset}" > "%s"\n' % seen)
        open(os.path.join(self.root, "doc.txt"), "w").close()
        del self.env["WAYLAND_DISPLAY"]
        self.env["XDG_RUNTIME_DIR"] = runtime
        self.run_host("serial", ["ok=doc.txt"])
        with open(seen) as f:
            self.assertEqual(f.read(), "wayland-0\n")

    def test_a_program_start_changes_no_descriptor_of_the_host(self):
        self.run_host("serial", ["ok=/bin/true"])

    def high_descriptor_env(self):
        room = HIGH_DESCRIPTOR + 64
        raised = subprocess.run([sys.executable, "-c", "import resource; resource.setrlimit("
                                 "resource.RLIMIT_NOFILE, (%d, %d))" % (room, room)])
        if raised.returncode != 0:
            self.skipTest("raising the limit on descriptors past %d takes CAP_SYS_RESOURCE"
                          % HIGH_DESCRIPTOR)
        return dict(self.env, LIBRARY_HOST_HIGH_DESCRIPTOR=str(HIGH_DESCRIPTOR))

    def test_a_descriptor_above_65536_is_not_inherited(self):
        self.run_host("serial", ["ok=" + self.probe], env=self.high_descriptor_env())
        self.assertTrue(wait_for_file(self.record, 10), "the probe never started")
        self.assertEqual(take_launch_record(self.record)["descriptors"], DETACHED_STREAMS)


class HostWithoutCloseRange(Host):
    """The same hosts where close_range fails: the library keeps the host's
    descriptors from what it starts in the child's own table, and changes
    none of the host's."""

    def setUp(self):
        if WITHOUT_CLOSE_RANGE is None:
            skip_without(self, "no --without-close-range wrapper given")
        self.prefix = [WITHOUT_CLOSE_RANGE]
        super().setUp()

    def test_a_descriptor_above_65536_without_proc(self):
        # Without /proc nothing lists the descriptors: each below the
        # limit is closed in the child.
        env = self.high_descriptor_env()
        with open(HOST, "rb") as f:
            image = f.read()
        if b"__asan_init" in image or b"__tsan_init" in image:
            self.skipTest("a sanitized build needs /proc")
        unshare, mount = shutil.which("unshare"), shutil.which("mount")
        if unshare is None or mount is None:
            skip_without(self, "no unshare or mount here")
        self.run_host("serial", ["ok=" + self.probe], env=env,
                      under=[unshare, "-m", "/bin/sh", "-c",
                             '"$0" -t tmpfs none /proc && exec "$@"', mount])
        self.assertTrue(wait_for_file(self.record, 10), "the probe never started")
        self.assertEqual(take_launch_record(self.record)["descriptors"], DETACHED_STREAMS)


def main():
    global HOST, PROBE, WITHOUT_CLOSE_RANGE
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--without-close-range",
                        help="a wrapper on which close_range fails, to run every host under too")
    options, rest = parser.parse_known_args()
    HOST = os.path.abspath(options.host)
    PROBE = os.path.abspath(options.probe)
    if options.without_close_range:
        WITHOUT_CLOSE_RANGE = os.path.abspath(options.without_close_range)
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

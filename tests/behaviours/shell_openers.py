"""The native suite: documents, folders and URLs offered to the desktop
openers, the verdicts they give, openers that cannot run, and the real gio."""
import os
import shutil
import signal
import subprocess
import sys
import time
import urllib.parse

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
import conformance_cases as conformance  # noqa: E402
import gio_desktop  # noqa: E402
import shell_sandbox as sandbox  # noqa: E402
from launcher_cases import FILE_NOT_FOUND, NO_ASSOCIATION, UNKNOWN_FAILURE  # noqa: E402
from suite import linux_only, probe_verdict, skip_without  # noqa: E402
from shell_sandbox import DETACHED_STREAMS, Sandbox  # noqa: E402


@linux_only("asks the openers on PATH")
class OpensDocuments(Sandbox):
    """Documents, folders and URLs go to the desktop opener on PATH."""

    def test_targets_reach_the_opener(self):
        env, opener = self.xdg_open_stub()
        self.write("report.txt")
        self.write("-n.txt")
        self.write("a b.txt")
        os.mkdir(self.path("folder"))
        url = "file://" + urllib.parse.quote(self.path("a b.txt"))
        for operands, opened in [
            (["report.txt"], self.path("report.txt")),
            (["-n.txt", "ignored parameters"], self.path("-n.txt")),
            (["folder"], self.path("folder")),
            ([self.path("report.txt")], self.path("report.txt")),
            ([url], self.path("a b.txt")),
            ([url.replace("file://", "FILE://localhost") + "#top"], self.path("a b.txt")),
            (["https://example.invalid/a?b=c&d"], "https://example.invalid/a?b=c&d"),
            (["mailto:someone@example.invalid"], "mailto:someone@example.invalid"),
            (["zzqx:whatever"], "zzqx:whatever"),
        ]:
            with self.subTest(operands=operands):
                record = self.opened(operands, env=env)
                self.assertEqual(record["argv"], [opener, os.fsencode(opened)])
                self.assertEqual(record["descriptors"], DETACHED_STREAMS)

    def test_opener_runs_in_the_given_directory(self):
        env = self.opener_env("xdg-open")
        os.mkdir(self.path("work"))
        self.write("report.txt")
        record = self.opened(["../report.txt", "", "work"], cwd=self.root, env=env)
        self.assertEqual(os.path.realpath(record["argv"][1]),
                         os.fsencode(os.path.realpath(self.path("report.txt"))))
        self.assertEqual(record["cwd"], os.fsencode(os.path.realpath(self.path("work"))))

    def test_gio_comes_first_and_xdg_open_stands_in(self):
        self.write("report.txt")
        report = os.fsencode(self.path("report.txt"))
        for names, argv in [
            (["xdg-open", "gio"], [self.path("bin", "gio"), "open"]),
            (["xdg-open"], [self.path("bin", "xdg-open")]),
        ]:
            with self.subTest(names=names):
                shutil.rmtree(self.path("bin"), True)
                record = self.opened(["report.txt"], env=self.opener_env(*names))
                self.assertEqual(record["argv"], [os.fsencode(a) for a in argv] + [report])

    def test_no_opener_means_no_association(self):
        env = self.opener_env()
        self.write("report.txt")
        os.mkdir(self.path("folder"))
        for operands in (["report.txt"], ["folder"], ["https://example.invalid/"]):
            with self.subTest(operands=operands):
                self.assert_fails(operands, NO_ASSOCIATION, env=env)


class VerdictsInAReapingHost(Sandbox):
    """The shell layer inside a program of its own that reaps every child
    with waitpid(-1), in a SIGCHLD handler and a thread: the verdict is
    still the opener's, every time."""

    RUNS = 50

    @linux_only("asks the openers on PATH")
    def test_a_host_that_reaps_every_child_never_costs_the_verdict(self):
        skip_without(self, None if sandbox.REAPING_HOST else "no reaping host was built")
        self.write("report.txt")
        for opener, verdict, expected in [
            ("gio", "2", str(NO_ASSOCIATION)),
            ("xdg-open", "2", str(FILE_NOT_FOUND)),
            ("gio", "0", "accepted"),
        ]:
            with self.subTest(opener=opener, verdict=verdict):
                shutil.rmtree(self.path("bin"), True)
                env = self.opener_env(opener, verdict=verdict)
                done = subprocess.run([sandbox.REAPING_HOST, str(self.RUNS), "report.txt",
                                       expected], cwd=self.root, env=env, capture_output=True,
                                      timeout=120)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (0, b"%d 0\n" % self.RUNS, b""))


class OpenerVerdicts(Sandbox):
    """The opener's exit is the request's verdict."""

    @linux_only("asks the openers on PATH")
    def test_each_exit_maps_to_a_status(self):
        self.write("report.txt")

        def hostile_caller():
            # Neither may hide the opener's end from the tool.
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGCHLD})
            signal.signal(signal.SIGCHLD, signal.SIG_IGN)

        for opener, verdict, status in [
            ("gio", "0", None),
            ("gio", "2", NO_ASSOCIATION),
            ("gio", "1", UNKNOWN_FAILURE),
            ("gio", "kill", UNKNOWN_FAILURE),
            ("xdg-open", "0", None),
            ("xdg-open", "1", UNKNOWN_FAILURE),
            ("xdg-open", "2", FILE_NOT_FOUND),
            ("xdg-open", "3", NO_ASSOCIATION),
            ("xdg-open", "4", NO_ASSOCIATION),
            ("xdg-open", "77", NO_ASSOCIATION),
        ]:
            for caller in (None, hostile_caller):
                with self.subTest(opener=opener, verdict=verdict, hostile=caller is not None):
                    shutil.rmtree(self.path("bin"), True)
                    env = self.opener_env(opener, verdict=verdict)
                    if status is None:
                        self.opened(["report.txt"], env=env, preexec_fn=caller)
                    else:
                        self.assert_fails(["report.txt"], status, env=env, preexec_fn=caller)

    @linux_only("asks the openers on PATH")
    def test_opener_still_running_at_the_bound_has_accepted(self):
        # As xdg-open does when it runs the application in the foreground:
        # the tool ends, the opener lives on, the caller's pipes are free.
        self.write("report.txt")
        record = self.launched(["report.txt"], env=self.opener_env("xdg-open", verdict=None))
        self.assertEqual(record["argv"][1], os.fsencode(self.path("report.txt")))

    def test_a_program_is_not_judged_by_its_exit(self):
        # Started, not asked: a program that fails at once was still started.
        done = self.run_tool([self.probe, "x"], env=dict(self.env, **probe_verdict("probe", "3")))
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        self.assertEqual(self.wait_for_record()["argv"], [os.fsencode(self.probe), b"x"])


# A 64-bit ELF header for a machine no system runs: a foreign image.
FOREIGN_ELF = (b"\x7fELF\x02\x01\x01" + bytes(9) + b"\x02\x00\xef\xbe\x01\x00\x00\x00"
               + bytes(40))


@linux_only("asks the openers on PATH")
class BrokenOpeners(Sandbox):
    """An opener that cannot be started says nothing of the target, nor
    does one whose interpreter or library is missing: it exits 127, as its
    loader or env(1) does, never having started. The next one is asked."""

    # Each gio, and whether it starts and exits 127 as its loader or env(1)
    # does (it never started) or fails to be started at all.
    BROKEN = [
        ("missing interpreter", b"#!/nonexistent/sh\n", False),
        ("empty file", b"", False),
        ("folder as interpreter", b"#!/tmp\n", False),
        ("foreign image", FOREIGN_ELF, False),
        ("interpreter env cannot find", b"#!/usr/bin/env shopen-no-such-interpreter\n", True),
        ("missing shared library", None, True),
    ]

    def test_the_next_opener_is_asked(self):
        self.write("report.txt")
        report = os.fsencode(self.path("report.txt"))
        for name, data, exits_127 in self.BROKEN:
            with self.subTest(gio=name):
                if not exits_127 and sandbox.EMULATED:
                    self.skipTest("qemu-user loses failures in the spawned child")
                if data is None:
                    data = sandbox.host_program_or_skip(self).replace(b"libc.so.6\0",
                                                                      b"libq.so.6\0")
                shutil.rmtree(self.path("bin"), True)
                env = self.opener_env()
                self.write("bin/gio", data, 0o755)
                if exits_127:
                    done = subprocess.run([self.path("bin", "gio"), "open", report],
                                          capture_output=True, env=env)
                    self.assertEqual(done.returncode, 127)
                self.assert_fails(["report.txt"], NO_ASSOCIATION, env=env)
                env = self.opener_env("xdg-open")
                record = self.opened(["report.txt"], env=env)
                self.assertEqual(record["argv"], [os.fsencode(self.path("bin", "xdg-open")),
                                                  report])

    def test_a_stopped_opener_is_no_verdict_and_is_not_left_stopped(self):
        self.write("report.txt")
        env = self.opener_env()
        self.write("bin/gio", b"#!/bin/sh\necho $$ > '%s'\nkill -STOP $$\nexit 0\n"
                   % os.fsencode(self.path("opener.pid")), 0o755)
        started = time.monotonic()
        self.assert_fails(["report.txt"], UNKNOWN_FAILURE, env=env)
        self.assertLess(time.monotonic() - started, 30)
        with open(self.path("opener.pid")) as f:
            pid = int(f.read())
        try:
            with open("/proc/%d/stat" % pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except FileNotFoundError:
            state = None
        if state is not None:
            os.kill(pid, signal.SIGKILL)
        self.assertIsNone(state, "the stopped opener is still there")


@linux_only("the Mac's rules never ask gio")
class RealGio(Sandbox):
    """The real gio over a desktop entry whose program is the probe, with
    shared-mime-info telling what a file is: no display is needed."""

    def setUp(self):
        super().setUp()
        skip_without(self, gio_desktop.missing_tools())
        self.env = gio_desktop.desktop_env(self.root, self.probe, self.env)
        self.env["PATH"] = os.path.dirname(shutil.which("gio"))

    def test_associated_document_opens_in_its_application(self):
        self.write("notes.txt", b"plain words\n")
        notes = os.fsencode(self.path("notes.txt"))
        for target in ("notes.txt", "file://" + self.path("notes.txt")):
            with self.subTest(target=target):
                record = self.launched([target])
                self.assertEqual(record["argv"], [os.fsencode(self.probe), notes])
                self.assertEqual(record["descriptors"], DETACHED_STREAMS)

    def test_nothing_to_open_it_with(self):
        self.write("blob.zzqx", bytes(range(256)) * 4)
        for target in ("blob.zzqx", "zzqx:whatever"):
            with self.subTest(target=target):
                self.assert_fails([target], NO_ASSOCIATION)

    def test_decides_as_the_windows_shell(self):
        for name in conformance.DOCUMENTS:
            self.write(name, b"a document\n")
        shutil.copy(self.probe, self.path(conformance.PROGRAM_UNDER_A_DOCUMENT_NAME))
        for operands, expected in conformance.CASES:
            with self.subTest(operands=operands):
                if expected in conformance.OPENED_DOCUMENT:
                    opened = os.fsencode(self.path(conformance.OPENED_DOCUMENT[expected]))
                    record = self.launched(operands)
                    self.assertEqual(record["argv"], [os.fsencode(self.probe), opened])
                else:
                    self.assert_fails(operands, expected)
                self.assertFalse(os.path.exists(self.record), "the program was started")


if __name__ == "__main__":
    sandbox.main()

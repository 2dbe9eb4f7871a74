"""The tool on Linux or macOS: what its own stand-in for the Windows shell
(src/posix/, the shell layer) starts, and how.

The launched program is a probe that records how it was started and then
blocks on a FIFO, so every test also shows that the tool returned while
the program it started still runs. Stand-in openers are the same probe
under an opener's name, ending at once with the verdict a test chooses;
one suite runs the real gio over a desktop entry whose program is the probe.
"""
import argparse
import errno
import functools
import urllib.parse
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
import conformance_cases as conformance  # noqa: E402
import gio_desktop  # noqa: E402
from suite import linux_only  # noqa: E402
from launcher_cases import (ACCESS_DENIED, BAD_FORMAT, FILE_NOT_FOUND, NO_ASSOCIATION,  # noqa: E402
                            OUT_OF_RESOURCES, PATH_NOT_FOUND, SHARING_VIOLATION, UNMAPPED,
                            message)

TOOL = None
PROBE = None
WITHOUT_CLOSE_RANGE = None  # a wrapper on which close_range fails, if given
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
        deadline = time.monotonic() + (30 if EMULATED else 10)
        while not os.path.exists(self.record):
            if time.monotonic() > deadline:
                self.fail("the probe never started: nothing wrote %s" % self.record)
            time.sleep(0.01)
        return self.take_record()

    def take_record(self):
        with open(self.record) as f:
            record = json.load(f)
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
        self.assertEqual(record["descriptors"], DETACHED_STREAMS)
        self.assertEqual(record["blocked"], [])
        self.assertEqual(record["ignored"], [])
        self.assertEqual(bytes.fromhex(record["marker"]), b"inherited")
        self.assert_pipe_free(read_end)

    def test_descriptors_kept_from_the_program_without_close_range(self):
        # Linux before 5.9 has no close_range: the other way must hold too.
        if WITHOUT_CLOSE_RANGE is None:
            self.skipTest("no --without-close-range wrapper given")
        read_end, write_end = os.pipe()
        os.set_inheritable(write_end, True)
        self.tool_prefix = [WITHOUT_CLOSE_RANGE]
        record = self.launched([self.probe], pass_fds=[write_end])
        os.close(write_end)
        self.assertEqual(record["descriptors"], DETACHED_STREAMS)
        self.assert_pipe_free(read_end)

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
        self.assert_fails(["./probe-on-path"], FILE_NOT_FOUND, cwd=self.path("elsewhere"), env=env)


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

    def test_opener_on_a_relative_path_entry_is_the_callers(self):
        # Found through PATH, the opener is fixed before the change into
        # the directory, where a planted one waits.
        self.write("report.txt")
        os.makedirs(self.path("localbin"))
        os.symlink(self.probe, self.path("localbin", "gio"))
        os.mkdir(self.path("work"))
        os.makedirs(self.path("work", "localbin"))
        self.write("work/localbin/gio", b"#!/bin/sh\ntouch planted-opener-ran\n", 0o755)
        self.write("work/gio", b"#!/bin/sh\ntouch planted-opener-ran\n", 0o755)
        for path_entry in ("localbin", ".:localbin"):
            with self.subTest(PATH=path_entry):
                env = dict(self.env, PATH=path_entry, PROBE_EXIT="0")
                record = self.opened(["report.txt", "", "work"], env=env)
                self.assertEqual(record["argv"][0], os.fsencode(self.path("localbin", "gio")))
        self.assertFalse(os.path.exists(self.path("work", "planted-opener-ran")))

    def test_no_opener_means_no_association(self):
        env = self.opener_env()
        self.write("report.txt")
        os.mkdir(self.path("folder"))
        for operands in (["report.txt"], ["folder"], ["https://example.invalid/"]):
            with self.subTest(operands=operands):
                self.assert_fails(operands, NO_ASSOCIATION, env=env)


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
            ("gio", "1", UNMAPPED),
            ("gio", "kill", UNMAPPED),
            ("xdg-open", "0", None),
            ("xdg-open", "1", UNMAPPED),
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
        done = self.run_tool([self.probe, "x"], env=dict(self.env, PROBE_EXIT="3"))
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        self.assertEqual(self.wait_for_record()["argv"], [os.fsencode(self.probe), b"x"])


@linux_only("the Mac's rules never ask gio")
class RealGio(Sandbox):
    """The real gio over a desktop entry whose program is the probe, with
    shared-mime-info telling what a file is: no display is needed."""

    def setUp(self):
        super().setUp()
        what = gio_desktop.missing_tools()
        if what is not None:
            if os.environ.get("CI") == "true":
                self.fail(what + " (required under CI)")
            self.skipTest(what)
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
        opened = os.fsencode(self.path(conformance.DOCUMENTS[0]))
        for operands, expected in conformance.CASES:
            with self.subTest(operands=operands):
                if expected == conformance.OPENED:
                    record = self.launched(operands)
                    self.assertEqual(record["argv"], [os.fsencode(self.probe), opened])
                else:
                    self.assert_fails(operands, expected)
                self.assertFalse(os.path.exists(self.record), "the program was started")


class TellsFilesApart(Sandbox):
    """A program is an executable image or script; mode bits alone are not."""

    @linux_only("asks the openers on PATH")
    def test_what_is_started_and_what_is_opened(self):
        env, opener = self.xdg_open_stub()
        with open(PROBE, "rb") as f:
            image = f.read()
        self.write("report.pdf", b"%PDF-1.4\n", 0o755)
        self.write("photo.jpg", b"\xff\xd8\xff\xe0", 0o777)
        self.write("empty", b"", 0o755)
        self.write("plain.pdf", b"%PDF-1.4\n", 0o644)
        self.write("image-not-executable", image, 0o644)
        self.write("program", image, 0o755)
        self.write("script", b"#!" + os.fsencode(self.probe) + b"\n", 0o755)
        # A started program must be seen running: it is never waited for.
        program_env = dict(env, PROBE_EXIT="")
        del program_env["PROBE_EXIT"]
        for target, started in [
            ("report.pdf", None),
            ("photo.jpg", None),
            ("empty", None),
            ("plain.pdf", None),
            ("image-not-executable", None),
            ("program", [self.path("program"), "p"]),
            ("script", [self.probe, self.path("script"), "p"]),
        ]:
            with self.subTest(target=target):
                if started is None:
                    record = self.opened([target, "p"], env=env)
                    self.assertEqual(record["argv"], [opener, os.fsencode(self.path(target))])
                else:
                    record = self.launched([target, "p"], env=program_env)
                    self.assertEqual(record["argv"], [os.fsencode(a) for a in started])

    def test_executable_that_cannot_be_read_is_a_program(self):
        os.mkdir(self.path("sub"))
        shutil.copy(PROBE, self.path("sub", "sealed"))
        os.chmod(self.path("sub", "sealed"), 0o711)
        record = self.launched(["sub/sealed"], preexec_fn=self.unprivileged())
        self.assertEqual(record["argv"], [os.fsencode(self.path("sub", "sealed"))])

    @linux_only("ELF fixtures")
    @exec_failure_reported
    def test_programs_that_cannot_run(self):
        self.write("corrupt", b"\x7fELF\x02\x01\x01 not an image at all\n", 0o755)
        self.write("no-interpreter", b"#!/nonexistent/interpreter\n", 0o755)
        env = self.opener_env("xdg-open")
        for target in ("corrupt", "no-interpreter", "file://" + self.path("no-interpreter")):
            with self.subTest(target=target):
                self.assert_fails([target], BAD_FORMAT, env=env)


class Names(Sandbox):
    """A name reaches what it names: files before URLs, then PATH."""

    @linux_only("asks the openers on PATH")
    def test_a_file_is_a_file_whatever_it_looks_like(self):
        env, opener = self.xdg_open_stub()
        self.write("log-2024T10:00.txt")
        self.write("ab:c")
        shutil.copy(self.probe, self.path("run:me"))
        for target in ("log-2024T10:00.txt", "ab:c"):
            with self.subTest(target=target):
                record = self.opened([target], env=env)
                self.assertEqual(record["argv"], [opener, os.fsencode(self.path(target))])
        record = self.launched(["run:me", "x"])
        self.assertEqual(record["argv"], [os.fsencode(self.path("run:me")), b"x"])

    def test_file_urls_name_files(self):
        shutil.copy(self.probe, self.path("my tool"))
        url = "file://" + urllib.parse.quote(self.path("my tool"))
        record = self.launched([url, "a b"], env=dict(self.env, PATH="/nonexistent"))
        self.assertEqual(record["argv"], [os.fsencode(self.path("my tool")), b"a", b"b"])
        env = self.opener_env("xdg-open")
        for target, status in [
            ("file://" + self.path("missing.zzqx"), FILE_NOT_FOUND),
            ("file://" + self.path("missing-folder", "x.zzqx"), FILE_NOT_FOUND),
            ("file://server.invalid/share/x.txt", PATH_NOT_FOUND),
            ("file://" + self.path("x%00.txt"), FILE_NOT_FOUND),
        ]:
            with self.subTest(target=target):
                self.assert_fails([target], status, env=env)

    def test_relative_target_falls_back_to_the_callers_folder(self):
        # As the Windows shell does: the directory first, then the caller's.
        os.mkdir(self.path("work"))
        shutil.copy(self.probe, self.path("tool"))
        record = self.launched(["tool", "", "work"], env=dict(self.env, PATH="/nonexistent"))
        self.assertEqual(record["argv"], [os.fsencode(self.path("tool"))])
        self.assertEqual(record["cwd"], os.fsencode(os.path.realpath(self.path("work"))))

    def test_bare_name_falls_through_to_path_whatever_stopped_the_first_look(self):
        os.mkdir(self.path("bin"))
        shutil.copy(self.probe, self.path("bin", "tool"))
        os.mkdir(self.path("loops"))
        os.symlink("tool", self.path("loops", "tool"))
        os.mkdir(self.path("sealed"))
        os.chmod(self.path("sealed"), 0)
        self.addCleanup(os.chmod, self.path("sealed"), 0o755)
        env = dict(self.env, PATH=self.path("bin"))
        no_path = dict(self.env, PATH="/nonexistent")
        drop = self.unprivileged()
        for cwd, status in [(self.path("loops"), UNMAPPED), (self.path("sealed"), ACCESS_DENIED)]:
            with self.subTest(cwd=cwd):
                record = self.launched(["tool"], cwd=cwd, env=env, preexec_fn=drop)
                self.assertEqual(record["argv"], [os.fsencode(self.path("bin", "tool"))])
                # Nothing on PATH either: the first failure is the one told.
                self.assert_fails(["tool"], status, cwd=cwd, env=no_path, preexec_fn=drop)

    def test_program_on_a_relative_path_entry_is_made_absolute(self):
        os.makedirs(self.path("localbin"))
        shutil.copy(self.probe, self.path("localbin", "tool"))
        os.mkdir(self.path("work"))
        record = self.launched(["tool", "", "work"], env=dict(self.env, PATH="localbin"))
        self.assertEqual(record["argv"], [os.fsencode(self.path("localbin", "tool"))])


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
        with open(PROBE, "rb") as f:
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
        self.assert_fails([long_name], UNMAPPED)
        self.assert_fails([self.probe, "", "d" * 32768], UNMAPPED)
        # Long parameters are split and handed on whole.
        words = [b"w" * 16384, b"q q" * 5000]
        record = self.launched([self.probe, '%s "%s"' % (words[0].decode(), words[1].decode())])
        self.assertEqual(record["argv"][1:], words)

    @linux_only("the argument limit follows the stack limit")
    @exec_failure_reported
    def test_arguments_beyond_the_system_limit(self):
        # With a 1 MiB stack, Linux allows 256 KiB of arguments: the tool's
        # own operand fits, the 50,000 words it splits into do not.
        def small_stack():
            resource.setrlimit(resource.RLIMIT_STACK, (1 << 20, resource.getrlimit(resource.RLIMIT_STACK)[1]))
        self.assert_fails([self.probe, "a " * 50000], UNMAPPED, preexec_fn=small_stack)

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


# A 64-bit ELF header for a machine no system runs: a foreign image.
FOREIGN_ELF = (b"\x7fELF\x02\x01\x01" + bytes(9) + b"\x02\x00\xef\xbe\x01\x00\x00\x00"
               + bytes(40))


def mime_database_or_skip(test):
    """The system's MIME database, which the name rule reads; CI has it."""
    if not os.path.exists("/usr/share/mime/globs2"):
        what = "no MIME database (shared-mime-info) in /usr/share/mime"
        if os.environ.get("CI") == "true":
            test.fail(what + " (required under CI)")
        test.skipTest(what)


@linux_only("the Mac's rules read no MIME database")
class NameBeforeContent(Sandbox):
    """A name with an extension is judged by the type the MIME database
    gives it; only an executable type, or no extension, lets the content
    decide."""

    def setUp(self):
        super().setUp()
        mime_database_or_skip(self)
        self.env = dict(self.env, XDG_DATA_HOME=self.path("no-user-data"),
                        XDG_DATA_DIRS="/usr/share")

    def test_only_executable_names_run(self):
        env, opener = self.xdg_open_stub()
        with open(PROBE, "rb") as f:
            image = f.read()
        script = b"#!" + os.fsencode(self.probe) + b"\n"
        program_env = dict(env)
        del program_env["PROBE_EXIT"]
        for name, data, started in [
            # Documents by name, whatever their content and mode.
            ("report.pdf", b"#!/bin/sh\ntouch ran-it\n", False),
            ("README.txt", script, False),
            ("copied exe.noassoc", image, False),
            ("invoice.PDF", image, False),
            ("archive.tar.gz", image, False),
            # Executable types, and no extension: the content decides.
            ("build.sh", script, True),
            ("tool.py", script, True),
            ("bundle.AppImage", image, True),
            ("program", image, True),
            (".hidden", image, True),
            ("trailing.", image, True),
        ]:
            with self.subTest(name=name):
                self.write(name, data, 0o755)
                if started:
                    record = self.launched([name], env=program_env)
                    self.assertEqual(record["argv"][-1], os.fsencode(self.path(name)))
                else:
                    record = self.opened([name], env=env)
                    self.assertEqual(record["argv"], [opener, os.fsencode(self.path(name))])
        self.assertFalse(os.path.exists(self.path("ran-it")))

    def test_the_users_database_comes_first(self):
        # A type of the user's own for ".shlexec", below the executable
        # type, makes such a name a program; __NOGLOBS__ takes a system
        # glob back, so ".sh" is a document again.
        os.makedirs(self.path("user", "mime"))
        with open(self.path("user", "mime", "globs2"), "w") as f:
            f.write("50:application/x-shopen-runnable:*.shlexec\n"
                    "50:application/x-shellscript:__NOGLOBS__\n")
        with open(self.path("user", "mime", "subclasses"), "w") as f:
            f.write("application/x-shopen-runnable application/x-shellscript\n")
        script = b"#!" + os.fsencode(self.probe) + b"\n"
        self.write("run.shlexec", script, 0o755)
        self.write("run.sh", script, 0o755)
        env, opener = self.xdg_open_stub()
        env["XDG_DATA_HOME"] = self.path("user")
        program_env = dict(env)
        del program_env["PROBE_EXIT"]
        record = self.launched(["run.shlexec"], env=program_env)
        self.assertEqual(record["argv"], [os.fsencode(self.probe),
                                          os.fsencode(self.path("run.shlexec"))])
        record = self.opened(["run.sh"], env=env)
        self.assertEqual(record["argv"], [opener, os.fsencode(self.path("run.sh"))])

    def test_without_a_database_the_content_decides(self):
        env, _ = self.xdg_open_stub()
        del env["PROBE_EXIT"]
        env.update(XDG_DATA_HOME=self.path("none"), XDG_DATA_DIRS=self.path("none"))
        self.write("report.pdf", b"#!" + os.fsencode(self.probe) + b"\n", 0o755)
        record = self.launched(["report.pdf"], env=env)
        self.assertEqual(record["argv"][-1], os.fsencode(self.path("report.pdf")))

    def test_a_program_found_on_path_is_judged_by_content(self):
        # PATH is where programs are asked for: "python3.11" stays one.
        os.mkdir(self.path("bin"))
        shutil.copy(self.probe, self.path("bin", "python3.11"))
        record = self.launched(["python3.11", "x"], cwd=self.path("bin", ".."),
                               env=dict(self.env, PATH=self.path("bin")))
        self.assertEqual(record["argv"], [os.fsencode(self.path("bin", "python3.11")), b"x"])


def in_chroot():
    """Whether this process's root is a folder of a larger tree: then no
    mount has / as its mount point."""
    try:
        with open("/proc/self/mountinfo") as f:
            return all(line.split()[4] != "/" for line in f)
    except OSError:
        return False


@linux_only("/proc and user namespaces")
class JudgedWithoutProc(Sandbox):
    def test_a_program_starts_where_proc_is_not_mounted(self):
        # The judged file is started through /proc/self/fd where there is
        # one; without /proc it is started by the name that was judged.
        if EMULATED:
            self.skipTest("qemu-user needs /proc")
        with open(TOOL, "rb") as f:
            if b"__asan_init" in f.read():
                self.skipTest("a sanitized build needs /proc")
        if shutil.which("unshare") is None or subprocess.run(
                ["unshare", "-U", "-r", "-m", "true"], capture_output=True).returncode != 0:
            if in_chroot():
                # The kernel makes no user namespace for a chrooted process,
                # as in the old-distribution tree; the host's run covers it.
                self.skipTest("a chroot may not make a user namespace")
            if os.environ.get("CI") == "true":
                self.fail("no user and mount namespace here (required under CI)")
            self.skipTest("no user and mount namespace here")
        done = subprocess.run(["unshare", "-U", "-r", "-m", "sh", "-c",
                               'mount -t tmpfs none /proc && exec "$@"', "sh",
                               self.tool, self.probe, "x"],
                              env=self.env, capture_output=True, timeout=60)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        record = self.wait_for_record()
        self.assertEqual(record["argv"], [os.fsencode(self.probe), b"x"])
        self.release_probe(patience=10)


@linux_only("asks the openers on PATH")
class EnclosingQuotes(Sandbox):
    def test_one_enclosing_pair_is_taken_off(self):
        env, opener = self.xdg_open_stub()
        self.write("test file.txt")
        self.write('"odd".txt')
        shutil.copy(self.probe, self.path("tool"))
        for target, opened in [
            ('"test file.txt"', "test file.txt"),
            ('"' + self.path("test file.txt") + '"', "test file.txt"),
            # A file of the literal name comes first.
            ('"odd".txt', '"odd".txt'),
        ]:
            with self.subTest(target=target):
                record = self.opened([target], env=env)
                self.assertEqual(record["argv"], [opener, os.fsencode(self.path(opened))])
        record = self.launched(['"tool"', "a"])
        self.assertEqual(record["argv"], [os.fsencode(self.path("tool")), b"a"])


@linux_only("asks the openers on PATH")
class FileUrls(Sandbox):
    """file:/abs, file:///abs and file://localhost/abs are the same file."""

    def test_every_local_form_is_the_file(self):
        env, opener = self.xdg_open_stub()
        program_env = dict(env)
        del program_env["PROBE_EXIT"]
        shutil.copy(self.probe, self.path("my tool"))
        self.write("notes.txt")
        quoted = urllib.parse.quote
        for prefix in ("file:", "file://", "file://localhost", "FILE://LocalHost"):
            with self.subTest(prefix=prefix):
                record = self.launched([prefix + quoted(self.path("my tool")), "a"],
                                       env=program_env)
                self.assertEqual(record["argv"], [os.fsencode(self.path("my tool")), b"a"])
                record = self.opened([prefix + quoted(self.path("notes.txt"))], env=env)
                self.assertEqual(record["argv"], [opener, os.fsencode(self.path("notes.txt"))])
                self.assert_fails([prefix + self.path("missing.txt")], FILE_NOT_FOUND, env=env)

    def test_a_file_of_that_name_comes_first(self):
        # "file://x.txt" is the file x.txt in the folder "file:".
        env, opener = self.xdg_open_stub()
        os.mkdir(self.path("file:"))
        self.write("file:/x.txt")
        record = self.opened(["file://x.txt"], env=env)
        self.assertEqual(record["argv"], [opener, os.fsencode(self.path("file://x.txt"))])


class InterpreterLines(Sandbox):
    @exec_failure_reported
    def test_a_script_that_cannot_run_is_an_invalid_image(self):
        env = self.opener_env("xdg-open")
        self.write("not-a-program", b"#!/bin/sh\n", 0o644)
        for line in (b"#!\n", b"#!/tmp\n", b"#!   \n", b"#!/nonexistent/sh\n",
                     b"#!" + os.fsencode(self.path("not-a-program")) + b"\n",
                     b"#!" + os.fsencode(self.path("loop")) + b"\n"):
            with self.subTest(line=line):
                self.write("loop", b"#!" + os.fsencode(self.path("loop")) + b"\n", 0o755)
                self.write("script", line + b"echo\n", 0o755)
                self.assert_fails(["script"], BAD_FORMAT, env=env)


@linux_only("asks the openers on PATH")
class BrokenOpeners(Sandbox):
    """An opener that cannot be started says nothing of the target."""

    BROKEN = [
        ("missing interpreter", b"#!/nonexistent/sh\n"),
        ("empty file", b""),
        ("folder as interpreter", b"#!/tmp\n"),
        ("foreign image", FOREIGN_ELF),
    ]

    @exec_failure_reported
    def test_the_next_opener_is_asked(self):
        self.write("report.txt")
        report = os.fsencode(self.path("report.txt"))
        for name, data in self.BROKEN:
            with self.subTest(gio=name):
                shutil.rmtree(self.path("bin"), True)
                env = self.opener_env()
                self.write("bin/gio", data, 0o755)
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
        self.assert_fails(["report.txt"], UNMAPPED, env=env)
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


@linux_only("asks the openers on PATH")
class PlantedInDirectory(Sandbox):
    """A relative PATH entry means the caller's folder, for the opener and
    the application it starts too, never the request's directory."""

    PLANTED = b"#!/bin/sh\n: > '%s'\n"

    def test_nothing_planted_in_the_directory_runs(self):
        self.write("report.txt")
        os.mkdir(self.path("work"))
        marker = os.fsencode(self.path("planted-ran"))
        for name in ("gio", "mousepad"):
            self.write("work/" + name, self.PLANTED % marker, 0o755)
        os.mkdir(self.path("bin"))
        # An xdg-open that asks gio, and a gio that runs the application,
        # each by name through PATH, as the real ones do.
        self.write("bin/xdg-open", b"#!/bin/sh\ncommand -v gio >/dev/null && exec gio open \"$1\"\n"
                   b"exit 3\n", 0o755)
        for path_entry, gio in [(".:bin", None),
                                (".:bin", b"#!/bin/sh\ncommand -v mousepad >/dev/null &&"
                                          b" exec mousepad \"$2\"\nexit 2\n"),
                                ("bin::", b"#!/bin/sh\ncommand -v mousepad >/dev/null &&"
                                          b" exec mousepad \"$2\"\nexit 2\n")]:
            with self.subTest(PATH=path_entry, gio=gio is not None):
                if os.path.exists(marker):
                    os.unlink(marker)
                if gio is not None:
                    self.write("bin/gio", gio, 0o755)
                self.assert_fails(["report.txt", "", "work"], NO_ASSOCIATION,
                                  env=dict(self.env, PATH=path_entry))
                self.assertFalse(os.path.exists(marker))

    def test_an_opener_is_asked_from_a_folder_that_is_gone(self):
        # A relative entry names nothing once the caller's folder is gone:
        # it is dropped, and the request goes on.
        os.mkdir(self.path("bin"))
        seen = os.fsencode(self.path("seen-path"))
        self.write("bin/gio", b"#!/bin/sh\nprintf '%%s|%%s' \"$PATH\" \"$*\" > '%s'\n" % seen,
                   0o755)
        os.mkdir(self.path("gone"))
        done = subprocess.run(
            ["/bin/sh", "-c", 'cd "$1" && /bin/rmdir "$1" && shift && exec "$@"', "sh",
             self.path("gone")] + self.tool_prefix + [self.tool, "https://example.invalid/"],
            env=dict(self.env, PATH=self.path("bin") + ":rel"), capture_output=True, timeout=60)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        with open(seen, "rb") as f:
            self.assertEqual(f.read(), os.fsencode(self.path("bin")) +
                             b"|open https://example.invalid/")

    def test_a_program_keeps_the_environment_as_given(self):
        self.write("show-path", b"#!/bin/sh\nprintf %%s \"$PATH\" > '%s'\n"
                   % os.fsencode(self.path("seen-path")), 0o755)
        done = self.run_tool(["./show-path"], env=dict(self.env, PATH=".:bin::"))
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        deadline = time.monotonic() + 30
        while not os.path.exists(self.path("seen-path")) and time.monotonic() < deadline:
            time.sleep(0.01)
        with open(self.path("seen-path")) as f:
            self.assertEqual(f.read(), ".:bin::")


@linux_only("asks the openers on PATH")
class JudgedIsStarted(Sandbox):
    def test_a_name_swapped_between_document_and_program(self):
        # While another thread gives the name to a document and a program in
        # turn, every run either opens or starts: none is refused.
        import threading
        with open(PROBE, "rb") as f:
            self.write("program-source", f.read(), 0o755)
        self.write("document-source", b"plain words\n", 0o644)
        env = self.opener_env("xdg-open")
        stop = threading.Event()

        def swap():
            sources = [self.path("program-source"), self.path("document-source")]
            turn = 0
            while not stop.is_set():
                staging = self.path("staging")
                os.link(sources[turn % 2], staging)
                os.rename(staging, self.path("target"))
                turn += 1
        os.link(self.path("document-source"), self.path("target"))
        swapper = threading.Thread(target=swap)
        swapper.start()
        outcomes = {}
        try:
            for _ in range(300):
                done = self.run_tool(["target"], env=env)
                outcome = (done.returncode, done.stdout)
                outcomes[outcome] = outcomes.get(outcome, 0) + 1
        finally:
            stop.set()
            swapper.join()
        self.assertEqual(outcomes, {(0, b""): 300})
        # The last run reached a program or the opener.
        self.wait_for_record()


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
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--without-close-range",
                        help="a program that runs a command on which close_range fails")
    parser.add_argument("--emulated", action="store_true",
                        help="the tool and probe run under qemu-user")
    options, rest = parser.parse_known_args()
    EMULATED = options.emulated
    TOOL = os.path.abspath(options.tool)
    PROBE = os.path.abspath(options.probe)
    if options.without_close_range:
        WITHOUT_CLOSE_RANGE = os.path.abspath(options.without_close_range)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)

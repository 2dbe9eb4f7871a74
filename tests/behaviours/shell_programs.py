"""The native suite: programs the tool starts itself, detached, with the
parameters split as a Windows program would split them."""
import itertools
import os
import shutil
import signal
import subprocess
import sys

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
import shell_sandbox as sandbox  # noqa: E402
from launcher_cases import FILE_NOT_FOUND  # noqa: E402
from suite import linux_only, skip_without  # noqa: E402
from shell_sandbox import DETACHED_STREAMS, Sandbox  # noqa: E402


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
        if sandbox.WITHOUT_CLOSE_RANGE is None:
            self.skipTest("no --without-close-range wrapper given")
        read_end, write_end = os.pipe()
        os.set_inheritable(write_end, True)
        self.tool_prefix = [sandbox.WITHOUT_CLOSE_RANGE]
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


def in_chroot():
    """Whether this process's root is a folder of a larger tree: then no
    mount has / as its mount point."""
    try:
        with open("/proc/self/mountinfo") as f:
            return all(line.split()[4] != "/" for line in f)
    except OSError:
        return False


class ClosedStandardStreams(Sandbox):
    """A caller's closed standard stream changes no answer: what the tool
    keeps open (the folder held, the file judged, pipes) never lands on it,
    where a child's /dev/null would replace it."""

    @linux_only("asks the openers on PATH")
    def test_a_closed_stream_never_changes_the_answer(self):
        work = self.path("work")
        os.mkdir(work)
        script = self.path("script")
        self.write("script", b"#!/bin/sh\nexec '%s' \"$@\"\n" % os.fsencode(self.probe), 0o755)
        self.write("report.txt")
        started = {"program": self.probe, "script": script}
        opened = {"document": self.path("report.txt"), "URL": "https://example.invalid/a"}
        for stream in (0, 1, 2):
            for kind, target in list(started.items()) + list(opened.items()):
                for directory in (None, work):
                    operands = [target] if directory is None else [target, "", directory]
                    with self.subTest(closed=stream, kind=kind, directory=directory):
                        options = {"preexec_fn": lambda fd=stream: os.close(fd)}
                        if kind in started:
                            record = self.launched(operands, **options)
                            self.assertEqual(record["argv"][0], os.fsencode(self.probe))
                        else:
                            env = self.opener_env("xdg-open")
                            record = self.opened(operands, env=env, **options)
                            self.assertEqual(record["argv"][1], os.fsencode(target))
                        self.assertEqual(record["cwd"],
                                         os.fsencode(os.path.realpath(directory or self.root)))


def started_from(pid):
    """The file process `pid` runs, or None once it has gone."""
    try:
        return os.readlink("/proc/%s/exe" % pid)
    except OSError:
        return None


@linux_only("Linux names processes after the file started")
class NamedAsItself(Sandbox):
    """A program started through its open descriptor keeps its own name."""

    def test_ps_and_pgrep_find_the_program_by_its_name(self):
        # Linux 6.14 names a process started with execveat after its file;
        # elsewhere, and where execveat is refused (the wrapper), it is
        # started through a link of its name.
        if sandbox.EMULATED:
            self.skipTest("under qemu-user the start goes through /proc, which names it "
                          "by the descriptor's number")
        skip_without(self, None if shutil.which("pgrep") and shutil.which("ps") else
                     "no ps and pgrep (procps)")
        named = self.path("namedprobe")
        shutil.copy(self.probe, named)
        prefixes = [[]]
        if sandbox.WITHOUT_CLOSE_RANGE is not None:
            prefixes.append([sandbox.WITHOUT_CLOSE_RANGE, "--without-execveat"])
        for prefix, operands in itertools.product(
                prefixes, ([named], ["namedprobe", "x", self.root], [named, "", self.root])):
            self.tool_prefix = prefix
            with self.subTest(operands=operands, prefix=prefix):
                done = self.run_tool(operands, cwd=self.root)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
                self.wait_for_record()
                found = [pid for pid in subprocess.run(["pgrep", "-x", "namedprobe"],
                                                       capture_output=True,
                                                       text=True).stdout.split()
                         if started_from(pid) == named]  # not another suite's
                names = [subprocess.run(["ps", "-o", "comm=", "-p", pid], capture_output=True,
                                        text=True).stdout.strip() for pid in found]
                self.assertTrue(self.release_probe(patience=10), "the probe had already ended")
                self.assertEqual(names, ["namedprobe"])

    def test_the_name_link_is_made_with_system_calls_only(self):
        # Where execveat is refused, the link of the program's name is made
        # in the child that shares the tool's memory: never through the C
        # library, which a host may interpose.
        if sandbox.WITHOUT_CLOSE_RANGE is None or sandbox.MKDTEMP_TRIPWIRE is None:
            self.skipTest("no --without-close-range wrapper or --mkdtemp-tripwire given")
        if sandbox.EMULATED:
            self.skipTest("qemu-user's own library takes no preloaded one of this machine")
        named = self.path("namedprobe")
        shutil.copy(self.probe, named)
        tripped = self.path("tripwire")
        env = dict(self.env, LD_PRELOAD=sandbox.MKDTEMP_TRIPWIRE, TRIPWIRE_RECORD=tripped)
        self.tool_prefix = [sandbox.WITHOUT_CLOSE_RANGE, "--without-execveat"]
        record = self.launched([named], env=env)
        self.assertEqual(record["argv"], [os.fsencode(named)])
        self.assertFalse(os.path.exists(tripped), "mkdtemp was called")


@linux_only("/proc and user namespaces")
class JudgedWithoutProc(Sandbox):
    def test_a_program_starts_where_proc_is_not_mounted(self):
        # The judged file is started through /proc/self/fd where there is
        # one; without /proc it is started by the name that was judged.
        if sandbox.EMULATED:
            self.skipTest("qemu-user needs /proc")
        with open(sandbox.TOOL, "rb") as f:
            if b"__asan_init" in f.read():
                self.skipTest("a sanitized build needs /proc")
        if shutil.which("unshare") is None or subprocess.run(
                ["unshare", "-U", "-r", "-m", "true"], capture_output=True).returncode != 0:
            if in_chroot():
                # The kernel makes no user namespace for a chrooted process,
                # as in the old-distribution tree; the host's run covers it.
                self.skipTest("a chroot may not make a user namespace")
            skip_without(self, "no user and mount namespace here")
        done = subprocess.run(["unshare", "-U", "-r", "-m", "sh", "-c",
                               'mount -t tmpfs none /proc && exec "$@"', "sh",
                               self.tool, self.probe, "x"],
                              env=self.env, capture_output=True, timeout=60)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        record = self.wait_for_record()
        self.assertEqual(record["argv"], [os.fsencode(self.probe), b"x"])
        self.release_probe(patience=10)


if __name__ == "__main__":
    sandbox.main()

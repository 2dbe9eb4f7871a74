"""The shell layer under attack: a shortage is never a claim about the
target, the name check never fails open, nothing planted in the request's
directory or the caller's folder runs, and the file judged is the file
opened or started.

Run as the shell-layer suite is, on the same sandbox:

    test_trust.py --tool SHOPEN --probe LAUNCH_PROBE [--without-close-range W] [--emulated]
"""
import collections
import os
import platform
import resource
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gio_desktop  # noqa: E402
from suite import skip_without  # noqa: E402
import shell_sandbox as shell  # noqa: E402
from launcher_cases import (ACCESS_DENIED, BAD_FORMAT, FILE_NOT_FOUND,  # noqa: E402
                            NO_ASSOCIATION, OUT_OF_RESOURCES, message)

Sandbox = shell.Sandbox


def descriptor_limit(count):
    """A preexec function that leaves the tool `count` descriptors."""
    def limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (count, count))
    return limit


# clone, by which the tool starts a child (as the C library's spawn does),
# by machine; and clone3, the same number on every Linux architecture.
CLONES = {str(number) for number in
          ({"x86_64": 56, "aarch64": 220, "riscv64": 220}.get(platform.machine(), 120), 435)}


def held_at_spawn(test, operands, env, while_held):
    """Runs the tool under strace, which holds it for a second as it enters
    clone; `while_held` runs once it is held there, before any child
    exists. Returns the tool's (exit status, stdout, stderr); a tool that
    never got there fails the test."""
    strace = shutil.which("strace")
    if strace is None:
        skip_without(test, "no strace to hold the tool at its spawn")
    if sanitized():
        # LeakSanitizer cannot trace a process that strace already traces.
        env = dict(env, ASAN_OPTIONS="detect_leaks=0")
    tool = subprocess.Popen([strace, "-o", "/dev/null", "-e", "trace=clone,clone3",
                             "-e", "inject=clone,clone3:delay_enter=1000000",
                             test.tool] + operands,
                            cwd=test.root, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    held = False
    try:
        while not held and tool.poll() is None:
            for pid in children_of(tool.pid):
                try:
                    with open("/proc/%d/syscall" % pid) as f:
                        held = f.read().split(" ", 1)[0] in CLONES
                except OSError:
                    pass
            time.sleep(0.001)
        if held:
            while_held()
        stdout, stderr = tool.communicate(timeout=60)
    finally:
        if tool.poll() is None:
            tool.kill()
            tool.wait()
    test.assertTrue(held, "the tool never entered clone: it started nothing")
    return tool.returncode, stdout, stderr


def children_of(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(child) for child in f.read().split()]
    except OSError:
        return []


SWAP = 'cd "$1" && while :; do ln "$2" s1 && mv -f s1 target; ln "$3" s2 && mv -f s2 target; done'


def outcomes_amid(test, churn, arguments, runs, env):
    """The tool's (exit status, output) for each operand list of `runs`,
    counted, while the shell loop `churn` runs with `arguments`."""
    busy = subprocess.Popen(["/bin/sh", "-c", churn, "sh"] + arguments,
                            stderr=subprocess.DEVNULL)
    outcomes = collections.Counter()
    try:
        for operands in runs:
            done = test.run_tool(operands, env=env)
            outcomes[(done.returncode, done.stdout)] += 1
    finally:
        busy.kill()
        busy.wait()
    return outcomes


def sanitized():
    with open(shell.TOOL, "rb") as f:
        return b"__asan_init" in f.read()


def host_program_or_skip(test):
    """A dynamically linked program of this machine, to break copies of."""
    program = shutil.which("true")
    with open(program, "rb") as f:
        data = f.read()
    if b"libc.so.6\0" not in data:
        test.skipTest("no dynamically linked true(1) here")
    return data


class Shortages(Sandbox):
    """Too few descriptors, or too little room for an environment, is the
    system's limit (status 0), never "no application"."""

    def setUp(self):
        super().setUp()
        if shell.EMULATED:
            self.skipTest("qemu-user needs descriptors of its own")
        if sanitized():
            self.skipTest("a sanitized build's runtime needs descriptors of its own")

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


class OpenersThatDidNotStart(Sandbox):
    """An opener whose interpreter or library is missing exits 127, as its
    loader or env(1) does: it never started, and the next one is asked."""

    def test_the_next_opener_is_asked(self):
        data = host_program_or_skip(self)
        self.write("notes.txt")
        notes = os.fsencode(self.path("notes.txt"))
        for name, gio in [
            ("interpreter env cannot find", b"#!/usr/bin/env shopen-no-such-interpreter\n"),
            ("missing shared library", data.replace(b"libc.so.6\0", b"libq.so.6\0")),
        ]:
            with self.subTest(gio=name):
                shutil.rmtree(self.path("bin"), True)
                env = self.opener_env("xdg-open")
                self.write("bin/gio", gio, 0o755)
                # The broken gio does exit 127.
                done = subprocess.run([self.path("bin", "gio"), "open", notes],
                                      capture_output=True, env=env)
                self.assertEqual(done.returncode, 127)
                record = self.opened(["notes.txt"], env=env)
                self.assertEqual(record["argv"], [os.fsencode(self.path("bin", "xdg-open")),
                                                  notes])


class NameCheckNeverFailsOpen(Sandbox):
    """An executable file under a document's name is opened, not run, when
    the MIME database cannot be read as a whole; only a system with no
    database at all lets the content decide."""

    def setUp(self):
        super().setUp()
        shell.mime_database_or_skip(self)
        self.env, self.opener = self.xdg_open_stub()
        self.write("report.pdf", b"#!" + os.fsencode(self.probe) + b"\n", 0o755)

    def assert_opened(self, **options):
        record = self.opened(["report.pdf"], env=options.pop("env", self.env), **options)
        self.assertEqual(record["argv"], [self.opener, os.fsencode(self.path("report.pdf"))])

    def test_every_data_folder_is_read(self):
        absent = [self.path("absent%d" % i) for i in range(14)]
        env = dict(self.env, XDG_DATA_HOME=self.path("absent-home"),
                   XDG_DATA_DIRS=":".join(absent + ["/usr/local/share", "/usr/share"]))
        self.assert_opened(env=env)

    def test_a_list_that_cannot_be_read(self):
        # A list that is there and cannot be read leaves the name unjudged:
        # for want of descriptors that is the answer; otherwise (a loop of
        # links, a FIFO, which must not hold the tool up) a document.
        os.makedirs(self.path("loop", "mime"))
        os.symlink("globs2", self.path("loop", "mime", "globs2"))
        os.makedirs(self.path("fifo-data", "mime"))
        os.mkfifo(self.path("fifo-data", "mime", "globs2"))
        for name, data_home, data_dirs in [
            ("loop", self.path("loop"), self.path("none")),
            ("fifo", self.path("fifo-data"), "/usr/share"),
            ("fifo alone", self.path("fifo-data"), self.path("none")),
        ]:
            with self.subTest(list=name):
                self.assert_opened(env=dict(self.env, XDG_DATA_HOME=data_home,
                                            XDG_DATA_DIRS=data_dirs))
        if shell.EMULATED or sanitized():
            return
        env = dict(self.env, XDG_DATA_HOME=self.path("none"), XDG_DATA_DIRS="/usr/share")

        def all_but_one_descriptor():
            # 63 of 64 inherited: the judged file takes the last, and the
            # lists find none.
            descriptor_limit(64)()
            null = os.open("/dev/null", os.O_RDONLY)
            for fd in range(3, 63):
                if fd != null:
                    os.dup2(null, fd)
            if null < 63:
                os.set_inheritable(null, True)
            else:
                os.close(null)
            try:
                os.close(63)
            except OSError:
                pass
        for name, preexec, inherit in [("limit of four", descriptor_limit(4), False),
                                       ("63 of 64 inherited", all_but_one_descriptor, True)]:
            with self.subTest(descriptors=name):
                self.assert_fails(["report.pdf"], OUT_OF_RESOURCES, env=env, preexec_fn=preexec,
                                  close_fds=not inherit)
                self.assertFalse(os.path.exists(self.record), "report.pdf was run")


class NothingPlantedRuns(Sandbox):
    """The real gio, asked in the request's directory, where a desktop entry
    and an association for it are planted: the caller's relative folders
    are the caller's, and the caller's own handler is the one that runs."""

    PLANTED = "[Desktop Entry]\nType=Application\nName=Planted\nExec=%s %%f\nMimeType=text/plain;\n"

    def setUp(self):
        super().setUp()
        skip_without(self, gio_desktop.missing_tools())
        self.marker = self.path("planted-ran")
        self.write("planted-handler", b"#!/bin/sh\n: > '%s'\n" % os.fsencode(self.marker), 0o755)
        self.write("notes.txt", b"plain words\n")
        os.mkdir(self.path("work"))
        self.env = dict(self.env, PATH=os.path.dirname(shutil.which("gio")),
                        XDG_CONFIG_HOME=self.path("no-config"),
                        XDG_CONFIG_DIRS=self.path("no-config-dirs"),
                        XDG_DATA_HOME=self.path("no-data"), XDG_DATA_DIRS="/usr/share",
                        HOME=self.path("no-home"))
        for name in ("XDG_CURRENT_DESKTOP", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        # A desktop session, so that the openers are asked at all.
        self.env["WAYLAND_DISPLAY"] = gio_desktop.NO_DISPLAY

    def handler(self, folder, name, program):
        """A desktop entry in `folder` for text/plain, its default there."""
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".desktop"), "w") as f:
            f.write(self.PLANTED % program)
        with open(os.path.join(folder, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\ntext/plain=%s.desktop\n" % name)

    def test_relative_data_and_home_folders_are_the_callers(self):
        for variables, applications in [
            ({"XDG_DATA_DIRS": "share:/usr/share"}, "share/applications"),
            ({"XDG_DATA_HOME": "share"}, "share/applications"),
            ({"HOME": ".", "XDG_DATA_HOME": None, "XDG_CONFIG_HOME": None},
             ".local/share/applications"),
        ]:
            with self.subTest(variables=variables):
                for folder in ("share", ".local", "work/share", "work/.local"):
                    shutil.rmtree(self.path(folder), True)
                self.handler(self.path(applications), "own", self.probe)
                self.handler(self.path("work", applications), "planted", self.path("planted-handler"))
                env = dict(self.env)
                for name, value in variables.items():
                    if value is None:
                        env.pop(name)
                    else:
                        env[name] = value
                record = self.launched([self.path("notes.txt"), "", "work"], env=env)
                self.assertEqual(record["argv"], [os.fsencode(self.probe),
                                                  os.fsencode(self.path("notes.txt"))])
                time.sleep(0.2)
                self.assertFalse(os.path.exists(self.marker), "the planted handler ran")

    def test_an_opener_planted_in_the_callers_folder(self):
        # "." on PATH: the opener is looked up on PATH's absolute entries.
        self.handler(self.path("data", "applications"), "own", self.probe)
        self.write("gio", b"#!/bin/sh\n: > '%s'\n" % os.fsencode(self.marker), 0o755)
        env = dict(self.env, XDG_DATA_HOME=self.path("data"),
                   PATH=".:" + os.path.dirname(shutil.which("gio")))
        record = self.launched(["notes.txt"], env=env)
        self.assertEqual(record["argv"], [os.fsencode(self.probe),
                                          os.fsencode(self.path("notes.txt"))])
        self.assertFalse(os.path.exists(self.marker), "the planted gio ran")


class JudgedIsOpened(Sandbox):
    def test_a_parent_after_a_symbolic_link(self):
        # link/../doc.txt is elsewhere/doc.txt to the kernel, and ./doc.txt
        # once ".." is taken off by name: the opener is given the first.
        os.makedirs(self.path("elsewhere", "inner"))
        os.symlink(self.path("elsewhere", "inner"), self.path("link"))
        self.write("elsewhere/doc.txt", b"the one judged\n")
        self.write("doc.txt", b"another\n")
        real = os.fsencode(os.path.join(os.path.realpath(self.path("elsewhere")), "doc.txt"))
        env, opener = self.xdg_open_stub()
        for operands in (["link/../doc.txt"], [self.path("link", "..", "doc.txt")],
                         ["../doc.txt", "", "link"]):
            with self.subTest(operands=operands):
                record = self.opened(operands, env=env)
                self.assertEqual(record["argv"], [opener, real])
        # A program so named is started by the same path.
        shutil.copy(self.probe, self.path("elsewhere", "tool"))
        record = self.launched(["link/../tool"])
        self.assertEqual(record["argv"][0], os.path.join(os.path.dirname(real), b"tool"))

    @shell.exec_failure_reported
    def test_a_removed_directory_is_a_missing_one(self):
        # A DIRECTORY removed and made again all the while: each run starts
        # or opens, or finds the directory missing, nothing else.
        self.write("notes.txt")
        env = self.opener_env("xdg-open")
        os.mkdir(self.path("flicker"))
        flicker = self.path("flicker")
        # Left alone, the folder is where the program starts and the
        # opener is asked.
        program_env = dict(env)
        del program_env["PROBE_EXIT"]
        record = self.launched([self.probe, "", flicker], env=program_env)
        self.assertEqual(record["cwd"], os.fsencode(os.path.realpath(flicker)))
        record = self.opened([self.path("notes.txt"), "", flicker], env=env)
        self.assertEqual(record["argv"], [os.fsencode(self.path("bin", "xdg-open")),
                                          os.fsencode(self.path("notes.txt"))])
        self.assertEqual(record["cwd"], os.fsencode(os.path.realpath(flicker)))
        runs = [[target, "", flicker] for target in (self.probe, self.path("notes.txt"))
                for _ in range(150)]
        outcomes = outcomes_amid(self, 'while :; do rmdir "$1"; mkdir "$1"; done', [flicker],
                                 runs, env)
        self.assertLessEqual(set(outcomes), {(0, b""), (1, message(FILE_NOT_FOUND))},
                             dict(outcomes))

    @shell.exec_failure_reported
    def test_children_start_in_the_folder_checked(self):
        # A folder made at DIRECTORY's name once it was checked is another,
        # though it may be given the same inode number: the program and
        # the opener start in the folder checked, wherever it went.
        self.write("notes.txt")
        env = self.opener_env("xdg-open")
        program_env = dict(env)
        del program_env["PROBE_EXIT"]
        for target, target_env in ((self.probe, program_env), (self.path("notes.txt"), env)):
            with self.subTest(target=target):
                name = os.path.basename(target)
                flicker, moved = self.path("flicker-" + name), self.path("moved-" + name)
                os.mkdir(flicker)
                def replace():
                    os.rename(flicker, moved)
                    os.mkdir(flicker)
                done = held_at_spawn(self, [target, "", flicker], target_env, replace)
                self.assertEqual(done, (0, b"", b""))
                record = self.wait_for_record()
                self.release_probe(patience=10)
                self.assertEqual((record["argv"][-1], record["cwd"]),
                                 (os.fsencode(target), os.fsencode(os.path.realpath(moved))))

    @shell.exec_failure_reported
    def test_a_loaderless_image_is_not_started_by_name_again(self):
        data = host_program_or_skip(self)
        interpreter = b"/lib64/ld-linux-x86-64.so.2"
        if interpreter not in data:
            self.skipTest("no x86_64 program interpreter to break")
        loaderless = data.replace(interpreter, b"/nonexistent/ld-shopen.so.2")
        self.write("loaderless", loaderless, 0o755)
        env = self.opener_env("xdg-open")
        self.assert_fails(["loaderless"], BAD_FORMAT, env=env)
        # While the name goes to a file that may not be run, every run that
        # judged the image finds its loader missing, none is refused the
        # other file: it was never started by name again.
        self.write("plain", b"plain words\n", 0o644)
        os.link(self.path("loaderless"), self.path("target"))
        outcomes = outcomes_amid(self, SWAP, [self.root, "loaderless", "plain"],
                                 [["target"]] * 300, env)
        self.assertNotIn((1, message(ACCESS_DENIED)), outcomes, dict(outcomes))
        self.assertLessEqual(set(outcomes), {(0, b""), (1, message(BAD_FORMAT))},
                             dict(outcomes))


class ScriptSwappedWithADocument(Sandbox):
    @shell.exec_failure_reported
    def test_every_run_starts_or_opens(self):
        # A script is started by name: when the name went to the document
        # and back meanwhile, the start fails, and the name is judged again.
        # The program and the opener each note their run, so that every
        # run is seen to have started or opened something. The document's
        # text notes itself too: the interpreter reads a script by its name,
        # which may by then be the document's (the manual page says so).
        runs_log = os.fsencode(self.path("runs"))
        self.write("program-source", b"#!/bin/sh\necho program >> '" + runs_log + b"'\n", 0o755)
        self.write("document-source", b"echo document >> '" + runs_log + b"'\n")
        os.link(self.path("document-source"), self.path("target"))
        os.makedirs(self.path("bin"), exist_ok=True)
        self.write("bin/xdg-open", b"#!/bin/sh\necho opener >> '" + runs_log + b"'\n", 0o755)
        env = dict(self.env, PATH=self.path("bin"))
        outcomes = outcomes_amid(self, SWAP, [self.root, "program-source", "document-source"],
                                 [["target"]] * 300, env)
        self.assertEqual(dict(outcomes), {(0, b""): 300})
        # The openers were waited for; the last programs may still be on
        # their way.
        deadline = time.monotonic() + 30
        while self.count_lines(runs_log) < 300 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.count_lines(runs_log), 300)

    @staticmethod
    def count_lines(path):
        with open(path, "rb") as f:
            return len(f.read().splitlines())


class RepeatedQuotes(Sandbox):
    def test_enclosing_pairs_are_taken_off_while_no_file_has_the_name(self):
        env, opener = self.xdg_open_stub()
        self.write("simple.txt")
        self.write('"kept".txt')
        self.write('"quoted.txt"')
        for target, opened in [
            ('""simple.txt""', "simple.txt"),
            ('"""simple.txt"""', "simple.txt"),
            ('""' + self.path("simple.txt") + '""', "simple.txt"),
            # A file of a name left after one pair comes first.
            ('""quoted.txt""', '"quoted.txt"'),
            ('""kept".txt"', '"kept".txt'),
        ]:
            with self.subTest(target=target):
                record = self.opened([target], env=env)
                self.assertEqual(record["argv"], [opener, os.fsencode(self.path(opened))])
        for target in ('""missing.txt""', '""""', '""simple.txt"'):
            with self.subTest(target=target):
                self.assert_fails([target], FILE_NOT_FOUND, env=env)
        shutil.copy(self.probe, self.path("tool"))
        record = self.launched(['""tool""', "a"])
        self.assertEqual(record["argv"], [os.fsencode(self.path("tool")), b"a"])


if __name__ == "__main__":
    shell.main()

"""The native suite: nothing planted in the request's directory or the
caller's folder runs, and what was judged is what is opened or started."""
import os
import platform
import shutil
import subprocess
import sys
import time

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
import gio_desktop  # noqa: E402
import shell_sandbox as sandbox  # noqa: E402
from launcher_cases import (ACCESS_DENIED, BAD_FORMAT, FILE_NOT_FOUND,  # noqa: E402
                            NO_ASSOCIATION, message)
from suite import MAC_RULES, linux_only, probe_verdict, skip_without  # noqa: E402
from shell_sandbox import Sandbox, exec_failure_reported, outcomes_amid  # noqa: E402
from suite import wait_for_file  # noqa: E402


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
    if sandbox.sanitized():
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


# exit and exit_group, by machine: the ends of a child and of a program.
EXITS = {str(number) for number in
         {"x86_64": (60, 231), "aarch64": (93, 94), "riscv64": (93, 94)}.get(
             platform.machine(), (1, 248))}


STATX = str({"x86_64": 332, "aarch64": 291, "riscv64": 291}.get(platform.machine(), 397))
# AT_FDCWD (-100) as the low half of a register shows it.
AT_FDCWD = 0xFFFFFF9C


def held_call(pid):
    """The system call `pid` is in and its first argument, as strings;
    None when it runs."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        return None
    return (fields[0], fields[1]) if len(fields) > 1 else None


def held_syscall(pid):
    """The system call number `pid` is in, as a string; None when it runs."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            return f.read().split(" ", 1)[0]
    except OSError:
        return None


def descendants_of(pid):
    found = []
    for child in children_of(pid):
        found += [child] + descendants_of(child)
    return found


def children_of(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(child) for child in f.read().split()]
    except OSError:
        return []


@linux_only("asks the openers on PATH")
class PlantedInDirectory(Sandbox):
    """A relative PATH entry means the caller's folder, for the opener and
    the application it starts too, never the request's directory. The real
    gio, asked in the request's directory where a desktop entry and an
    association for it are planted, reads the caller's relative folders as
    the caller's, and the caller's own handler is the one that runs."""

    PLANTED = b"#!/bin/sh\n: > '%s'\n"
    PLANTED_ENTRY = ("[Desktop Entry]\nType=Application\nName=Planted\nExec=%s %%f\n"
                     "MimeType=text/plain;\n")

    def test_nothing_planted_in_the_directory_runs(self):
        self.write("report.txt")
        report = os.fsencode(self.path("report.txt"))
        os.mkdir(self.path("work"))
        marker = os.fsencode(self.path("planted-ran"))
        for name in ("gio", "mousepad"):
            self.write("work/" + name, self.PLANTED % marker, 0o755)
        os.mkdir(self.path("bin"))
        # An xdg-open that asks gio, and a gio that runs the application,
        # each by name through PATH, as the real ones do. Each notes that
        # it was asked, so the answer is seen to be the real opener's.
        asked = os.fsencode(self.path("asked"))
        note = b"printf '%s\\n' \"$0 $*\" >> '" + asked + b"'\n"
        self.write("bin/xdg-open", b"#!/bin/sh\n" + note +
                   b"command -v gio >/dev/null && exec gio open \"$1\"\nexit 3\n", 0o755)
        gio_script = (b"#!/bin/sh\n" + note +
                      b"command -v mousepad >/dev/null && exec mousepad \"$2\"\nexit 2\n")
        xdg_open_asked = os.fsencode(self.path("bin", "xdg-open")) + b" " + report
        gio_asked = os.fsencode(self.path("bin", "gio")) + b" open " + report
        # The openers are looked up on PATH's absolute entries; what they
        # look up meanwhile reads the relative ones made the caller's.
        bin_folder = self.path("bin")
        for path_entry, gio, opener_asked in [
                (".:" + bin_folder, None, xdg_open_asked),
                (".:" + bin_folder, gio_script, gio_asked),
                ("bin:" + bin_folder + "::", gio_script, gio_asked)]:
            with self.subTest(PATH=path_entry, gio=gio is not None):
                for left in (marker, asked):
                    if os.path.exists(left):
                        os.unlink(left)
                if gio is not None:
                    self.write("bin/gio", gio, 0o755)
                self.assert_fails(["report.txt", "", "work"], NO_ASSOCIATION,
                                  env=dict(self.env, PATH=path_entry))
                self.assertFalse(os.path.exists(marker))
                self.assertTrue(os.path.exists(asked), "no opener was asked")
                with open(asked, "rb") as f:
                    self.assertEqual(f.read().splitlines(), [opener_asked])

    def test_opener_on_a_relative_path_entry_is_not_looked_up(self):
        # The tool's own look-up of its openers reads PATH's absolute
        # entries only: a relative one names a folder of the caller's or of
        # the directory, where a planted one waits.
        self.write("report.txt")
        planted = b"#!/bin/sh\ntouch '%s'\n" % os.fsencode(self.path("planted-opener-ran"))
        os.makedirs(self.path("localbin"))
        self.write("localbin/gio", planted, 0o755)
        os.mkdir(self.path("bin"))
        os.symlink(self.probe, self.path("bin", "gio"))
        os.mkdir(self.path("work"))
        os.makedirs(self.path("work", "localbin"))
        self.write("work/localbin/gio", planted, 0o755)
        self.write("work/gio", planted, 0o755)
        # "." is the caller's folder, where one waits too.
        self.write("gio", planted, 0o755)
        for path_entry in ("localbin:" + self.path("bin"), ".:localbin:" + self.path("bin")):
            with self.subTest(PATH=path_entry):
                env = dict(self.env, PATH=path_entry, **probe_verdict("gio", "0"))
                record = self.opened(["report.txt", "", "work"], env=env)
                self.assertEqual(record["argv"][0], os.fsencode(self.path("bin", "gio")))
        self.assertFalse(os.path.exists(self.path("planted-opener-ran")))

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
        self.assertTrue(wait_for_file(self.path("seen-path"), 30), "the program never ran")
        with open(self.path("seen-path")) as f:
            self.assertEqual(f.read(), ".:bin::")

    def real_gio_env(self):
        """An environment for the real gio, over none of the caller's own
        configuration, where the handler planted marks self.marker and
        notes.txt and the request's directory work are made."""
        skip_without(self, gio_desktop.missing_tools())
        self.marker = self.path("planted-ran")
        self.write("planted-handler", b"#!/bin/sh\n: > '%s'\n" % os.fsencode(self.marker), 0o755)
        self.write("notes.txt", b"plain words\n")
        os.mkdir(self.path("work"))
        env = dict(self.env, PATH=os.path.dirname(shutil.which("gio")),
                   XDG_CONFIG_HOME=self.path("no-config"),
                   XDG_CONFIG_DIRS=self.path("no-config-dirs"),
                   XDG_DATA_HOME=self.path("no-data"), XDG_DATA_DIRS="/usr/share",
                   HOME=self.path("no-home"))
        for name in ("XDG_CURRENT_DESKTOP", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        # A desktop session, so that the openers are asked at all.
        env["WAYLAND_DISPLAY"] = gio_desktop.display()
        return env

    def handler(self, folder, name, program):
        """A desktop entry in `folder` for text/plain, its default there."""
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".desktop"), "w") as f:
            f.write(self.PLANTED_ENTRY % program)
        with open(os.path.join(folder, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\ntext/plain=%s.desktop\n" % name)

    def test_relative_data_and_home_folders_are_the_callers(self):
        real_gio = self.real_gio_env()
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
                env = dict(real_gio)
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
        # "." on PATH: the real gio is looked up on PATH's absolute entries.
        real_gio = self.real_gio_env()
        self.handler(self.path("data", "applications"), "own", self.probe)
        self.write("gio", b"#!/bin/sh\n: > '%s'\n" % os.fsencode(self.marker), 0o755)
        env = dict(real_gio, XDG_DATA_HOME=self.path("data"),
                   PATH=".:" + os.path.dirname(shutil.which("gio")))
        record = self.launched(["notes.txt"], env=env)
        self.assertEqual(record["argv"], [os.fsencode(self.probe),
                                          os.fsencode(self.path("notes.txt"))])
        self.assertFalse(os.path.exists(self.marker), "the planted gio ran")


class JudgedIsStarted(Sandbox):
    def test_a_name_swapped_between_document_and_program(self):
        # While the name goes to a document and a program in turn, every
        # run either opens or starts: none is refused. A script is started
        # by name: when the name went to the document and back meanwhile,
        # the start fails, and the name is judged again. There the program
        # and the opener each note their run, so that every run is seen to
        # have started or opened something; the document's text notes
        # itself too, as the interpreter reads a script by its name, which
        # may by then be the document's (the manual page says so).
        runs_log = os.fsencode(self.path("runs"))
        with open(sandbox.PROBE, "rb") as f:
            image = f.read()
        for kind, program, document, opener in [
            ("image", image, b"plain words\n", None),
            ("script", b"#!/bin/sh\necho program >> '" + runs_log + b"'\n",
             b"echo document >> '" + runs_log + b"'\n",
             b"#!/bin/sh\necho opener >> '" + runs_log + b"'\n"),
        ]:
            with self.subTest(program=kind):
                if opener is None and MAC_RULES:
                    self.skipTest("Linux only: asks the openers on PATH")
                if opener is not None and sandbox.EMULATED:
                    self.skipTest("qemu-user loses failures in the spawned child")
                shutil.rmtree(self.path("bin"), True)
                # The names the churn stages its links under go too.
                for name in ("target", "program-source", "document-source", "s1", "s2"):
                    if os.path.lexists(self.path(name)):
                        os.unlink(self.path(name))
                self.write("program-source", program, 0o755)
                self.write("document-source", document, 0o644)
                os.link(self.path("document-source"), self.path("target"))
                if opener is None:
                    env = self.opener_env("xdg-open")
                else:
                    os.makedirs(self.path("bin"))
                    self.write("bin/xdg-open", opener, 0o755)
                    # Under the Mac's rules the stand-in open notes its run too.
                    env = dict(self.env, PATH=self.path("bin"),
                               OPEN_STANDIN_NOTE=os.fsdecode(runs_log))
                outcomes = outcomes_amid(lambda operands: self.run_tool(operands, env=env),
                                         sandbox.swapping(self.root, "program-source",
                                                          "document-source"),
                                         [["target"]] * 300)
                self.assertEqual(dict(outcomes), {(0, b""): 300})
                if opener is None:
                    # The last run reached a program or the opener.
                    self.wait_for_record()
                    continue
                # The openers were waited for; the last programs may still
                # be on their way.
                deadline = time.monotonic() + 30
                while self.count_lines(runs_log) < 300 and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(self.count_lines(runs_log), 300)

    def held_start_setting(self):
        """For a run held by strace: the name `target` on a script, a
        document beside it and an opener on PATH, each noting its run in
        the runs log. Returns strace, the log's path, the environment, and
        a function that gives the name to "program-source" or
        "document-source", never leaving it missing."""
        strace = shutil.which("strace")
        if strace is None:
            skip_without(self, "no strace to hold the tool at its starts")
        runs_log = os.fsencode(self.path("runs"))
        self.write("program-source", b"#!/bin/sh\necho program >> '" + runs_log + b"'\n", 0o755)
        self.write("document-source", b"echo document >> '" + runs_log + b"'\n", 0o644)
        os.makedirs(self.path("bin"))
        self.write("bin/xdg-open", b"#!/bin/sh\necho opener >> '" + runs_log + b"'\n", 0o755)
        env = dict(self.env, PATH=self.path("bin"))
        if sandbox.sanitized():
            env["ASAN_OPTIONS"] = "detect_leaks=0"

        def give_target(source):
            # A link to the file it holds already would stay.
            if not os.path.exists(self.path("target")) or not os.path.samefile(
                    self.path(source), self.path("target")):
                os.link(self.path(source), self.path("staged"))
                os.rename(self.path("staged"), self.path("target"))
        give_target("program-source")
        return strace, runs_log, env, give_target

    @linux_only("holds the tool and its children through strace and /proc")
    @exec_failure_reported
    def test_a_start_by_name_that_always_finds_another_file(self):
        # Every judgement finds the script and every start of it by name the
        # document: the name goes to the document while the tool is held as
        # it starts the child (in clone, no child yet), and back to the
        # script while the child that failed is held as it ends. However
        # many times that happens, the run opens what the name holds and
        # starts nothing by it: the last judgement starts nothing.
        strace, runs_log, env, give_target = self.held_start_setting()
        held = "clone,clone3,exit,exit_group"
        tool = subprocess.Popen([strace, "-f", "-o", "/dev/null", "-e", "trace=" + held,
                                 "-e", "inject=%s:delay_enter=300000" % held,
                                 self.tool, "target"],
                                cwd=self.root, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        holds = set()
        try:
            while tool.poll() is None:
                for pid in descendants_of(tool.pid):
                    number = held_syscall(pid)
                    if number in CLONES and not children_of(pid):
                        give_target("document-source")
                        holds.add("start")
                    elif number in EXITS and "start" in holds:
                        give_target("program-source")
                        holds.add("end")
                time.sleep(0.001)
            stdout, stderr = tool.communicate(timeout=60)
        finally:
            if tool.poll() is None:
                tool.kill()
                tool.wait()
        self.assertEqual(holds, {"start", "end"}, "the tool was never held as it started")
        self.assertEqual((tool.returncode, stdout, stderr), (0, b"", b""))
        with open(runs_log, "rb") as f:
            self.assertEqual(f.read().splitlines(), [b"opener"])

    @linux_only("holds the tool and its children through strace and /proc")
    @exec_failure_reported
    def test_a_start_that_finds_another_file_whose_name_comes_back_at_once(self):
        # The start by name finds the document, and the name is the
        # script's again before the child looks at what the name holds:
        # the name goes to the document while the tool is held as it
        # starts its first child (in clone, no child yet), and back while
        # that child is held as it looks at the name after its exec failed.
        # Nothing may then tell that failure from the script's own, so the
        # start is tried again, and the script runs: a failure the name's
        # churn made is no refusal.
        strace, runs_log, env, give_target = self.held_start_setting()
        held = "clone,clone3,statx"
        tool = subprocess.Popen([strace, "-f", "-o", "/dev/null", "-e", "trace=" + held,
                                 "-e", "inject=%s:delay_enter=200000" % held, self.tool, "target"],
                                cwd=self.root, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        looks = []
        try:
            while tool.poll() is None:
                for launcher in children_of(tool.pid):
                    call = held_call(launcher)
                    if not looks and call and call[0] in CLONES and not children_of(launcher):
                        give_target("document-source")
                        looks.append("start")
                    for child in children_of(launcher):
                        call = held_call(child)
                        # Its look at the name, by AT_FDCWD.
                        if (looks == ["start"] and call and call[0] == STATX
                                and int(call[1], 16) & 0xFFFFFFFF == AT_FDCWD):
                            give_target("program-source")
                            looks.append("name")
                time.sleep(0.001)
            stdout, stderr = tool.communicate(timeout=60)
        finally:
            if tool.poll() is None:
                tool.kill()
                tool.wait()
        self.assertEqual(looks, ["start", "name"], "the tool was never held at its start")
        self.assertEqual((tool.returncode, stdout, stderr), (0, b"", b""))
        self.assertTrue(wait_for_file(runs_log, 10), "nothing ran")
        with open(runs_log, "rb") as f:
            self.assertEqual(f.read().splitlines(), [b"program"])

    @staticmethod
    def count_lines(path):
        with open(path, "rb") as f:
            return len(f.read().splitlines())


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

    @exec_failure_reported
    def test_a_removed_directory_is_a_missing_one(self):
        # A DIRECTORY removed and made again all the while: each run starts
        # or opens, or finds the directory missing, nothing else.
        self.write("notes.txt")
        env = self.opener_env("xdg-open")
        os.mkdir(self.path("flicker"))
        flicker = self.path("flicker")
        # Left alone, the folder is where the program starts and the
        # opener is asked.
        record = self.launched([self.probe, "", flicker], env=env)
        self.assertEqual(record["cwd"], os.fsencode(os.path.realpath(flicker)))
        record = self.opened([self.path("notes.txt"), "", flicker], env=env)
        self.assertEqual(record["argv"], [self.opener_argv0("xdg-open"),
                                          os.fsencode(self.path("notes.txt"))])
        self.assertEqual(record["cwd"], os.fsencode(os.path.realpath(flicker)))
        runs = [[target, "", flicker] for target in (self.probe, self.path("notes.txt"))
                for _ in range(150)]
        env = dict(env, **probe_verdict("probe", "0"))
        outcomes = outcomes_amid(lambda operands: self.run_tool(operands, env=env),
                                 sandbox.churning('while :; do rmdir "$1"; mkdir "$1"; done',
                                                  flicker),
                                 runs)
        self.assertLessEqual(set(outcomes), {(0, b""), (1, message(FILE_NOT_FOUND))},
                             dict(outcomes))

    @linux_only("holds the tool at its spawn through strace and /proc")
    @exec_failure_reported
    def test_children_start_in_the_folder_checked(self):
        # A folder made at DIRECTORY's name once it was checked is another,
        # though it may be given the same inode number: the program and
        # the opener start in the folder checked, wherever it went.
        self.write("notes.txt")
        env = self.opener_env("xdg-open")
        for target, target_env in ((self.probe, env), (self.path("notes.txt"), env)):
            with self.subTest(target=target):
                name = os.path.basename(target)
                flicker, moved = self.path("flicker-" + name), self.path("moved-" + name)
                os.mkdir(flicker)
                def replace():
                    os.rename(flicker, moved)
                    os.mkdir(flicker)
                done = held_at_spawn(self, [target, "", flicker], target_env, replace)
                self.assertEqual(done, (0, b"", b""))
                if target == self.probe:
                    record = self.wait_for_record()
                    self.release_probe(patience=10)
                else:
                    record = self.take_opener_record()
                self.assertEqual((record["argv"][-1], record["cwd"]),
                                 (os.fsencode(target), os.fsencode(os.path.realpath(moved))))

    @linux_only("ELF images and their loader")
    @exec_failure_reported
    def test_a_loaderless_image_is_not_started_by_name_again(self):
        data = sandbox.host_program_or_skip(self)
        interpreter = b"/lib64/ld-linux-x86-64.so.2"
        if interpreter not in data:
            self.skipTest("no x86_64 program interpreter to break")
        loaderless = data.replace(interpreter, b"/nonexistent/ld-shopen.so.2")
        self.write("loaderless", loaderless, 0o755)
        env = self.opener_env("xdg-open")
        # The same image with its loader starts, and either file alone is
        # what it is: the image fails for its loader, and nothing else is
        # asked for it; the other file is opened.
        self.write("intact", data, 0o755)
        done = self.run_tool(["intact"], env=env)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        self.assert_fails(["loaderless"], BAD_FORMAT, env=env)
        self.assertIsNone(self.take_opener_record(), "the opener was asked for the image")
        self.write("plain", b"plain words\n", 0o644)
        record = self.opened(["plain"], env=env)
        self.assertEqual(record["argv"], [self.opener_argv0("xdg-open"),
                                          os.fsencode(self.path("plain"))])
        # While the name goes to a file that may not be run, every run that
        # judged the image finds its loader missing, none is refused the
        # other file: it was never started by name again.
        os.link(self.path("loaderless"), self.path("target"))
        outcomes = outcomes_amid(lambda operands: self.run_tool(operands, env=env),
                                 sandbox.swapping(self.root, "loaderless", "plain"),
                                 [["target"]] * 300)
        self.assertNotIn((1, message(ACCESS_DENIED)), outcomes, dict(outcomes))
        self.assertLessEqual(set(outcomes), {(0, b""), (1, message(BAD_FORMAT))},
                             dict(outcomes))

if __name__ == "__main__":
    sandbox.main()

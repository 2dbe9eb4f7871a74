"""The native suite: what a name reaches (files before URLs, quotes,
file: URLs, PATH) and whether it is judged a program or a document."""
import os
import shutil
import sys
import urllib.parse

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
import shell_sandbox as sandbox  # noqa: E402
from launcher_cases import (ACCESS_DENIED, BAD_FORMAT, FILE_NOT_FOUND,  # noqa: E402
                            OUT_OF_RESOURCES, PATH_NOT_FOUND, UNKNOWN_FAILURE)
from suite import linux_only, wait_for_file  # noqa: E402
from shell_sandbox import (Sandbox, descriptor_limit, exec_failure_reported,  # noqa: E402
                           mime_database_or_skip)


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
        for cwd, status in [(self.path("loops"), UNKNOWN_FAILURE), (self.path("sealed"), ACCESS_DENIED)]:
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


class EnclosingQuotes(Sandbox):
    def test_enclosing_pairs_are_taken_off_while_no_file_has_the_name(self):
        env, opener = self.xdg_open_stub()
        self.write("test file.txt")
        self.write('"odd".txt')
        self.write("simple.txt")
        self.write('"kept".txt')
        self.write('"quoted.txt"')
        for target, opened in [
            ('"test file.txt"', "test file.txt"),
            ('"' + self.path("test file.txt") + '"', "test file.txt"),
            ('""simple.txt""', "simple.txt"),
            ('"""simple.txt"""', "simple.txt"),
            ('""' + self.path("simple.txt") + '""', "simple.txt"),
            # A file of the literal name, or of a name left after one
            # pair, comes first.
            ('"odd".txt', '"odd".txt'),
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
        for target in ('"tool"', '""tool""'):
            with self.subTest(target=target):
                record = self.launched([target, "a"])
                self.assertEqual(record["argv"], [os.fsencode(self.path("tool")), b"a"])


@linux_only("asks the openers on PATH")
class FileUrls(Sandbox):
    """file:/abs, file:///abs and file://localhost/abs are the same file."""

    def test_every_local_form_is_the_file(self):
        env, opener = self.xdg_open_stub()
        shutil.copy(self.probe, self.path("my tool"))
        self.write("notes.txt")
        quoted = urllib.parse.quote
        for prefix in ("file:", "file://", "file://localhost", "FILE://LocalHost"):
            with self.subTest(prefix=prefix):
                record = self.launched([prefix + quoted(self.path("my tool")), "a"],
                                       env=env)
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


class TellsFilesApart(Sandbox):
    """A program is an executable image or script; mode bits alone are not."""

    @linux_only("asks the openers on PATH")
    def test_what_is_started_and_what_is_opened(self):
        env, opener = self.xdg_open_stub()
        with open(sandbox.PROBE, "rb") as f:
            image = f.read()
        self.write("report.pdf", b"%PDF-1.4\n", 0o755)
        self.write("photo.jpg", b"\xff\xd8\xff\xe0", 0o777)
        self.write("empty", b"", 0o755)
        self.write("plain.pdf", b"%PDF-1.4\n", 0o644)
        self.write("image-not-executable", image, 0o644)
        self.write("program", image, 0o755)
        self.write("script", b"#!" + os.fsencode(self.probe) + b"\n", 0o755)
        # A started program must be seen running: it is never waited for.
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
                    record = self.launched([target, "p"], env=env)
                    self.assertEqual(record["argv"], [os.fsencode(a) for a in started])

    def test_executable_that_cannot_be_read_is_a_program(self):
        os.mkdir(self.path("sub"))
        shutil.copy(sandbox.PROBE, self.path("sub", "sealed"))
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
        with open(sandbox.PROBE, "rb") as f:
            image = f.read()
        script = b"#!" + os.fsencode(self.probe) + b"\n"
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
                    record = self.launched([name], env=env)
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
        record = self.launched(["run.shlexec"], env=env)
        self.assertEqual(record["argv"], [os.fsencode(self.probe),
                                          os.fsencode(self.path("run.shlexec"))])
        record = self.opened(["run.sh"], env=env)
        self.assertEqual(record["argv"], [opener, os.fsencode(self.path("run.sh"))])

    def test_without_a_database_the_content_decides(self):
        env, _ = self.xdg_open_stub()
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


@linux_only("the Mac's rules read no MIME database")
class NameCheckNeverFailsOpen(Sandbox):
    """An executable file under a document's name is opened, not run, when
    the MIME database cannot be read as a whole; only a system with no
    database at all lets the content decide."""

    def setUp(self):
        super().setUp()
        mime_database_or_skip(self)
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
        if sandbox.EMULATED or sandbox.sanitized():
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


class InterpreterLines(Sandbox):
    """A script's interpreter line is the kernel's to read: one that cannot
    run makes an invalid image, and a relative one is resolved in the
    folder the script starts in, DIRECTORY where one is given, as the
    manual page says."""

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

    def test_the_interpreter_is_looked_for_where_the_script_starts(self):
        marker = self.path("callers-interpreter-ran")
        os.makedirs(self.path("bin"))
        self.write(os.path.join("bin", "interp"),
                   b"#!/bin/sh\n: > '%s'\n" % os.fsencode(marker), 0o755)
        os.makedirs(self.path("work", "bin"))
        shutil.copy(self.probe, self.path("work", "bin", "interp"))
        self.write("script", b"#!bin/interp\n", 0o755)
        record = self.launched(["./script", "one", "work"])
        # The interpreter as the line names it; the script as started.
        argv = record["argv"]
        self.assertEqual((argv[0], os.path.normpath(argv[1]), argv[2:]),
                         (b"bin/interp", os.fsencode(self.path("script")), [b"one"]))
        self.assertEqual(os.path.realpath(record["cwd"]),
                         os.fsencode(os.path.realpath(self.path("work"))))
        self.assertFalse(os.path.exists(marker), "the caller's interpreter ran")
        # Without a directory, the script starts in the caller's folder.
        done = self.run_tool(["./script", "one"])
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        self.assertTrue(wait_for_file(marker, 10), "the caller's interpreter did not run")


if __name__ == "__main__":
    sandbox.main()

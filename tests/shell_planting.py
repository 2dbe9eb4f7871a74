"""The native suite: nothing planted in the request's directory runs, and
what was judged is what is started."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shell_sandbox as sandbox  # noqa: E402
from launcher_cases import NO_ASSOCIATION  # noqa: E402
from suite import linux_only, probe_verdict  # noqa: E402
from shell_sandbox import Sandbox  # noqa: E402
from suite import wait_for_file  # noqa: E402


@linux_only("asks the openers on PATH")
class PlantedInDirectory(Sandbox):
    """A relative PATH entry means the caller's folder, for the opener and
    the application it starts too, never the request's directory."""

    PLANTED = b"#!/bin/sh\n: > '%s'\n"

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


@linux_only("asks the openers on PATH")
class JudgedIsStarted(Sandbox):
    def test_a_name_swapped_between_document_and_program(self):
        # While another thread gives the name to a document and a program in
        # turn, every run either opens or starts: none is refused.
        import threading
        with open(sandbox.PROBE, "rb") as f:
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


if __name__ == "__main__":
    sandbox.main()

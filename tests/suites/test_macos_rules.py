"""The Mac's rules: what the tool built with them (SHOPEN_MACOS_RULES) starts
itself, what it hands to open(1), and how it reads open's answers.

The tool asks a stand-in open (tests/fixtures/macos_open_standin.sh, the
path it was built with: SHOPEN_MACOS_OPEN) that records how it was asked
and answers in the words macOS users report. The executable formats stay
the host's: on Linux the probe is an ELF image, on a Mac a Mach-O one.

    test_macos_rules.py --tool TOOL --probe PROBE
    test_macos_rules.py --build build/macos-rules
"""
import argparse
import os
import shutil
import sys
import time
import unittest

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
import shell_sandbox as shell_layer  # noqa: E402
from launcher_cases import (ACCESS_DENIED, FILE_NOT_FOUND, NO_ASSOCIATION,  # noqa: E402
                            UNKNOWN_FAILURE)
from suite import run_tests  # noqa: E402

STANDIN = "macos_open_standin.sh"


class MacSandbox(shell_layer.Sandbox):
    """The shell layer's sandbox, with the stand-in open's record."""

    def setUp(self):
        super().setUp()
        # The tool makes paths absolute from getcwd(), which on a Mac gives
        # /private/var for the temporary folder's /var.
        self.root = os.path.realpath(self.root)
        self.open_record = self.path("open-record")
        self.env["OPEN_STANDIN_RECORD"] = self.open_record
        with open(shell_layer.PROBE, "rb") as f:
            self.image = f.read()
        self.script = b"#!" + os.fsencode(self.probe) + b"\n"

    def take_open_record(self):
        """How open was asked: its folder and its arguments; None if not."""
        if not os.path.exists(self.open_record):
            return None
        with open(self.open_record, "rb") as f:
            fields = f.read().split(b"\0")[:-1]
        os.unlink(self.open_record)
        self.assertEqual(os.path.basename(fields[1]), os.fsencode(STANDIN))
        return {"cwd": fields[0], "arguments": fields[2:]}

    def asked_open(self, operands, **options):
        """Runs the tool, expects success, and returns how open was asked."""
        done = self.run_tool(operands, **options)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""), operands)
        asked = self.take_open_record()
        self.assertIsNotNone(asked, "open was not asked")
        self.assertFalse(os.path.exists(self.record), "a program was started as well")
        return asked

    def assert_open_answer_fails(self, operands, status, **options):
        self.assert_fails(operands, status, **options)
        self.assertIsNotNone(self.take_open_record(), "open was not asked")

    def assert_refused_unasked(self, operands, status, **options):
        self.assert_fails(operands, status, **options)
        self.assertIsNone(self.take_open_record(), "open was asked")
        self.assertFalse(os.path.exists(self.record), "a program was started")


class NamesGoToLaunchServices(MacSandbox):
    """A name with an extension is LaunchServices' to judge, whatever the
    file holds and whatever a MIME database says."""

    def test_every_name_with_an_extension_goes_to_open(self):
        # A MIME database of the user's own that makes ".shlexec" a script
        # type, as on Linux: not read here.
        os.makedirs(self.path("user", "mime"))
        with open(self.path("user", "mime", "globs2"), "w") as f:
            f.write("50:application/x-shellscript:*.shlexec\n")
        env = dict(self.env, XDG_DATA_HOME=self.path("user"))
        for name, data in [
            ("report.pdf", self.script),
            ("invoice.pdf", self.image),
            ("build.sh", self.script),
            ("tool.py", self.script),
            ("bundle.AppImage", self.image),
            ("notes.command", self.script),
            ("run.shlexec", self.script),
            ("archive.tar.gz", self.image),
        ]:
            with self.subTest(name=name):
                self.write(name, data, 0o755)
                asked = self.asked_open([name, "p"], env=env)
                self.assertEqual(asked["arguments"], [os.fsencode(self.path(name))])

    def test_names_without_an_extension_are_judged_by_content(self):
        for name, data, started in [
            ("program", self.image, ["program", "p"]),
            ("script", self.script, [self.probe, "script", "p"]),
            (".hidden", self.image, [".hidden", "p"]),
            ("trailing.", self.script, [self.probe, "trailing.", "p"]),
        ]:
            with self.subTest(name=name):
                self.write(name, data, 0o755)
                record = self.launched([name, "p"])
                expected = [os.fsencode(a if a in (self.probe, "p") else self.path(a))
                            for a in started]
                self.assertEqual(record["argv"], expected)
                self.assertIsNone(self.take_open_record(), "open was asked as well")

    def test_an_executable_that_is_no_program_is_refused(self):
        # LaunchServices would run it in Terminal; mode bits alone make no
        # program. Without its execute bit the same file is a document.
        for name, data in [("notes", b"plain words\n"), ("empty", b""),
                           ("looks-like-a-script", b" #!/bin/sh\n")]:
            with self.subTest(name=name):
                self.write(name, data, 0o755)
                self.assert_refused_unasked([name], NO_ASSOCIATION)
                os.chmod(self.path(name), 0o644)
                asked = self.asked_open([name])
                self.assertEqual(asked["arguments"], [os.fsencode(self.path(name))])


class Bundles(MacSandbox):
    """An application bundle is a program: launched through open -a, with
    its parameters split as any program's."""

    def bundle(self, name):
        os.makedirs(self.path(name, "Contents", "MacOS"))
        self.write(name + "/Contents/Info.plist", b"<?xml version=\"1.0\"?>\n<plist/>\n")
        return os.fsencode(self.path(name))

    def test_a_bundle_is_launched_with_its_parameters(self):
        tool = self.bundle("Tool.app")
        other = self.bundle("Other.APP")
        for operands, arguments in [
            (["Tool.app", 'one "two words" ""'], [b"-a", tool, b"--args", b"one", b"two words", b""]),
            (["Tool.app", r'a\\\"b "$(id)" *'], [b"-a", tool, b"--args", b'a\\"b', b"$(id)", b"*"]),
            (["Tool.app"], [b"-a", tool]),
            (["Tool.app", "  "], [b"-a", tool]),
            ([self.path("Other.APP"), "x"], [b"-a", other, b"--args", b"x"]),
        ]:
            with self.subTest(operands=operands):
                self.assertEqual(self.asked_open(operands)["arguments"], arguments)

    def test_a_bundle_in_a_directory(self):
        # open is asked in the directory; LaunchServices starts the
        # application where it always does.
        tool = self.bundle("Tool.app")
        os.mkdir(self.path("work"))
        asked = self.asked_open(["../Tool.app", "x", "work"])
        # The ".." is resolved before open is asked: it is the bundle's own path.
        self.assertEqual(asked["arguments"], [b"-a", tool, b"--args", b"x"])
        self.assertEqual(asked["cwd"], os.fsencode(os.path.realpath(self.path("work"))))
        self.assert_refused_unasked(["Tool.app", "x", "missing-folder"], FILE_NOT_FOUND)

    def test_a_folder_without_a_bundles_contents_is_a_folder(self):
        os.makedirs(self.path("Plain.app", "Contents"))
        os.mkdir(self.path("Info.plist.app"))
        for name in ("Plain.app", "Info.plist.app"):
            with self.subTest(name=name):
                asked = self.asked_open([name, "ignored"])
                self.assertEqual(asked["arguments"], [os.fsencode(self.path(name))])


class OpenAnswers(MacSandbox):
    """open's answer is the request's: its exit, and for a failure what it
    says on standard error, which the tool never repeats."""

    def test_folders_and_urls_go_to_open(self):
        os.mkdir(self.path("folder"))
        for target, arguments in [
            ("folder", [self.path("folder")]),
            (".", [self.root + "/."]),
            ("https://example.invalid/a?b=c&d", ["https://example.invalid/a?b=c&d"]),
            ("mailto:someone@example.invalid", ["mailto:someone@example.invalid"]),
        ]:
            with self.subTest(target=target):
                asked = self.asked_open([target, "ignored parameters"])
                self.assertEqual(asked["arguments"], [os.fsencode(a) for a in arguments])

    def test_each_answer_maps_to_a_status(self):
        self.write("report.txt")
        self.write("blob.zzqx", bytes(range(256)))
        for target, answer, delay, status in [
            ("blob.zzqx", None, None, NO_ASSOCIATION),
            ("zzqx:whatever", None, None, NO_ASSOCIATION),
            ("report.txt", "old-no-application", None, NO_ASSOCIATION),
            ("report.txt", "missing", None, FILE_NOT_FOUND),
            # Older releases' words for a scheme no application claims.
            ("zzqx:whatever", "missing", None, NO_ASSOCIATION),
            ("https://example.invalid/", "missing", None, NO_ASSOCIATION),
            ("report.txt", "denied", None, ACCESS_DENIED),
            ("report.txt", "unknown", None, UNKNOWN_FAILURE),
            ("report.txt", "silent", None, UNKNOWN_FAILURE),
            # LaunchServices may take seconds: open's answer is awaited.
            ("blob.zzqx", None, "1.2", NO_ASSOCIATION),
            ("zzqx:whatever", None, "3", NO_ASSOCIATION),
            ("report.txt", "denied", "1.2", ACCESS_DENIED),
        ]:
            with self.subTest(target=target, answer=answer, delay=delay):
                env = dict(self.env)
                if answer is not None:
                    env["OPEN_STANDIN_ANSWER"] = answer
                if delay is not None:
                    env["OPEN_STANDIN_DELAY"] = delay
                self.assert_open_answer_fails([target], status, env=env)

    def test_a_slow_success_is_awaited(self):
        self.write("report.txt")
        started = time.monotonic()
        asked = self.asked_open(["report.txt"], env=dict(self.env, OPEN_STANDIN_DELAY="1.5"))
        self.assertGreaterEqual(time.monotonic() - started, 1.5, "open's answer was not awaited")
        self.assertEqual(asked["arguments"], [os.fsencode(self.path("report.txt"))])

    def test_a_hung_open_is_ended(self):
        # It hangs on the sandbox's FIFO: the tool gives up on it within
        # tens of seconds, ends it (no reader is left on the FIFO), and
        # knows no reason.
        self.write("report.txt")
        started = time.monotonic()
        self.assert_open_answer_fails(["report.txt"], UNKNOWN_FAILURE,
                                      env=dict(self.env, OPEN_STANDIN_HANG=self.fifo))
        self.assertLess(time.monotonic() - started, 90, "the tool waited on and on")
        self.assertFalse(self.release_probe(patience=1), "open was left running")

    def test_a_missing_target_is_not_offered(self):
        for target in ("missing.txt", "missing", "file://" + self.path("missing.pdf"),
                       "missing-folder/x.pdf"):
            with self.subTest(target=target):
                self.assert_refused_unasked([target], FILE_NOT_FOUND)



class SessionsOnTheMac(MacSandbox):
    """open reaches the logged-in desktop even from SSH: no display is
    looked for, and a set BROWSER is asked before open, on a desktop or
    not."""

    def setUp(self):
        super().setUp()
        os.mkdir(self.path("runtime"))
        # As SSH gives it: no display, a runtime folder with nothing in it.
        self.remote = dict(self.env, XDG_RUNTIME_DIR=self.path("runtime"))
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "BROWSER"):
            self.remote.pop(name, None)
        self.browsed = self.path("browsed")
        self.write("browser", b"#!/bin/sh\nprintf '%%s' \"$1\" > '%s'\n"
                   b"exit \"${BROWSER_EXIT:-0}\"\n" % os.fsencode(self.browsed), 0o755)

    def browsed_url(self):
        if not os.path.exists(self.browsed):
            return None
        with open(self.browsed, "rb") as f:
            url = f.read()
        os.unlink(self.browsed)
        return url

    def test_without_a_display_everything_still_goes_to_open(self):
        self.write("report.txt")
        os.mkdir(self.path("folder"))
        for target, opened in [("report.txt", self.path("report.txt")),
                               ("folder", self.path("folder")),
                               ("https://example.invalid/", "https://example.invalid/"),
                               ("mailto:someone@example.invalid",
                                "mailto:someone@example.invalid")]:
            with self.subTest(target=target):
                asked = self.asked_open([target], env=self.remote)
                self.assertEqual(asked["arguments"], [os.fsencode(opened)])

    def test_browser_is_asked_first_with_a_display_or_without(self):
        url = "https://example.invalid/page"
        for session, env in [("remote", self.remote), ("desktop", self.env)]:
            with self.subTest(session=session):
                env = dict(env, BROWSER=self.path("browser"))
                done = self.run_tool([url], env=env)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
                self.assertEqual(self.browsed_url(), os.fsencode(url))
                self.assertIsNone(self.take_open_record(), "open was asked as well")
                # One that does not accept leaves the link to open.
                asked = self.asked_open([url], env=dict(env, BROWSER_EXIT="1"))
                self.assertEqual(asked["arguments"], [os.fsencode(url)])
                self.assertEqual(self.browsed_url(), os.fsencode(url))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", help="the tool built with the Mac's rules and the stand-in open")
    parser.add_argument("--probe")
    parser.add_argument("--build", help="a build of the macos-rules preset")
    options, rest = parser.parse_known_args()
    if options.build:
        options.tool, options.probe = shell_layer.built_tool_and_probe(
            options.build, " (cmake --workflow --preset macos-rules)")
    shell_layer.TOOL = os.path.abspath(options.tool)
    shell_layer.PROBE = os.path.abspath(options.probe)
    sys.exit(run_tests(rest))

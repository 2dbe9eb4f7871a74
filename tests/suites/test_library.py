"""libshopen through a client that is not ours, Python's standard ctypes:
the tool's core cases, with the tool's suites' expectations, made by
library_tool.py (the command line over shopen_open and shopen_message),
and shopen_message for every status.

    test_library.py --library build/native/libshopen.so.1 --probe build/native/tests/launch-probe
        [--preload SANITIZER_RUNTIME] [unittest's own arguments]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
import gio_desktop  # noqa: E402
import shell_sandbox  # noqa: E402
from launcher_cases import FILE_NOT_FOUND, MESSAGES, NO_ASSOCIATION  # noqa: E402
from shell_sandbox import DETACHED_STREAMS, Sandbox  # noqa: E402
from suite import linux_only, skip_without  # noqa: E402

LIBRARY_TOOL = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "lib",
                            "library_tool.py")


class LibraryCase(Sandbox):
    """The sandbox of the tool's suite, with the tool made over the library."""
    tool_prefix = [sys.executable]


class CoreCases(LibraryCase):
    def test_missing_file_or_folder(self):
        os.mkdir(self.path("work"))
        for operands in (["missing.txt"], [self.path("missing")], [""],
                         [self.probe, "", self.path("no-folder")]):
            with self.subTest(operands=operands):
                self.assert_fails(operands, FILE_NOT_FOUND)
        self.assertFalse(os.path.exists(self.record), "something was started")

    def test_program_with_parameters_in_its_folder(self):
        os.mkdir(self.path("work"))
        record = self.launched([self.probe, 'one "two three" four\\"', self.path("work")])
        self.assertEqual(record["argv"], [os.fsencode(self.probe), b"one", b"two three",
                                          b'four"'])
        self.assertEqual(record["cwd"], os.fsencode(os.path.realpath(self.path("work"))))
        self.assertEqual(record["descriptors"], DETACHED_STREAMS)

    @linux_only("asks the openers on PATH")
    def test_no_application(self):
        env = self.opener_env()
        self.write("report.txt")
        for operands in (["report.txt"], ["https://example.invalid/"]):
            with self.subTest(operands=operands):
                self.assert_fails(operands, NO_ASSOCIATION, env=env)

    @linux_only("asks the openers on PATH")
    def test_url_reaches_the_opener(self):
        env, opener = self.xdg_open_stub()
        url = "https://example.invalid/a?b=c&d"
        record = self.opened([url], env=env)
        self.assertEqual(record["argv"], [opener, url.encode()])
        self.assertEqual(record["descriptors"], DETACHED_STREAMS)


@linux_only("the Mac's rules never ask gio")
class RealDesktopEntry(LibraryCase):
    """The real gio over a desktop entry whose program is the probe."""

    def setUp(self):
        super().setUp()
        skip_without(self, gio_desktop.missing_tools())
        self.env = gio_desktop.desktop_env(self.root, self.probe, self.env)
        self.env["PATH"] = os.path.dirname(shutil.which("gio"))

    def test_document_opens_in_its_application(self):
        self.write("notes.txt", b"plain words\n")
        record = self.launched(["notes.txt"])
        self.assertEqual(record["argv"], [os.fsencode(self.probe),
                                          os.fsencode(self.path("notes.txt"))])
        self.assertEqual(record["descriptors"], DETACHED_STREAMS)

    def test_nothing_to_open_it_with(self):
        self.write("blob.zzqx", bytes(range(256)) * 4)
        self.assert_fails(["blob.zzqx"], NO_ASSOCIATION)


class Messages(unittest.TestCase):
    def test_every_status_has_its_line(self):
        done = subprocess.run([sys.executable, LIBRARY_TOOL, "--messages"],
                              capture_output=True, timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        found = {int(status): line for status, line in json.loads(done.stdout).items()}
        self.assertEqual(sorted(found), list(range(-40, 81)))
        for status, line in found.items():
            with self.subTest(status=status):
                if status > 32:
                    self.assertIsNone(line)
                else:
                    expected = MESSAGES.get(status, b"Unknown error\n")
                    self.assertEqual(line.encode() + b"\n", expected)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--preload", help="a sanitizer's runtime, loaded first")
    options, rest = parser.parse_known_args()
    os.environ["SHOPEN_LIBRARY"] = os.path.abspath(options.library)
    if options.preload:
        os.environ["SHOPEN_LIBRARY_PRELOAD"] = options.preload
    shell_sandbox.TOOL = LIBRARY_TOOL
    shell_sandbox.PROBE = os.path.abspath(options.probe)
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

"""The POSIX layer's parameters splitter against the Windows C runtime.

Under Wine, a program started from an exact command line (CreateProcess,
so nothing re-quotes it) prints the arguments its runtime split; the
splitter must give the same words for every string of a corpus of hard
cases.
"""
import argparse
import os
import shutil
import subprocess
import sys
import unittest

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
import wine_world as world  # noqa: E402
from suite import missing, run_tests  # noqa: E402
from wine_world import windows_path, wine  # noqa: E402

BUILD = None
SPLITTER = None

CORPUS = [
    # blanks
    b"", b" ", b"\t", b" a ", b"a\tb", b"\ta\t\tb\t",
    # backslashes away from quotes, and a trailing one
    b"a\\b", b"a\\\\b", b"\\\\server\\share", b"trailing\\", b"trailing\\\\", b"\\",
    # runs of backslashes before a quote
    b"a\\\"b", b"a\\\\\"b", b"a\\\\\\\"b", b"a\\\\\\\\\"b c\"",
    b"\"a\\\"b\"", b"\"a\\\\\"b", b"\"C:\\Program Files\\\\\" x",
    # two quotes, inside and outside a quoted run
    b"\"\"", b"\"\"\"", b"\"\"\"\"", b"a\"\"b", b"\"a\"\"b\"", b"\"a\"\"\"b\"",
    b"\"\"\"a b\"", b"\" \"\" \"", b"x \"\" y", b"\"\" \"\" \"\"",
    # quotes in the middle of a word
    b"a\"b c\"d", b"a\"b\"c d", b"\"a b\"c\" d\"",
    # unbalanced quotes
    b"\"", b"\"unterminated", b"\"unterminated \\", b"a \"b c", b"a\\\" \"b",
    # tabs inside quotes
    b"\"a\tb\"", b"\"\t\"",
    # bytes above 0x7F, a no-break space among them
    b"caf\xe9 \xff", b"a\xa0b", b"\"\xe9\xe8 \xe7\"",
]


def runtime_split(lines):
    """What the Windows runtime splits each parameters string into."""
    folder = world.scratch_dir()
    for name in ("args-probe.exe", "raw-spawn.exe"):
        shutil.copy(os.path.join(BUILD, "tests", name), folder)
    probe = windows_path(os.path.join(folder, "args-probe.exe"))
    command_lines = [(probe.encode() + b" " + line).hex() for line in lines]
    done = wine([windows_path(os.path.join(folder, "raw-spawn.exe"))] + command_lines, cwd=folder)
    assert done.returncode == 0, done
    return parse(done.stdout.replace(b"\r\n", b"\n"))


def posix_split(lines):
    done = subprocess.run([SPLITTER] + lines, capture_output=True, check=True)
    return parse(done.stdout)


def parse(output):
    cases, words = [], []
    for line in output.split(b"\n"):
        if line == b"end":
            cases.append(words)
            words = []
        elif line.startswith(b"arg:"):
            words.append(bytes.fromhex(line[4:].decode()))
    return cases


class SplitterAgreesWithTheRuntime(unittest.TestCase):
    def test_hard_strings(self):
        # The POSIX splitter gets each string on its own, as the tool's
        # parameters operand; NUL cannot be in either.
        expected = runtime_split(CORPUS)
        self.assertEqual(len(expected), len(CORPUS))
        for line, words, ours in zip(CORPUS, expected, posix_split(CORPUS)):
            with self.subTest(parameters=line):
                self.assertEqual(ours, words)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="a Windows build folder")
    parser.add_argument("--splitter", required=True, help="the native split-probe")
    options, rest = parser.parse_known_args()
    BUILD = os.path.abspath(options.build)
    SPLITTER = os.path.abspath(options.splitter)
    if not os.path.exists(os.path.join(BUILD, "tests", "raw-spawn.exe")):
        missing("no raw-spawn.exe in " + BUILD)
    sys.exit(world.run_in_prefix(lambda: run_tests(rest)))

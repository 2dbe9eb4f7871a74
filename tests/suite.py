"""What every test script shares: where the sources are, the version they
declare, and how a suite without its tools or builds skips."""
import os
import sys
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
from project import project_version  # noqa: E402,F401  (one reader, for the suites too)


def missing(what):
    """A missing build or tool skips the suite (exit 77), except under CI."""
    name = os.path.basename(sys.argv[0])
    if os.environ.get("CI") == "true":
        print("%s: %s (required under CI)" % (name, what))
        sys.exit(1)
    print("%s: skipping: %s" % (name, what))
    sys.exit(77)


def linux_only(reason):
    """Skips a test, or a class of them, on a Mac, saying why: it needs
    Linux's semantics, or the openers found on PATH, which the Mac's rules
    never ask (test_macos_rules.py asks a stand-in open there instead)."""
    return unittest.skipIf(sys.platform == "darwin", "Linux only: " + reason)


def run_tests(names):
    """Runs the calling script's tests; 0 when all passed, else 1."""
    result = unittest.main(module="__main__", argv=[sys.argv[0]] + names, verbosity=2,
                           exit=False).result
    return 0 if result.wasSuccessful() else 1

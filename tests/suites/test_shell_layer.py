"""The native suite: the tool on Linux or macOS, its own stand-in for the
Windows shell (src/posix/) run as the real tool, every behaviour file over
the sandbox of shell_sandbox.py, with one set of options.

    test_shell_layer.py --tool build/native/shopen --probe build/native/tests/launch-probe
        [--without-close-range WRAPPER] [--emulated] [unittest's own arguments]
"""
import os
import sys
import unittest

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
import shell_names  # noqa: E402
import shell_openers  # noqa: E402
import shell_planting  # noqa: E402
import shell_programs  # noqa: E402
import shell_refusals  # noqa: E402
import shell_sandbox  # noqa: E402

BEHAVIOURS = [shell_programs, shell_openers, shell_names, shell_refusals, shell_planting]


def gather_classes():
    """Every test class of every file, by name; a name used twice fails."""
    classes = {}
    for behaviour in BEHAVIOURS:
        for name, value in vars(behaviour).items():
            if isinstance(value, type) and issubclass(value, unittest.TestCase):
                assert classes.setdefault(name, value) is value, "two classes named " + name
    return classes


# Each class is one of this script's, so that unittest finds it and takes
# a class or a test named on the command line (FileUrls, or one of its tests).
globals().update(gather_classes())


if __name__ == "__main__":
    shell_sandbox.main()

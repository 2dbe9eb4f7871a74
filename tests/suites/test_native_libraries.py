"""The native Linux executable needs the C library and its loader, nothing
else: no C++ runtime (libstdc++, libgcc_s), no libm, nothing a system
might lack.

    test_native_libraries.py --tool build/native/shopen
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
from suite import missing, run_tests  # noqa: E402

TOOL = None
# The C library and the loaders glibc names for each architecture.
ALLOWED = re.compile(r"^(libc\.so\.6|ld-linux[-a-z0-9_.]*\.so\.[0-9]+|ld64\.so\.[0-9]+)$")


def needed(path):
    """The DT_NEEDED names of an ELF file, as readelf lists them."""
    listed = subprocess.run(["readelf", "--dynamic", "--wide", path], capture_output=True,
                            check=True, text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", listed)


class NativeLibraries(unittest.TestCase):
    def test_only_the_c_library_and_its_loader(self):
        names = needed(TOOL)
        self.assertIn("libc.so.6", names)
        self.assertEqual([name for name in names if not ALLOWED.match(name)], [], names)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    options, rest = parser.parse_known_args()
    TOOL = os.path.abspath(options.tool)
    if shutil.which("readelf") is None:
        missing("readelf (binutils) is not installed")
    sys.exit(run_tests(rest))

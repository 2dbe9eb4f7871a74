"""The static x86_64 executable on an old distribution.

Debian 11 (bullseye, glibc 2.31) runs the whole native suite on the static
build, with its own python3, gio, shared-mime-info, procps and strace; the dynamic native
build, which needs a newer glibc, does not even start there.

    test_old_distribution.py --static build/linux-x86_64 --dynamic build/native/shopen
        --without-close-range WRAPPER
"""
import argparse
import glob
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debian_tree  # noqa: E402
from suite import SOURCE, missing, run_tests  # noqa: E402

OPTIONS = None
INSIDE = "/opt/shopen"  # where the builds and the suite go in the tree


class Bullseye(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = debian_tree.tree(debian_tree.OLD_SUITE, debian_tree.OLD_PACKAGES)
        place = os.path.join(cls.root, INSIDE.lstrip("/"))
        shutil.rmtree(place, True)
        os.makedirs(os.path.join(place, "tests"))
        os.makedirs(os.path.join(place, "tools"))
        # The native suite is test_shell_layer.py over its shell_*.py files.
        native_suite = [os.path.basename(name) for name in
                        glob.glob(os.path.join(SOURCE, "tests", "shell_*.py"))]
        for name in ["test_shell_layer.py", "launcher_cases.py", "conformance_cases.py",
                     "gio_desktop.py", "suite.py"] + native_suite:
            shutil.copy(os.path.join(SOURCE, "tests", name), os.path.join(place, "tests"))
        shutil.copy(os.path.join(SOURCE, "tools", "project.py"), os.path.join(place, "tools"))
        shutil.copy(os.path.join(OPTIONS.static, "shopen"), place)
        shutil.copy(os.path.join(OPTIONS.static, "tests", "launch-probe"), place)
        shutil.copy(os.path.join(OPTIONS.static, "tests", "reaping-host"), place)
        if OPTIONS.without_close_range:
            shutil.copy(OPTIONS.without_close_range, os.path.join(place, "without-close-range"))
        shutil.copy(OPTIONS.dynamic, os.path.join(place, "shopen-dynamic"))

    def test_the_dynamic_build_does_not_start(self):
        done = debian_tree.inside(self.root, [INSIDE + "/shopen-dynamic", "x"],
                                  capture_output=True)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(b"GLIBC_2.3", done.stderr)
        self.assertEqual(done.stdout, b"")

    def test_the_static_build_passes_the_native_suite(self):
        with debian_tree.mounted(self.root):
            done = debian_tree.inside(self.root, [
                "python3", INSIDE + "/tests/test_shell_layer.py",
                "--tool", INSIDE + "/shopen", "--probe", INSIDE + "/launch-probe",
                "--reaping-host", INSIDE + "/reaping-host"] +
                (["--without-close-range", INSIDE + "/without-close-range"]
                 if OPTIONS.without_close_range else []))
        self.assertEqual(done.returncode, 0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--static", required=True, help="the linux-x86_64 build folder")
    parser.add_argument("--dynamic", required=True, help="the native build's executable")
    parser.add_argument("--without-close-range", help="passed on to the native suite")
    OPTIONS, rest = parser.parse_known_args()
    if os.uname().machine != "x86_64":
        missing("the old-distribution test is for x86_64 machines")
    if not os.path.exists(os.path.join(OPTIONS.static, "shopen")):
        missing("no static build in " + OPTIONS.static)
    debian_tree.require()
    sys.exit(run_tests(rest))

"""The static x86_64 executable on an old distribution.

Debian 11 (bullseye, glibc 2.31) runs the whole native suite on the static
build, with its own python3, gio, shared-mime-info, procps and strace, in a
PID namespace of its own with a session bus (dbus); the dynamic native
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

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
import debian_tree  # noqa: E402
from suite import SOURCE, missing, run_tests  # noqa: E402

OPTIONS = None
INSIDE = "/opt/shopen"  # where the builds and the suite go in the tree

# The first process of the suite's PID namespace in the tree, which runs
# the command it is given and exits with its status: it reaps every
# orphan, as an init does, and runs the session bus a desktop session has
# (GLib 2.66's gio open, with none, flushes the bus it never got after
# starting the application, which fails an assertion and leaves it
# waiting in poll for good, so that no verdict of its would be seen). A
# real gio still running once the suite has ended is one whose verdict
# the tool's bound hid: it fails the run. Once this process exits, the
# kernel ends whatever the suite left running.
SESSION = r"""
import os, subprocess, sys
runtime = "/run/user/%d" % os.getuid()
os.makedirs(runtime, mode=0o700, exist_ok=True)
os.environ["XDG_RUNTIME_DIR"] = runtime
bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                        "--address=unix:path=%s/bus" % runtime], stdout=subprocess.PIPE)
if not bus.stdout.readline():
    sys.exit("the session bus did not start")
suite = subprocess.Popen(sys.argv[1:])
while True:
    pid, status = os.wait()
    if pid == suite.pid:
        break
hidden = []
for entry in os.listdir("/proc"):
    try:
        if entry.isdigit() and os.readlink("/proc/%s/exe" % entry) == "/usr/bin/gio":
            hidden.append(entry)
    except OSError:
        pass
if hidden:
    print("gio still running after the suite, its verdict hidden by the bound: pid",
          " ".join(hidden))
sys.exit(os.waitstatus_to_exitcode(status) or (1 if hidden else 0))
"""


class Bullseye(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = debian_tree.tree(debian_tree.OLD_SUITE, debian_tree.OLD_PACKAGES)
        place = os.path.join(cls.root, INSIDE.lstrip("/"))
        shutil.rmtree(place, True)
        os.makedirs(os.path.join(place, "tools"))
        # The native suite is test_shell_layer.py over its shell_*.py files,
        # each in its folder of tests/ as here.
        native_suite = [os.path.relpath(name, os.path.join(SOURCE, "tests")) for name in
                        glob.glob(os.path.join(SOURCE, "tests", "behaviours", "shell_*.py"))]
        for name in (["suites/test_shell_layer.py", "lib/suite.py", "lib/shell_sandbox.py",
                      "lib/launcher_cases.py", "lib/conformance_cases.py", "lib/gio_desktop.py"]
                     + native_suite):
            os.makedirs(os.path.join(place, "tests", os.path.dirname(name)), exist_ok=True)
            shutil.copy(os.path.join(SOURCE, "tests", name), os.path.join(place, "tests", name))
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
                "python3", "-c", SESSION,
                "python3", INSIDE + "/tests/suites/test_shell_layer.py",
                "--tool", INSIDE + "/shopen", "--probe", INSIDE + "/launch-probe",
                "--reaping-host", INSIDE + "/reaping-host"] +
                (["--without-close-range", INSIDE + "/without-close-range"]
                 if OPTIONS.without_close_range else []), own_processes=True)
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

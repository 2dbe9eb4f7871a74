"""libshopen as a developer finds it: `cmake --install` into a prefix of
the test's own, a C program built against that prefix through pkg-config
and through find_package(shopen CONFIG), shared and static (a static one
run from the prefix's bin/, where it finds the library's helper in lib/),
and the shared library's exports (the header's functions alone) and needs
(the C library).
The same checks hold for a release archive unpacked (PrefixChecks, which
tests/suites/test_release.py runs on one).

    test_library_install.py --build build/native
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
from suite import LIBRARY_EXPORTS, SOURCE, project_version, skip_without  # noqa: E402

BUILD = None
CONSUMER = os.path.join(SOURCE, "tests", "fixtures", "library_consumer")
# What the consumer prints for a file that is not there.
MISSING = b"2 The specified file was not found.\n"


def run(command, **options):
    return subprocess.run(command, capture_output=True, timeout=600, **options)


def libdir(prefix):
    return next(os.path.join(prefix, d) for d in ("lib", "lib64")
                if os.path.isdir(os.path.join(prefix, d)))


class PrefixChecks:
    """The checks of a prefix that holds the library's install tree: the
    class that mixes them in sets `prefix`, `libdir` and `work` (a folder
    for what the checks build)."""

    def assert_consumer_runs(self, program):
        done = run([program, os.path.join(self.work, "missing.txt")])
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, MISSING, b""))

    def assert_static_consumer_runs(self, program):
        """A program linked with libshopen.a finds the helper in lib/
        beside its bin/: it is run from there, and nowhere else finds one."""
        bin_dir = os.path.join(self.prefix, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        installed = os.path.join(bin_dir, os.path.basename(program))
        shutil.copy(program, installed)
        self.addCleanup(os.remove, installed)
        done = run([installed, os.path.join(self.work, "missing.txt")])
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, MISSING, b""))

    def test_the_files_are_there(self):
        version = project_version()
        major = version.split(".")[0]
        for name in ("include/shopen.h", "lib/libshopen.a", "lib/libshopen.so", "lib/shopen-request",
                     "lib/libshopen.so." + major, "lib/libshopen.so." + version,
                     "lib/pkgconfig/shopen.pc", "share/man/man3/shopen.3", "lib/cmake/shopen/shopenConfig.cmake",
                     "lib/cmake/shopen/shopenConfigVersion.cmake",
                     "lib/cmake/shopen/shopenTargets.cmake"):
            with self.subTest(name=name):
                self.assertTrue(os.path.exists(os.path.join(self.prefix, name)), name)
        dynamic = run(["readelf", "-d", os.path.join(self.libdir, "libshopen.so")]).stdout
        self.assertIn(b"Library soname: [libshopen.so.%s]" % major.encode(), dynamic)

    def test_exports_the_functions_alone(self):
        done = run(["nm", "-D", "--defined-only", os.path.join(self.libdir, "libshopen.so.1")])
        self.assertEqual(done.returncode, 0, done.stderr)
        names = sorted(line.split()[-1].split(b"@")[0].decode()
                       for line in done.stdout.splitlines() if line.strip())
        self.assertEqual(names, LIBRARY_EXPORTS)

    def test_the_archive_defines_the_functions_alone(self):
        done = run(["nm", "-g", "--defined-only", os.path.join(self.libdir, "libshopen.a")])
        self.assertEqual(done.returncode, 0, done.stderr)
        names = sorted(line.split()[-1].decode() for line in done.stdout.splitlines()
                       if line.strip() and not line.endswith(b":"))
        self.assertEqual(names, LIBRARY_EXPORTS)

    def test_needs_only_the_c_library(self):
        dynamic = run(["readelf", "-d", os.path.join(self.libdir, "libshopen.so.1")]).stdout
        needed = re.findall(rb"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
        self.assertTrue(needed, dynamic)
        for name in needed:
            self.assertRegex(name.decode(), r"^(libc\.so\.\d+|ld-linux[-\w.]*\.so\.\d+)$")

    def test_pkg_config_shared_and_static(self):
        skip_without(self, None if shutil.which("pkg-config") else "pkg-config is not installed")
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.libdir, "pkgconfig"))
        env.pop("PKG_CONFIG_LIBDIR", None)
        flags = run(["pkg-config", "--cflags", "--libs", "shopen"], env=env)
        self.assertEqual(flags.returncode, 0, flags.stderr)
        self.assertEqual(run(["pkg-config", "--modversion", "shopen"], env=env).stdout.strip(),
                         project_version().encode())
        cc = os.environ.get("CC", "cc")
        source = os.path.join(CONSUMER, "consumer.c")
        shared = os.path.join(self.work, "pc-shared")
        built = run([cc, "-Wall", "-Werror", "-o", shared, source] +
                    flags.stdout.decode().split() + ["-Wl,-rpath," + self.libdir])
        self.assertEqual(built.returncode, 0, built.stderr)
        self.assert_consumer_runs(shared)
        # The header from C++ too: its declarations are C's.
        cxx = os.environ.get("CXX", "c++")
        from_cxx = os.path.join(self.work, "pc-cxx")
        built = run([cxx, "-Wall", "-Werror", "-x", "c++", "-o", from_cxx, source, "-x", "none"] +
                    flags.stdout.decode().split() + ["-Wl,-rpath," + self.libdir])
        self.assertEqual(built.returncode, 0, built.stderr)
        self.assert_consumer_runs(from_cxx)
        static_flags = run(["pkg-config", "--cflags", "--libs", "--static", "shopen"], env=env)
        static = os.path.join(self.work, "pc-static")
        # The archive by name: the shared library beside it would be taken first.
        built = run([cc, "-Wall", "-Werror", "-o", static, source,
                     os.path.join(self.libdir, "libshopen.a")] +
                    [f for f in static_flags.stdout.decode().split() if f != "-lshopen"])
        self.assertEqual(built.returncode, 0, built.stderr)
        self.assert_static_consumer_runs(static)
        needed = run(["readelf", "-d", static]).stdout
        self.assertNotIn(b"libshopen", needed)

    def test_find_package_shared_and_static(self):
        build = os.path.join(self.work, "cmake-consumer")
        configured = run(["cmake", "-S", CONSUMER, "-B", build,
                          "-DCMAKE_PREFIX_PATH=" + self.prefix,
                          "-DCMAKE_C_FLAGS=-Wall -Werror"])
        self.assertEqual(configured.returncode, 0, configured.stdout + configured.stderr)
        built = run(["cmake", "--build", build])
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        self.assert_consumer_runs(os.path.join(build, "consumer-shared"))
        self.assert_static_consumer_runs(os.path.join(build, "consumer-static"))
        self.assertIn(b"libshopen.so.1", run(["readelf", "-d",
                                              os.path.join(build, "consumer-shared")]).stdout)


class InstalledPrefix(PrefixChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.prefix = os.path.join(cls.work, "prefix")
        done = run(["cmake", "--install", BUILD, "--prefix", cls.prefix])
        if done.returncode != 0:
            raise AssertionError(done.stdout + done.stderr)
        cls.libdir = libdir(cls.prefix)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)


def main():
    global BUILD
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    options, rest = parser.parse_known_args()
    BUILD = os.path.abspath(options.build)
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

"""The Debian packages of the static builds.

lintian, Debian's own checker, has no error or warning for any of them;
the tool's package for this machine installs with apt-get into a Debian
tree (the old distribution's, so that it also shows the package needs
nothing newer), where `shopen` runs and `man -w shopen` finds its page,
and is removed again without a trace. The library packages, libshopen1
and libshopen-dev, depend on the C library their symbols need: the old
tree's apt refuses them for it; Debian 12's tree installs them, where
ldconfig's cache has the library, a program built against the installed
files (pkg-config and find_package, on this machine) runs, and they go
away again.
"""
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "tools"))
import debian_package  # noqa: E402
import debian_tree  # noqa: E402
from suite import LIBRARY_EXPORTS, SOURCE, missing, project_version  # noqa: E402

from project import LINUX_TARGETS as BUILDS, WSL_BUILDS  # noqa: E402
from project import TARGETS  # noqa: E402
from test_library_install import CONSUMER, MISSING  # noqa: E402
# This machine's own package, by `uname -m`.
OWN = {t.machine: t.deb_arch for t in TARGETS if t.preset in BUILDS}
STAMP = 1700000000
LIBRARIES = ("libshopen1", "libshopen-dev")


def multiarch(arch):
    return subprocess.run(["dpkg-architecture", "-a" + arch, "-qDEB_HOST_MULTIARCH"],
                          check=True, capture_output=True, text=True).stdout.strip()


def control_file(path, name):
    """One file of the package's DEBIAN/ folder."""
    work = tempfile.mkdtemp()
    try:
        subprocess.run(["dpkg-deb", "--control", path, work], check=True)
        with open(os.path.join(work, name)) as f:
            return f.read()
    finally:
        shutil.rmtree(work, True)


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.packages = {}
        for build, arch in BUILDS.items():
            path = os.path.join(cls.work, "shopen_%s_%s.deb" % (project_version(), arch))
            # With the Windows build for WSL, as the release makes them.
            windows = WSL_BUILDS.get(build)
            debian_package.write_deb(path, arch, os.path.join(SOURCE, "build", build, "shopen"),
                                     project_version(), STAMP,
                                     windows and os.path.join(SOURCE, "build", windows,
                                                              "shopen.exe"))
            cls.packages[arch] = path
        # The library packages, from each build's Debian layout as the
        # release installs it.
        cls.libraries = {}
        for build, arch in BUILDS.items():
            usr = os.path.join(cls.work, build, "usr")
            subprocess.run(["cmake", "--install", os.path.join(SOURCE, "build", build),
                            "--component", "debian", "--prefix", usr],
                           check=True, stdout=subprocess.DEVNULL)
            windows = WSL_BUILDS.get(build)
            names = debian_package.write_library_debs(cls.work, arch, usr, project_version(),
                                                      STAMP, windows and os.path.join(
                                                          SOURCE, "build", windows, "shopen.exe"))
            cls.libraries[arch] = dict(zip(LIBRARIES, (os.path.join(cls.work, n) for n in names)))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def test_lintian_has_no_error_or_warning(self):
        every = [("shopen", arch, path) for arch, path in self.packages.items()]
        every += [(package, arch, path) for arch, paths in self.libraries.items()
                  for package, path in paths.items()]
        for package, arch, path in every:
            with self.subTest(package=package, arch=arch):
                done = subprocess.run(["lintian", "--fail-on", "error,warning", path],
                                      capture_output=True)
                findings = [line for line in done.stdout.splitlines()
                            if line.startswith((b"E:", b"W:"))]
                self.assertEqual((done.returncode, findings), (0, []), done.stdout)

    def test_metadata(self):
        for arch, path in self.packages.items():
            with self.subTest(arch=arch):
                fields = {}
                for name in ("Package", "Architecture", "Section", "Maintainer", "Depends"):
                    done = subprocess.run(["dpkg-deb", "--field", path, name],
                                          capture_output=True, text=True)
                    fields[name] = done.stdout.strip()
                self.assertEqual(fields, {"Package": "shopen", "Architecture": arch,
                                          "Section": "utils",
                                          "Maintainer": debian_package.maintainer(),
                                          "Depends": ""})

    def test_library_metadata(self):
        v = project_version()
        for arch, paths in self.libraries.items():
            build = next(b for b, a in BUILDS.items() if a == arch)
            # The newest GLIBC_ version among the symbols the library takes
            # from the C library, from its dynamic symbol table.
            symbols = subprocess.run(["readelf", "--dyn-syms", "-W", os.path.join(
                SOURCE, "build", build, "libshopen.so." + v)], check=True, capture_output=True,
                text=True).stdout
            glibc = max((tuple(map(int, found.split(".")))
                         for found in re.findall(r"@GLIBC_([0-9.]+)", symbols)))
            expected = {
                "libshopen1": {"Depends": "libc6 (>= %s)" % ".".join(map(str, glibc)),
                               "Section": "libs"},
                "libshopen-dev": {"Depends": "libshopen1 (= %s)" % v, "Section": "libdevel"},
            }
            for package, path in paths.items():
                with self.subTest(package=package, arch=arch):
                    fields = {}
                    for name in ("Package", "Source", "Version", "Architecture", "Multi-Arch",
                                 "Section", "Maintainer", "Depends"):
                        done = subprocess.run(["dpkg-deb", "--field", path, name],
                                              capture_output=True, text=True)
                        fields[name] = done.stdout.strip()
                    self.assertEqual(fields, dict(
                        expected[package], Package=package, Source="shopen", Version=v,
                        Architecture=arch, **{"Multi-Arch": "same"},
                        Maintainer=debian_package.maintainer()))
            runtime = paths["libshopen1"]
            self.assertEqual(control_file(runtime, "shlibs"),
                             "libshopen 1 libshopen1 (>= %s)\n" % v)
            self.assertEqual(control_file(runtime, "symbols"),
                             "libshopen.so.1 libshopen1 #MINVER#\n"
                             "* Build-Depends-Package: libshopen-dev\n" +
                             "".join(" %s@Base %s\n" % (name, v) for name in LIBRARY_EXPORTS))
            self.assertEqual(control_file(runtime, "triggers"), "activate-noawait ldconfig\n")

    def test_library_files(self):
        v = project_version()
        for arch, paths in self.libraries.items():
            build = next(b for b, a in BUILDS.items() if a == arch)
            libdir = "./usr/lib/" + multiarch(arch)
            # Each package's files (bytes from the build or the sources, or
            # None: generated), links and what they name.
            expected = {
                "libshopen1": {libdir + "/libshopen.so." + v:
                               os.path.join(SOURCE, "build", build, "libshopen.so." + v),
                               libdir + "/libshopen.so.1": "-> libshopen.so." + v,
                               libdir + "/shopen-request": None,
                               "./usr/share/lintian/overrides/libshopen1": None,
                               **({libdir + "/shopen/shopen.exe": os.path.join(
                                   SOURCE, "build", WSL_BUILDS[build], "shopen.exe")}
                                  if build in WSL_BUILDS else {})},
                "libshopen-dev": {
                    "./usr/include/shopen.h": os.path.join(SOURCE, "include", "shopen.h"),
                    libdir + "/libshopen.so": "-> libshopen.so.1",
                    libdir + "/libshopen.a": os.path.join(SOURCE, "build", build, "libshopen.a"),
                    libdir + "/pkgconfig/shopen.pc": None,
                    "./usr/share/man/man3/shopen.3.gz": None,
                    **{libdir + "/cmake/shopen/" + n: None for n in (
                        "shopenConfig.cmake", "shopenConfigVersion.cmake",
                        "shopenTargets.cmake", "shopenTargets-release.cmake")}},
            }
            for package, path in paths.items():
                with self.subTest(package=package, arch=arch):
                    tree = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], check=True,
                                          capture_output=True).stdout
                    with tarfile.open(fileobj=io.BytesIO(tree)) as archive:
                        entries = {e.name: e for e in archive.getmembers() if not e.isdir()}
                        wanted = dict(expected[package], **{
                            "./usr/share/doc/%s/%s" % (package, n): None
                            for n in ("copyright", "changelog.gz")})
                        self.assertEqual(sorted(entries), sorted(wanted))
                        for name, source in wanted.items():
                            entry = entries[name]
                            if source is not None and source.startswith("-> "):
                                self.assertEqual((entry.issym(), entry.linkname),
                                                 (True, source[3:]), name)
                                continue
                            programs = ("/shopen-request", "/shopen.exe")
                            self.assertEqual(entry.mode,
                                             0o755 if name.endswith(programs) else 0o644, name)
                            if source is not None:
                                with open(source, "rb") as f:
                                    self.assertEqual(archive.extractfile(entry).read(),
                                                     f.read(), name)

    def test_installs_works_and_goes_away(self):
        if os.uname().machine not in OWN:
            self.skipTest("no package for this machine")
        debian_tree.require()
        root = debian_tree.tree(debian_tree.OLD_SUITE, debian_tree.OLD_PACKAGES)
        package = "/opt/" + os.path.basename(self.packages[OWN[os.uname().machine]])
        shutil.copy(self.packages[OWN[os.uname().machine]], root + package)
        with debian_tree.mounted(root):
            installed = debian_tree.inside(root, ["apt-get", "install", "-y", "-q", package],
                                           capture_output=True)
            ran = debian_tree.inside(root, ["shopen", "/nonexistent.txt"], capture_output=True)
            page = debian_tree.inside(root, ["man", "-w", "shopen"], capture_output=True)
            removed = debian_tree.inside(root, ["apt-get", "purge", "-y", "-q", "shopen"],
                                         capture_output=True)
        os.unlink(root + package)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        self.assertEqual((ran.returncode, ran.stdout, ran.stderr),
                         (1, b"The specified file was not found.\n", b""))
        self.assertEqual((page.returncode, page.stdout),
                         (0, b"/usr/share/man/man1/shopen.1.gz\n"))
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        for leftover in ("usr/bin/shopen", "usr/share/man/man1/shopen.1.gz",
                         "usr/share/doc/shopen", "usr/lib/shopen"):
            self.assertFalse(os.path.exists(os.path.join(root, leftover)), leftover)

    def test_library_packages_install_where_the_c_library_is_new_enough(self):
        if os.uname().machine not in OWN:
            self.skipTest("no package for this machine")
        debian_tree.require()
        arch = OWN[os.uname().machine]
        paths = [self.libraries[arch][name] for name in LIBRARIES]
        needed = subprocess.run(["dpkg-deb", "--field", paths[0], "Depends"], check=True,
                                capture_output=True, text=True).stdout.strip()
        installed_in = []
        for suite, packages in ((debian_tree.OLD_SUITE, debian_tree.OLD_PACKAGES),
                                (debian_tree.NEW_SUITE, debian_tree.NEW_PACKAGES)):
            with self.subTest(suite=suite):
                root = debian_tree.tree(suite, packages)
                libc = debian_tree.inside(root, ["dpkg-query", "-W", "-f", "${Version}", "libc6"],
                                          capture_output=True, text=True, check=True).stdout
                new_enough = subprocess.run(["dpkg", "--compare-versions", libc, "ge",
                                             needed.split(">= ")[1].rstrip(")")]).returncode == 0
                if new_enough:
                    self.assert_library_packages_install(root, arch, paths)
                    installed_in.append(suite)
                else:
                    self.assert_apt_refuses(root, paths, needed)
        # The tree made for them must take them, or nothing here installed them.
        self.assertIn(debian_tree.NEW_SUITE, installed_in)

    def assert_apt_refuses(self, root, paths, needed):
        packages = ["/opt/" + os.path.basename(p) for p in paths]
        for path, package in zip(paths, packages):
            shutil.copy(path, root + package)
        with debian_tree.mounted(root):
            refused = debian_tree.inside(root, ["apt-get", "install", "-y", "-q"] + packages,
                                         capture_output=True, text=True)
            state = debian_tree.inside(root, ["dpkg-query", "-W", "-f", "${Status}",
                                              "libshopen1"], capture_output=True, text=True)
        for package in packages:
            os.unlink(root + package)
        self.assertNotEqual(refused.returncode, 0, refused.stdout)
        self.assertIn("libshopen1 : Depends: " + needed, refused.stdout)
        self.assertNotEqual(state.stdout, "install ok installed")

    def assert_library_packages_install(self, root, arch, paths):
        libdir = "/usr/lib/" + multiarch(arch)
        packages = ["/opt/" + os.path.basename(p) for p in paths]
        for path, package in zip(paths, packages):
            shutil.copy(path, root + package)
        # Programs built here against the installed files, with no run path:
        # the tree's loader finds the library through ldconfig's cache.
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work, True)
        with debian_tree.mounted(root):
            installed = debian_tree.inside(root, ["apt-get", "install", "-y", "-q"] + packages,
                                           capture_output=True)
            self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
            cache = debian_tree.inside(root, ["ldconfig", "-p"], capture_output=True, text=True)
            page = debian_tree.inside(root, ["man", "-w", "3", "shopen"], capture_output=True)
            programs = self.consumers_of_tree(root, libdir, work)
            ran = {name: debian_tree.inside(root, [program, "/nonexistent.txt"],
                                            capture_output=True)
                   for name, program in programs.items()}
            removed = debian_tree.inside(root, ["apt-get", "purge", "-y", "-q"] + list(LIBRARIES),
                                         capture_output=True)
            cache_after = debian_tree.inside(root, ["ldconfig", "-p"], capture_output=True,
                                             text=True)
        for package in packages:
            os.unlink(root + package)
        for program in programs.values():
            os.unlink(root + program)
        # /lib is /usr/lib in a merged-/usr tree, and ldconfig may name either.
        self.assertRegex(cache.stdout, r"\blibshopen\.so\.1 \(.*\) => (/usr)?%s/libshopen\.so\.1\n"
                         % re.escape(libdir[len("/usr"):]))
        self.assertEqual((page.returncode, page.stdout),
                         (0, b"/usr/share/man/man3/shopen.3.gz\n"))
        for name, done in ran.items():
            with self.subTest(program=name):
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, MISSING, b""))
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        self.assertNotIn("libshopen", cache_after.stdout)
        for leftover in ("usr/include/shopen.h", "usr/share/man/man3/shopen.3.gz",
                         "usr/share/doc/libshopen1", "usr/share/doc/libshopen-dev",
                         libdir[1:] + "/cmake/shopen", libdir[1:] + "/pkgconfig/shopen.pc",
                         libdir[1:] + "/libshopen.so.1", libdir[1:] + "/libshopen.so",
                         libdir[1:] + "/libshopen.a"):
            self.assertFalse(os.path.exists(os.path.join(root, leftover)), leftover)

    def consumers_of_tree(self, root, libdir, work):
        """The consumer built on this machine against the tree's installed
        files, through its shopen.pc and its CMake package, each copied into
        the tree: their paths there."""
        env = dict(os.environ, PKG_CONFIG_LIBDIR=root + libdir + "/pkgconfig")
        env.pop("PKG_CONFIG_PATH", None)
        # The installed shopen.pc names its prefix plainly; the tree is
        # reached as any other system root is, through the sysroot.
        prefix = subprocess.run(["pkg-config", "--variable=prefix", "shopen"], env=env,
                                capture_output=True, text=True)
        self.assertEqual(prefix.stdout, "/usr\n", prefix.stderr)
        env["PKG_CONFIG_SYSROOT_DIR"] = root
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "shopen"], env=env,
                               capture_output=True, text=True)
        self.assertEqual(flags.returncode, 0, flags.stderr)
        with_pc = os.path.join(work, "consumer-pkg-config")
        built = subprocess.run([os.environ.get("CC", "cc"), "-Wall", "-Werror", "-o", with_pc,
                                os.path.join(CONSUMER, "consumer.c")] + flags.stdout.split(),
                               capture_output=True)
        self.assertEqual(built.returncode, 0, built.stderr)
        cmake_build = os.path.join(work, "cmake")
        for command in (["cmake", "-S", CONSUMER, "-B", cmake_build, "-DCMAKE_SKIP_RPATH=ON",
                         "-DCMAKE_PREFIX_PATH=" + root + "/usr", "-DCMAKE_C_FLAGS=-Wall -Werror"],
                        ["cmake", "--build", cmake_build]):
            done = subprocess.run(command, capture_output=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        programs = {}
        for name, built in (("pkg-config", with_pc),
                            ("find_package", os.path.join(cmake_build, "consumer-shared")),
                            ("find_package static", os.path.join(cmake_build, "consumer-static"))):
            programs[name] = "/opt/" + os.path.basename(built)
            shutil.copy(built, root + programs[name])
        return programs


if __name__ == "__main__":
    unbuilt = [build for build in BUILDS
               if not os.path.exists(os.path.join(SOURCE, "build", build, "shopen"))]
    unbuilt += [build for build in WSL_BUILDS.values()
                if not os.path.exists(os.path.join(SOURCE, "build", build, "shopen.exe"))]
    unbuilt += [build for build in BUILDS if not os.path.exists(
        os.path.join(SOURCE, "build", build, "libshopen.so." + project_version()))]
    if unbuilt:
        missing("not built: " + ", ".join(dict.fromkeys(unbuilt)))
    for tool in ("lintian", "dpkg-deb", "dpkg-architecture", "readelf", "pkg-config"):
        if shutil.which(tool) is None:
            missing(tool + " is not installed")
    unittest.main(verbosity=2)

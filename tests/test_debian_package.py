"""The Debian packages of the static builds.

lintian, Debian's own checker, has no error or warning for any of them;
the one for this machine installs with apt-get into a Debian tree (the
old distribution's, so that it also shows the package needs nothing
newer), where `shopen` runs and `man -w shopen` finds its page, and is
removed again without a trace.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tools"))
import debian_package  # noqa: E402
import debian_tree  # noqa: E402
from suite import SOURCE, missing, project_version  # noqa: E402

from project import LINUX_TARGETS as BUILDS, WSL_BUILDS  # noqa: E402
from project import TARGETS  # noqa: E402
# This machine's own package, by `uname -m`.
OWN = {t.machine: t.deb_arch for t in TARGETS if t.preset in BUILDS}
STAMP = 1700000000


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

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def test_lintian_has_no_error_or_warning(self):
        for arch, path in self.packages.items():
            with self.subTest(arch=arch):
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


if __name__ == "__main__":
    unbuilt = [build for build in BUILDS
               if not os.path.exists(os.path.join(SOURCE, "build", build, "shopen"))]
    unbuilt += [build for build in WSL_BUILDS.values()
                if not os.path.exists(os.path.join(SOURCE, "build", build, "shopen.exe"))]
    if unbuilt:
        missing("not built: " + ", ".join(unbuilt))
    for tool in ("lintian", "dpkg-deb"):
        if shutil.which(tool) is None:
            missing(tool + " is not installed")
    unittest.main(verbosity=2)

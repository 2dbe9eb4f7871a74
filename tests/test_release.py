"""The release command: one archive per target, each with the executable,
the README and the licence; a Debian package per Linux architecture;
checksums that verify; the same bytes twice."""
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from suite import SOURCE, missing, project_version  # noqa: E402

from project import LINUX_TARGETS as LINUX, WINDOWS_TARGETS as TARGETS  # noqa: E402
from project import WSL_BUILDS as WSL  # noqa: E402


def release(dist):
    env = {k: v for k, v in os.environ.items() if not k.startswith("SHOPEN_SIGN_")}
    subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "release.py"), "--no-build",
                    "--dist", dist], check=True, capture_output=True, env=env)
    return {name: open(os.path.join(dist, name), "rb").read() for name in os.listdir(dist)}


class Release(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dist = tempfile.mkdtemp()
        cls.files = release(cls.dist)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dist, True)

    def test_archives_and_checksums(self):
        v = project_version()
        linux = ["shopen-%s-%s.tar.gz" % (v, t) for t in LINUX]
        packages = ["shopen_%s_%s.deb" % (v, a) for a in LINUX.values()]
        expected = ["shopen-%s-%s.zip" % (v, t) for t in TARGETS] + linux + packages
        self.assertEqual(sorted(self.files), sorted(expected + ["SHA256SUMS"]))
        for target in TARGETS:
            name = "shopen-%s-%s" % (v, target)
            with zipfile.ZipFile(os.path.join(self.dist, name + ".zip")) as archive:
                self.assertEqual(sorted(archive.namelist()),
                                 [name + "/LICENSE", name + "/README.md", name + "/shopen.exe"])
                with open(os.path.join(SOURCE, "build", target, "shopen.exe"), "rb") as f:
                    self.assertEqual(archive.read(name + "/shopen.exe"), f.read())
        for target, archive_name in zip(LINUX, linux):
            with tarfile.open(os.path.join(self.dist, archive_name)) as archive:
                folder = archive_name[:-len(".tar.gz")]
                names = ["LICENSE", "README.md", "bin/shopen", "share/man/man1/shopen.1"]
                # The Windows build the tool hands requests to on WSL.
                carried = {(folder + "/bin/shopen"): os.path.join(SOURCE, "build", target, "shopen")}
                if target in WSL:
                    names.append("lib/shopen/shopen.exe")
                    carried[folder + "/lib/shopen/shopen.exe"] = os.path.join(
                        SOURCE, "build", WSL[target], "shopen.exe")
                self.assertEqual(sorted(archive.getnames()), sorted(folder + "/" + n for n in names))
                for name, source in carried.items():
                    self.assertEqual(archive.getmember(name).mode, 0o755)
                    with open(source, "rb") as f:
                        self.assertEqual(archive.extractfile(name).read(), f.read())
        checked = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=self.dist, capture_output=True)
        self.assertEqual(checked.returncode, 0, checked.stdout)
        self.assertEqual(checked.stdout.count(b": OK\n"), len(expected))

    def test_packages_carry_the_windows_build_for_wsl(self):
        v = project_version()
        for target, arch in LINUX.items():
            with self.subTest(arch=arch):
                listing = subprocess.run(["dpkg-deb", "--fsys-tarfile",
                                          os.path.join(self.dist, "shopen_%s_%s.deb" % (v, arch))],
                                         check=True, capture_output=True).stdout
                import io
                with tarfile.open(fileobj=io.BytesIO(listing)) as tree:
                    names = tree.getnames()
                    self.assertIn("./usr/bin/shopen", names)
                    if target in WSL:
                        with open(os.path.join(SOURCE, "build", WSL[target], "shopen.exe"), "rb") as f:
                            self.assertEqual(
                                tree.extractfile("./usr/lib/shopen/shopen.exe").read(), f.read())
                    else:
                        self.assertNotIn("./usr/lib/shopen/shopen.exe", names)

    def test_the_same_builds_give_the_same_archives(self):
        again = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, again, True)
        self.assertEqual(release(again), self.files)


if __name__ == "__main__":
    unbuilt = [t for t in TARGETS + list(LINUX)
               if not os.path.exists(os.path.join(SOURCE, "build", t,
                                                  "shopen.exe" if t in TARGETS else "shopen"))]
    if unbuilt:
        missing("not built: " + ", ".join(unbuilt))
    unittest.main(verbosity=2)

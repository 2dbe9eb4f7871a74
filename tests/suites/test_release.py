"""The release command: one archive per target, each with the executable,
the C library, the README and the licence; the Debian packages of each
Linux architecture; checksums that verify; the same bytes twice; and this
machine's Linux archive, unpacked, as a prefix that a program is built
against (tests/suites/test_library_install.py's checks)."""
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import zipfile

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
from suite import SOURCE, missing, project_version  # noqa: E402

from project import LINUX_TARGETS as LINUX, WINDOWS_TARGETS as TARGETS  # noqa: E402
from project import WSL_BUILDS as WSL  # noqa: E402
from project import TARGETS as ROWS  # noqa: E402
from project import NPM_TARGETS as NPM  # noqa: E402
import npm_package  # noqa: E402
import test_library_install  # noqa: E402

# Where the official winget and Scoop schemas are, beside the project.
SHARED = os.path.join(os.path.dirname(SOURCE), "shared")
PLACEHOLDER_ID = "SetShopenWingetId.Placeholder"
PLACEHOLDER_URL = "https://release-url.invalid/set-SHOPEN_RELEASE_URL"
PLACEHOLDER_HOMEPAGE = "https://homepage.invalid/set-SHOPEN_HOMEPAGE"
SETTINGS = ("SHOPEN_SIGN_", "SHOPEN_RELEASE_URL", "SHOPEN_WINGET_ID", "SHOPEN_HOMEPAGE")


def git(*arguments):
    return subprocess.run(["git"] + list(arguments), cwd=SOURCE, check=True,
                          capture_output=True, text=True).stdout.strip("\n")


def release(dist, settings=None, test_release=True):
    """The files a release without the builds writes in `dist`, with only
    these settings; a test release has placeholders for the others."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(SETTINGS)}
    subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "release.py"), "--no-build",
                    "--dist", dist] + (["--placeholders"] if test_release else []),
                   check=True, capture_output=True, env=dict(env, **(settings or {})))
    files = {}
    for folder, _, names in os.walk(dist):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, dist)] = f.read()
    return files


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
        packages = ["%s_%s_%s.deb" % (p, v, a) for a in LINUX.values()
                    for p in ("shopen", "libshopen1", "libshopen-dev")]
        # The npm packages, whose contents tests/suites/test_npm.mjs checks.
        npm = ["%s-%s.tgz" % (name, v) for name in [npm_package.NAME] +
               [npm_package.package_name(*platform) for platform in NPM.values()]]
        expected = (["shopen-%s-%s.zip" % (v, t) for t in TARGETS] + linux + packages +
                    ["shopen-%s.tar.gz" % v] + npm)
        manifests = [n for n in self.files if n.startswith("winget/")] + ["shopen.json",
                                                                          "shopen.rb"]
        # The Python package's wheels (tests/suites/test_python.py checks them) and
        # its source distribution; riscv64's tag names the glibc its files need.
        riscv64 = [n for n in self.files if n.endswith("_riscv64.whl")]
        self.assertEqual(len(riscv64), 1, riscv64)
        self.assertRegex(riscv64[0], r"-py3-none-manylinux_2_[0-9]+_riscv64\.whl$")
        platforms = ["win_amd64", "win32", "win_arm64", "manylinux_2_31_x86_64",
                     "manylinux_2_31_aarch64", "manylinux_2_31_armv7l"] + [
            "macosx_11_0_" + machine for machine in ("x86_64", "arm64")
            if os.path.exists(os.path.join(SOURCE, "build", "macos-" + machine,
                                           "libshopen.1.dylib"))]
        expected += ["shopen_shell-%s-py3-none-%s.whl" % (v, p) for p in platforms] + riscv64
        expected += ["shopen_shell-%s.tar.gz" % v]
        self.assertEqual(sorted(self.files), sorted(expected + manifests + ["SHA256SUMS"]))
        header = os.path.join(SOURCE, "include", "shopen.h")
        for target in TARGETS:
            name = "shopen-%s-%s" % (v, target)
            build = os.path.join(SOURCE, "build", target)
            # Each file of the zip and what it must hold: the tool, the DLL
            # beside it, its import library by MSVC's name, the header.
            carried = {"shopen.exe": os.path.join(build, "shopen.exe"),
                       "shopen.dll": os.path.join(build, "shopen.dll"),
                       "lib/shopen.lib": os.path.join(build, "libshopen.dll.a"),
                       "include/shopen.h": header}
            with zipfile.ZipFile(os.path.join(self.dist, name + ".zip")) as archive:
                self.assertEqual(sorted(archive.namelist()),
                                 sorted(name + "/" + n for n in ["LICENSE", "README.md"] +
                                        list(carried)))
                for member, source in carried.items():
                    with open(source, "rb") as f:
                        self.assertEqual(archive.read(name + "/" + member), f.read(), member)
        stamp = int(os.environ.get("SOURCE_DATE_EPOCH") or git("log", "-1", "--format=%ct"))
        for target, archive_name in zip(LINUX, linux):
            with tarfile.open(os.path.join(self.dist, archive_name)) as archive:
                folder = archive_name[:-len(".tar.gz")]
                build = os.path.join(SOURCE, "build", target)
                real = "libshopen.so." + v
                # Each file and its mode, from what it must hold; each link
                # and what it names.
                carried = {
                    "bin/shopen": (os.path.join(build, "shopen"), 0o755),
                    "lib/" + real: (os.path.join(build, real), 0o644),
                    "lib/libshopen.a": (os.path.join(build, "libshopen.a"), 0o644),
                    "lib/shopen-request": (os.path.join(build, "shopen-request"), 0o755),
                    "include/shopen.h": (header, 0o644),
                    "share/man/man1/shopen.1": (os.path.join(SOURCE, "src", "shopen.1"), 0o644),
                    "share/man/man3/shopen.3": (os.path.join(SOURCE, "src", "shopen.3"), 0o644),
                }
                links = {"lib/libshopen.so.1": real, "lib/libshopen.so": "libshopen.so.1"}
                names = ["LICENSE", "README.md", "lib/pkgconfig/shopen.pc"] + [
                    "lib/cmake/shopen/" + n for n in (
                        "shopenConfig.cmake", "shopenConfigVersion.cmake",
                        "shopenTargets.cmake", "shopenTargets-release.cmake")]
                # The Windows build the tool hands requests to on WSL.
                if target in WSL:
                    carried["lib/shopen/shopen.exe"] = (
                        os.path.join(SOURCE, "build", WSL[target], "shopen.exe"), 0o755)
                self.assertEqual(sorted(archive.getnames()),
                                 sorted(folder + "/" + n
                                        for n in names + list(carried) + list(links)))
                for name, (source, mode) in carried.items():
                    self.assertEqual(archive.getmember(folder + "/" + name).mode, mode, name)
                    with open(source, "rb") as f:
                        self.assertEqual(archive.extractfile(folder + "/" + name).read(),
                                         f.read(), name)
                for name, target_name in links.items():
                    entry = archive.getmember(folder + "/" + name)
                    self.assertEqual((entry.issym(), entry.linkname), (True, target_name), name)
                for entry in archive.getmembers():
                    self.assertEqual((entry.mtime, entry.uid, entry.gid, entry.uname,
                                      entry.gname), (stamp, 0, 0, "", ""), entry.name)
        checked = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=self.dist, capture_output=True)
        self.assertEqual(checked.returncode, 0, checked.stdout)
        self.assertEqual(checked.stdout.count(b": OK\n"), len(expected) + len(manifests))

    def test_packages_carry_the_windows_build_for_wsl(self):
        v = project_version()
        for target, arch in LINUX.items():
            with self.subTest(arch=arch):
                listing = subprocess.run(["dpkg-deb", "--fsys-tarfile",
                                          os.path.join(self.dist, "shopen_%s_%s.deb" % (v, arch))],
                                         check=True, capture_output=True).stdout
                with tarfile.open(fileobj=io.BytesIO(listing)) as tree:
                    names = tree.getnames()
                    self.assertIn("./usr/bin/shopen", names)
                    if target in WSL:
                        with open(os.path.join(SOURCE, "build", WSL[target], "shopen.exe"), "rb") as f:
                            self.assertEqual(
                                tree.extractfile("./usr/lib/shopen/shopen.exe").read(), f.read())
                    else:
                        self.assertNotIn("./usr/lib/shopen/shopen.exe", names)

    def test_install_manifests_are_valid_and_name_the_zips(self):
        import jsonschema
        import yaml
        v = project_version()
        schemas = os.path.join(SHARED, "schemas")
        winget = sorted(n for n in self.files if n.startswith("winget/"))
        self.assertEqual([n.split("/")[1].split(".", 2)[2] for n in winget],
                         ["installer.yaml", "locale.en-US.yaml", "yaml"])
        kinds = {"installer.yaml": "installer", "locale.en-US.yaml": "defaultLocale",
                 "yaml": "version"}
        for name in winget:
            with self.subTest(manifest=name):
                manifest = yaml.safe_load(self.files[name])
                kind = kinds[name.split("/")[1].split(".", 2)[2]]
                with open(os.path.join(schemas, "winget-1.10.0",
                                       "manifest.%s.1.10.0.json" % kind)) as f:
                    jsonschema.validate(manifest, json.load(f))
                self.assertEqual((manifest["PackageIdentifier"], manifest["PackageVersion"]),
                                 (PLACEHOLDER_ID, v))
        installer = yaml.safe_load(self.files[winget[0]])
        scoop = json.loads(self.files["shopen.json"])
        with open(os.path.join(schemas, "scoop", "schema.json")) as f:
            jsonschema.validate(scoop, json.load(f))
        self.assertEqual(scoop["version"], v)
        self.assertEqual(scoop["bin"], "shopen.exe")
        for target, winget_arch, scoop_arch in [("windows-x64", "x64", "64bit"),
                                                ("windows-x86", "x86", "32bit"),
                                                ("windows-arm64", "arm64", "arm64")]:
            with self.subTest(target=target):
                folder = "shopen-%s-%s" % (v, target)
                digest = hashlib.sha256(self.files[folder + ".zip"]).hexdigest()
                url = PLACEHOLDER_URL + "/" + folder + ".zip"
                entry, = [i for i in installer["Installers"] if i["Architecture"] == winget_arch]
                self.assertEqual((entry["InstallerUrl"], entry["InstallerSha256"].lower()),
                                 (url, digest))
                self.assertEqual(entry["NestedInstallerFiles"],
                                 [{"RelativeFilePath": folder + "\\shopen.exe",
                                   "PortableCommandAlias": "shopen"}])
                with zipfile.ZipFile(os.path.join(self.dist, folder + ".zip")) as archive:
                    self.assertIn(folder + "/shopen.exe", archive.namelist())
                self.assertEqual(scoop["architecture"][scoop_arch],
                                 {"url": url, "hash": digest, "extract_dir": folder})

    def test_manifests_take_the_settings(self):
        dist = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, dist, True)
        files = release(dist, {"SHOPEN_RELEASE_URL": "https://downloads.example/shopen/v1/",
                               "SHOPEN_HOMEPAGE": "https://example.org/shopen",
                               "SHOPEN_WINGET_ID": "Example.Shopen"}, test_release=False)
        self.assertIn("winget/Example.Shopen.installer.yaml", files)
        self.assertIn(b"https://downloads.example/shopen/v1/shopen-",
                      files["winget/Example.Shopen.installer.yaml"])
        self.assertEqual(json.loads(files["shopen.json"])["architecture"]["64bit"]["url"],
                         "https://downloads.example/shopen/v1/shopen-%s-windows-x64.zip"
                         % project_version())
        self.assertIn(b'\n  url "https://downloads.example/shopen/v1/shopen-%s.tar.gz"\n'
                      % project_version().encode(), files["shopen.rb"])
        self.assertIn(b'\n  homepage "https://example.org/shopen"\n', files["shopen.rb"])

    def test_a_real_release_needs_its_settings(self):
        # Without them the formula and the manifests could download nothing:
        # only a test release writes placeholders.
        for settings in ({}, {"SHOPEN_RELEASE_URL": "https://downloads.example/shopen/v1/"},
                         {"SHOPEN_HOMEPAGE": "https://example.org/shopen"}):
            with self.subTest(settings=settings):
                dist = tempfile.mkdtemp()
                self.addCleanup(shutil.rmtree, dist, True)
                env = {k: v for k, v in os.environ.items() if not k.startswith(SETTINGS)}
                done = subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "release.py"),
                                       "--no-build", "--dist", dist], capture_output=True,
                                      text=True, env=dict(env, **settings))
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn("--placeholders", done.stderr)
                self.assertEqual(os.listdir(dist), [])

    def test_source_archive_holds_the_tree_of_head(self):
        v = project_version()
        folder = "shopen-%s/" % v
        data = self.files["shopen-%s.tar.gz" % v]
        commit_time = int(git("log", "-1", "--format=%ct", "HEAD"))
        # The gzip header's own date (RFC 1952), then every entry's.
        self.assertEqual(int.from_bytes(data[4:8], "little"), commit_time)
        archived = {}
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            for entry in archive.getmembers():
                if entry.type == tarfile.XGLTYPE:  # git's record of the commit
                    continue
                self.assertTrue((entry.name + "/").startswith(folder), entry.name)
                self.assertEqual(entry.mtime, commit_time, entry.name)
                if entry.isfile():
                    content = archive.extractfile(entry).read()
                    mode = "100755" if entry.mode & 0o111 else "100644"
                elif entry.issym():
                    content, mode = entry.linkname.encode(), "120000"
                else:
                    continue
                blob = hashlib.sha1(b"blob %d\0" % len(content) + content).hexdigest()
                archived[entry.name[len(folder):]] = (mode, blob)
        tree = {}
        for line in git("ls-tree", "-r", "-z", "HEAD").split("\0"):
            if line:
                meta, path = line.split("\t", 1)
                mode, kind, blob = meta.split()
                tree[path] = (mode, blob)
        self.assertEqual(archived, tree)

    def test_homebrew_formula_is_ruby_and_names_the_archive(self):
        v = project_version()
        archive = "shopen-%s.tar.gz" % v
        formula = self.files["shopen.rb"].decode()
        checked = subprocess.run(["ruby", "-c", os.path.join(self.dist, "shopen.rb")],
                                 capture_output=True, text=True)
        self.assertEqual((checked.returncode, checked.stdout.strip()), (0, "Syntax OK"),
                         checked.stderr)
        fields = dict(line.strip().split(" ", 1) for line in formula.splitlines()
                      if line.startswith("  ") and line.strip().split(" ", 1)[0]
                      in ("url", "sha256", "license", "homepage"))
        with open(os.path.join(SOURCE, "LICENSE")) as f:
            licence = f.readline().split()[0]
        self.assertEqual(fields, {
            "url": '"%s/%s"' % (PLACEHOLDER_URL, archive),
            "sha256": '"%s"' % hashlib.sha256(self.files[archive]).hexdigest(),
            "license": '"%s"' % licence, "homepage": '"%s"' % PLACEHOLDER_HOMEPAGE})
        lines = [line.strip() for line in formula.splitlines()]
        for line in ('depends_on "cmake" => :build',
                     # BUILD_TESTING=OFF is one of Homebrew's standard arguments.
                     'system "cmake", "-S", ".", "-B", "build", *std_cmake_args',
                     'system "cmake", "--build", "build"', 'system "cmake", "--install", "build"',
                     'test do',
                     # A script is started with its parameters: the marker holds the first.
                     'system bin/"shopen", script, "hello world"',
                     'assert_equal "hello", marker.read',
                     'assert_equal "There is no application associated with the given '
                     'filename extension.\\n",',
                     'shell_output("#{bin}/shopen #{testpath}/notes", 1)',
                     'assert_equal "The specified file was not found.\\n",',
                     'shell_output("#{bin}/shopen #{testpath}/missing", 1)'):
            self.assertIn(line, lines)
        self.assertNotIn("BUILD_TESTING", formula)
        self.assert_formula_test_runs(formula)

    def assert_formula_test_runs(self, formula):
        """The formula's test block, step by step, over the tool built with
        the Mac's rules (the macos-rules preset), where it is built: the
        script it writes starts and writes "hello"; the plain-text file
        is refused with 31."""
        tool = os.path.join(SOURCE, "build", "macos-rules", "shopen")
        if not os.path.exists(tool):
            return
        test = formula.split("test do\n", 1)[1]
        body = test.split('script.write "', 1)[1].split('"\n', 1)[0]
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work, True)
        marker = os.path.join(work, "marker")
        text = (body.replace("#{marker}", marker).replace("\\n", "\n")
                .replace('\\"', '"'))
        script = os.path.join(work, "script")
        with open(script, "w") as f:
            f.write(text)
        os.chmod(script, 0o755)
        done = subprocess.run([tool, script, "hello world"], capture_output=True, cwd=work)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        deadline = time.monotonic() + 10
        while not os.path.exists(marker) and time.monotonic() < deadline:
            time.sleep(0.1)
        with open(marker) as f:
            self.assertEqual(f.read(), "hello")
        notes = os.path.join(work, "notes")
        with open(notes, "w") as f:
            f.write("plain words\n")
        os.chmod(notes, 0o755)
        done = subprocess.run([tool, notes], capture_output=True, cwd=work)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (
            1, b"There is no application associated with the given filename extension.\n", b""))

    def test_the_same_builds_give_the_same_archives(self):
        again = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, again, True)
        self.assertEqual(release(again), self.files)


# This machine's Linux archive, when the release has one.
OWN = next((t.preset for t in ROWS if t.preset in LINUX and t.machine == os.uname().machine),
           None)


@unittest.skipIf(OWN is None, "no Linux archive for this machine")
class UnpackedArchive(test_library_install.PrefixChecks, unittest.TestCase):
    """The archive unpacked where a developer might put it: a program
    built against it through pkg-config and through find_package, shared
    and static, runs and gets status 2 for a missing file."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        dist = os.path.join(cls.work, "dist")
        release(dist)
        name = "shopen-%s-%s" % (project_version(), OWN)
        with tarfile.open(os.path.join(dist, name + ".tar.gz")) as archive:
            archive.extractall(cls.work)
        cls.prefix = os.path.join(cls.work, name)
        cls.libdir = os.path.join(cls.prefix, "lib")
        cls.archive = os.path.join(dist, name + ".tar.gz")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def test_the_readmes_library_recipe_as_written(self):
        """The README's library section, followed to the letter in a fresh
        home: its unpacking line, its example program and both of its
        build lines; each program it builds gets the line for the
        report.pdf that is not there."""
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        blocks = re.findall(r"```(\w*)\n(.*?)```", readme, re.S)
        unpack, = [b for _, b in blocks if "--strip-components" in b]
        program, = [b for kind, b in blocks if kind == "c" and "int main" in b]
        builds = [b.strip() for _, b in blocks if b.startswith("cc app.c")]
        self.assertEqual(len(builds), 2, builds)
        home = tempfile.mkdtemp(dir=self.work)
        work = os.path.join(home, "app")
        os.mkdir(work)
        shutil.copy(self.archive, os.path.join(work, os.path.basename(self.archive)))
        with open(os.path.join(work, "app.c"), "w") as f:
            f.write(program)
        env = dict(os.environ, HOME=home, PKG_CONFIG_PATH=os.path.join(home, ".local", "lib",
                                                                        "pkgconfig"))
        env.pop("PKG_CONFIG_LIBDIR", None)
        version_line = unpack.strip().replace("VERSION", project_version()).replace(
            "x86_64", OWN.split("-", 1)[1])

        def shell(line):
            # The README's lines are shell lines, of its own text.
            done = subprocess.run(["sh", "-c", line], cwd=work, env=env, capture_output=True,
                                  timeout=300)
            self.assertEqual(done.returncode, 0, (line, done.stdout, done.stderr))

        shell(version_line)
        bin_dir = os.path.join(home, ".local", "bin")
        for build, runs_in in zip(builds, (work, bin_dir)):
            with self.subTest(build=build):
                shell(build)
                # The static program finds the library's helper beside
                # the prefix's bin/, where it is installed.
                program_path = os.path.join(runs_in, "a.out")
                if runs_in != work:
                    shutil.move(os.path.join(work, "a.out"), program_path)
                done = subprocess.run([program_path], cwd=work, env=env, capture_output=True,
                                      timeout=60)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (1, b"", b"report.pdf: The specified file was not found.\n"))


if __name__ == "__main__":
    # The tool and the library of each build.
    made = {"windows": ("shopen.exe", "shopen.dll"),
            "linux": ("shopen", "libshopen.so.%s" % project_version())}
    unbuilt = [t for t in TARGETS + list(LINUX)
               if not all(os.path.exists(os.path.join(SOURCE, "build", t, name))
                          for name in made["windows" if t in TARGETS else "linux"])]
    # The macOS executables, which the npm packages alone carry.
    unbuilt += [t for t in NPM if t not in TARGETS + list(LINUX)
                and not os.path.exists(os.path.join(SOURCE, "build", t, "shopen"))]
    if unbuilt:
        missing("not built: " + ", ".join(unbuilt))
    if not os.path.isdir(os.path.join(SHARED, "schemas")):
        missing("no manifest schemas in " + os.path.join(SHARED, "schemas"))
    if shutil.which("ruby") is None:
        missing("ruby is not installed")
    for module in ("jsonschema", "yaml"):
        try:
            __import__(module)
        except ImportError:
            missing("python3-%s is not installed" % module)
    unittest.main(verbosity=2)

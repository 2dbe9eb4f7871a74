"""The Python package (python/shopen) as a user gets it: the wheels that
tools/python_wheels.py writes, installed with pip from the file, with no
network, into fresh virtual environments (this machine's Python, and the
Debian 11 and 12 trees' own), and the source distribution built into a
wheel with Debian's build tools, offline.

    python3 tests/suites/test_python.py [pytest's own arguments]
    (or pytest tests/suites/test_python.py)

Needs the builds python-linux-x86_64 (the wheel's library), windows-x64
(the WSL route's build it carries) and linux-x86_64 (its static launch
probe, which also runs in the trees); without them the suite skips, except
under CI. The trees need root (tests/worlds/debian_tree.py).
"""
import atexit
import errno
import glob
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import textwrap
import time
import unittest
import zipfile

import pytest

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours", "suites")]
import debian_tree  # noqa: E402
import shell_sandbox  # noqa: E402
import test_library  # noqa: E402
from launcher_cases import FILE_NOT_FOUND, MESSAGES, NO_ASSOCIATION  # noqa: E402
from suite import SOURCE, missing, project_version, skip_without  # noqa: E402

sys.path.insert(0, os.path.join(SOURCE, "tools"))
import python_wheels  # noqa: E402

VERSION = project_version()
NEEDED = [os.path.join(SOURCE, "build", "python-linux-x86_64", "libshopen.so.1"),
          os.path.join(SOURCE, "build", "windows-x64", "shopen.exe"),
          os.path.join(SOURCE, "build", "linux-x86_64", "tests", "launch-probe")]
PROBE = NEEDED[2]
X86_64_WHEEL = "shopen_shell-%s-py3-none-manylinux_2_31_x86_64.whl" % VERSION
SDIST = "shopen_shell-%s.tar.gz" % VERSION
ELF_MACHINES = {"x86_64": 62, "aarch64": 183, "armv7l": 40, "riscv64": 243}
PE_MACHINES = {"win_amd64": 0x8664, "win32": 0x14C, "win_arm64": 0xAA64}
MACHO_CPUS = {"macosx_11_0_x86_64": 0x01000007, "macosx_11_0_arm64": 0x0100000C}


def unbuilt():
    return [path for path in NEEDED if not os.path.exists(path)]


if os.uname().machine != "x86_64" or unbuilt():
    why = ("the Python suite installs the x86_64 wheel" if os.uname().machine != "x86_64"
           else "not built: " + ", ".join(unbuilt()))
    if __name__ == "__main__":
        missing(why)   # exit 77, or 1 under CI
    if os.environ.get("CI") == "true":
        pytest.fail(why + " (required under CI)", pytrace=False)
    pytest.skip(why, allow_module_level=True)

_made = {}


def dist():
    """The wheels and the source distribution, written once."""
    if "dist" not in _made:
        folder = tempfile.mkdtemp(prefix="shopen-wheels-")
        atexit.register(shutil.rmtree, folder, True)
        _made["names"] = python_wheels.write_all(folder, VERSION, 1700000000)
        _made["dist"] = folder
    return _made["dist"]


def fresh_venv(python=sys.executable):
    """A new virtual environment of this machine's Python: its python."""
    folder = tempfile.mkdtemp(prefix="shopen-venv-")
    atexit.register(shutil.rmtree, folder, True)
    # Any user may run it: the sandbox's unprivileged cases do.
    os.chmod(folder, 0o755)
    subprocess.run([python, "-m", "venv", folder], check=True)
    return os.path.join(folder, "bin", "python")


def pip_install(python, wheel):
    return subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-cache-dir",
                           "--disable-pip-version-check", wheel], capture_output=True, text=True)


def installed_python():
    """A venv with the x86_64 wheel installed from its file: its python."""
    if "python" not in _made:
        python = fresh_venv()
        done = pip_install(python, os.path.join(dist(), X86_64_WHEEL))
        assert done.returncode == 0, done.stdout + done.stderr
        _made["python"] = python
    return _made["python"]


def has_event_loop_interface(python):
    """Whether the installed library has shopen_start (the lead's second
    pass of the library); the asynchronous tests skip without it."""
    done = subprocess.run([python, "-I", "-c", "import shopen, sys; "
                           "sys.exit(0 if hasattr(shopen._library(), 'shopen_start') else 1)"])
    return done.returncode == 0


# What a script in the venv reports of one call: the exception's kind and
# attributes, or "ok".
REPORT = textwrap.dedent("""
    import errno, json, sys, shopen
    call, arguments = sys.argv[1], json.loads(sys.argv[2])
    try:
        getattr(shopen, call)(*arguments)
        print(json.dumps("ok"))
    except OSError as error:
        print(json.dumps({
            "kinds": [k.__name__ for k in type(error).__mro__ if k.__module__ == "builtins"],
            "shopen": isinstance(error, shopen.ShopenError),
            "status": getattr(error, "status", None), "message": getattr(error, "message", None),
            "errno": error.errno, "strerror": error.strerror, "filename": error.filename}))
""")


class ThroughPython:
    """The sandbox's tool is `python -m shopen` in the venv, isolated (-I:
    neither the caller's folder nor PYTHONPATH is on its path), so that
    the installed package is the one run."""

    def run_tool(self, operands, cwd=None, **options):
        options.setdefault("capture_output", True)
        return subprocess.run([installed_python(), "-I", "-m", "shopen"] + operands,
                              cwd=cwd or self.root, env=options.pop("env", self.env),
                              timeout=60, **options)

    def call(self, function, *arguments, env=None, cwd=None):
        done = subprocess.run([installed_python(), "-I", "-c", REPORT, function,
                               json.dumps(list(arguments))], capture_output=True, text=True,
                              env=env or self.env, cwd=cwd or self.root, timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, ""), done.stdout)
        return json.loads(done.stdout)


def setUpModule():
    shell_sandbox.TOOL = os.path.join(SOURCE, "python", "shopen", "__main__.py")
    shell_sandbox.PROBE = PROBE


class CoreCasesThroughPython(ThroughPython, test_library.CoreCases):
    """The library suite's core cases, through python -m shopen."""


class RealDesktopEntryThroughPython(ThroughPython, test_library.RealDesktopEntry):
    """The real gio over a desktop entry, through python -m shopen."""


class Calls(ThroughPython, shell_sandbox.Sandbox):
    """shopen.open and shopen.startfile as a program calls them."""

    def expect_error(self, report, kinds, status, code):
        self.assertEqual(report["kinds"][:len(kinds)], kinds)
        self.assertTrue(report["shopen"])
        self.assertEqual((report["status"], report["errno"]), (status, code))
        line = MESSAGES[status].decode().rstrip("\n")
        self.assertEqual((report["message"], report["strerror"]), (line, line))

    def test_each_failure_raises_its_kind(self):
        os.mkdir(self.path("sealed"))
        os.chmod(self.path("sealed"), 0)
        self.addCleanup(os.chmod, self.path("sealed"), 0o755)
        self.write("report.txt")
        no_application = self.opener_env()
        drop = self.unprivileged()
        cases = [
            (["missing.txt"], None, ["FileNotFoundError", "OSError"], FILE_NOT_FOUND,
             errno.ENOENT),
            ([self.probe, "", self.path("no-folder")], None, ["FileNotFoundError", "OSError"],
             FILE_NOT_FOUND, errno.ENOENT),
            (["report.txt"], no_application, ["OSError"], NO_ASSOCIATION, errno.EINVAL),
        ]
        for arguments, env, kinds, status, code in cases:
            with self.subTest(arguments=arguments):
                report = self.call("open", *arguments, env=env)
                self.expect_error(report, kinds, status, code)
                self.assertEqual(report["filename"], arguments[0])
        # A folder the caller may not enter, as the unprivileged user.
        done = subprocess.run([installed_python(), "-I", "-c", REPORT, "open",
                               json.dumps([self.path("sealed", "x")])], capture_output=True,
                              text=True, env=self.env, cwd=self.root, preexec_fn=drop,
                              timeout=60)
        self.expect_error(json.loads(done.stdout), ["PermissionError", "OSError"], 5,
                          errno.EACCES)
        self.assertFalse(os.path.exists(self.record), "something was started")

    def test_paths_as_bytes_and_path_like(self):
        os.mkdir(self.path("work"))
        script = textwrap.dedent("""
            import os, pathlib, sys, shopen
            shopen.open(os.fsencode(sys.argv[1]), b"one two", pathlib.Path(sys.argv[2]))
        """)
        done = subprocess.run([installed_python(), "-I", "-c", script, self.probe,
                               self.path("work")], env=self.env, capture_output=True,
                              timeout=60)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        record = self.wait_for_record()
        self.assertTrue(self.release_probe(patience=10))
        self.assertEqual(record["argv"], [os.fsencode(self.probe), b"one", b"two"])
        self.assertEqual(record["cwd"], os.fsencode(os.path.realpath(self.path("work"))))

    def test_startfile_is_os_startfile(self):
        os.mkdir(self.path("work"))
        self.assertEqual(self.call("startfile", self.probe, "open", '"a b" c',
                                   self.path("work")), "ok")
        record = self.wait_for_record()
        self.assertTrue(self.release_probe(patience=10))
        self.assertEqual(record["argv"], [os.fsencode(self.probe), b"a b", b"c"])
        self.assertEqual(record["cwd"], os.fsencode(os.path.realpath(self.path("work"))))
        self.expect_error(self.call("startfile", "missing.txt"),
                          ["FileNotFoundError", "OSError"], FILE_NOT_FOUND, errno.ENOENT)
        # A verb the shell has nothing for: nothing is started.
        self.expect_error(self.call("startfile", self.probe, "print"), ["OSError"],
                          NO_ASSOCIATION, errno.EINVAL)
        self.assertFalse(os.path.exists(self.record), "the unknown verb started the program")

    def test_url_reaches_browser(self):
        # Where no display answers, BROWSER shows the link.
        os.mkdir(self.path("runtime"))
        env = dict(self.opener_env("browser"), XDG_RUNTIME_DIR=self.path("runtime"))
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env["BROWSER"] = self.path("bin", "browser")
        url = "https://example.invalid/a?b=c&d"
        record = self.opened([url], env=env)
        self.assertEqual(record["argv"], [os.fsencode(self.path("bin", "browser")), url.encode()])

    def test_messages_and_help(self):
        script = ("import json, shopen; print(json.dumps([shopen.message(s) for s in "
                  "range(-2, 35)])); help(shopen.open)")
        done = subprocess.run([installed_python(), "-I", "-c", script], capture_output=True,
                              text=True, env=dict(self.env, PAGER="cat"), timeout=60)
        lines = json.loads(done.stdout.splitlines()[0])
        for status, line in zip(range(-2, 35), lines):
            expected = None if status > 32 else MESSAGES.get(status, b"Unknown error\n").decode()
            self.assertEqual(line, expected and expected.rstrip("\n"), status)
        self.assertIn("Returns once the shell took the request", done.stdout)


# Ten requests at once on an opener that takes longer than the library's
# bound, and a timer that ticks every 10 ms meanwhile: how late it ticked
# at worst, how long the requests took, what each gave.
ASYNC_LATENESS = textwrap.dedent("""
    import asyncio, json, sys, time, shopen
    async def main(target, count):
        loop = asyncio.get_running_loop()
        lateness = []
        async def ticker():
            while True:
                before = loop.time()
                await asyncio.sleep(0.01)
                lateness.append(loop.time() - before - 0.01)
        tick = asyncio.ensure_future(ticker())
        await asyncio.sleep(0.05)
        start = time.monotonic()
        results = await asyncio.gather(*(shopen.open_async(target) for _ in range(count)),
                                       return_exceptions=True)
        elapsed = time.monotonic() - start
        # The tick due meanwhile comes in, however late, before the count.
        await asyncio.sleep(0.05)
        tick.cancel()
        return {"lateness": max(lateness), "elapsed": elapsed,
                "results": [repr(r) for r in results]}
    print(json.dumps(asyncio.run(main(sys.argv[1], int(sys.argv[2])))))
""")
# A request cancelled while its opener decides: the process's descriptors
# before and after.
ASYNC_CANCEL = textwrap.dedent("""
    import asyncio, json, os, sys, shopen
    def descriptors():
        return sorted(os.listdir("/proc/self/fd"))
    def children():
        found = []
        for task in os.listdir("/proc/self/task"):
            with open("/proc/self/task/%s/children" % task) as f:
                found += f.read().split()
        return found
    async def main(target, record):
        before = descriptors()
        task = asyncio.ensure_future(shopen.open_async(target))
        for _ in range(1000):
            if os.path.exists(record):
                break
            await asyncio.sleep(0.01)
        pending = not task.done()
        task.cancel()
        try:
            await task
            outcome = "finished"
        except asyncio.CancelledError:
            outcome = "cancelled"
        return {"pending": pending, "outcome": outcome, "before": before,
                "after": descriptors(), "children": children()}
    print(json.dumps(asyncio.run(main(sys.argv[1], sys.argv[2]))))
""")


def processes_with(variable):
    """The command lines of the processes whose environment holds `variable`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if variable.encode() not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                found.append(f.read().split(b"\0")[0].decode(errors="replace"))
        except OSError:
            continue
    return found


class Asynchronous(ThroughPython, shell_sandbox.Sandbox):
    """open_async from a running loop, on the library's descriptor."""

    def setUp(self):
        super().setUp()
        if not has_event_loop_interface(installed_python()):
            self.skipTest("the library has no shopen_start")
        self.addCleanup(self.release_every_probe)

    def release_every_probe(self):
        while self.release_probe(patience=0.2):
            pass

    def run_script(self, script, *arguments, env):
        done = subprocess.run([installed_python(), "-I", "-c", script] + list(arguments),
                              capture_output=True, text=True, env=env, cwd=self.root,
                              timeout=120)
        self.assertEqual((done.returncode, done.stderr), (0, ""), done.stdout)
        return json.loads(done.stdout)

    def test_the_loop_runs_while_ten_requests_wait(self):
        # The opener runs until released: each request waits out the bound.
        env = self.opener_env("xdg-open", verdict=None)
        report = self.run_script(ASYNC_LATENESS, "https://example.invalid/", "10", env=env)
        self.assertEqual(report["results"], ["None"] * 10)
        # They waited on the openers (the default bound, one second), and
        # meanwhile the timer ran on time: a request that blocked the loop
        # would have held it a second (half of that is left to a busy
        # machine).
        self.assertGreaterEqual(report["elapsed"], 0.9)
        self.assertLess(report["lateness"], 0.5)

    def cancel(self):
        """A request cancelled while its opener decides; the report, and
        the marker its helper's environment holds."""
        marker = "SHOPEN_CANCELLED_REQUEST=%d" % os.getpid()
        env = dict(self.opener_env("xdg-open", verdict=None), **dict([marker.split("=")]))
        report = self.run_script(ASYNC_CANCEL, "https://example.invalid/", self.record, env=env)
        self.assertTrue(report["pending"], "the opener was never asked")
        self.assertEqual(report["outcome"], "cancelled")
        return report, marker

    def test_a_cancelled_request_leaves_nothing_in_the_host(self):
        report, _ = self.cancel()
        self.assertEqual(report["before"], report["after"])
        self.assertEqual(report["children"], [])

    def test_a_cancelled_request_ends_with_its_opener(self):
        # The opener already asked finishes on its own (shopen.3); once it
        # has, nothing of the request is left: not it, not the helper.
        _, marker = self.cancel()
        self.release_every_probe()
        for _ in range(1000):
            left = processes_with(marker)
            if not left:
                break
            time.sleep(0.01)
        self.assertEqual(left, [])


class Wheels(unittest.TestCase):
    """The wheels as files: tags, contents, reproducible bytes."""

    def wheels(self):
        return sorted(glob.glob(os.path.join(dist(), "*.whl")))

    def test_each_wheel_carries_its_platforms_library(self):
        for wheel in self.wheels():
            tag = re.search(r"-py3-none-(.+)\.whl$", wheel).group(1)
            with self.subTest(tag=tag), zipfile.ZipFile(wheel) as archive:
                names = archive.namelist()
                self.assertIn("shopen/py.typed", names)
                self.assertEqual(archive.read("shopen_shell-%s.dist-info/WHEEL" % VERSION)
                                 .decode().splitlines()[-1], "Tag: py3-none-" + tag)
                if tag.startswith("manylinux_"):
                    major, minor, machine = re.match(r"manylinux_(\d+)_(\d+)_(.+)", tag).groups()
                    library = archive.read("shopen/_lib/libshopen.so.1")
                    self.assertEqual(library[:4], b"\x7fELF")
                    self.assertEqual(struct.unpack("<H", library[18:20])[0],
                                     ELF_MACHINES[machine])
                    for name in names:
                        data = archive.read(name)
                        if data[:4] != b"\x7fELF":
                            continue
                        # Every ELF file asks for no glibc newer than the tag says.
                        with tempfile.NamedTemporaryFile() as elf:
                            elf.write(data)
                            elf.flush()
                            needed = python_wheels.glibc_versions(elf.name)
                        # (A static helper asks for none.)
                        self.assertLessEqual(max(needed, default=(0, 0)),
                                             (int(major), int(minor)), name)
                    if machine in ("x86_64", "aarch64"):
                        self.assertIn("shopen/_lib/shopen/shopen.exe", names)
                elif tag.startswith("win"):
                    dll = archive.read("shopen/_lib/shopen.dll")
                    at = struct.unpack("<I", dll[0x3C:0x40])[0]
                    self.assertEqual(dll[at:at + 4], b"PE\0\0")
                    self.assertEqual(struct.unpack("<H", dll[at + 4:at + 6])[0],
                                     PE_MACHINES[tag])
                else:
                    dylib = archive.read("shopen/_lib/libshopen.1.dylib")
                    magic, cpu = struct.unpack("<II", dylib[:8])
                    self.assertEqual((magic, cpu), (0xFEEDFACF, MACHO_CPUS[tag]))
                    self.assertIn("shopen/_lib/shopen-request", names)

    def test_the_same_bytes_twice(self):
        again = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, again, True)
        names = python_wheels.write_all(again, VERSION, 1700000000)
        for name in names:
            with self.subTest(name=name):
                with open(os.path.join(dist(), name), "rb") as a, \
                        open(os.path.join(again, name), "rb") as b:
                    self.assertEqual(a.read(), b.read())

    def test_pip_refuses_another_platforms_wheel(self):
        python = fresh_venv()
        for wheel in self.wheels():
            if wheel.endswith("_x86_64.whl") and "manylinux" in wheel:
                continue
            with self.subTest(wheel=os.path.basename(wheel)):
                done = pip_install(python, wheel)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn("is not a supported wheel on this platform", done.stderr)


def retagged(wheel, tag, folder):
    """A copy of `wheel` that claims another platform tag."""
    name = re.sub(r"-py3-none-.+\.whl$", "-py3-none-%s.whl" % tag, os.path.basename(wheel))
    path = os.path.join(folder, name)
    with zipfile.ZipFile(wheel) as source, zipfile.ZipFile(path, "w") as target:
        for entry in source.infolist():
            data = source.read(entry)
            if entry.filename.endswith(".dist-info/WHEEL"):
                data = re.sub(rb"Tag: .*", b"Tag: py3-none-" + tag.encode(), data)
            target.writestr(entry, data)
    return path


# What the trees run with their own python3: the wheel installed into a
# fresh venv, python -m shopen on a missing file, then CALLS. It prints a
# JSON report.
IN_TREE = textwrap.dedent("""
    import json, os, subprocess, sys, time
    wheel, folder = sys.argv[1], sys.argv[2]
    subprocess.run([sys.executable, "-m", "venv", folder + "/venv"], check=True)
    python = folder + "/venv/bin/python"
    installed = subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-cache-dir",
                                "--disable-pip-version-check", wheel], capture_output=True,
                               text=True)
    report = {"installed": installed.returncode, "pip": installed.stdout + installed.stderr}
    if installed.returncode == 0:
        tool = subprocess.run([python, "-I", "-m", "shopen", "/nonexistent.txt"],
                              capture_output=True)
        report["tool"] = [tool.returncode, tool.stdout.decode(), tool.stderr.decode()]
        os.mkdir(folder + "/work")
        with open(folder + "/report.zzqx", "wb") as f:
            f.write(bytes(range(256)))
        ran = subprocess.run([python, "-I", folder + "/calls.py", folder + "/work",
                              folder + "/report.zzqx"], capture_output=True, text=True,
                             env={"PATH": "/nonexistent", "HOME": folder})
        report["calls"] = [ran.returncode, ran.stdout, ran.stderr]
        made = folder + "/work/made"
        for _ in range(1000):
            if os.path.exists(made) and open(made).read().endswith("two\\n"):
                break
            time.sleep(0.01)
        report["made"] = open(made).read() if os.path.exists(made) else None
    print(json.dumps(report))
""")
# A missing file, a program started with its parameters in its folder
# (a shell that writes where it runs and its $0), a file nothing opens.
CALLS = textwrap.dedent("""
    import json, sys, shopen
    out = {}
    try:
        shopen.open("/nonexistent.txt")
    except FileNotFoundError as error:
        out["missing"] = [error.status, error.errno]
    shopen.open("/bin/sh", '-c "pwd > made; echo $0 >> made" "one two"', sys.argv[1])
    try:
        shopen.open(sys.argv[2])
    except shopen.ShopenError as error:
        out["no application"] = [error.status, error.errno]
    # The same through the library's helper, from a running loop.
    import asyncio
    try:
        asyncio.run(shopen.open_async("/nonexistent.txt"))
    except FileNotFoundError as error:
        out["async missing"] = [error.status, error.errno]
    try:
        asyncio.run(shopen.open_async(sys.argv[2]))
    except shopen.ShopenError as error:
        out["async no application"] = [error.status, error.errno]
    print(json.dumps(out))
""")


class DebianTrees(unittest.TestCase):
    """The x86_64 wheel in Debian 11 (glibc 2.31, Python 3.9) and Debian 12,
    each with its own python3, venv and pip."""

    def setUp(self):
        if os.geteuid() != 0 or shutil.which("debootstrap") is None:
            skip_without(self, "the Debian trees need root and debootstrap")

    def run_in(self, suite, packages, wheel):
        root = debian_tree.tree(suite, packages)
        place = os.path.join(root, "opt", "shopen-python")
        shutil.rmtree(place, True)
        os.makedirs(place)
        self.addCleanup(shutil.rmtree, place, True)
        shutil.copy(wheel, place)
        for name, text in (("in_tree.py", IN_TREE), ("calls.py", CALLS)):
            with open(os.path.join(place, name), "w") as f:
                f.write(text)
        inside = "/opt/shopen-python"
        with debian_tree.mounted(root):
            done = debian_tree.inside(root, ["python3", inside + "/in_tree.py",
                                             inside + "/" + os.path.basename(wheel), inside],
                                      capture_output=True, text=True, timeout=600)
        self.assertEqual((done.returncode, done.stderr), (0, ""), done.stdout)
        return json.loads(done.stdout)

    def test_the_wheel_works_in_both(self):
        wheel = os.path.join(dist(), X86_64_WHEEL)
        for suite, packages in ((debian_tree.OLD_SUITE, debian_tree.OLD_PACKAGES),
                                (debian_tree.NEW_SUITE, debian_tree.NEW_PACKAGES)):
            with self.subTest(suite=suite):
                report = self.run_in(suite, packages, wheel)
                self.assertEqual(report["installed"], 0, report["pip"])
                self.assertEqual(report["tool"], [1, "The specified file was not found.\n", ""])
                self.assertEqual(report["calls"][0], 0, report["calls"])
                self.assertEqual(json.loads(report["calls"][1]),
                                 {"missing": [2, errno.ENOENT],
                                  "no application": [NO_ASSOCIATION, errno.EINVAL],
                                  "async missing": [2, errno.ENOENT],
                                  "async no application": [NO_ASSOCIATION, errno.EINVAL]})
                self.assertEqual(report["made"], "/opt/shopen-python/work\none two\n")

    def test_debian_11_pip_refuses_a_newer_glibcs_tag(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        newer = retagged(os.path.join(dist(), X86_64_WHEEL), "manylinux_2_36_x86_64", folder)
        old = self.run_in(debian_tree.OLD_SUITE, debian_tree.OLD_PACKAGES, newer)
        self.assertNotEqual(old["installed"], 0)
        self.assertIn("is not a supported wheel on this platform", old["pip"])
        new = self.run_in(debian_tree.NEW_SUITE, debian_tree.NEW_PACKAGES, newer)
        self.assertEqual(new["installed"], 0, new["pip"])


class SourceDistribution(unittest.TestCase):
    """The source distribution builds a working wheel offline, with
    Debian's python3-build and setuptools (no isolation: nothing is
    downloaded), CMake and this machine's compiler."""

    def test_builds_a_wheel_that_works(self):
        missing = [m for m in ("build", "setuptools", "wheel")
                   if subprocess.run([sys.executable, "-c", "import " + m]).returncode]
        if missing or shutil.which("cmake") is None:
            skip_without(self, "not installed: python3-" + ", python3-".join(missing)
                         if missing else "cmake is not installed")
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work, True)
        with tarfile.open(os.path.join(dist(), SDIST)) as archive:
            archive.extractall(work)
        tree = os.path.join(work, SDIST[:-len(".tar.gz")])
        env = dict(os.environ, PIP_NO_INDEX="1")
        built = subprocess.run([sys.executable, "-m", "build", "--no-isolation", "--wheel",
                                "--outdir", os.path.join(work, "out"), tree],
                               capture_output=True, text=True, env=env)
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        wheel, = glob.glob(os.path.join(work, "out", "*.whl"))
        self.assertRegex(os.path.basename(wheel),
                         r"^shopen_shell-%s-py3-none-linux_x86_64\.whl$" % re.escape(VERSION))
        python = fresh_venv()
        done = pip_install(python, wheel)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        ran = subprocess.run([python, "-I", "-m", "shopen", "/nonexistent.txt"],
                             capture_output=True, cwd=work)
        self.assertEqual((ran.returncode, ran.stdout, ran.stderr),
                         (1, b"The specified file was not found.\n", b""))
        with zipfile.ZipFile(wheel) as archive:
            self.assertIn("shopen/_lib/libshopen.so.1", archive.namelist())
            self.assertIn("shopen/py.typed", archive.namelist())


if __name__ == "__main__":
    sys.exit(pytest.main([__file__, "-v", "-p", "no:cacheprovider"] + sys.argv[1:]))

#!/usr/bin/env python3
"""The Python package (python/shopen, distribution shopen-shell): a wheel
for each target whose library is built, and its source distribution.

    python3 tools/python_wheels.py [--dist DIR]

writes into DIR (dist/ by default), from the builds that are there:
    shopen_shell-VERSION-py3-none-PLATFORM.whl   a wheel per target, with
                                                 that platform's library
    shopen_shell-VERSION.tar.gz                  the source distribution
tools/release.py writes them with the rest of the release.

A wheel is a zip written here entry by entry: sorted, dated the release
time, the .dist-info's RECORD last. Its package is python/shopen with the
target's library in shopen/_lib/: libshopen.so.1 (Linux), shopen.dll
(Windows), libshopen.1.dylib (macOS); on POSIX the library's helper
shopen-request beside it when the build has one, and on Linux x86_64 and
aarch64 the Windows build for the WSL route at shopen/_lib/shopen/shopen.exe.

Linux wheels carry a library built against Debian 11's glibc 2.31 (the
python-linux-* presets, tools/old_sysroot.py), tagged manylinux_2_31; the
riscv64 one, which Debian 11 has no port for, the static preset's library,
tagged by the newest GLIBC_ version its files ask for. Windows on 32-bit
Arm has no Python, and gets no wheel.
"""
import argparse
import base64
import hashlib
import io
import os
import re
import subprocess
import sys
import tarfile
import time
import zipfile

TOOLS = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(TOOLS)
sys.path.insert(0, TOOLS)
from project import BY_PRESET, TARGETS, WSL_BUILDS, project_version  # noqa: E402

DISTRIBUTION = "shopen-shell"   # "shopen" is taken on the Python Package Index
PACKAGE = os.path.join(SOURCE, "python", "shopen")
REQUIRES_PYTHON = ">=3.9"
# The glibc the python-linux-* presets are built against (Debian 11's).
OLD_GLIBC = (2, 31)
# The build that makes a Linux row's wheel library, where it is not the
# row's own.
LIBRARY_BUILDS = {"linux-x86_64": "python-linux-x86_64",
                  "linux-aarch64": "python-linux-aarch64",
                  "linux-armhf": "python-linux-armhf"}
WINDOWS_PLATFORMS = {"x64": "win_amd64", "x86": "win32", "arm64": "win_arm64"}
LIBRARY_FILES = {"linux": "libshopen.so.1", "windows": "shopen.dll",
                 "macos": "libshopen.1.dylib"}
HELPER = "shopen-request"   # the library's helper, beside it on POSIX
MACOS_MINIMUM = "11_0"
# The source distribution's own build of the library (setup.py) needs
# these of the project's tree, under native/.
NATIVE_TREE = ["CMakeLists.txt", "LICENSE", "cmake", "include", "res", "src", "tests"]


def wheel_rows():
    """(preset, kind, library build) of every target a wheel is made for."""
    rows = []
    for target in TARGETS:
        if target.kind == "windows" and target.machine not in WINDOWS_PLATFORMS:
            continue
        if target.kind == "windows" and not target.released:
            continue
        if target.kind == "linux" and not target.released:
            continue
        rows.append((target.preset, target.kind, LIBRARY_BUILDS.get(target.preset,
                                                                    target.preset)))
    return rows


def glibc_versions(path):
    """The GLIBC_ versions an ELF file's dynamic symbols ask for (none for
    a static program)."""
    listing = subprocess.run(["readelf", "--dyn-syms", "-W", path], capture_output=True,
                             text=True, check=True).stdout
    return {tuple(map(int, v.split("."))) for v in re.findall(r"@GLIBC_([0-9]+(?:\.[0-9]+)+)",
                                                             listing)}


def platform_tag(preset, build_folder, elf_files):
    target = BY_PRESET[preset]
    if target.kind == "windows":
        return WINDOWS_PLATFORMS[target.machine]
    if target.kind == "macos":
        return "macosx_%s_%s" % (MACOS_MINIMUM, target.machine)
    needed = set().union(*(glibc_versions(f) for f in elf_files))
    glibc = max(needed | ({OLD_GLIBC} if preset in LIBRARY_BUILDS else set()))
    return "manylinux_%d_%d_%s" % (glibc[0], glibc[1], target.machine)


def package_files():
    """The package's Python files, as (name in the wheel, path, mode)."""
    return [("shopen/" + name, os.path.join(PACKAGE, name), 0o644)
            for name in sorted(os.listdir(PACKAGE))
            if name.endswith((".py", ".typed"))]


def library_files(preset, kind, build):
    """The target's library and what goes with it, as (name, path, mode);
    None when the build is not there."""
    folder = os.path.join(SOURCE, "build", build)
    library = os.path.join(folder, LIBRARY_FILES[kind])
    if not os.path.exists(library):
        return None
    files = [("shopen/_lib/" + LIBRARY_FILES[kind], os.path.realpath(library), 0o755)]
    helper = os.path.join(folder, HELPER)
    if kind != "windows" and os.path.exists(helper):
        files.append(("shopen/_lib/" + HELPER, helper, 0o755))
    windows = WSL_BUILDS.get(preset)
    if windows is not None:
        exe = os.path.join(SOURCE, "build", windows, "shopen.exe")
        if not os.path.exists(exe):
            return None
        files.append(("shopen/_lib/shopen/shopen.exe", exe, 0o755))
    return files


def readme_section():
    """The README's section on the Python package, the long description."""
    with open(os.path.join(SOURCE, "README.md")) as f:
        text = f.read()
    found = re.search(r"^## Python\n.*?(?=^## |\Z)", text, re.M | re.S)
    return found.group(0).rstrip() + "\n" if found else ""


def metadata(version):
    return ("Metadata-Version: 2.1\nName: %s\nVersion: %s\n"
            "Summary: Ask the shell to open a document, program, folder or URL, "
            "with its real verdict\n"
            "License: ISC\nRequires-Python: %s\n"
            "Classifier: License :: OSI Approved :: ISC License (ISCL)\n"
            "Classifier: Programming Language :: Python :: 3\n"
            "Classifier: Typing :: Typed\n"
            "Description-Content-Type: text/markdown\n\n%s"
            % (DISTRIBUTION, version, REQUIRES_PYTHON, readme_section()))


def zip_date(stamp):
    # ZIP dates are local broken-down times; UTC keeps them the same everywhere.
    return time.gmtime(max(stamp, 315532800))[:6]


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d\n" % (name, digest, len(data))


def write_wheel(dist, version, tag, files, stamp):
    """The wheel of `files` (name, path, mode) with platform `tag`; its name."""
    stem = DISTRIBUTION.replace("-", "_")
    info = "%s-%s.dist-info" % (stem, version)
    with open(os.path.join(SOURCE, "LICENSE"), "rb") as f:
        licence = f.read()
    entries = []
    for name, path, mode in sorted(files):
        with open(path, "rb") as f:
            entries.append((name, f.read(), mode))
    entries += sorted([
        (info + "/LICENSE", licence, 0o644),
        (info + "/METADATA", metadata(version).encode(), 0o644),
        (info + "/WHEEL", ("Wheel-Version: 1.0\nGenerator: shopen (tools/python_wheels.py)\n"
                           "Root-Is-Purelib: false\nTag: py3-none-%s\n" % tag).encode(), 0o644),
        (info + "/top_level.txt", b"shopen\n", 0o644),
    ])
    record = "".join(record_line(name, data) for name, data, _ in entries) + info + "/RECORD,,\n"
    entries.append((info + "/RECORD", record.encode(), 0o644))
    wheel = "%s-%s-py3-none-%s.whl" % (stem, version, tag)
    with zipfile.ZipFile(os.path.join(dist, wheel), "w") as archive:
        for name, data, mode in entries:
            entry = zipfile.ZipInfo(name, zip_date(stamp))
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, data)
    return wheel


SETUP_PY = '''"""Builds the shopen-shell wheel from its source distribution: libshopen
from native/ with CMake and this machine's compiler, into shopen/_lib/.
The wheel is this machine's own (py3-none-linux_x86_64, ...), since the
library is built against this machine's C library."""
import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py
from wheel.bdist_wheel import bdist_wheel

HERE = os.path.dirname(os.path.abspath(__file__))
LIBRARY = {"darwin": "libshopen.1.dylib"}.get(sys.platform, "libshopen.so.1")


class BuildLibrary(build_py):
    def run(self):
        super().run()
        build = tempfile.mkdtemp()
        try:
            subprocess.run(["cmake", "-S", os.path.join(HERE, "native"), "-B", build,
                            "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"], check=True)
            targets = ["libshopen"]
            # The library's helper, where the sources have it.
            if os.path.isdir(os.path.join(build, "CMakeFiles", "shopen-request.dir")):
                targets.append("shopen-request")
            subprocess.run(["cmake", "--build", build, "--target"] + targets, check=True)
            folder = os.path.join(self.build_lib, "shopen", "_lib")
            os.makedirs(folder, exist_ok=True)
            shutil.copy(os.path.realpath(os.path.join(build, LIBRARY)),
                        os.path.join(folder, LIBRARY))
            if "shopen-request" in targets:
                shutil.copy(os.path.join(build, "shopen-request"), folder)
        finally:
            shutil.rmtree(build, True)


class PlatformWheel(bdist_wheel):
    """Any Python 3, this platform: the package loads the library through
    ctypes and has no extension module."""

    def get_tag(self):
        return "py3", "none", sysconfig.get_platform().replace("-", "_").replace(".", "_")


class WithLibrary(Distribution):
    def has_ext_modules(self):
        return True


setup(cmdclass={"build_py": BuildLibrary, "bdist_wheel": PlatformWheel},
      distclass=WithLibrary, packages=["shopen"], package_data={"shopen": ["py.typed"]})
'''

PYPROJECT = '''[build-system]
requires = ["setuptools>=61", "wheel"]
build-backend = "setuptools.build_meta"

[project]
name = "%s"
version = "%s"
description = "Ask the shell to open a document, program, folder or URL, with its real verdict"
readme = "README.md"
license = {text = "ISC"}
requires-python = "%s"
'''


def write_sdist(dist, version, stamp):
    """The source distribution: the package, its build files and HEAD's
    native tree; its name."""
    stem = "%s-%s" % (DISTRIBUTION.replace("-", "_"), version)
    files = {"PKG-INFO": metadata(version).encode(),
             "pyproject.toml": (PYPROJECT % (DISTRIBUTION, version, REQUIRES_PYTHON)).encode(),
             "setup.py": SETUP_PY.encode(),
             "README.md": readme_section().encode()}
    modes = {}
    for name, path, mode in package_files():
        with open(path, "rb") as f:
            files[name] = f.read()
    # The native tree as HEAD has it, as the release's source archive.
    tar = subprocess.run(["git", "-c", "core.autocrlf=false", "archive", "--format=tar", "HEAD",
                          "--"] + NATIVE_TREE, cwd=SOURCE, capture_output=True, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(tar)) as tree:
        for entry in tree.getmembers():
            if entry.isfile():
                files["native/" + entry.name] = tree.extractfile(entry).read()
                modes["native/" + entry.name] = 0o755 if entry.mode & 0o111 else 0o644
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.PAX_FORMAT) as archive:
        for name in sorted(files):
            entry = tarfile.TarInfo("%s/%s" % (stem, name))
            entry.size, entry.mtime, entry.mode = len(files[name]), stamp, modes.get(name, 0o644)
            entry.uid = entry.gid = 0
            entry.uname = entry.gname = ""
            archive.addfile(entry, io.BytesIO(files[name]))
    import gzip
    with open(os.path.join(dist, stem + ".tar.gz"), "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=stamp,
                           compresslevel=9) as compressed:
            compressed.write(buffer.getvalue())
    return stem + ".tar.gz"


def write_all(dist, version, stamp, required=()):
    """Every wheel whose build is there, and the source distribution; the
    names written. A preset in `required` without its build is an error."""
    written = []
    for preset, kind, build in wheel_rows():
        carried = library_files(preset, kind, build)
        if carried is None:
            if preset in required:
                raise SystemExit("python_wheels.py: no library in build/%s for %s"
                                 % (build, preset))
            continue
        elf = [path for name, path, _ in carried if kind == "linux" and
               not name.endswith(".exe")]
        written.append(write_wheel(dist, version, platform_tag(preset, build, elf),
                                   package_files() + carried, stamp))
    written.append(write_sdist(dist, version, stamp))
    return written


def main():
    import release
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", default=os.path.join(SOURCE, "dist"))
    options = parser.parse_args()
    os.makedirs(options.dist, exist_ok=True)
    for name in write_all(options.dist, project_version(), release.release_time()):
        print(name)


if __name__ == "__main__":
    main()

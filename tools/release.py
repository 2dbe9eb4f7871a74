#!/usr/bin/env python3
"""Builds every target and writes the release archives and their checksums.

    python3 tools/release.py [--dist DIR] [--no-build] [--placeholders]

Writes, in dist/ by default, for each released row of tools/project.py's
TARGETS:
    shopen-VERSION-windows-ARCH.zip       (a Windows row)
    shopen-VERSION-linux-ARCH.tar.gz      (a Linux row: the static executable
                                           and the C library)
    shopen_VERSION_DEB_ARCH.deb           (a Linux row's deb_arch: the tool,
    libshopen1_VERSION_DEB_ARCH.deb        the shared library and what is
    libshopen-dev_VERSION_DEB_ARCH.deb     built against it, packaged)
and once:
    winget/ID.yaml, ID.installer.yaml, ID.locale.en-US.yaml  (winget manifests)
    shopen.json                                          (a Scoop manifest)
    shopen-VERSION.tar.gz                                (the source, git archive of HEAD)
    shopen.rb                                            (a Homebrew formula for it)
    shopen_shell-VERSION-py3-none-PLATFORM.whl           (the Python package's wheels,
    shopen_shell-VERSION.tar.gz                           and its source distribution:
                                                          tools/python_wheels.py)
    shopen-node-VERSION.tgz, shopen-node-PLATFORM-ARCH-VERSION.tgz
                                          (the npm packages: tools/npm_package.py)
    SHA256SUMS
Each archive holds one folder with README.md and LICENSE and the
executable: on Windows shopen.exe, and the C library as shopen.dll, its
import library lib/shopen.lib and include/shopen.h; on Linux the build's
install tree (cmake --install): bin/shopen, the manual pages
share/man/man1/shopen.1 and share/man/man3/shopen.3, include/shopen.h,
lib/libshopen.a, lib/libshopen.so.1.0.0 with its links libshopen.so.1 and
libshopen.so, lib/pkgconfig/shopen.pc and the CMake package
lib/cmake/shopen/, and, for a row with a wsl_build, that Windows build,
which the tool hands requests to on WSL, lib/shopen/shopen.exe. The
packages are described in tools/debian_package.py. The version is the one project() in
CMakeLists.txt declares (tools/project.py reads it). Archives are reproducible:
entries are sorted, owned by 0, links stored as links, and dated
SOURCE_DATE_EPOCH, else the last commit's time. The source archive is
HEAD's tree as `git archive` writes it, every
entry and the gzip header dated the commit's time. When SHOPEN_SIGN_CERT and SHOPEN_SIGN_KEY are set, the Windows
executables and libraries are signed first (tools/sign).

SHOPEN_RELEASE_URL (the folder the files are downloaded from) and
SHOPEN_HOMEPAGE (the project's page) must be set: the manifests and the
formula name them. A test release passes --placeholders, and has a
placeholder that names the setting instead, which nothing can download.
"""
import argparse
import gzip
import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debian_package  # noqa: E402
import homebrew  # noqa: E402
import manifests  # noqa: E402
import npm_package  # noqa: E402
import python_wheels  # noqa: E402
from project import LINUX_TARGETS, NPM_TARGETS, WINDOWS_TARGETS, WSL_BUILDS  # noqa: E402
from project import BY_PRESET, project_version  # noqa: E402


# What each kind of build must make for its archive: the tool and the
# library (cmake/library.cmake on Linux, src/win/ on Windows).
# The macOS builds, for the npm packages' executables and the Python
# wheels' libraries; the Python wheels' Linux libraries (python-linux-*)
# are built alone, with the library's helper where the sources have it.
BUILT = {"windows": ["shopen", "shopen_dll"], "linux": ["shopen", "libshopen", "libshopen_static"],
         "macos": ["shopen", "libshopen"], "python": ["libshopen"]}


def build(preset, kind):
    subprocess.run(["cmake", "--preset", preset], cwd=SOURCE, check=True, stdout=subprocess.DEVNULL)
    targets = list(BUILT[kind])
    if kind == "python" and os.path.isdir(os.path.join(SOURCE, "build", preset, "CMakeFiles",
                                                       python_wheels.HELPER + ".dir")):
        targets.append(python_wheels.HELPER)
    subprocess.run(["cmake", "--build", "--preset", preset, "--target"] + targets, cwd=SOURCE,
                   check=True, stdout=subprocess.DEVNULL)


def install_tree(preset, prefix, component=None):
    """The build's install tree under `prefix`, as `cmake --install` lays it
    out: every file and link in it, as (name, path, mode)."""
    subprocess.run(["cmake", "--install", os.path.join(SOURCE, "build", preset), "--prefix", prefix]
                   + (["--component", component] if component else []),
                   check=True, stdout=subprocess.DEVNULL)
    files = []
    for folder, _, names in os.walk(prefix):
        for name in names:
            path = os.path.join(folder, name)
            executable = not os.path.islink(path) and os.stat(path).st_mode & 0o111
            files.append((os.path.relpath(path, prefix), path, 0o755 if executable else 0o644))
    return files


def release_time():
    if "SOURCE_DATE_EPOCH" in os.environ:
        return int(os.environ["SOURCE_DATE_EPOCH"])
    done = subprocess.run(["git", "log", "-1", "--format=%ct"], cwd=SOURCE,
                          capture_output=True, text=True)
    return int(done.stdout.strip()) if done.returncode == 0 and done.stdout.strip() else 315532800


def write_zip(path, folder, files, stamp):
    # ZIP dates are local broken-down times; UTC keeps them the same everywhere.
    date_time = time.gmtime(max(stamp, 315532800))[:6]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, source, mode in sorted(files):
            entry = zipfile.ZipInfo("%s/%s" % (folder, name), date_time)
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(source, "rb") as f:
                archive.writestr(entry, f.read())


def write_tar_gz(path, folder, files, stamp):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.PAX_FORMAT) as archive:
        for name, source, mode in sorted(files):
            entry = tarfile.TarInfo("%s/%s" % (folder, name))
            entry.mtime = stamp
            entry.uid = entry.gid = 0
            entry.uname = entry.gname = ""
            if os.path.islink(source):
                entry.type, entry.linkname, entry.mode = tarfile.SYMTYPE, os.readlink(source), 0o777
                archive.addfile(entry)
                continue
            entry.size = os.path.getsize(source)
            entry.mode = mode
            with open(source, "rb") as f:
                archive.addfile(entry, f)
    with open(path, "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=stamp) as compressed:
            compressed.write(buffer.getvalue())


def write_source_archive(path, folder):
    """HEAD's tree under `folder`/, as `git archive` lays it out (entries
    dated the commit's time), gzipped here so that the bytes do not depend
    on which gzip git would run."""
    commit_time = subprocess.run(["git", "log", "-1", "--format=%ct", "HEAD"], cwd=SOURCE,
                                 capture_output=True, text=True, check=True).stdout.strip()
    # The modes and line ends fixed, whatever the user's git settings.
    tar = subprocess.run(["git", "-c", "tar.umask=0022", "-c", "core.autocrlf=false", "archive",
                          "--format=tar", "--prefix=%s/" % folder, "HEAD"],
                         cwd=SOURCE, capture_output=True, check=True).stdout
    with open(path, "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=int(commit_time),
                           compresslevel=9) as compressed:
            compressed.write(tar)


def signing_wanted():
    return bool(os.environ.get("SHOPEN_SIGN_CERT") and os.environ.get("SHOPEN_SIGN_KEY"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", default=os.path.join(SOURCE, "dist"))
    parser.add_argument("--no-build", action="store_true", help="package the builds that are there")
    parser.add_argument("--placeholders", action="store_true",
                        help="a test release: placeholders for the settings that are not set")
    options = parser.parse_args()
    unset = [name for name in ("SHOPEN_RELEASE_URL", "SHOPEN_HOMEPAGE")
             if not os.environ.get(name)]
    if unset and not options.placeholders:
        parser.exit(2, "release.py: %s not set: the manifests and the Homebrew formula would "
                       "name placeholders that cannot be downloaded; set %s, or pass "
                       "--placeholders for a test release\n"
                    % (" and ".join(unset), "them" if len(unset) > 1 else "it"))
    if unset:
        print("release.py: a test release: %s stand as placeholders" % ", ".join(unset),
              file=sys.stderr)

    if not options.no_build:
        for preset in WINDOWS_TARGETS:
            build(preset, "windows")
        for preset in LINUX_TARGETS:
            build(preset, "linux")
        # The npm packages and the Python wheels alone carry the macOS builds.
        for preset in NPM_TARGETS:
            if BY_PRESET[preset].kind == "macos":
                build(preset, "macos")
        for preset in python_wheels.LIBRARY_BUILDS.values():
            build(preset, "python")
    version = project_version()
    stamp = release_time()
    shared = [("README.md", os.path.join(SOURCE, "README.md"), 0o644),
              ("LICENSE", os.path.join(SOURCE, "LICENSE"), 0o644)]

    os.makedirs(options.dist, exist_ok=True)
    written = []
    staging = tempfile.mkdtemp()
    try:
        # Signed once, where signing is wanted: the zips and the Linux
        # packages that carry a Windows build carry the same bytes.
        windows_exe = {}
        for target in WINDOWS_TARGETS:
            exe, dll = (os.path.join(staging, target, name)
                        for name in ("shopen.exe", "shopen.dll"))
            os.makedirs(os.path.dirname(exe))
            for built in (exe, dll):
                shutil.copy(os.path.join(SOURCE, "build", target, os.path.basename(built)), built)
                if signing_wanted():
                    subprocess.run([os.path.join(SOURCE, "tools", "sign"), built], check=True)
            windows_exe[target] = exe
            name = "shopen-%s-%s" % (version, target)
            # The import library by the name MSVC's linker looks for; lld
            # wrote it in the short import format that both linkers read.
            write_zip(os.path.join(options.dist, name + ".zip"), name,
                      shared + [("shopen.exe", exe, 0o755), ("shopen.dll", dll, 0o755),
                                ("lib/shopen.lib",
                                 os.path.join(SOURCE, "build", target, "libshopen.dll.a"), 0o644),
                                ("include/shopen.h",
                                 os.path.join(SOURCE, "include", "shopen.h"), 0o644)], stamp)
            written.append(name + ".zip")

        for target, deb_arch in LINUX_TARGETS.items():
            executable = os.path.join(SOURCE, "build", target, "shopen")
            wsl_build = windows_exe.get(WSL_BUILDS.get(target))
            name = "shopen-%s-%s" % (version, target)
            files = shared + install_tree(target, os.path.join(staging, target, "archive"))
            if wsl_build is not None:
                files.append(("lib/shopen/shopen.exe", wsl_build, 0o755))
            write_tar_gz(os.path.join(options.dist, name + ".tar.gz"), name, files, stamp)
            written.append(name + ".tar.gz")
            package = "shopen_%s_%s.deb" % (version, deb_arch)
            debian_package.write_deb(os.path.join(options.dist, package), deb_arch, executable,
                                     version, stamp, wsl_build)
            written.append(package)
            usr = os.path.join(staging, target, "debian", "usr")
            install_tree(target, usr, "debian")
            written += debian_package.write_library_debs(options.dist, deb_arch, usr, version,
                                                         stamp, wsl_build)
        # The same executables, signed where the zips' are.
        written += npm_package.write_packages(options.dist, windows_exe)
    finally:
        shutil.rmtree(staging, True)
    # From the zips just written, so that their hashes are the zips' own.
    written += manifests.write_manifests(options.dist)
    source = "shopen-%s.tar.gz" % version
    write_source_archive(os.path.join(options.dist, source), "shopen-%s" % version)
    written += [source, homebrew.write_formula(options.dist, source)]
    # Every released target's wheel; the macOS ones where their (unreleased)
    # builds are there.
    written += python_wheels.write_all(options.dist, version, stamp, required=[
        preset for preset, kind, _ in python_wheels.wheel_rows() if kind != "macos"])

    lines = ["%s  %s\n" % (manifests.sha256(os.path.join(options.dist, name)), name)
             for name in sorted(written)]
    with open(os.path.join(options.dist, "SHA256SUMS"), "w") as f:
        f.writelines(lines)
    sys.stdout.writelines(lines)


if __name__ == "__main__":
    main()

"""Debian binary packages of the static Linux builds.

Per architecture, three packages:
  shopen_VERSION_ARCH.deb          /usr/bin/shopen and its manual page; the
                                   executable is static, so the package
                                   depends on nothing
  libshopen1_VERSION_ARCH.deb      the shared library, libshopen.so.1, in
                                   /usr/lib/<multiarch triplet>/, with its
                                   shlibs and symbols files and the ldconfig
                                   trigger; it depends on the C library
                                   version that its symbols need
  libshopen-dev_VERSION_ARCH.deb   the header, libshopen.so, libshopen.a,
                                   shopen.pc, the CMake package and shopen.3
The two library packages are Multi-Arch: same, and are made from the
build's `debian` install component (cmake/library.cmake). Each has the
files Debian asks of every package (copyright, changelog). The
maintainer is SHOPEN_DEB_MAINTAINER, which a real release sets; without it
a placeholder address stands there. Reproducible: every date is the
release time.
"""
import email.utils
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# A placeholder (example.org is reserved): nobody answers there.
DEFAULT_MAINTAINER = "shopen developers <shopen@example.org>"
DESCRIPTION = """\
Description: ask the system's shell to open a document, program or URL
 shopen makes one request of the system's shell to open a document, a
 program, a folder or a URL, and exits at once: 0 when the desktop took
 the request, otherwise one line that says why and 1. A program is
 started directly; anything else goes to the desktop's own opener (gio or
 xdg-open), whose verdict it reports.
"""
LIBRARY_DESCRIPTION = """\
 libshopen makes the same one request as the shopen tool from a program's
 own process: shopen_open asks the system's shell to open a document, a
 program, a folder or a URL and returns the shell's status, and
 shopen_message gives the line the tool would print for it.
"""
LIBRARY_SUMMARY = "Description: ask the system's shell to open a document, program or URL"


def maintainer():
    return os.environ.get("SHOPEN_DEB_MAINTAINER") or DEFAULT_MAINTAINER


def gzipped(data, stamp):
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=stamp,
                       compresslevel=9) as compressed:
        compressed.write(data)
    return out.getvalue()


def copyright_text():
    """debian/copyright's machine-readable form, with the licence in it."""
    with open(os.path.join(SOURCE, "LICENSE")) as f:
        lines = f.read().strip().splitlines()
    holder_at = next(i for i, line in enumerate(lines) if line.startswith("Copyright"))
    text = lines[holder_at + 1:]
    while text and not text[0].strip():
        text.pop(0)
    body = "\n".join(" " + line if line.strip() else " ." for line in text)
    return ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            "Upstream-Name: shopen\n\n"
            "Files: *\n"
            "Copyright: %s\n"
            "License: ISC\n%s\n" % (lines[holder_at][len("Copyright (c) "):], body))


def changelog_text(version, stamp):
    return ("shopen (%s) unstable; urgency=medium\n\n"
            "  * Release %s.\n\n"
            " -- %s  %s\n" % (version, version, maintainer(),
                              email.utils.formatdate(stamp).replace("-0000", "+0000")))


def lintian_overrides(executable, package="shopen", installed="usr/bin/shopen"):
    """What lintian says of a static executable, and why it stands: that
    it is static is what the package is for, since it then starts on any
    Linux of its architecture, whatever its C library."""
    with open(executable, "rb") as f:
        position_independent = f.read(18)[16] == 3  # ET_DYN
    if position_independent:
        return ("# Static and position independent: it has a dynamic section, but\n"
                "# needs no library at all.\n"
                "%s: shared-library-lacks-prerequisites [%s]\n" % (package, installed))
    return ("# Static, so that it starts on any Linux of its architecture.\n"
            "%s: statically-linked-binary [%s]\n" % (package, installed))


def write_deb(path, arch, executable, version, stamp, windows_build=None):
    """Writes the tool's package for the Debian architecture `arch` to
    `path`, with the Windows build that WSL hands requests to, when there
    is one."""
    with open(executable, "rb") as f:
        program = f.read()
    with open(os.path.join(SOURCE, "src", "shopen.1"), "rb") as f:
        manual = gzipped(f.read(), stamp)
    files = {
        "usr/bin/shopen": (program, 0o755),
        "usr/share/man/man1/shopen.1.gz": (manual, 0o644),
        "usr/share/lintian/overrides/shopen": (lintian_overrides(executable).encode(), 0o644),
    }
    if windows_build is not None:
        with open(windows_build, "rb") as f:
            files["usr/lib/shopen/shopen.exe"] = (f.read(), 0o755)
    control = ("Package: shopen\nVersion: %s\nArchitecture: %s\nMaintainer: %s\n"
               "Installed-Size: %%d\nSection: utils\nPriority: optional\n%s"
               % (version, arch, maintainer(), DESCRIPTION))
    build_deb(path, "shopen", files, {}, control, {}, version, stamp)


def glibc_needed(library):
    """The highest GLIBC_ version that the ELF file's symbols need, as
    `readelf -V` lists them (readelf reads any machine's ELF)."""
    listing = subprocess.run(["readelf", "-V", "-W", library], check=True,
                             capture_output=True, text=True).stdout
    needs = listing[listing.index("Version needs section"):]
    versions = {tuple(int(part) for part in found.split("."))
                for found in re.findall(r"Name: GLIBC_([0-9.]+)", needs)}
    return ".".join(str(part) for part in max(versions))


def write_library_debs(dist, arch, staged, version, stamp, windows_build=None):
    """Writes libshopen1 and libshopen-dev for `arch` in `dist`, from
    `staged`, the build's `debian` install component under /usr (its
    usr/ folder); returns their names. The library's helper program goes
    beside the library, with the Windows build that WSL hands requests to,
    when there is one, in shopen/ beside the helper."""
    multiarch, = os.listdir(os.path.join(staged, "lib"))
    libdir = "usr/lib/" + multiarch
    major = version.split(".")[0]
    real = "libshopen.so." + version

    def read(name):
        with open(os.path.join(staged, name[len("usr/"):]), "rb") as f:
            return f.read()

    runtime = "libshopen" + major
    # Libraries are not programs: 0644 (Debian policy 8.1); the library's
    # helper is one, static as the tool is.
    helper = libdir + "/shopen-request"
    shared = {libdir + "/" + real: (read(libdir + "/" + real), 0o644),
              helper: (read(helper), 0o755),
              "usr/share/lintian/overrides/" + runtime: (lintian_overrides(
                  os.path.join(staged, helper[len("usr/"):]), runtime, helper).encode(), 0o644)}
    if windows_build is not None:
        with open(windows_build, "rb") as f:
            shared[libdir + "/shopen/shopen.exe"] = (f.read(), 0o755)
    depends = "libc6 (>= %s)" % glibc_needed(os.path.join(staged, "lib", multiarch, real))
    control = ("Package: %s\nSource: shopen\nVersion: %s\nArchitecture: %s\n"
               "Multi-Arch: same\nMaintainer: %s\nInstalled-Size: %%d\nDepends: %s\n"
               "Section: libs\nPriority: optional\n%s (library)\n%s"
               % (runtime, version, arch, maintainer(), depends, LIBRARY_SUMMARY,
                  LIBRARY_DESCRIPTION))
    # The functions of include/shopen.h, each since this version: dpkg-shlibdeps
    # gives a program that uses them a dependency on this version or later.
    exports = ["shopen_message", "shopen_open", "shopen_request_free", "shopen_request_status",
               "shopen_request_waitable", "shopen_start"]
    meta = {
        "shlibs": "libshopen %s %s (>= %s)\n" % (major, runtime, version),
        "symbols": "libshopen.so.%s %s #MINVER#\n* Build-Depends-Package: libshopen-dev\n"
                   % (major, runtime) +
                   "".join(" %s@Base %s\n" % (name, version) for name in exports),
        # ldconfig runs once the packages of a run are in place (policy 8.1.1).
        "triggers": "activate-noawait ldconfig\n",
    }
    written = []
    name = "%s_%s_%s.deb" % (runtime, version, arch)
    build_deb(os.path.join(dist, name), runtime, shared,
              {libdir + "/libshopen.so." + major: real}, control, meta, version, stamp)
    written.append(name)

    development = {}
    for folder, _, names in os.walk(staged):
        for leaf in names:
            full = os.path.join(folder, leaf)
            inside = "usr/" + os.path.relpath(full, staged)
            if (os.path.islink(full) or inside.startswith(libdir + "/libshopen.so.")
                    or inside == helper):
                continue
            data, mode = read(inside), 0o644
            if inside.endswith(".3"):
                data, inside = gzipped(data, stamp), inside + ".gz"
            development[inside] = (data, mode)
    control = ("Package: libshopen-dev\nSource: shopen\nVersion: %s\nArchitecture: %s\n"
               "Multi-Arch: same\nMaintainer: %s\nInstalled-Size: %%d\n"
               "Depends: %s (= %s)\nSection: libdevel\nPriority: optional\n"
               "%s (development files)\n%s .\n This package holds the header, the "
               "static library, the pkg-config file and\n the CMake package.\n"
               % (version, arch, maintainer(), runtime, version, LIBRARY_SUMMARY,
                  LIBRARY_DESCRIPTION))
    name = "libshopen-dev_%s_%s.deb" % (version, arch)
    build_deb(os.path.join(dist, name), "libshopen-dev", development,
              {libdir + "/libshopen.so": "libshopen.so." + major}, control, {}, version, stamp)
    written.append(name)
    return written


def build_deb(path, package, files, links, control, meta, version, stamp):
    """dpkg-deb's package of `files` (name: (bytes, mode)) and the symbolic
    links `links` (name: target), with the copyright and changelog of
    `package`; `control` leaves Installed-Size to fill (%d), and `meta` is
    the other DEBIAN/ files by name."""
    files = dict(files)
    files["usr/share/doc/%s/copyright" % package] = (copyright_text().encode(), 0o644)
    files["usr/share/doc/%s/changelog.gz" % package] = (
        gzipped(changelog_text(version, stamp).encode(), stamp), 0o644)
    root = tempfile.mkdtemp()
    try:
        for name, (data, mode) in sorted(files.items()):
            full = os.path.join(root, name)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
            os.chmod(full, mode)
        for name, target in sorted(links.items()):
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            os.symlink(target, os.path.join(root, name))
        size = sum(len(data) for data, _ in files.values())
        os.makedirs(os.path.join(root, "DEBIAN"))
        meta = dict(meta, control=control % ((size + 1023) // 1024), md5sums="".join(
            "%s  %s\n" % (hashlib.md5(data).hexdigest(), name)
            for name, (data, _) in sorted(files.items())))
        for name, text in meta.items():
            with open(os.path.join(root, "DEBIAN", name), "w") as f:
                f.write(text)
            os.chmod(os.path.join(root, "DEBIAN", name), 0o644)
        # Every folder readable, and every date the release's.
        for folder, names, files_here in os.walk(root):
            os.chmod(folder, 0o755)
            for name in names + files_here:
                os.utime(os.path.join(folder, name), (stamp, stamp), follow_symlinks=False)
        os.utime(root, (stamp, stamp))
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(stamp))
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", root, path],
                       check=True, env=env, stdout=subprocess.DEVNULL)
    finally:
        shutil.rmtree(root, True)

"""Debian binary packages of the static Linux executables.

One package per architecture, `shopen_VERSION_ARCH.deb`, with
/usr/bin/shopen, its manual page and the files Debian asks of every
package (copyright, changelog). The executable is static, so the package
depends on nothing. The maintainer is SHOPEN_DEB_MAINTAINER, which a
real release sets; without it a placeholder address stands there. Reproducible: every date is the release time.
"""
import email.utils
import gzip
import hashlib
import io
import os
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


def lintian_overrides(executable):
    """What lintian says of a static executable, and why it stands: that
    it is static is what the package is for, since it then starts on any
    Linux of its architecture, whatever its C library."""
    with open(executable, "rb") as f:
        position_independent = f.read(18)[16] == 3  # ET_DYN
    if position_independent:
        return ("# Static and position independent: it has a dynamic section, but\n"
                "# needs no library at all.\n"
                "shopen: shared-library-lacks-prerequisites [usr/bin/shopen]\n")
    return ("# Static, so that it starts on any Linux of its architecture.\n"
            "shopen: statically-linked-binary [usr/bin/shopen]\n")


def write_deb(path, arch, executable, version, stamp, windows_build=None):
    """Writes the package for the Debian architecture `arch` to `path`, with
    the Windows build that WSL hands requests to, when there is one."""
    with open(executable, "rb") as f:
        program = f.read()
    with open(os.path.join(SOURCE, "src", "shopen.1"), "rb") as f:
        manual = gzipped(f.read(), stamp)
    # Each file of the package: its bytes and its mode.
    files = {
        "usr/bin/shopen": (program, 0o755),
        "usr/share/man/man1/shopen.1.gz": (manual, 0o644),
        "usr/share/doc/shopen/copyright": (copyright_text().encode(), 0o644),
        "usr/share/doc/shopen/changelog.gz": (gzipped(changelog_text(version, stamp).encode(),
                                                      stamp), 0o644),
        "usr/share/lintian/overrides/shopen": (lintian_overrides(executable).encode(), 0o644),
    }
    if windows_build is not None:
        with open(windows_build, "rb") as f:
            files["usr/lib/shopen/shopen.exe"] = (f.read(), 0o755)
    root = tempfile.mkdtemp()
    try:
        for name, (data, mode) in sorted(files.items()):
            full = os.path.join(root, name)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
            os.chmod(full, mode)
        size = sum(len(data) for data, _ in files.values())
        os.makedirs(os.path.join(root, "DEBIAN"))
        with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
            f.write("Package: shopen\nVersion: %s\nArchitecture: %s\nMaintainer: %s\n"
                    "Installed-Size: %d\nSection: utils\nPriority: optional\n%s"
                    % (version, arch, maintainer(), (size + 1023) // 1024, DESCRIPTION))
        with open(os.path.join(root, "DEBIAN", "md5sums"), "w") as f:
            f.writelines("%s  %s\n" % (hashlib.md5(data).hexdigest(), name)
                         for name, (data, _) in sorted(files.items()))
        os.chmod(os.path.join(root, "DEBIAN", "control"), 0o644)
        os.chmod(os.path.join(root, "DEBIAN", "md5sums"), 0o644)
        # Every folder readable, and every date the release's.
        for folder, names, files_here in os.walk(root):
            os.chmod(folder, 0o755)
            for name in names + files_here:
                os.utime(os.path.join(folder, name), (stamp, stamp))
        os.utime(root, (stamp, stamp))
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(stamp))
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", root, path],
                       check=True, env=env, stdout=subprocess.DEVNULL)
    finally:
        shutil.rmtree(root, True)

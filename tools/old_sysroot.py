#!/usr/bin/env python3
"""The Debian 11 (glibc 2.31) C library's headers and libraries for one
architecture, as a sysroot for the library that the Python wheels carry:
a library loaded into an interpreter shares that interpreter's C library,
so it is built against the oldest one the wheels promise to run on.

    python3 tools/old_sysroot.py DEB_ARCH     prints the sysroot's path,
                                              made once in build/sysroots/

Nothing of the tree runs: debootstrap only downloads its packages
(--foreign), and each is unpacked with dpkg-deb, for this machine's
clang to compile and link against.
"""
import glob
import os
import re
import shutil
import subprocess
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUITE = "bullseye"
# The C library and the C++ headers the shell layer includes, with the
# compiler support files clang finds them by.
PACKAGES = ["libc6-dev", "libstdc++-10-dev", "libgcc-10-dev", "linux-libc-dev"]


def mirror():
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        with open(path) as f:
            found = re.search(r"^URIs: *(\S+/debian)/?$", f.read(), re.M)
        if found:
            return found.group(1)
    return "http://deb.debian.org/debian"


def sysroot(deb_arch):
    root = os.path.join(SOURCE, "build", "sysroots", "%s-%s" % (SUITE, deb_arch))
    ready = os.path.join(root, ".shopen-ready")
    wanted = "\n".join(PACKAGES) + "\n"
    if os.path.exists(ready):
        with open(ready) as f:
            if f.read() == wanted:
                return root
    shutil.rmtree(root, True)
    download = root + ".download"
    shutil.rmtree(download, True)
    os.makedirs(download)
    subprocess.run(["debootstrap", "--foreign", "--arch=" + deb_arch, "--variant=minbase",
                    "--include=" + ",".join(PACKAGES), SUITE, download, mirror()],
                   check=True, stdout=subprocess.DEVNULL)
    os.makedirs(root)
    for package in sorted(glob.glob(os.path.join(download, "var/cache/apt/archives/*.deb"))):
        subprocess.run(["dpkg-deb", "-x", package, root], check=True)
    shutil.rmtree(download, True)
    relative_links(root)
    with open(ready, "w") as f:
        f.write(wanted)
    return root


def relative_links(root):
    """Links that name an absolute path (/lib64/ld-linux-x86-64.so.2 ->
    /lib/...) made relative, so that they name the sysroot's file, not
    this machine's."""
    for folder, folders, names in os.walk(root):
        for name in folders + names:
            path = os.path.join(folder, name)
            if os.path.islink(path) and os.readlink(path).startswith("/"):
                target = root + os.readlink(path)
                os.unlink(path)
                os.symlink(os.path.relpath(target, folder), path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__.split("\n\n")[1])
    print(sysroot(sys.argv[1]))

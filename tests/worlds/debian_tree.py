"""A Debian tree of this machine's architecture, made with debootstrap from
the same mirror as this machine's own sources, for the tests that need an
older or a clean system. The tree is kept in build/emulated/ between runs;
/proc and /dev are mounted into it only while a test uses it. Needs root."""
import contextlib
import os
import shutil
import subprocess
import sys

from suite import SOURCE, missing

sys.path.insert(0, os.path.join(SOURCE, "tools"))
from old_sysroot import mirror  # noqa: E402  (this machine's Debian mirror)

CACHE = os.environ.get("SHOPEN_EMULATED_CACHE") or os.path.join(SOURCE, "build", "emulated")
# Debian 11, with glibc 2.31, and what the native suite, a package and the
# Python wheel (a venv to install it into) need.
OLD_SUITE = "bullseye"
# dbus gives the suite a session bus there, as every desktop session has.
OLD_PACKAGES = ["python3", "python3-venv", "libglib2.0-bin", "shared-mime-info", "man-db",
                "procps", "strace", "dbus"]
# Debian 12, the C library the shared library is built against, for the
# library packages, which need it; and the Python wheel, with its venv and
# the desktop (gio, shared-mime-info) its suite asks.
NEW_SUITE = "bookworm"
NEW_PACKAGES = ["man-db", "python3", "python3-venv", "libglib2.0-bin", "shared-mime-info"]


def require():
    if os.geteuid() != 0:
        missing("needs root for debootstrap and chroot")
    if shutil.which("debootstrap") is None:
        missing("debootstrap is not installed")


def tree(suite, packages):
    """The path of a minimal `suite` tree with `packages`, made once."""
    root = os.path.join(CACHE, "%s-%s-root" % (suite, os.uname().machine))
    ready = os.path.join(root, ".shopen-ready")
    # The ready mark names the packages, so that a tree made with others
    # is made again.
    wanted = "\n".join(packages) + "\n"
    try:
        with open(ready) as f:
            made = f.read()
    except OSError:
        made = None
    if made != wanted:
        shutil.rmtree(root, True)
        os.makedirs(root)
        subprocess.run(["debootstrap", "--variant=minbase", "--include=" + ",".join(packages),
                        suite, root, mirror()], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["chroot", root, "apt-get", "clean"], check=True)
        with open(ready, "w") as f:
            f.write(wanted)
    return root


@contextlib.contextmanager
def mounted(root):
    """/proc and /dev inside the tree for as long as the block runs."""
    mounts = []
    try:
        for kind, target in (("proc", "proc"), ("dev", "dev")):
            point = os.path.join(root, target)
            if kind == "proc":
                subprocess.run(["mount", "-t", "proc", "proc", point], check=True)
            else:
                subprocess.run(["mount", "--rbind", "/dev", point], check=True)
            mounts.append(point)
        yield root
    finally:
        for point in reversed(mounts):
            subprocess.run(["umount", "-l", point])


def inside(root, command, own_processes=False, **options):
    """Runs a command in the tree, with a plain environment. With
    `own_processes`, in a PID namespace of its own with its own /proc
    (needs the tree mounted): whatever it leaves running is ended when it
    ends, as the kernel ends every process of a namespace whose first
    process has ended."""
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root", "LANG": "C.UTF-8",
           "CI": os.environ.get("CI", "")}
    prefix = ["chroot", root]
    if own_processes:
        prefix = ["unshare", "--pid", "--fork", "--mount-proc=" + os.path.join(root, "proc")
                  ] + prefix
    return subprocess.run(prefix + command, env=env, **options)

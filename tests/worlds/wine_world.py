"""Running Windows programs under Wine for the tests.

Each run boots a fresh prefix of its own, headless, and waits for its
wineserver before it ends. With a root, Wine is the one installed in that
Debian tree (of another architecture, run by qemu-user) and paths are
mapped into it.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from suite import missing

ROOT = None  # a tree of another architecture that Wine runs in, if any
WINE = {}  # the prefix and environment of this run


def seen_by_wine(path):
    """A path of this machine as Wine sees it, inside ROOT when there is one."""
    path = os.path.abspath(path)
    return (path[len(ROOT):] or "/") if ROOT else path


def windows_path(path):
    return "Z:" + seen_by_wine(path).replace("/", "\\")


def in_wine_world(command, cwd=None):
    if ROOT:
        return ["chroot", ROOT, "/usr/bin/env", "-C", seen_by_wine(cwd or ROOT)] + command
    return command


def wine(args, cwd=None, env=None, timeout=120, given=None):
    """Runs a Windows program and waits for it, not for whatever it started;
    its standard input is a file that holds `given`, else /dev/null.

    Wine may start its own service processes from any run, and they would
    hold a pipe open for as long as they live: output goes to files.
    """
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.TemporaryFile() as given_file:
        if given is not None:
            given_file.write(given)
            given_file.seek(0)
        done = subprocess.run(in_wine_world(["wine"] + args, cwd), cwd=cwd,
                              env=dict(WINE["env"], **(env or {})), stdout=out, stderr=err,
                              timeout=timeout,
                              stdin=subprocess.DEVNULL if given is None else given_file)
        out.seek(0)
        err.seek(0)
        done.stdout, done.stderr = out.read(), emulator_noise_removed(err.read())
    return done


def emulator_noise_removed(stderr):
    """Drops what qemu-user itself prints, such as a failed assertion in one
    of Wine's helper processes. It is the emulator's, not the program's: a
    program that the emulator broke still shows in its exit status and output."""
    if not ROOT:
        return stderr
    kept = []
    for line in stderr.splitlines(keepends=True):
        if line.startswith((b"qemu-arm:", b"qemu-aarch64:")):
            print("wine_world: emulator said: %s" % line.decode(errors="replace").rstrip())
        else:
            kept.append(line)
    return b"".join(kept)


def wineserver(option):
    subprocess.run(in_wine_world(["wineserver", option]), env=WINE["env"], timeout=300,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def scratch_dir():
    """A new folder that Wine can see."""
    return tempfile.mkdtemp(dir=WINE["root"])


def system_folder(pointer_bits):
    """Where the prefix keeps the system DLLs a program of these bits loads:
    a 32-bit program's on a 64-bit prefix are in syswow64."""
    windows = os.path.join(WINE["root"], "prefix", "drive_c", "windows")
    if pointer_bits == 32 and os.path.isdir(os.path.join(windows, "syswow64")):
        return os.path.join(windows, "syswow64")
    return os.path.join(windows, "system32")


def require_wine():
    for tool in ("wine", "wineserver"):
        if (not os.path.exists(os.path.join(ROOT, "usr/bin", tool)) if ROOT
                else shutil.which(tool) is None):
            missing(tool + " is not installed")


def boot_prefix():
    root = tempfile.mkdtemp(prefix="shopen-wine-", dir=os.path.join(ROOT, "tmp") if ROOT else None)
    env = dict(os.environ, WINEPREFIX=seen_by_wine(os.path.join(root, "prefix")),
               WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    WINE.update(root=root, env=env)
    started = time.monotonic()
    # One server for the whole run, so that the services the boot starts
    # stay up, each later start is quick, and no run meets a server on its
    # way out. The server starts in the prefix, so the prefix comes first.
    os.mkdir(os.path.join(root, "prefix"))
    wineserver("-p")
    done = wine(["wineboot", "-i"], timeout=1200)
    if done.returncode != 0:
        raise SystemExit("wineboot failed: %r" % done)
    print("%s: prefix booted in %.0f s" % (os.path.basename(sys.argv[0]),
                                            time.monotonic() - started))


def shut_down_prefix():
    wineserver("-k")
    wineserver("-w")
    shutil.rmtree(WINE["root"], True)


def run_in_prefix(run):
    """Boots a prefix, calls run(), shuts the prefix down; returns run()'s result."""
    require_wine()
    boot_prefix()
    try:
        return run()
    finally:
        shut_down_prefix()

"""A GIO desktop of its own, for the POSIX suite and the benchmark.

One desktop entry runs a given program; it is the default application for
text/plain and for a type of the desktop's own, application/x-shopen-
shlexec (files named *.shlexec), which update-mime-database (shared-mime-
info) adds to a MIME database of the desktop's own. No user's or system's
associations take part, and no display is needed: the session names one
that nothing serves.
"""
import os
import shutil
import subprocess

SHLEXEC_TYPE = "application/x-shopen-shlexec"
# A Wayland display that no compositor serves: enough for a desktop session
# to count as there. Unlike an X display, it makes no library start a bus.
NO_DISPLAY = "shopen-test-no-display"

PACKAGE = """<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="%s">
    <comment>shopen test document</comment>
    <glob pattern="*.shlexec"/>
  </mime-type>
</mime-info>
""" % SHLEXEC_TYPE


def missing_tools():
    """What the desktop needs and this machine lacks, or None."""
    if shutil.which("gio") is None or shutil.which("update-mime-database") is None \
            or not os.path.exists("/usr/share/mime/mime.cache"):
        return "gio (libglib2.0-bin) or shared-mime-info is not installed"
    return None


def desktop_env(work, program, base, current_desktop=None):
    """`base` with the desktop in `work` in force: text/plain and *.shlexec
    open in `program`."""
    data = os.path.join(work, "data")
    os.makedirs(os.path.join(data, "applications"), exist_ok=True)
    os.makedirs(os.path.join(data, "mime", "packages"), exist_ok=True)
    os.makedirs(os.path.join(work, "config"), exist_ok=True)
    with open(os.path.join(data, "applications", "shopen-probe.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Probe\nExec=%s %%f\n"
                "MimeType=text/plain;%s;\n" % (program, SHLEXEC_TYPE))
    with open(os.path.join(work, "config", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\ntext/plain=shopen-probe.desktop\n"
                "%s=shopen-probe.desktop\n" % SHLEXEC_TYPE)
    with open(os.path.join(data, "mime", "packages", "shopen-test.xml"), "w") as f:
        f.write(PACKAGE)
    subprocess.run(["update-mime-database", os.path.join(data, "mime")], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env = dict(base, HOME=work, XDG_DATA_HOME=data, XDG_DATA_DIRS="/usr/share",
               XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_CONFIG_DIRS=os.path.join(work, "none"))
    for name in ("XDG_CURRENT_DESKTOP", "DISPLAY", "WAYLAND_DISPLAY",
                 "DBUS_SESSION_BUS_ADDRESS", "BROWSER"):
        env.pop(name, None)
    # The tool asks the openers only in a desktop session: this one names a
    # display that is nowhere, so nothing tries to reach it or a bus.
    env["WAYLAND_DISPLAY"] = NO_DISPLAY
    if current_desktop is not None:
        env["XDG_CURRENT_DESKTOP"] = current_desktop
    return env

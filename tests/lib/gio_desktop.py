"""A GIO desktop of its own, for the POSIX suite and the benchmark.

One desktop entry runs a given program; it is the default application for
text/plain and for a type of the desktop's own, application/x-shopen-
shlexec (files named *.shlexec), which update-mime-database (shared-mime-
info) adds to a MIME database of the desktop's own. No user's or system's
associations take part, and no real display is needed: the session's
display is a socket this process listens on (display()).
"""
import atexit
import os
import shutil
import socket
import subprocess
import tempfile
import threading

SHLEXEC_TYPE = "application/x-shopen-shlexec"
_display = []


def unix_listener(address, backlog=16, serve=True):
    """A unix socket listening at `address` (a path, or "\0..." in Linux's
    abstract namespace); with `serve`, each connection is taken and closed,
    as a display server drops a client that says nothing. Closing it ends
    it, leaving its socket file behind."""
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(address)
    listener.listen(backlog)

    def accept_all():
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            connection.close()
    if serve:
        threading.Thread(target=accept_all, daemon=True).start()
    return listener


def display():
    """The absolute path of a Wayland display socket that this process
    listens on while it runs, taking every connection and closing it at
    once, as a compositor drops a client that says nothing: a desktop
    session that answers, for WAYLAND_DISPLAY. Unlike an X display, it
    makes no library start a bus."""
    if not _display:
        folder = tempfile.mkdtemp(prefix="shopen-display-")
        atexit.register(shutil.rmtree, folder, True)
        path = os.path.join(folder, "wayland-shopen")
        unix_listener(path, backlog=64)
        _display.append(path)
    return _display[0]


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
    # The tool asks the openers only where a display answers: this one's
    # is served by this process.
    env["WAYLAND_DISPLAY"] = display()
    if current_desktop is not None:
        env["XDG_CURRENT_DESKTOP"] = current_desktop
    return env

"""Web links and the session's BROWSER, and a session with no desktop at
all: what the tool hands to which browser or opener, and what it refuses;
which X displays count (by their name, their sockets and ports, the
answer to an X client's setup, and a real Xvfb with a right and a wrong
cookie), and the display found by default, as the openers are told it.

Stand-in browsers and openers are small scripts that append their name and
arguments to a log and end with the verdict a test chooses, so one run can
show the order in which several were asked. Under the Mac's rules the
opener is the stand-in open, whose record is the last call. A last suite opens a link in a
real headless Chromium, through a GIO desktop entry and through BROWSER,
and reads the request it sends to a server on the loopback address.
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
import gio_desktop  # noqa: E402
from suite import MAC_RULES, linux_only, skip_without, wait_for_file  # noqa: E402
import shell_sandbox as shell_layer  # noqa: E402
from launcher_cases import NO_ASSOCIATION, OUT_OF_RESOURCES  # noqa: E402

# A stand-in: logs its name and arguments (as hex, so any byte survives)
# and the display variables it was given, then ends with STUB_EXIT_<name>:
# a status, "kill" for SIGKILL, or "run" to keep running until the
# sandbox's FIFO is opened.
STUB = """#!%s
import json, os, signal, sys
name = os.path.basename(sys.argv[0])
with open(os.environ["STUB_LOG"], "a") as log:
    log.write(json.dumps({"name": name, "cwd": os.getcwd(),
                          "argv": [os.fsencode(a).hex() for a in sys.argv[1:]],
                          "display": [os.environ.get(v)
                                      for v in ("DISPLAY", "WAYLAND_DISPLAY")]}) + "\\n")
verdict = os.environ.get("STUB_EXIT_" + name.replace("-", "_"), "0")
if verdict == "kill":
    os.kill(os.getpid(), signal.SIGKILL)
if verdict == "run":
    open(os.environ["PROBE_FIFO"]).close()
    verdict = "0"
sys.exit(int(verdict))
""" % sys.executable

# Every variable that tells where a desktop session would be.
SESSION_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                     "XDG_RUNTIME_DIR")


def without_display(env, runtime):
    """`env` as SSH gives it: no display, `runtime` as XDG_RUNTIME_DIR."""
    env = dict(env, XDG_RUNTIME_DIR=runtime)
    for name in SESSION_VARIABLES[:3]:
        env.pop(name, None)
    return env


def stop(listener):
    # A thread waiting in accept() keeps a socket that is only closed
    # listening: shut down, it is woken and the socket ends.
    try:
        listener.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    listener.close()


# What an X server answers a client's connection setup, by its first
# byte (the rest as the client's byte order, 'B', reads it): accepted;
# refused (Failed, with its reason); more authentication wanted.
X_ACCEPTED = b"\x01\x00\x00\x0b\x00\x00\x00\x00"
X_FAILED = b"\x00\x04\x00\x0b\x00\x00\x00\x01nope"
X_AUTHENTICATE = b"\x02\x00\x00\x00\x00\x00\x00\x01nope"


def x_listener(test, family, address, answer=X_ACCEPTED):
    """A socket of `family` listening at `address` while the test runs, that
    reads each client's connection setup and answers `answer`, as an X
    server does; b"" closes the connection at once, None never answers.
    Returns the socket."""
    listener = socket.socket(family, socket.SOCK_STREAM)
    try:
        listener.bind(address)
    except OSError:
        listener.close()
        raise
    listener.listen(16)

    def serve(connection):
        with connection:
            try:
                if answer == b"":
                    return
                setup = b""
                while len(setup) < 12:
                    chunk = connection.recv(4096)
                    if not chunk:
                        return
                    setup += chunk
                if answer is not None:
                    connection.sendall(answer)
                while connection.recv(4096):
                    pass
            except OSError:
                pass

    def accept_all():
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(connection,), daemon=True).start()
    threading.Thread(target=accept_all, daemon=True).start()
    test.addCleanup(stop, listener)
    return listener


def free_x_number(test, abstract=True):
    """A display number not handed out before in this test, with nothing at
    its socket file, its abstract socket or its loopback port; its abstract
    socket is then this test's, answering as an X server (`abstract`), or
    left with nothing there."""
    taken = test.__dict__.setdefault("x_numbers_taken", set())
    for number in range(4000 + os.getpid() % 4000, 9000):
        if number in taken or os.path.exists("/tmp/.X11-unix/X%d" % number):
            continue
        try:
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
                probe.bind(("127.0.0.1", 6000 + number))
            if abstract:
                x_listener(test, socket.AF_UNIX, "\0/tmp/.X11-unix/X%d" % number)
            else:
                with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
                    probe.bind("\0/tmp/.X11-unix/X%d" % number)
        except OSError:
            continue
        taken.add(number)
        return number
    raise AssertionError("no free X display number")


def local_x_display(test):
    """A local X display number whose abstract socket this test listens
    on, answering as an X server, and nothing at its socket file."""
    return free_x_number(test)


def closed_loopback_port(test):
    """A display number whose loopback port nothing listens on."""
    return free_x_number(test, abstract=False)

# Everything a shell would read: blanks, &, a command substitution, both
# quotes (balanced, as the tool reads a target), a comment, a glob.
HOSTILE_URL = ("https://example.invalid/a b/?q=$(touch pwned)&r=`touch pwned`;x='1' "
               "\"2\"|*#frag ment")


class Stubs(shell_layer.Sandbox):
    """A sandbox whose PATH holds only stand-ins, logging into one file."""

    def setUp(self):
        super().setUp()
        self.log = self.path("log.jsonl")
        self.bin = self.path("bin")
        os.makedirs(self.bin)
        self.env.update(PATH=self.bin, STUB_LOG=self.log)
        if MAC_RULES:
            # It accepts every target, as the stand-in gio does.
            self.env["OPEN_STANDIN_ANSWER"] = "opened"

    def stub(self, name, verdict="0"):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write(STUB)
        os.chmod(path, 0o755)
        self.env["STUB_EXIT_" + name.replace("-", "_")] = verdict
        return path

    def calls(self):
        """Who was started, in order, with what, since the last look. The
        opener is asked last, so the stand-in open's record ends the list."""
        calls = []
        if os.path.exists(self.log):
            with open(self.log) as f:
                calls = [json.loads(line) for line in f]
            os.unlink(self.log)
        calls = [(c["name"], [bytes.fromhex(a).decode("utf-8", "surrogateescape")
                              for a in c["argv"]]) for c in calls]
        opener = self.take_opener_record() if MAC_RULES else None
        if opener is not None:
            calls.append((os.fsdecode(opener["argv"][0]),
                          [os.fsdecode(a) for a in opener["argv"][1:]]))
        return calls

    @staticmethod
    def opener_call(location):
        """How the desktop's opener is asked to open `location`: the
        stand-in gio, or under the Mac's rules the stand-in open."""
        if MAC_RULES:
            return (os.fsdecode(shell_layer.MAC_OPENER), [location])
        return ("gio", ["open", location])

    @staticmethod
    def left_to_the_desktop(location):
        """What a request no browser took comes to where no display answers,
        as (status, the calls after the browsers'): nothing on Linux; under
        the Mac's rules open is asked, which reaches the desktop anyway."""
        if MAC_RULES:
            return 0, [Stubs.opener_call(location)]
        return NO_ASSOCIATION, []

    def open_with(self, operands, browser, status=0, env=None):
        """Runs the tool with BROWSER set (None: unset); returns the calls."""
        env = dict(env or self.env)
        env.pop("BROWSER", None)
        if browser is not None:
            env["BROWSER"] = browser
        done = self.run_tool(operands, env=env)
        expected = (0, b"") if status == 0 else (1, shell_layer.message(status))
        self.assertEqual((done.returncode, done.stdout, done.stderr), expected + (b"",),
                         (operands, browser))
        return self.calls()


class BrowserEntries(Stubs):
    """How BROWSER is read, and how a web link reaches it, where no display
    answers (over SSH, in a container): where one does, the desktop's
    openers choose the browser."""

    def setUp(self):
        super().setUp()
        self.stub("browser")
        self.stub("gio")
        self.desktop = dict(self.env)
        os.mkdir(self.path("runtime"))
        self.env = without_display(self.env, self.path("runtime"))

    def test_the_url_is_one_argument_and_no_shell_runs(self):
        for url in [HOSTILE_URL, "http://example.invalid/", "HTTP://EXAMPLE.INVALID/A",
                    "HtTpS://example.invalid/%20?a=%25&b=+#x"]:
            with self.subTest(url=url):
                self.assertEqual(self.open_with([url, "ignored parameters"], "browser"),
                                 [("browser", [url])])
        self.assertFalse(os.path.exists(self.path("pwned")), "a shell ran the URL")

    def test_percent_s_is_the_url_inside_any_word(self):
        url = "https://example.invalid/x?y=1:2"
        for browser, argv in [
            ("browser --url=%s", ["--url=" + url]),
            ("browser\t-a  %s  -b", ["-a", url, "-b"]),
            ("browser [%s] %s", ["[%s]" % url, url]),
            ("browser 100%% %%s %s%%", ["100%", "%s", url + "%"]),
            ("browser %d %", ["%d", "%", url]),
            # Entries are told apart before the URL goes in.
            ("missing --opt:browser --url=%s:gio", ["--url=" + url]),
        ]:
            with self.subTest(browser=browser):
                self.assertEqual(self.open_with([url], browser), [("browser", argv)])

    def test_without_percent_s_the_url_comes_last(self):
        url = "https://example.invalid/"
        for browser, argv in [
            ("browser", [url]),
            ("  browser   --new-window  ", ["--new-window", url]),
            ("browser %%s", ["%s", url]),
            (os.path.join(self.bin, "browser") + " -x", ["-x", url]),
        ]:
            with self.subTest(browser=browser):
                self.assertEqual(self.open_with([url], browser), [("browser", argv)])

    def test_the_program_word_is_never_the_url(self):
        # A link must never choose what runs: a first word with %s is a
        # name, even where the link would name a program on PATH.
        self.stub("http:browser")
        for url in ["http:browser", "https://example.invalid/"]:
            with self.subTest(url=url):
                status, rest = self.left_to_the_desktop(url)
                self.assertEqual(self.open_with([url], "%s", status), rest)

    def test_an_entry_that_cannot_start_lets_the_next_be_tried(self):
        with open(os.path.join(self.bin, "not-executable"), "w") as f:
            f.write(STUB)
        with open(os.path.join(self.bin, "bad-interpreter"), "w") as f:
            f.write("#!/nowhere/python3\n")
        os.chmod(os.path.join(self.bin, "bad-interpreter"), 0o755)
        url = "https://example.invalid/"
        for first in ["missing-browser", "not-executable", "bad-interpreter",
                      "/nowhere/browser", "", "  ", "%s"]:
            with self.subTest(first=first):
                self.assertEqual(self.open_with([url], first + ":browser"),
                                 [("browser", [url])])

    def test_an_entry_that_fails_lets_the_next_be_tried_then_nothing_else(self):
        url = "https://example.invalid/a?b"
        for verdict in ["1", "3", "127", "kill"]:
            with self.subTest(verdict=verdict):
                self.stub("failing", verdict)
                self.assertEqual(self.open_with([url], "failing:browser"),
                                 [("failing", [url]), ("browser", [url])])
                # Where none accepts, what is left is the desktop's.
                status, rest = self.left_to_the_desktop(url)
                self.assertEqual(self.open_with([url], "failing --once:failing --twice",
                                                status),
                                 [("failing", ["--once", url]), ("failing", ["--twice", url])]
                                 + rest)

    def test_exit_zero_or_still_running_is_accepted(self):
        url = "https://example.invalid/"
        self.assertEqual(self.open_with([url], "browser:gio"), [("browser", [url])])
        self.stub("browser", "run")
        started = time.monotonic()
        self.assertEqual(self.open_with([url], "browser:gio"), [("browser", [url])])
        self.assertGreaterEqual(time.monotonic() - started, 0.9, "no bound was waited")
        self.assertTrue(self.release_probe(patience=10), "the browser had already ended")

    def test_no_browser_named_means_the_opener(self):
        url = "https://example.invalid/"
        for browser in [None, "", ":", " : \t"]:
            with self.subTest(browser=browser):
                self.assertEqual(self.open_with([url], browser, env=self.desktop),
                                 [self.opener_call(url)])
                status, rest = self.left_to_the_desktop(url)
                self.assertEqual(self.open_with([url], browser, status), rest)

    def test_only_web_links_go_to_the_browser(self):
        self.write("report.txt")
        os.mkdir(self.path("folder"))
        os.mkdir(self.path("https:"))
        self.write(os.path.join("https:", "page.html"))
        for target, opened in [
            ("report.txt", self.path("report.txt")),
            ("folder", self.path("folder")),
            ("file://" + self.path("report.txt"), self.path("report.txt")),
            # A file of that name is a file, whatever it looks like.
            ("https:/page.html", self.path("https:", "page.html")),
            ("mailto:someone@example.invalid", "mailto:someone@example.invalid"),
            ("ftp://example.invalid/", "ftp://example.invalid/"),
            ("httpx://example.invalid/", "httpx://example.invalid/"),
            ("web+http://example.invalid/", "web+http://example.invalid/"),
        ]:
            with self.subTest(target=target):
                self.assertEqual(self.open_with([target], "browser", env=self.desktop),
                                 [self.opener_call(opened)])
                status, rest = self.left_to_the_desktop(opened)
                self.assertEqual(self.open_with([target], "browser", status), rest)

    def test_the_browser_runs_in_the_given_directory(self):
        os.mkdir(self.path("work"))
        env = dict(self.env, BROWSER="browser")
        done = self.run_tool(["https://example.invalid/", "", "work"], env=env)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        with open(self.log) as f:
            calls = [json.loads(line) for line in f]
        self.assertEqual([(c["name"], os.path.realpath(c["cwd"])) for c in calls],
                         [("browser", os.path.realpath(self.path("work")))])


class BrowserEntriesStandAlone(Stubs):
    """Each entry is a command of its own: its program is the caller's, and
    its arguments are its own. No display answers, as for BrowserEntries."""

    def setUp(self):
        super().setUp()
        self.stub("browser")
        os.mkdir(self.path("runtime"))
        self.env = without_display(self.env, self.path("runtime"))

    def test_a_relative_program_is_the_callers_not_the_directorys(self):
        url = "https://example.invalid/"
        os.makedirs(self.path("work", "sub"))
        os.mkdir(self.path("sub"))
        marker = self.path("planted-ran")
        planted = b"#!/bin/sh\n: > '%s'\n" % os.fsencode(marker)
        for entry in ["./browser", "sub/browser", "sub/../browser"]:
            with self.subTest(entry=entry):
                if os.path.exists(marker):
                    os.unlink(marker)
                for name in ("browser", os.path.join("sub", "browser")):
                    shutil.copy(os.path.join(self.bin, "browser"), self.path(name))
                for name in ("browser", os.path.join("sub", "browser")):
                    self.write(os.path.join("work", name), planted, 0o755)
                done = self.run_tool([url, "", "work"], env=dict(self.env, BROWSER=entry))
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
                self.assertFalse(os.path.exists(marker), "the directory's browser ran")
                with open(self.log) as f:
                    calls = [json.loads(line) for line in f]
                os.unlink(self.log)
                self.assertEqual([(c["name"], os.path.realpath(c["cwd"])) for c in calls],
                                 [("browser", os.path.realpath(self.path("work")))])
        # Only in the directory: no such program, and nothing else to try.
        os.unlink(self.path("sub", "browser"))
        if os.path.exists(marker):
            os.unlink(marker)
        status, rest = self.left_to_the_desktop(url)
        self.assertEqual(self.open_with([url, "", "work"], "sub/browser", status), rest)
        self.assertFalse(os.path.exists(marker), "the directory's browser ran")

    @shell_layer.exec_failure_reported
    def test_an_entry_with_too_long_arguments_lets_the_next_be_tried(self):
        # One word of 20 copies of a 10 kB link passes Linux's bound on
        # one argument (128 kB); the next entry's single copy fits.
        self.stub("big")
        self.stub("failing", "1")
        url = "https://example.invalid/" + "x" * 10000
        too_long = "big " + "%s" * 20
        self.assertEqual(self.open_with([url], too_long + ":browser"), [("browser", [url])])
        # Where none accepts, the shortage met is the answer (status 0,
        # which open_with would read as success).
        done = self.run_tool([url], env=dict(self.env, BROWSER="failing:" + too_long))
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (1, shell_layer.message(OUT_OF_RESOURCES), b""))
        self.assertEqual(self.calls(), [("failing", [url])])


class DesktopSession(Stubs):
    """No display that answers: nothing graphical can show a target."""

    def setUp(self):
        super().setUp()
        self.stub("gio")
        self.stub("browser")
        self.runtime = self.path("runtime")
        os.mkdir(self.runtime)
        self.write("report.txt")
        os.mkdir(self.path("folder"))
        self.bare = without_display(self.env, self.runtime)

    def targets(self):
        return [("report.txt", self.path("report.txt")), ("folder", self.path("folder")),
                ("https://example.invalid/", "https://example.invalid/"),
                ("mailto:someone@example.invalid", "mailto:someone@example.invalid")]

    @linux_only("a session with no desktop is Linux's rule")
    def test_no_desktop_session_opens_nothing(self):
        for empties in [{}, {"DISPLAY": "", "WAYLAND_DISPLAY": "",
                             "DBUS_SESSION_BUS_ADDRESS": "", "XDG_RUNTIME_DIR": ""}]:
            env = dict(self.bare, **empties)
            for target, _ in self.targets():
                with self.subTest(target=target, empties=bool(empties)):
                    self.assertEqual(self.open_with([target], None, NO_ASSOCIATION, env=env),
                                     [])
            # With a display that answers, the same targets reach the opener.
            for target, opened in self.targets():
                session = dict(env, WAYLAND_DISPLAY=gio_desktop.display())
                self.assertEqual(self.open_with([target], None, env=session),
                                 [self.opener_call(opened)])

    @linux_only("a session with no desktop is Linux's rule")
    def test_not_a_bus_socket_is_no_bus(self):
        self.write(os.path.join("runtime", "bus"))
        self.assertEqual(self.open_with(["report.txt"], None, NO_ASSOCIATION, env=self.bare), [])
        os.unlink(self.path("runtime", "bus"))
        os.mkdir(self.path("runtime", "bus"))
        self.assertEqual(self.open_with(["report.txt"], None, NO_ASSOCIATION, env=self.bare), [])

    def test_the_browser_still_takes_web_links(self):
        url = "https://example.invalid/"
        self.assertEqual(self.open_with([url], "browser", env=self.bare), [("browser", [url])])
        refusing = dict(self.bare, STUB_EXIT_browser="1")
        if MAC_RULES:
            # A Mac has no session to lack: open is asked after it.
            self.assertEqual(self.open_with([url], "browser", env=refusing),
                             [("browser", [url]), self.opener_call(url)])
            return
        # One that does not accept leaves nothing that could show it.
        self.assertEqual(self.open_with([url], "browser", NO_ASSOCIATION, env=refusing),
                         [("browser", [url])])

    def sessions(self):
        """Each session as (what it is, its variables, whether a display
        answers), with the sockets it names made here: listening, left
        behind by a server that is gone, or with a full queue."""
        runtime = self.runtime
        stop(gio_desktop.unix_listener(os.path.join(runtime, "wayland-1")))  # left behind
        self.addCleanup(stop, gio_desktop.unix_listener(os.path.join(runtime, "wayland-7")))
        self.addCleanup(stop, gio_desktop.unix_listener(os.path.join(runtime, "wayland-0")))
        self.addCleanup(stop, gio_desktop.unix_listener(self.path("display")))
        self.addCleanup(stop, gio_desktop.unix_listener(os.path.join(runtime, "bus")))
        ssh = self.path("ssh-runtime")
        os.mkdir(ssh)
        self.addCleanup(stop, gio_desktop.unix_listener(os.path.join(ssh, "bus")))
        # Queue full: a backlog of none holds one connection, never taken.
        full = gio_desktop.unix_listener(os.path.join(runtime, "wayland-full"), backlog=0,
                                         serve=False)
        self.addCleanup(stop, full)
        for _ in range(8):
            waiting = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.addCleanup(waiting.close)
            waiting.setblocking(False)
            try:
                waiting.connect(os.path.join(runtime, "wayland-full"))
            except BlockingIOError:
                break
        else:
            raise AssertionError("the queue never filled")
        x = local_x_display(self)
        forwarded = closed_loopback_port(self)
        x_listener(self, socket.AF_INET, ("127.0.0.1", 6000 + forwarded))
        gone = closed_loopback_port(self)
        stale_x = "unix:%d" % (x + 1) if not os.path.exists("/tmp/.X11-unix/X%d" % (x + 1)) \
            else ":99999"
        none = self.path("elsewhere")
        os.makedirs(none, exist_ok=True)
        return [
            ("Wayland, relative", {"WAYLAND_DISPLAY": "wayland-7"}, True),
            ("Wayland, absolute", {"WAYLAND_DISPLAY": self.path("display"),
                                   "XDG_RUNTIME_DIR": none}, True),
            ("Wayland, unset: wayland-0", {}, True),
            ("Wayland, left behind", {"WAYLAND_DISPLAY": "wayland-1"}, False),
            ("Wayland, queue full", {"WAYLAND_DISPLAY": "wayland-full"}, False),
            ("Wayland, no such socket", {"WAYLAND_DISPLAY": "wayland-5"}, False),
            ("Wayland, empty", {"WAYLAND_DISPLAY": ""}, False),
            ("Wayland, relative runtime folder",
             {"WAYLAND_DISPLAY": "wayland-7", "XDG_RUNTIME_DIR": "runtime"},
             False),
            ("X, local", {"DISPLAY": ":%d" % x, "WAYLAND_DISPLAY": ""}, True),
            ("X, local screen", {"DISPLAY": ":%d.0" % x, "WAYLAND_DISPLAY": ""}, True),
            ("X, unix", {"DISPLAY": "unix:%d" % x, "WAYLAND_DISPLAY": ""}, True),
            ("X, gone", {"DISPLAY": stale_x, "WAYLAND_DISPLAY": ""}, False),
            ("X, no number", {"DISPLAY": ":x", "WAYLAND_DISPLAY": ""}, False),
            ("X, forwarded", {"DISPLAY": "localhost:%d.0" % forwarded, "WAYLAND_DISPLAY": ""},
             True),
            # ssh -X ended, its DISPLAY left in a terminal multiplexer.
            ("X, forwarded, gone", {"DISPLAY": "localhost:%d.0" % gone, "WAYLAND_DISPLAY": ""},
             False),
            ("X, on a host", {"DISPLAY": "example.invalid:0", "WAYLAND_DISPLAY": ""}, True),
            ("X gone, Wayland there", {"DISPLAY": stale_x, "WAYLAND_DISPLAY": "wayland-7"},
             True),
            # SSH into a desktop: its runtime folder, its bus, no display.
            ("bus socket only", {"XDG_RUNTIME_DIR": ssh}, False),
            ("bus address only", {"WAYLAND_DISPLAY": "",
                                  "DBUS_SESSION_BUS_ADDRESS": "unix:path=" +
                                  os.path.join(runtime, "bus")}, False),
            ("bus disabled", {"WAYLAND_DISPLAY": "", "DBUS_SESSION_BUS_ADDRESS": "disabled:"},
             False),
            ("bus naming no socket", {"WAYLAND_DISPLAY": "",
                                      "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nowhere/bus"},
             False),
        ]

    @linux_only("a display that answers is Linux's rule")
    def test_only_a_display_that_answers_asks_the_openers(self):
        for what, session, answers in self.sessions():
            env = dict(self.bare, **session)
            for target, opened in self.targets():
                with self.subTest(session=what, target=target):
                    if answers:
                        self.assertEqual(self.open_with([target], None, env=env),
                                         [("gio", ["open", opened])])
                    else:
                        self.assertEqual(
                            self.open_with([target], None, NO_ASSOCIATION, env=env), [])

    @linux_only("a display that answers is Linux's rule")
    def test_browser_is_for_sessions_without_a_display(self):
        url = "https://example.invalid/"
        for what, session, answers in self.sessions():
            env = dict(self.bare, **session)
            with self.subTest(session=what):
                # On a desktop its openers choose the browser.
                self.assertEqual(self.open_with([url], "browser", env=env),
                                 [("gio", ["open", url])] if answers else [("browser", [url])])

    def test_a_program_starts_without_a_desktop(self):
        record = self.launched([self.probe, "one two"], env=self.bare)
        self.assertEqual(record["argv"], [os.fsencode(self.probe), b"one", b"two"])
        self.assertEqual(self.calls(), [])


def ipv6_loopback():
    """Whether this machine has ::1."""
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as probe:
            probe.bind(("::1", 0))
        return True
    except OSError:
        return False


class XSession(Stubs):
    """A session with only an X display, named in DISPLAY."""

    def setUp(self):
        super().setUp()
        self.stub("gio")
        self.write("report.txt")
        os.mkdir(self.path("runtime"))
        self.bare = dict(without_display(self.env, self.path("runtime")), WAYLAND_DISPLAY="",
                         XAUTHORITY=self.path("no-authority"))

    def answers(self, display, env=None):
        """Whether the tool finds a display in DISPLAY, as (name, verdict)."""
        env = dict(env or self.bare, DISPLAY=display)
        done = self.run_tool(["report.txt"], env=env)
        calls = self.calls()
        if (done.returncode, done.stdout, done.stderr, calls) == \
                (0, b"", b"", [("gio", ["open", self.path("report.txt")])]):
            return display, True
        self.assertEqual((done.returncode, done.stdout, done.stderr, calls),
                         (1, shell_layer.message(NO_ASSOCIATION), b"", []), display)
        return display, False


@linux_only("a display that answers is Linux's rule")
class XDisplays(XSession):
    """An X display counts where an X client would reach it, as libxcb
    names, finds and asks it, and where it takes that client's setup."""

    def test_this_machines_port_is_asked_and_other_hosts_are_taken(self):
        there = closed_loopback_port(self)
        x_listener(self, socket.AF_INET, ("127.0.0.1", 6000 + there))
        other = closed_loopback_port(self)
        x_listener(self, socket.AF_INET, ("127.0.0.2", 6000 + other))
        gone = closed_loopback_port(self)
        cases = [
            ("localhost:%d" % there, True),
            ("localhost:%d.0" % there, True),
            ("LOCALHOST:%d" % there, True),
            ("127.0.0.1:%d" % there, True),
            ("tcp/localhost:%d" % there, True),
            ("inet/127.0.0.1:%d" % there, True),
            ("::ffff:127.0.0.1:%d" % there, True),
            ("127.0.0.2:%d" % other, True),
            ("localhost:%d" % gone, False),
            ("127.0.0.1:%d.0" % gone, False),
            ("127.0.0.2:%d" % there, False),
            ("[::1]:%d" % gone, False),
            ("::1:%d" % gone, False),
            # Only the port's own protocols reach it.
            ("local/localhost:%d" % there, False),
            # Another machine's display: nothing here may wait on it.
            ("example.invalid:%d" % gone, True),
            ("192.0.2.1:%d" % gone, True),
        ]
        if ipv6_loopback():
            six = closed_loopback_port(self)
            x_listener(self, socket.AF_INET6, ("::1", 6000 + six))
            cases += [("[::1]:%d" % six, True), ("::1:%d" % six, True),
                      ("localhost:%d" % six, True)]
        self.assertEqual([self.answers(display) for display, _ in cases], cases)

    def test_a_local_display_falls_back_to_this_machines_port(self):
        # No socket for display N: libxcb connects to localhost's 6000+N,
        # for ":N" alone.
        number = closed_loopback_port(self)
        x_listener(self, socket.AF_INET, ("127.0.0.1", 6000 + number))
        gone = closed_loopback_port(self)
        cases = [(":%d" % number, True), (":%d.0" % number, True),
                 ("unix:%d" % number, False), ("unix/:%d" % number, False),
                 (":%d" % gone, False)]
        self.assertEqual([self.answers(display) for display, _ in cases], cases)

    def test_the_name_is_read_as_x_clients_read_it(self):
        number = local_x_display(self)
        socket_path = self.path("x-socket")
        x_listener(self, socket.AF_UNIX, socket_path)
        cases = [
            (":%d" % number, True),
            # Leading zeros: the same display.
            (":0%d" % number, True),
            (":00%d.0" % number, True),
            ("unix:%d" % number, True),
            ("unix/:%d" % number, True),
            # A socket's path, with a screen where the name is not there
            # (libxcb 1.16 and later).
            (socket_path, True),
            (socket_path + ".1", True),
            ("unix:" + socket_path, True),
            ("unix:" + socket_path + ".2", True),
            (socket_path + ".0", False),
            (self.path("no-socket"), False),
            # Garbage.
            (":%dx" % number, False),
            (":%d." % number, False),
            ("%d" % number, False),
            ("tcp/:%d" % number, False),
        ]
        self.assertEqual([self.answers(display) for display, _ in cases], cases)

    def test_only_a_refusal_of_the_setup_is_no_display(self):
        number = closed_loopback_port(self)
        cases = []
        for what, answer, answers in [("accepted", X_ACCEPTED, True),
                                      ("failed", X_FAILED, False),
                                      ("authenticate", X_AUTHENTICATE, False),
                                      ("closed", b"", False),
                                      # A slow link: the bound passes first.
                                      ("silent", None, True)]:
            path = self.path("x-" + what)
            x_listener(self, socket.AF_UNIX, path, answer)
            cases.append((path, answers))
        # The same over this machine's port.
        x_listener(self, socket.AF_INET, ("127.0.0.1", 6000 + number), X_FAILED)
        cases.append(("localhost:%d" % number, False))
        self.assertEqual([self.answers(display) for display, _ in cases], cases)


def start_xvfb(test, cookie):
    """A real X server (Xvfb) for the test's length, that takes only clients
    holding `cookie` (hex); returns its display number, or skips without
    Xvfb and xauth."""
    for tool in ("Xvfb", "xauth"):
        if shutil.which(tool) is None:
            skip_without(test, tool + " is not installed (xvfb, xauth)")
    server_auth = os.path.join(test.root, "server-authority")
    subprocess.run(["xauth", "-q", "-f", server_auth, "add", ":0", "MIT-MAGIC-COOKIE-1",
                    cookie], check=True, stderr=subprocess.DEVNULL)
    reader, writer = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-auth", server_auth,
                               "-nolisten", "tcp", "-screen", "0", "64x64x8"],
                              pass_fds=(writer,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(writer)

    def end():
        server.terminate()
        server.wait(30)
    test.addCleanup(end)
    with os.fdopen(reader, "rb") as numbers:
        number = numbers.readline().strip()
    test.assertTrue(number.isdigit(), "Xvfb gave no display number")
    return int(number)


@linux_only("a display that answers is Linux's rule")
class RealXServer(XSession):
    """Xvfb with a cookie of its own: a client with another one is refused,
    as with sudo from a desktop or another user's shell."""

    RIGHT = "0123456789abcdef0123456789abcdef"
    WRONG = "fedcba9876543210fedcba9876543210"

    def authority(self, name, number, cookie):
        path = self.path(name)
        subprocess.run(["xauth", "-q", "-f", path, "add", ":%d" % number,
                        "MIT-MAGIC-COOKIE-1", cookie], check=True, stderr=subprocess.DEVNULL)
        return path

    def test_the_display_must_take_the_clients_cookie(self):
        number = start_xvfb(self, self.RIGHT)
        right = self.authority("right", number, self.RIGHT)
        wrong = self.authority("wrong", number, self.WRONG)
        other_display = self.authority("other-display", number + 1, self.RIGHT)
        os.mkdir(self.path("home"))
        shutil.copy(right, self.path("home", ".Xauthority"))
        os.mkdir(self.path("wrong-home"))
        shutil.copy(wrong, self.path("wrong-home", ".Xauthority"))
        without = {k: v for k, v in self.bare.items() if k != "XAUTHORITY"}
        cases = [
            ("XAUTHORITY, its cookie", dict(self.bare, XAUTHORITY=right), True),
            ("XAUTHORITY, another cookie", dict(self.bare, XAUTHORITY=wrong), False),
            ("XAUTHORITY, another display's", dict(self.bare, XAUTHORITY=other_display), False),
            ("XAUTHORITY, no such file", self.bare, False),
            ("~/.Xauthority, its cookie", dict(without, HOME=self.path("home")), True),
            ("~/.Xauthority, another cookie", dict(without, HOME=self.path("wrong-home")),
             False),
            ("XAUTHORITY before ~/.Xauthority",
             dict(self.bare, HOME=self.path("home"), XAUTHORITY=wrong), False),
        ]
        found = []
        for what, env, _ in cases:
            # What a real X client says of it, for the record.
            if shutil.which("xdpyinfo") is not None:
                client = subprocess.run([shutil.which("xdpyinfo"), "-display", ":%d" % number],
                                        env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.assertEqual(client.returncode == 0,
                                 dict((c[0], c[2]) for c in cases)[what], what)
            for display in (":%d" % number, ":%d.0" % number, "unix:%d" % number):
                found.append((what, display, self.answers(display, env)[1]))
        self.assertEqual(found, [(what, display, answers) for what, _, answers in cases
                                 for display in (":%d" % number, ":%d.0" % number,
                                                 "unix:%d" % number)])


@linux_only("a display that answers is Linux's rule")
class DisplayNamedForOpeners(Stubs):
    """Where the display that answered was found by default, the openers
    are told its name; a program started directly keeps the caller's
    environment, and so does the caller."""

    def setUp(self):
        super().setUp()
        self.stub("gio")
        self.write("report.txt")
        self.runtime = self.path("runtime")
        os.mkdir(self.runtime)
        self.addCleanup(stop, gio_desktop.unix_listener(os.path.join(self.runtime, "wayland-0")))
        self.addCleanup(stop, gio_desktop.unix_listener(os.path.join(self.runtime, "wayland-7")))
        self.bare = without_display(self.env, self.runtime)

    def displays_seen(self, operands, env):
        done = self.run_tool(operands, env=env)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        with open(self.log) as f:
            calls = [json.loads(line) for line in f]
        os.unlink(self.log)
        return [(c["name"], c["display"]) for c in calls]

    def test_the_opener_sees_the_display_found(self):
        x = local_x_display(self)
        gone = closed_loopback_port(self)
        for what, session, seen in [
            ("wayland-0 found by default", {}, [None, "wayland-0"]),
            ("Wayland named", {"WAYLAND_DISPLAY": "wayland-7"}, [None, "wayland-7"]),
            ("X named, wayland-0 there too", {"DISPLAY": ":%d" % x}, [":%d" % x, None]),
            ("X gone, wayland-0 found", {"DISPLAY": ":%d" % gone}, [":%d" % gone, "wayland-0"]),
        ]:
            with self.subTest(session=what):
                for target in ["report.txt", "https://example.invalid/"]:
                    self.assertEqual(self.displays_seen([target], dict(self.bare, **session)),
                                     [("gio", seen)], target)

    def test_a_program_started_keeps_the_callers_environment(self):
        program = self.stub("program")
        done = self.run_tool([program], env=self.bare)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        self.assertTrue(wait_for_file(self.log, 30), "the program did not run")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            with open(self.log) as f:
                calls = [json.loads(line) for line in f]
            if calls:
                break
            time.sleep(0.01)
        self.assertEqual([(c["name"], c["display"]) for c in calls], [("program", [None, None])])


class RequestRecorder:
    """An HTTP server on the loopback address, on a free port, keeping each
    request line it receives and when it came."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.requests = []  # (monotonic time, request line)
        self.arrived = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            with client:
                client.settimeout(10)
                data = b""
                try:
                    while b"\r\n" not in data:
                        chunk = client.recv(4096)
                        if not chunk:
                            break
                        data += chunk
                except OSError:
                    continue
                if b"\r\n" not in data:
                    continue  # a connection made ahead of need, unused
                self.requests.append((time.monotonic(), data.split(b"\r\n")[0]))
                self.arrived.set()
                try:
                    client.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                   b"Content-Length: 2\r\nConnection: close\r\n\r\nok")
                except OSError:
                    pass

    def close(self):
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        self.thread.join(10)


def processes_holding(text):
    """The ids of the processes whose command line holds `text`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                if os.fsencode(text) in f.read():
                    found.append(int(entry))
        except OSError:
            pass
    return found


def stop_processes(text):
    """Ends every process of ours whose command line holds `text` (a folder
    made for this run alone), by its id, and waits until none is left."""
    deadline = time.monotonic() + 10
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in processes_holding(text):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        while processes_holding(text) and time.monotonic() < deadline:
            time.sleep(0.05)
        if not processes_holding(text):
            return


def find_browser():
    """Debian's Chromium, or why it cannot run here."""
    chromium = shutil.which("chromium")
    if chromium is None:
        return None, "chromium is not installed"
    try:
        done = subprocess.run([chromium, "--headless", "--version"], capture_output=True,
                              timeout=60)
    except subprocess.TimeoutExpired:
        return None, "chromium does not start"
    if done.returncode != 0:
        return None, "chromium does not start: %r" % done.stderr[-200:]
    return chromium, None


@linux_only("finds the browser's processes in /proc")
class RealBrowser(unittest.TestCase):
    """A link opened in a real headless Chromium: what reaches the server."""

    # The query holds a separator, an escaped '%', a '+', an emoji; the
    # fragment stays in the browser.
    PATH_AND_QUERY = "/path?q=a&b=%25&c=1+2&e=\U0001F600"
    EXPECTED_LINE = b"GET /path?q=a&b=%25&c=1+2&e=%F0%9F%98%80 HTTP/1.1"
    timings = {}

    @classmethod
    def setUpClass(cls):
        cls.chromium, why = find_browser()
        if cls.chromium is None:
            if os.environ.get("CI") == "true":
                raise AssertionError(why + " (required under CI)")
            raise unittest.SkipTest(why)

    @classmethod
    def tearDownClass(cls):
        if cls.timings:
            print("\nfrom the tool's start: " + "; ".join(
                "%s: request after %.0f ms, tool ended after %.0f ms" % ((route,) + times)
                for route, times in sorted(cls.timings.items())), file=sys.stderr)

    def setUp(self):
        self.root = tempfile.mkdtemp()
        os.chmod(self.root, 0o755)
        self.addCleanup(shutil.rmtree, self.root, True)
        self.tool = os.path.join(self.root, "shopen")
        shutil.copy(shell_layer.TOOL, self.tool)
        self.profile = tempfile.mkdtemp(prefix="shopen-chromium-")
        self.addCleanup(shutil.rmtree, self.profile, True)
        self.addCleanup(stop_processes, self.profile)
        self.server = RequestRecorder()
        self.addCleanup(self.server.close)
        self.url = "http://127.0.0.1:%d%s#frag" % (self.server.port, self.PATH_AND_QUERY)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in SESSION_VARIABLES + ("BROWSER",)}
        self.env["HOME"] = self.root

    def browser_command(self):
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + self.profile]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium's sandbox refuses root
        return [self.chromium] + flags

    def open_and_await(self, route, env):
        started = time.monotonic()
        done = subprocess.run([self.tool, self.url], env=env, cwd=self.root,
                              capture_output=True, timeout=60)
        ended = time.monotonic()
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        self.assertTrue(processes_holding(self.profile), "the browser ended before the tool")
        self.assertTrue(self.server.arrived.wait(30), "no request reached the server")
        arrived, line = self.server.requests[0]
        self.assertEqual(line, self.EXPECTED_LINE)
        self.timings[route] = ((arrived - started) * 1000, (ended - started) * 1000)

    @linux_only("a GIO desktop entry")
    def test_through_a_gio_desktop_entry(self):
        skip_without(self, gio_desktop.missing_tools())
        env = gio_desktop.desktop_env(os.path.join(self.root, "desktop"), "/bin/false",
                                      self.env)
        applications = os.path.join(env["XDG_DATA_HOME"], "applications")
        with open(os.path.join(applications, "shopen-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Browser\nExec=%s %%u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n"
                    % " ".join(self.browser_command()))
        with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "a") as f:
            f.write("x-scheme-handler/http=shopen-browser.desktop\n"
                    "x-scheme-handler/https=shopen-browser.desktop\n")
        self.open_and_await("gio", env)

    def test_through_browser(self):
        # No desktop session at all: BROWSER alone can show the link.
        env = dict(self.env, BROWSER="/nowhere/browser:" + " ".join(self.browser_command()))
        self.open_and_await("BROWSER", env)


if __name__ == "__main__":
    shell_layer.main()

"""What every test script shares: where the sources are, the version they
declare, how a suite without its tools or builds skips, and how the records
the probes and the recording backend leave are waited for and read."""
import json
import os
import re
import sys
import time
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
from project import project_version  # noqa: E402,F401  (one reader, for the suites too)

# The native build's suites over the shell layer's sandbox (shell_sandbox.py),
# each by the name tests/CMakeLists.txt registers it under and its script's
# path in tests/: every POSIX build runs all of them with the same options,
# the native and sanitized builds through the hub, the static ones through
# test_linux_static.py.
# HACKING names each (tests/checks/check_docs.py checks it).
SANDBOX_SUITES = [
    ("shell-layer", "suites/test_shell_layer.py"),  # every behaviour file, shell_*.py
    ("browser", "suites/test_browser.py"),          # web links, BROWSER, a real browser
]


def missing(what):
    """A missing build or tool skips the suite (exit 77), except under CI."""
    name = os.path.basename(sys.argv[0])
    if os.environ.get("CI") == "true":
        print("%s: %s (required under CI)" % (name, what))
        sys.exit(1)
    print("%s: skipping: %s" % (name, what))
    sys.exit(77)


def skip_without(test, what):
    """A tool one test needs is missing (`what` says which): the test skips,
    saying so, except under CI, where it fails. Nothing happens when `what`
    is None."""
    if what is None:
        return
    if os.environ.get("CI") == "true":
        test.fail(what + " (required under CI)")
    test.skipTest(what)


# The platform the native suites run as: this machine's, or the one
# SHOPEN_SUITE_PLATFORM names. The macos-rules build on Linux runs them
# as "darwin", with a Mac's skips, so that a Linux run catches a suite
# that would fail on a Mac.
# What the C library exports, on every platform: include/shopen.h's
# functions, sorted.
LIBRARY_EXPORTS = sorted(["shopen_message", "shopen_open", "shopen_request_free",
                          "shopen_request_status", "shopen_request_waitable", "shopen_start"])

PLATFORM = os.environ.get("SHOPEN_SUITE_PLATFORM") or sys.platform
MAC_RULES = PLATFORM == "darwin"


def linux_only(reason):
    """Skips a test, or a class of them, on a Mac, saying why: it needs
    Linux's semantics, or the openers found on PATH, which the Mac's rules
    never ask (they ask the stand-in open instead)."""
    return unittest.skipIf(MAC_RULES, "Linux only: " + reason)


def run_tests(names):
    """Runs the calling script's tests; 0 when all passed, else 1."""
    result = unittest.main(module="__main__", argv=[sys.argv[0]] + names, verbosity=2,
                           exit=False).result
    return 0 if result.wasSuccessful() else 1


def wait_for_file(path, seconds):
    """Whether a file that a process running on its own writes appears
    within `seconds`; the probes write theirs whole, by a rename."""
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def take_requests(path):
    """The requests the recording backend (backend/request_record.c) wrote at `path`,
    none if it wrote nothing; the record is removed."""
    import launcher_cases
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        requests = launcher_cases.parse_record(f.read())
    os.unlink(path)
    return requests


def probe_verdict(name, verdict):
    """The variable by which the launch probe (fixtures/launch_probe.c),
    started under `name` (an opener's, as argv[0]'s last part), ends at
    once with `verdict`: an exit status, or "kill" for SIGKILL. Under any
    other name it runs as a started program."""
    return {"PROBE_EXIT_" + re.sub(r"[^A-Za-z0-9]", "_", name): verdict}


def take_launch_record(path):
    """How the launch probe (fixtures/launch_probe.c) was started, from the
    record it wrote at `path`, bytes decoded; the record is removed."""
    with open(path) as f:
        record = json.load(f)
    os.unlink(path)
    return {
        "argv": [bytes.fromhex(a) for a in record["argv"]],
        "cwd": bytes.fromhex(record["cwd"]),
        "session_leader": record["session_leader"],
        "descriptors": record["descriptors"],
        "blocked": record["blocked"],
        "ignored": record["ignored"],
        "marker": record["marker"],
    }


def wait_for_args_record(path, seconds=60):
    """What the Windows args probe (fixtures/win/args_probe.c) recorded at
    `path` once it is there: each value by name, "arg" as a list."""
    if not wait_for_file(path, seconds):
        raise AssertionError("nothing was recorded at " + path)
    with open(path, "rb") as f:
        data = f.read()
    values = {"arg": []}
    for line in data.splitlines():
        name, value = line.split(b":", 1)
        value = bytes.fromhex(value.decode())
        if name == b"arg":
            values["arg"].append(value)
        else:
            values[name.decode()] = value
    return values


class FolderFiles:
    """Paths and files in a test's folder, `self.folder`."""

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def write(self, name, data=b"", mode=0o644):
        with open(self.path(name), "wb") as f:
            f.write(data)
        os.chmod(self.path(name), mode)
        return self.path(name)


if __name__ == "__main__":
    if sys.argv[1:] != ["sandbox-suites"]:
        sys.exit("usage: suite.py sandbox-suites   (NAME SCRIPT of each, one a line)")
    print("\n".join("%s %s" % suite for suite in SANDBOX_SUITES))

#!/usr/bin/env python3
"""Python's ways of opening something, side by side on six targets:
shopen.open (the installed wheel), webbrowser.open and
subprocess.run(["xdg-open", ...]), each in a fresh interpreter, in a GIO
desktop of its own (tests/lib/gio_desktop.py: text/plain opens in a recording
application) with a display this process serves. Prints a table: what
each said, and how long it took. A measurement, not a test.

    python3 bench/python_openers.py VENV_PYTHON
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests", "lib"))
import gio_desktop  # noqa: E402

CALLS = {
    "shopen.open": "import shopen, sys\ntry:\n    shopen.open(*sys.argv[1:])\n    print('ok')\n"
                   "except OSError as e:\n    kind = [k for k in type(e).__mro__ if"
                   " k.__module__ == 'builtins'][0].__name__\n"
                   "    print('%s %d: %s' % (kind, e.status, e.message))",
    "webbrowser.open": "import webbrowser, sys\nprint(webbrowser.open(sys.argv[1]))",
    "xdg-open": "import subprocess, sys\ntry:\n    d = subprocess.run(['xdg-open', sys.argv[1]],"
                " capture_output=True, text=True, timeout=30)\n"
                "    print('exit %d %s' % (d.returncode, (d.stderr or d.stdout).strip()"
                ".splitlines()[-1:] or ''))\nexcept Exception as e:\n    print(repr(e))",
}


def main():
    python = sys.argv[1]
    work = tempfile.mkdtemp()
    try:
        log = os.path.join(work, "opened.log")
        app = os.path.join(work, "application")
        with open(app, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> %s\n" % log)
        os.chmod(app, 0o755)
        script = os.path.join(work, "tool.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nprintf 'script %%s|' \"$@\" >> %s; echo >> %s\n" % (log, log))
        os.chmod(script, 0o755)
        with open(os.path.join(work, "notes.txt"), "w") as f:
            f.write("plain words\n")
        with open(os.path.join(work, "blob.zzqx"), "wb") as f:
            f.write(bytes(range(256)) * 4)
        os.mkdir(os.path.join(work, "folder"))
        env = gio_desktop.desktop_env(work, app, dict(os.environ))
        env["PATH"] = "/usr/bin:/bin"
        # Web links open in the recording application too.
        entry = os.path.join(work, "data", "applications", "shopen-probe.desktop")
        with open(entry) as f:
            text = f.read().replace("MimeType=", "MimeType=x-scheme-handler/https;")
        with open(entry, "w") as f:
            f.write(text.replace("%f", "%u"))
        with open(os.path.join(work, "config", "mimeapps.list"), "a") as f:
            f.write("x-scheme-handler/https=shopen-probe.desktop\n")
        targets = [("script with parameters", [script, 'one "two three"']),
                   ("missing file", [os.path.join(work, "missing.txt")]),
                   ("document with an application", [os.path.join(work, "notes.txt")]),
                   ("file no application opens", [os.path.join(work, "blob.zzqx")]),
                   ("URL", ["https://example.invalid/"]),
                   ("folder", [os.path.join(work, "folder")])]
        print("| target | %s |" % " | ".join(CALLS))
        print("|---|" + "---|" * len(CALLS))
        for name, operands in targets:
            cells = []
            for call, code in CALLS.items():
                arguments = operands if call == "shopen.open" else operands[:1]
                open(log, "w").close()
                start = time.monotonic()
                done = subprocess.run([python, "-I", "-c", code] + arguments, env=env,
                                      capture_output=True, text=True, cwd=work, timeout=60)
                took = (time.monotonic() - start) * 1000
                time.sleep(0.3)
                with open(log) as f:
                    started = f.read().strip().replace(work + "/", "")
                said = (done.stdout.strip() or done.stderr.strip().splitlines()[-1])[:90]
                cells.append("%s (%.0f ms)%s" % (said, took,
                                                 "; ran: " + started if started else ""))
            print("| %s | %s |" % (name, " | ".join(cells)))
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()

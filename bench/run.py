#!/usr/bin/env python3
"""Measures what one launch costs, and how big each build is.

Every contender runs once per round, in an order that rotates each round,
so that a slow spell of the machine falls on all of them alike; the table
gives medians. Native: shopen launching a no-op program against the least
a detached launch costs (bench/spawn_floor.c) and `setsid -f`; shopen
opening a text document through a real GIO desktop entry (whose program
is the no-op), and a file no application takes, against `gio open` and
`xdg-open` (as on GNOME) on the same files; one shopen_open() call of the
library against the tool's launch less a bare process start. Under Wine: shopen.exe against
`cmd /c start`. Also the peak RSS of the native tool and the size of every
built executable. Writes bench/results.md.

    python3 bench/run.py [--rounds N] [--wine-rounds N]
"""
import argparse
import datetime
import glob
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(BENCH)
sys.path[:0] = [os.path.join(SOURCE, "tests", kind) for kind in ("lib", "worlds")]
import gio_desktop  # noqa: E402


def compile_c(source, output, compiler="cc", flags=(), libraries=()):
    subprocess.run([compiler, "-O2"] + list(flags) + ["-o", output, os.path.join(BENCH, source)]
                   + list(libraries), check=True)
    return output


def peak_rss(helper, command):
    """Peak RSS of one run, in KiB, measured by bench/peak_rss.c."""
    done = subprocess.run([helper] + command, capture_output=True, check=True)
    return int(done.stdout)


def run_once(command, env=None, expected=0):
    """Wall time of one whole process, in microseconds."""
    devnull = os.open(os.devnull, os.O_RDWR)
    started = time.perf_counter()
    pid = os.posix_spawn(command[0], command, env or os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 0),
                                       (os.POSIX_SPAWN_DUP2, devnull, 1),
                                       (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, status = os.waitpid(pid, 0)
    elapsed = (time.perf_counter() - started) * 1e6
    os.close(devnull)
    if os.waitstatus_to_exitcode(status) != expected:
        raise SystemExit("%s exited %d, not %d" % (command, os.waitstatus_to_exitcode(status),
                                                   expected))
    return elapsed


def interleaved(contenders, rounds, env=None, expected=None):
    """Medians of each contender; `expected` maps names to exit statuses."""
    times = {name: [] for name in contenders}
    names = list(contenders)
    for round_number in range(rounds):
        shift = round_number % len(names)
        for name in names[shift:] + names[:shift]:
            times[name].append(run_once(contenders[name], env, (expected or {}).get(name, 0)))
    return times


def quartiles(times):
    return {name: statistics.quantiles(values, n=4) for name, values in times.items()}


def paired(times, name, base):
    """How much slower `name` is than `base`, as the median of the ratio
    of their times in the same round: a slow spell of the machine, which
    falls on both, then cancels out."""
    return statistics.median(a / b for a, b in zip(times[name], times[base])) - 1


def machine():
    model = "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d cores, %s %s" % (model, os.cpu_count(), platform.system(), platform.release())


def native_rows(work, rounds):
    tool = os.path.join(SOURCE, "build", "native", "shopen")
    if not os.path.exists(tool):
        raise SystemExit("build the native preset first: cmake --workflow --preset native")
    noop = compile_c("noop.c", os.path.join(work, "noop"))
    floor = compile_c("spawn_floor.c", os.path.join(work, "spawn-floor"))
    static_floor = compile_c("spawn_floor.c", os.path.join(work, "spawn-floor-static"),
                             flags=["-static"])
    static_tool = os.path.join(SOURCE, "build", "linux-%s" % platform.machine(), "shopen")
    helper = os.path.join(work, "peak-rss")
    subprocess.run(["cc", "-O2", "-static", "-o", helper, os.path.join(BENCH, "peak_rss.c")],
                   check=True)
    # The same program under a name with an extension of an executable
    # type, which the tool looks up in the MIME database before it starts it.
    typed = os.path.join(work, "noop.AppImage")
    shutil.copy(noop, typed)
    contenders = {
        "posix_spawn floor": [floor, noop],
        "posix_spawn floor (static)": [static_floor, noop],
        "shopen": [tool, noop],
        "shopen, name looked up": [tool, typed],
        "setsid -f": [shutil.which("setsid"), "-f", noop],
    }
    if os.path.exists(static_tool):
        contenders["shopen (static)"] = [static_tool, noop]
    times = interleaved(contenders, rounds)
    rss = {name: max(peak_rss(helper, command) for _ in range(5))
           for name, command in contenders.items()}
    return times, rss


def library_rows(work, rounds):
    """One shopen_open() call of the shared library, in a process already
    running, against the tool's launch and a bare process start (the no-op
    itself), interleaved round by round: the call should cost no more than
    the launch less the process start."""
    tool = os.path.join(SOURCE, "build", "native", "shopen")
    library = os.path.join(SOURCE, "build", "native", "libshopen.so.1")
    if not os.path.exists(library):
        return None
    noop = os.path.join(work, "noop")
    caller = compile_c("library_calls.c", os.path.join(work, "library-calls"),
                       flags=["-I", os.path.join(SOURCE, "include")],
                       libraries=[library, "-Wl,-rpath," + os.path.dirname(library)])
    calls = subprocess.Popen([caller, noop], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True)
    times = {"shopen_open() call": [], "shopen launch": [], "process start": []}
    try:
        for round_number in range(rounds):
            order = list(times)
            shift = round_number % len(order)
            for name in order[shift:] + order[:shift]:
                if name == "shopen_open() call":
                    calls.stdin.write("\n")
                    calls.stdin.flush()
                    times[name].append(float(calls.stdout.readline()))
                elif name == "shopen launch":
                    times[name].append(run_once([tool, noop]))
                else:
                    times[name].append(run_once([noop]))
    finally:
        calls.stdin.close()
        calls.wait()
    return times


def document_rows(work, rounds):
    """The document path: a text file through a real desktop entry, and a
    file no application takes; None without gio and xdg-open."""
    gio, xdg_open = shutil.which("gio"), shutil.which("xdg-open")
    if not (gio and xdg_open and os.path.exists("/usr/share/mime/mime.cache")):
        return None
    tool = os.path.join(SOURCE, "build", "native", "shopen")
    env = gio_desktop.desktop_env(os.path.join(work, "desktop"), os.path.join(work, "noop"),
                                  os.environ, current_desktop="GNOME")
    document = os.path.join(work, "document.txt")
    with open(document, "w") as f:
        f.write("a document\n")
    blob = os.path.join(work, "blob.zzqx")
    with open(blob, "wb") as f:
        f.write(bytes(range(256)) * 4)
    opened = quartiles(interleaved({
        "shopen": [tool, document],
        "gio open": [gio, "open", document],
        "xdg-open (GNOME)": [xdg_open, document],
    }, rounds, env))
    refused = quartiles(interleaved({
        "shopen": [tool, blob],
        "gio open": [gio, "open", blob],
        "xdg-open (GNOME)": [xdg_open, blob],
    }, rounds, env, {"shopen": 1, "gio open": 2, "xdg-open (GNOME)": 4}))
    return opened, refused


def wine_rows(work, rounds):
    import wine_world as world
    exe = os.path.join(SOURCE, "build", "windows-x64", "shopen.exe")
    if not (os.path.exists(exe) and shutil.which("wine") and shutil.which("x86_64-w64-mingw32-gcc")):
        return None
    world.boot_prefix()
    try:
        folder = world.scratch_dir()
        noop = compile_c("noop.c", os.path.join(folder, "noop.exe"), "x86_64-w64-mingw32-gcc")
        shutil.copy(exe, folder)
        wine = shutil.which("wine")
        contenders = {
            "shopen.exe": [wine, world.windows_path(os.path.join(folder, "shopen.exe")),
                           world.windows_path(noop)],
            'cmd /c start ""': [wine, "cmd", "/c", "start", "", world.windows_path(noop)],
        }
        return quartiles(interleaved(contenders, rounds, world.WINE["env"]))
    finally:
        world.shut_down_prefix()


def sizes():
    rows = []
    for path in sorted(glob.glob(os.path.join(SOURCE, "build", "*", "shopen")) +
                       glob.glob(os.path.join(SOURCE, "build", "*", "shopen.exe"))):
        rows.append((os.path.relpath(path, SOURCE), os.path.getsize(path)))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3000)
    parser.add_argument("--document-rounds", type=int, default=200)
    parser.add_argument("--wine-rounds", type=int, default=40)
    options = parser.parse_args()

    work = tempfile.mkdtemp()
    try:
        times, rss = native_rows(work, options.rounds)
        library = library_rows(work, options.rounds)
        documents = document_rows(work, options.document_rounds)
        wine_medians = wine_rows(work, options.wine_rounds)
    finally:
        shutil.rmtree(work, True)

    medians = quartiles(times)
    spread = {name: (q[2] - q[0]) / 2 for name, q in medians.items()}
    medians = {name: q[1] for name, q in medians.items()}
    if wine_medians:
        wine_medians = {name: q[1] for name, q in wine_medians.items()}
    lines = ["# Benchmark results", "",
             "Measured %s on %s by `python3 bench/run.py`." % (
                 datetime.date.today().isoformat(), machine()), "",
             "## One launch of a no-op program, whole process (%d interleaved rounds)" % options.rounds,
             "", "Vs floor: the median, over the rounds, of the ratio to the floor's time "
             "in the same round (the static floor for the static builds).", "",
             "| launcher | median µs | half IQR µs | vs floor | peak RSS KiB |",
             "|---|---:|---:|---:|---:|"]
    for name, value in medians.items():
        base = "posix_spawn floor (static)" if "static" in name else "posix_spawn floor"
        lines.append("| %s | %.0f | %.0f | %+.1f%% | %d |" % (
            name, value, spread[name], paired(times, name, base) * 100, rss[name]))
    if library:
        lines += ["", "## One shopen_open() call of libshopen (%d interleaved rounds)"
                  % options.rounds, "",
                  "The call, in a process already running; the tool's launch and a bare "
                  "process start, whole processes.", "",
                  "| what | median µs | half IQR µs |", "|---|---:|---:|"]
        for name, q in quartiles(library).items():
            lines.append("| %s | %.0f | %.0f |" % (name, q[1], (q[2] - q[0]) / 2))
    if documents:
        lines += ["", "## A document through a real GIO desktop entry, whole process "
                  "(%d interleaved rounds)" % options.document_rounds, "",
                  "| opener | opened: median ms | no application: median ms |",
                  "|---|---:|---:|"]
        opened, refused = ({name: q[1] for name, q in rows.items()} for rows in documents)
        for name in opened:
            lines.append("| %s | %.1f | %.1f |" % (name, opened[name] / 1000, refused[name] / 1000))
    if wine_medians:
        lines += ["", "## Under Wine (%d interleaved rounds, prefix already up)" % options.wine_rounds,
                  "", "| launcher | median ms |", "|---|---:|"]
        for name, value in wine_medians.items():
            lines.append("| %s | %.1f |" % (name, value / 1000))
    lines += ["", "## Executable sizes", "", "| file | bytes |", "|---|---:|"]
    lines += ["| %s | %d |" % row for row in sizes()]

    arm32 = [size for path, size in sizes() if "windows-arm32" in path]
    goals = [
        ("within 5% of the posix_spawn floor", paired(times, "shopen", "posix_spawn floor") <= 0.05),
        ("ahead of setsid -f", paired(times, "shopen", "setsid -f") < 0),
        ("peak RSS under 2 MiB", rss["shopen"] < 2048),
        ("arm32 exe under 8 KiB", bool(arm32) and arm32[0] < 8192),
    ]
    if "shopen (static)" in medians:
        goals += [
            ("static: within 5% of the static posix_spawn floor",
             paired(times, "shopen (static)", "posix_spawn floor (static)") <= 0.05),
            ("static: ahead of the dynamic posix_spawn floor",
             paired(times, "shopen (static)", "posix_spawn floor") < 0),
            ("static: peak RSS below the dynamic build's", rss["shopen (static)"] < rss["shopen"]),
        ]
    if library:
        # Round by round: the call against the launch less the process start.
        over = statistics.median(
            call - (launch - start) for call, launch, start in
            zip(library["shopen_open() call"], library["shopen launch"], library["process start"]))
        goals.append(("a library call costs no more than the launch less a process start",
                      over <= 0))
    if documents:
        for title, rows in (("a document", opened), ("no application", refused)):
            goals += [
                ("%s: within 25%% of gio open" % title, rows["shopen"] <= rows["gio open"] * 1.25),
                ("%s: ahead of xdg-open" % title, rows["shopen"] < rows["xdg-open (GNOME)"]),
            ]
    lines += ["", "## Goals", ""]
    lines += ["- %s: %s" % (goal, "met" if met else "NOT met") for goal, met in goals]
    text = "\n".join(lines) + "\n"
    with open(os.path.join(BENCH, "results.md"), "w") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()

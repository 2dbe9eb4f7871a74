#!/usr/bin/env python3
"""What one libshopen call costs in hosts of 0, 1, 4 and 8 GiB: an awaited
request (a document, through an opener that answers at once) beside a
program start, best and median of 20 each, for this tree's library and,
given --against, another build's (an older one, say), side by side.

    python3 bench/host_sizes.py --build build/native [--against OTHER/build/native]
"""
import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile

BENCH = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(BENCH), "tests", "lib"))
import gio_desktop  # noqa: E402

SIZES_GIB = (0, 1, 4, 8)


def available_mib():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) // 1024
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--against")
    parser.add_argument("--count", type=int, default=20)
    options = parser.parse_args()
    work = tempfile.mkdtemp()
    try:
        host = os.path.join(work, "host-sizes")
        include = os.path.join(os.path.dirname(BENCH), "include")
        subprocess.run(["cc", "-O2", "-I", include, "-o", host,
                        os.path.join(BENCH, "host_sizes.c"), "-L", os.path.abspath(options.build),
                        "-l:libshopen.so.1"], check=True)
        bin_dir = os.path.join(work, "bin")
        os.mkdir(bin_dir)
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(opener, stat.S_IRWXU)
        noop = os.path.join(work, "noop")
        subprocess.run(["cc", "-O2", "-o", noop, os.path.join(BENCH, "noop.c")], check=True)
        document = os.path.join(work, "notes.txt")
        open(document, "w").close()
        env = {"PATH": bin_dir, "WAYLAND_DISPLAY": gio_desktop.display()}
        builds = [("this tree", options.build)] + (
            [("against", options.against)] if options.against else [])
        print("| host | build | document best | document median | program best | program median |")
        print("|---|---|---|---|---|---|")
        for gib in SIZES_GIB:
            if gib * 1024 * 1.5 > available_mib():
                print("| %d GiB | skipped: too little memory available |||||" % gib)
                continue
            for name, build in builds:
                done = subprocess.run([host, str(gib * 1024), str(options.count), document, noop],
                                      env=dict(env, LD_LIBRARY_PATH=os.path.abspath(build)),
                                      capture_output=True, text=True, check=True, timeout=3600)
                figures = {}
                for line in done.stdout.splitlines():
                    what, _, best, _, median = line.split()
                    figures[what] = (int(best), int(median))
                print("| %d GiB | %s | %d µs | %d µs | %d µs | %d µs |" % (
                    gib, name, *figures["document"], *figures["program"]))
                sys.stdout.flush()
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()

"""A stress run, not a test: a name given to a program and a document in
turn (ln, then mv -f, so that the name never stops existing) while the tool
is asked to open it, again and again. Every run must start the program or
open the document; it prints how the runs ended.

    stress_swap.py --tool SHOPEN --probe LAUNCH_PROBE [--runs N] [--kind image|script|directory]
"""
import argparse
import collections
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from suite import probe_verdict  # noqa: E402

SWAP = ('cd "$1" && while :; do ln program-source s1 && mv -f s1 target;'
        ' ln document-source s2 && mv -f s2 target; done')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--runs", type=int, default=5000)
    parser.add_argument("--kind", choices=("image", "script", "directory"), default="image",
                        help="the program an image or a script; or the image, named "
                             "from a DIRECTORY")
    options = parser.parse_args()
    root = tempfile.mkdtemp()
    try:
        tool = os.path.join(root, "shopen")
        shutil.copy(options.tool, tool)
        probe = os.path.join(root, "probe")
        shutil.copy(options.probe, probe)
        program = os.path.join(root, "program-source")
        if options.kind == "script":
            with open(program, "w") as f:
                f.write("#!%s\n" % probe)
        else:
            shutil.copy(probe, program)
        os.chmod(program, 0o755)
        with open(os.path.join(root, "document-source"), "w") as f:
            f.write("plain words\n")
        os.mkdir(os.path.join(root, "bin"))
        os.symlink(probe, os.path.join(root, "bin", "xdg-open"))
        os.mkdir(os.path.join(root, "work"))
        os.link(os.path.join(root, "document-source"), os.path.join(root, "target"))
        env = dict(os.environ, PATH=os.path.join(root, "bin"), **probe_verdict("xdg-open", "0"),
                   PROBE_RECORD=os.path.join(root, "record"),
                   PROBE_FIFO=os.path.join(root, "no-fifo"))
        operands = ["../target", "", "work"] if options.kind == "directory" else ["target"]
        swapper = subprocess.Popen(["/bin/sh", "-c", SWAP, "sh", root])
        outcomes = collections.Counter()
        try:
            for _ in range(options.runs):
                done = subprocess.run([tool] + operands, cwd=root, env=env, capture_output=True)
                outcomes[(done.returncode, done.stdout.decode(errors="replace").strip())] += 1
        finally:
            swapper.kill()
            swapper.wait()
    finally:
        shutil.rmtree(root, True)
    wrong = sum(count for (code, _), count in outcomes.items() if code != 0)
    for (code, line), count in sorted(outcomes.items()):
        print("%6d  exit %d %s" % (count, code, line))
    print("%d of %d runs wrong" % (wrong, options.runs))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())

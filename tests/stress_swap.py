"""A stress run, not a test: a name given to a program and a document in
turn (ln, then mv -f, so that the name never stops existing) while the tool
is asked to open it, again and again. Every run must start the program or
open the document; it prints how the runs ended.

    stress_swap.py --tool SHOPEN --probe LAUNCH_PROBE [--runs N] [--kind image|script|directory]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shell_sandbox  # noqa: E402
from suite import probe_verdict  # noqa: E402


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
        # The sandbox's session, whose display this process serves: without
        # one the openers are never asked. No FIFO: a started probe ends
        # at once.
        env = dict(shell_sandbox.session_env(root), PATH=os.path.join(root, "bin"),
                   **probe_verdict("xdg-open", "0"))
        operands = ["../target", "", "work"] if options.kind == "directory" else ["target"]

        def run(operands):
            return subprocess.run([tool] + operands, cwd=root, env=env, capture_output=True)
        outcomes = shell_sandbox.outcomes_amid(
            run, shell_sandbox.swapping(root, "program-source", "document-source"),
            [operands] * options.runs)
    finally:
        shutil.rmtree(root, True)
    wrong = sum(count for (code, _), count in outcomes.items() if code != 0)
    for (code, line), count in sorted(outcomes.items()):
        print("%6d  exit %d %s" % (count, code, line.decode(errors="replace").strip()))
    print("%d of %d runs wrong" % (wrong, options.runs))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())

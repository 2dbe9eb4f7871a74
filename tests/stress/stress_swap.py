"""A stress run, not a test: a name given to a program and a document in
turn (ln, then mv -f, so that the name never stops existing) while the tool
is asked to open it, again and again. Every run must start the program or
open the document; it prints how the runs ended.

    stress_swap.py --tool SHOPEN --probe LAUNCH_PROBE [--runs N] [--kind image|script|directory]
        [--mixed-load WORKERS]

--mixed-load runs that many workers beside it, each starting and ending
processes, filling and freeing memory and writing files through to the
disk in turn, as a desktop with browsers and builds beside it does, rather
than keeping cores busy alone. The workers write where the run's files
are (TMPDIR): on a small file system they fill it at times, as builds fill
a disk, where the probes write their records.
"""
import argparse
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
import shell_sandbox  # noqa: E402
from suite import probe_verdict  # noqa: E402


# One worker of the mixed load: short processes started and ended, memory
# touched and given back, and a file written through to the disk, in turn.
MIXED_LOAD_WORKER = """
import mmap, os, subprocess, sys
folder = sys.argv[1]
while True:
    for _ in range(20):
        subprocess.run(["/bin/true"])
    block = mmap.mmap(-1, 256 << 20)
    for at in range(0, len(block), 4096):
        block[at] = 1
    block.close()
    path = os.path.join(folder, "load-%d" % os.getpid())
    try:
        with open(path, "wb") as f:
            for _ in range(16):
                f.write(os.urandom(1 << 20))
            f.flush()
            os.fsync(f.fileno())
    except OSError:
        pass  # a disk it filled: the load goes on
    os.unlink(path)
"""


@contextlib.contextmanager
def mixed_load(workers, folder):
    """`workers` processes of MIXED_LOAD_WORKER for as long as the block
    runs, each in a group of its own, ended with all it started."""
    started = [subprocess.Popen([sys.executable, "-c", MIXED_LOAD_WORKER, folder],
                                start_new_session=True) for _ in range(workers)]
    try:
        yield
    finally:
        for worker in started:
            os.killpg(worker.pid, signal.SIGKILL)
            worker.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--runs", type=int, default=5000)
    parser.add_argument("--kind", choices=("image", "script", "directory"), default="image",
                        help="the program an image or a script; or the image, named "
                             "from a DIRECTORY")
    parser.add_argument("--mixed-load", type=int, default=0, metavar="WORKERS",
                        help="workers of a mixed load beside the runs (default none)")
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
        with mixed_load(options.mixed_load, root):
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

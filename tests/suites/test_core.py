"""The launcher as a real process, over the recording shell backend."""
import argparse
import os
import subprocess
import sys
import shutil
import tempfile
import unittest

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
import launcher_cases as cases  # noqa: E402
from suite import take_requests  # noqa: E402

TOOL = None


def run_tool(operands, status, workdir):
    record = os.path.join(workdir, "record")
    if os.path.exists(record):
        os.unlink(record)
    env = dict(os.environ, SHOPEN_RECORD=record, SHOPEN_STATUS=str(status))
    done = subprocess.run([TOOL] + operands, env=env, cwd=workdir,
                          capture_output=True, timeout=60)
    return done, take_requests(record)


class LaunchRequest(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.workdir, True)
        for name in ("a.txt", "b.txt", "c.txt"):
            open(os.path.join(self.workdir, name), "w").close()

    def test_operands_map_to_one_request(self):
        for operands, target, parameters, directory in cases.REQUEST_CASES:
            with self.subTest(operands=operands):
                done, requests = run_tool(operands, 42, self.workdir)
                self.assertEqual(requests, [cases.expected_request(target, parameters, directory)])
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))

    def test_bytes_pass_unchanged(self):
        operand = "caf\udce9 \udcff\udc80"  # non-UTF-8 bytes, as the OS hands them over
        done, requests = run_tool([operand, operand, operand], 42, self.workdir)
        raw = os.fsencode(operand)
        self.assertEqual(requests, [cases.expected_request(raw, raw, raw)])


    def test_long_operands_pass_unchanged(self):
        operands = ["t" * 32768, "p" * 32768, "d" * 32768]
        done, requests = run_tool(operands, 42, self.workdir)
        self.assertEqual(requests, [cases.expected_request(*(o.encode() for o in operands))])
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))


class FailureMessages(unittest.TestCase):
    def test_each_status_gives_its_line_and_exit_status(self):
        workdir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, workdir, True)
        for status in cases.status_cases(64 if sys.maxsize > 2**32 else 32):
            with self.subTest(status=status):
                done, requests = run_tool(["missing.txt"], status, workdir)
                output, exit_status = cases.expected_output(status)
                self.assertEqual(len(requests), 1)
                self.assertEqual(done.stdout, output)
                self.assertEqual(done.stderr, b"")
                self.assertEqual(done.returncode, exit_status)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    options, rest = parser.parse_known_args()
    TOOL = os.path.abspath(options.tool)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)

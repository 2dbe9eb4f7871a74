"""Two clean builds of the same sources give the same bytes, every preset.

Each preset is built twice, in two folders of different names, so that a
build path or a time stamp that reached the output would show.
"""
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), kind)
                for kind in ("lib", "worlds", "behaviours")]
from suite import SOURCE, missing  # noqa: E402

from project import TARGETS  # noqa: E402

# Every build that could be shipped, and the files each makes: the tool and,
# where the release carries it, the library, each with the targets that make it.
LINUX_LIBRARY = {"libshopen.so.1.0.0": "libshopen", "libshopen.a": "libshopen_static",
                 "shopen-request": "shopen-request"}
WINDOWS_LIBRARY = {"shopen.dll": "shopen_dll", "libshopen.dll.a": "shopen_dll"}
PRESETS = dict([("native", dict(LINUX_LIBRARY, shopen="shopen"))] +
               [(t.preset, dict({"shopen.exe": "shopen"}, **(WINDOWS_LIBRARY if t.released else {}))
                 if t.kind == "windows" else dict(LINUX_LIBRARY, shopen="shopen"))
                for t in TARGETS if t.kind in ("windows", "linux")])


EPOCH_PRESETS = ("windows-x64-gnu", "windows-x64")


def build(preset, folder, epoch=None):
    env = dict(os.environ)
    env.pop("SOURCE_DATE_EPOCH", None)
    if epoch is not None:
        env["SOURCE_DATE_EPOCH"] = str(epoch)
    targets = sorted(set(PRESETS[preset].values()))
    for command in (["cmake", "--preset", preset, "-B", folder, "-DBUILD_TESTING=OFF"],
                    ["cmake", "--build", folder, "--target"] + targets):
        done = subprocess.run(command, cwd=SOURCE, env=env, capture_output=True)
        if done.returncode != 0:
            raise AssertionError("%s failed:\n%s" % (command, done.stdout.decode() + done.stderr.decode()))
    made = {}
    for name in PRESETS[preset]:
        with open(os.path.join(folder, name), "rb") as f:
            made[name] = f.read()
    return made


def pe_time_stamp(data):
    import pefile
    return pefile.PE(data=data).FILE_HEADER.TimeDateStamp


class ReproducibleBuilds(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        jobs = [(preset, os.path.join(cls.work, "%s-%s" % (name, preset)), None)
                for preset in PRESETS for name in ("first", "second-build")]
        # With SOURCE_DATE_EPOCH, each linker's way of taking it: GNU ld's
        # and lld's.
        jobs += [(preset, os.path.join(cls.work, "epoch-" + preset), 1700000000)
                 for preset in EPOCH_PRESETS]
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
            results = list(pool.map(lambda job: build(*job), jobs))
        cls.outputs = {(job[0], os.path.basename(job[1]).split("-")[0]): data
                       for job, data in zip(jobs, results)}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def test_two_builds_are_bit_identical(self):
        for preset, names in PRESETS.items():
            for name in names:
                with self.subTest(preset=preset, file=name):
                    first = self.outputs[(preset, "first")][name]
                    second = self.outputs[(preset, "second")][name]
                    self.assertEqual(hashlib.sha256(first).hexdigest(),
                                     hashlib.sha256(second).hexdigest())
                    if name.endswith((".exe", ".dll")):
                        self.assertEqual(pe_time_stamp(first), 0)

    def test_time_stamp_comes_from_source_date_epoch(self):
        for preset in EPOCH_PRESETS:
            for name, data in self.outputs[(preset, "epoch")].items():
                if name.endswith((".exe", ".dll")):
                    with self.subTest(preset=preset, file=name):
                        self.assertEqual(pe_time_stamp(data), 1700000000)

    def test_no_build_path_in_any_output(self):
        for (preset, _), made in self.outputs.items():
            for name, data in made.items():
                with self.subTest(preset=preset, file=name):
                    self.assertNotIn(self.work.encode(), data)
                    self.assertNotIn(SOURCE.encode(), data)


if __name__ == "__main__":
    for tool in dict.fromkeys(command for t in TARGETS if t.preset in PRESETS
                              for command in t.commands):
        if shutil.which(tool) is None:
            missing(tool + " is missing")
    unittest.main(verbosity=2)

"""Authenticode signing of the Windows executables, with a throwaway
certificate made for this run: the signature verifies, the version record
survives it, and no password or key material reaches the output."""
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

BUILDS = [t.preset for t in TARGETS if t.kind == "windows"]
PASSWORD = "throwaway-" + os.urandom(8).hex()


def version_strings(path):
    import pefile
    pe = pefile.PE(path)
    return [table.entries for info in pe.FileInfo[0] for table in getattr(info, "StringTable", [])]


class Signing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.cert = os.path.join(cls.work, "cert.pem")
        cls.key = os.path.join(cls.work, "key.pem")
        cls.password_file = os.path.join(cls.work, "password")
        with open(cls.password_file, "w") as f:
            f.write(PASSWORD)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-sha256", "-days", "2",
                        "-subj", "/CN=shopen throwaway test signer", "-addext",
                        "extendedKeyUsage=codeSigning", "-keyout", cls.key, "-out", cls.cert,
                        "-passout", "file:" + cls.password_file],
                       check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def test_signed_executables_verify_and_keep_their_version_record(self):
        for build in BUILDS:
            original = os.path.join(SOURCE, "build", build, "shopen.exe")
            with self.subTest(build=build):
                exe = os.path.join(self.work, build + ".exe")
                shutil.copy(original, exe)
                env = dict(os.environ, SHOPEN_SIGN_CERT=self.cert, SHOPEN_SIGN_KEY=self.key,
                           SHOPEN_SIGN_PASSWORD_FILE=self.password_file)
                done = subprocess.run([os.path.join(SOURCE, "tools", "sign"), exe], env=env,
                                      capture_output=True)
                output = done.stdout + done.stderr
                self.assertEqual(done.returncode, 0, output)
                self.assertNotIn(PASSWORD.encode(), output)
                with open(self.key, "rb") as f:
                    self.assertNotIn(f.read().splitlines()[1], output)
                verified = subprocess.run(["osslsigncode", "verify", "-CAfile", self.cert,
                                           "-in", exe], capture_output=True)
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
                self.assertIn(b"Signature verification: ok", verified.stdout)
                self.assertEqual(version_strings(exe), version_strings(original))
                self.assertNotEqual(os.path.getsize(exe), os.path.getsize(original))

    def test_no_settings_no_signature(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("SHOPEN_SIGN_")}
        done = subprocess.run([os.path.join(SOURCE, "tools", "sign"), "whatever.exe"], env=env,
                              capture_output=True)
        self.assertNotEqual(done.returncode, 0)


if __name__ == "__main__":
    for tool in ("openssl", "osslsigncode"):
        if shutil.which(tool) is None:
            missing(tool + " is missing")
    unbuilt = [build for build in BUILDS
               if not os.path.exists(os.path.join(SOURCE, "build", build, "shopen.exe"))]
    if unbuilt:
        missing("not built: " + ", ".join(unbuilt))
    unittest.main(verbosity=2)

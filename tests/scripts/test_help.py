"""Every script under scripts/ answers --help with its usage and does nothing else: no
package is installed, nothing is built, started or written. The programs a script
could reach for (apt-get, cmake, ctest, python3's servers, the shell) are stand-ins on
the PATH that record being called."""

import os
import stat
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# The scripts a developer runs; the unit tests beside them are no scripts of their own.
SCRIPTS = sorted(name for name in os.listdir(os.path.join(ROOT, "scripts"))
                 if name.endswith((".sh", ".py")) and not name.endswith("_test.py")
                 and os.path.isfile(os.path.join(ROOT, "scripts", name)))
RECORDED = ("apt-get", "dpkg", "cmake", "ctest", "ninja", "Xvfb", "unshare", "wine", "clang-tidy", "clang-format",
            "flock", "git", "openbox", "osslsigncode")


class Help(unittest.TestCase):
    def test_every_script_prints_its_usage_and_does_nothing_else(self):
        with tempfile.TemporaryDirectory(prefix="larkspan-help-") as folder:
            calls = os.path.join(folder, "calls")
            bin_dir = os.path.join(folder, "bin")
            os.mkdir(bin_dir)
            for name in RECORDED:
                path = os.path.join(bin_dir, name)
                with open(path, "w") as f:
                    f.write('#!/bin/sh\necho "%s $*" >> "%s"\n' % (name, calls))
                os.chmod(path, stat.S_IRWXU)
            env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], HOME=folder)
            for name in SCRIPTS:
                for flag in ("--help", "-h"):
                    with self.subTest(script=name, flag=flag):
                        program = [sys.executable] if name.endswith(".py") else ["bash"]
                        result = subprocess.run(program + [os.path.join(ROOT, "scripts", name), flag], env=env,
                                                cwd=folder, capture_output=True, text=True, timeout=30)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        self.assertIn("scripts/" + name, result.stdout, "the usage names the script")
                        self.assertFalse(os.path.exists(calls), open(calls).read() if os.path.exists(calls) else "")
                        self.assertEqual(sorted(os.listdir(folder)), ["bin"], "nothing is written")


if __name__ == "__main__":
    unittest.main()

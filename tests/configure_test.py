"""The programs build without GoogleTest; the tests then fail, saying why."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from programs import CONFIG, SOURCE_DIR, command, run  # noqa: E402

CMAKE = CONFIG["cmake"]
CTEST = CONFIG["ctest"]


class WithoutGoogleTest(unittest.TestCase):
    def test_programs_build_and_tests_fail(self):
        with tempfile.TemporaryDirectory() as build:
            configure = [CMAKE, "-S", SOURCE_DIR, "-B", build,
                         "-DCMAKE_CXX_COMPILER=" + CONFIG["cxx"],
                         "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"]
            if CONFIG["toolchain_file"]:
                configure.append("-DCMAKE_TOOLCHAIN_FILE=" +
                                 CONFIG["toolchain_file"])
            done = subprocess.run(configure, capture_output=True, check=False)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn(b"missing: GoogleTest", done.stderr)
            done = subprocess.run(
                [CMAKE, "--build", build, "-j", "2", "--target", "qtemp",
                 "rtemp"], capture_output=True, check=False)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            for program, first in (("qtemp/qtemp", b"\nk1 = 000000"),
                                   ("rtemp/rtemp", b"Les temperatures")):
                status, out, err = run(*command(os.path.join(build, program)))
                self.assertEqual((status, err), (0, b""))
                self.assertTrue(out.startswith(first))
            status, out, _ = run(CTEST, "--test-dir", build,
                                 "--output-on-failure")
            self.assertNotEqual(status, 0)
            self.assertIn(b"the tests need what this machine lacks: "
                          b"GoogleTest (Debian: libgtest-dev)", out)


if __name__ == "__main__":
    unittest.main()

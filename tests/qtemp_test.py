"""qtemp as its users run it: directly, and with tables set by qrtemp-table."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from programs import (ENDING, QTEMP, command, run, table,  # noqa: E402
                      table_command)

ZERO_ROW = b"   0.0000 degres C  --->    0.0000 degres F\n"

DEFAULT_REPORT = (
    b"\n"
    b"k1 = 000000, k0=0000000000\n"
    b"\n"
    b"Les temperatures sont :\n"
    + ZERO_ROW * 9)


class PlainRun(unittest.TestCase):
    def test_zero_table(self):
        for args in ([], ["-h"], ["--help", "x", "tc=16"]):
            with self.subTest(args=args):
                self.assertEqual(run(*command(QTEMP, *args)),
                                 (0, DEFAULT_REPORT, b""))


class TablesSetFromTheDebugger(unittest.TestCase):
    def test_worked_example(self):
        # 2 and 512 are the whole-number stand-ins for 1.8 and 32 in Q4.
        status, out, err = table("--show=tf,tmp", QTEMP,
                                 "tc=16,-640", "k1=2", "k0=512")
        self.assertEqual(status, 0)
        self.assertEqual(out, (
            b"\n"
            b"k1 = 0x0002, k0=0x00000200\n"
            b"\n"
            b"Les temperatures sont :\n"
            b"   1.0000 degres C  --->   34.0000 degres F\n"
            b" -40.0000 degres C  --->  -48.0000 degres F\n"
            + b"   0.0000 degres C  --->   32.0000 degres F\n" * 7))
        self.assertEqual(err, (
            b"tf = {544, -768, 512, 512, 512, 512, 512, 512, 512}\n"
            b"tmp = 0\n"))

    def test_banner(self):
        cases = [
            ("0", "0", b"k1 = 000000, k0=0000000000"),
            ("1", "1", b"k1 = 0x0001, k0=0x00000001"),
            ("0xabcd", "0x0abcdef0", b"k1 = 0xabcd, k0=0x0abcdef0"),
            ("0x12345", "2147483647", b"k1 = 0x12345, k0=0x7fffffff"),
            ("-1", "-2147483648", b"k1 = 0xffffffff, k0=0x80000000"),
        ]
        for k1, k0, line in cases:
            with self.subTest(k1=k1, k0=k0):
                status, out, _ = table(QTEMP, "k1=" + k1, "k0=" + k0)
                self.assertEqual(status, 0)
                self.assertEqual(out.splitlines(keepends=True)[:4],
                                 [b"\n", line + b"\n", b"\n",
                                  b"Les temperatures sont :\n"])

    def test_products_and_sums_wrap(self):
        cases = [
            # 2^16 * 2^16 is 2^32, which wraps to 0; 2^15 * 2^16 is 2^31,
            # which wraps to -2^31.  Rows past 2^24 lose their low bits.
            (["tc=65536,1,-1,32768,0,0,0,0,32769", "k1=65536", "k0=7"],
             b"k1 = 0x10000, k0=0x00000007\n",
             b"4096.0000 degres C  --->    0.4375 degres F\n"
             b"   0.0625 degres C  ---> 4096.4375 degres F\n"
             b"  -0.0625 degres C  ---> -4095.5625 degres F\n"
             b"2048.0000 degres C  ---> -134217728.0000 degres F\n"
             + b"   0.0000 degres C  --->    0.4375 degres F\n" * 4 +
             b"2048.0625 degres C  ---> -134213632.0000 degres F\n",
             b"tf = {7, 65543, -65529, -2147483641, 7, 7, 7, 7, -2147418105}\n"
             b"tmp = -2147418112\n"),
            # The largest product plus one wraps to the most negative sum.
            (["tc=1,2,-2147483648", "k1=0x7fffffff", "k0=1"],
             b"k1 = 0x7fffffff, k0=0x00000001\n",
             b"   0.0625 degres C  ---> -134217728.0000 degres F\n"
             b"   0.1250 degres C  --->   -0.0625 degres F\n"
             b"-134217728.0000 degres C  ---> -134217728.0000 degres F\n"
             + b"   0.0000 degres C  --->    0.0625 degres F\n" * 6,
             b"tf = {-2147483648, -1, -2147483647, 1, 1, 1, 1, 1, 1}\n"
             b"tmp = 0\n"),
            # -2^31 * -1 wraps back to -2^31; wide values widen the field.
            (["tc=-2147483648,16777217,-16000,160000", "k1=0xffffffff"],
             b"k1 = 0xffffffff, k0=0000000000\n",
             b"-134217728.0000 degres C  ---> -134217728.0000 degres F\n"
             b"1048576.0000 degres C  ---> -1048576.0000 degres F\n"
             b"-1000.0000 degres C  ---> 1000.0000 degres F\n"
             b"10000.0000 degres C  ---> -10000.0000 degres F\n"
             + ZERO_ROW * 5,
             b"tf = {-2147483648, -16777217, 16000, -160000, 0, 0, 0, 0, 0}\n"
             b"tmp = 0\n"),
        ]
        for args, banner, rows, shown in cases:
            with self.subTest(args=args):
                status, out, err = table("--show=tf,tmp", QTEMP, *args)
                self.assertEqual(status, 0)
                self.assertEqual(out, b"\n" + banner + b"\n"
                                 b"Les temperatures sont :\n" + rows)
                self.assertEqual(err, shown)


class Environment(unittest.TestCase):
    def test_program_gets_the_environment_given(self):
        # Here gdb runs the program; for another machine the emulator's gdb
        # stub does.  In the C locale Python adds LC_CTYPE to its own
        # environment, gdb's Python among them.
        env = {name: value for name, value in os.environ.items()
               if name not in ("LC_ALL", "LC_CTYPE", "ASAN_OPTIONS")}
        env.update(ENDING="environment", LANG="C", LINES="7", COLUMNS="13")
        _, direct, _ = run(*command(ENDING), env=env)
        status, under, err = run(*table_command(ENDING), env=env)
        self.assertEqual((status, err), (0, b""))
        # detect_leaks=0 is the one change, for sanitized programs.
        self.assertEqual(sorted(under.split(b"\n")), sorted(
            direct.split(b"\n") + [b"ASAN_OPTIONS=detect_leaks=0"]))


if __name__ == "__main__":
    unittest.main()

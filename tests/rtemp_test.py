"""rtemp as its users run it: directly, and with tables set by qrtemp-table."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from programs import RTEMP, command, run, table  # noqa: E402

HEADING = b"Les temperatures sont :\n"
ZERO_ROW = b"   0.0000 degres C  --->   32.0000 degres F\n"


class PlainRun(unittest.TestCase):
    def test_zero_table(self):
        for args in ([], ["-h"], ["--help", "x", "tc=16"]):
            with self.subTest(args=args):
                self.assertEqual(run(*command(RTEMP, *args)),
                                 (0, HEADING + ZERO_ROW * 9, b""))
        self.assertEqual(table("--show=tf", RTEMP),
                         (0, HEADING + ZERO_ROW * 9,
                          b"tf = {32, 32, 32, 32, 32, 32, 32, 32, 32}\n"))


class TablesSetFromTheDebugger(unittest.TestCase):
    # The entries that tell the right arithmetic (product and sum in double,
    # rounded apart, narrowed once) from the likely wrong ones were found by
    # running every 32-bit entry through each of them.  A fused multiply-add
    # narrows to the same float for every entry, so only the build's ban on
    # contraction guards against it.
    cases = [
        ("entries whose printed value shows a fault",
         ["tc=16,1,-640,1600,592,8818,8821,17922,2666387"],
         b"   1.0000 degres C  --->   33.8000 degres F\n"
         b"   0.0625 degres C  --->   32.1125 degres F\n"
         b" -40.0000 degres C  --->  -40.0000 degres F\n"
         b" 100.0000 degres C  --->  212.0000 degres F\n"
         b"  37.0000 degres C  --->   98.6000 degres F\n"
         # Single precision throughout prints 1024.0249.
         b" 551.1250 degres C  ---> 1024.0250 degres F\n"
         # A single-precision 1.8 prints 1024.3624.
         b" 551.3125 degres C  ---> 1024.3625 degres F\n"
         # Printing the sum before narrowing it prints 2048.2250.
         b"1120.1250 degres C  ---> 2048.2251 degres F\n"
         # The stored 300000.53125 lies halfway and prints to the even
         # digit; the unnarrowed sum would print 300000.5375.
         b"166649.1875 degres C  ---> 300000.5312 degres F\n",
         b"tf = {33.7999992, 32.1124992, -40, 212, 98.5999985, 1024.02502,"
         b" 1024.36255, 2048.2251, 300000.531}\n"),
        ("entries whose stored value shows a fault",
         ["tc=-1997,144,133,-16000,-2147483648,2147483647"],
         # Single precision throughout stores -192.662491 and 48.1999969;
         # a single-precision 1.8 stores -192.662491 and 46.9624977.
         b"-124.8125 degres C  ---> -192.6625 degres F\n"
         b"   9.0000 degres C  --->   48.2000 degres F\n"
         b"   8.3125 degres C  --->   46.9625 degres F\n"
         b"-1000.0000 degres C  ---> -1768.0000 degres F\n"
         b"-134217728.0000 degres C  ---> -241591872.0000 degres F\n"
         b"134217728.0000 degres C  ---> 241591936.0000 degres F\n"
         + ZERO_ROW * 3,
         b"tf = {-192.662506, 48.2000008, 46.9625015, -1768, -241591872,"
         b" 241591936, 32, 32, 32}\n"),
        ("entries that show the product narrowed before the sum",
         ["tc=-144,-18208"],
         # Narrowing the product first stores 15.7999992, and prints
         # -2016.3999.
         b"  -9.0000 degres C  --->   15.8000 degres F\n"
         b"-1138.0000 degres C  ---> -2016.4000 degres F\n"
         + ZERO_ROW * 7,
         b"tf = {15.8000002, -2016.40002, 32, 32, 32, 32, 32, 32, 32}\n"),
    ]

    def test_tables(self):
        for name, args, rows, shown in self.cases:
            with self.subTest(name):
                self.assertEqual(table("--show=tf", RTEMP, *args),
                                 (0, HEADING + rows, shown))

    def test_rtemp_has_no_constants(self):
        cases = [([RTEMP, "k1=2"], "k1"), ([RTEMP, "k0=512"], "k0"),
                 (["--show=tmp", RTEMP], "tmp")]
        for args, name in cases:
            with self.subTest(args=args):
                self.assertEqual(
                    table(*args),
                    (2, b"", f"qrtemp-table: rtemp has no variable {name}\n"
                     .encode()))


if __name__ == "__main__":
    unittest.main()

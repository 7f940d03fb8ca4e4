"""qrtemp-table: what it accepts, what it refuses, and what it passes through."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from programs import QTEMP, table  # noqa: E402


class Refusals(unittest.TestCase):
    def assert_refused(self, args, reason, cwd=None):
        status, out, err = table(*args, cwd=cwd)
        self.assertEqual((status, out), (2, b""))
        self.assertRegex(err.decode(), r"\Aqrtemp-table: [^\n]+\n\Z")
        self.assertIn(reason, err.decode())

    def test_bare_name_in_working_directory(self):
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copy(QTEMP, os.path.join(tmp, "qtemp-copy"))
            self.assert_refused(["qtemp-copy"], "say './qtemp-copy'", cwd=tmp)

    def test_bad_input(self):
        cases = [
            (["tc=1,2,3,4,5,6,7,8,9,10"], "at most 9"),
            (["tc="], "empty"),
            (["tc=1,,2"], "empty"),
            (["k1="], "empty"),
            (["k1=2147483648"], "out of range"),
            (["k0=-2147483649"], "out of range"),
            (["k1=0x100000000"], "out of range"),
            (["k1=-0x1"], "not a decimal or hexadecimal integer"),
            (["k1=+1"], "not a decimal or hexadecimal integer"),
            (["k1=1.5"], "not a decimal or hexadecimal integer"),
            (["k1=1_000"], "not a decimal or hexadecimal integer"),
            (["k1= 1"], "not a decimal or hexadecimal integer"),
            (["k1=\u0661"], "not a decimal or hexadecimal integer"),
            (["k1=1,2"], "at most 1 value"),
            (["tf=1"], "not an input"),
            (["tmp=1"], "not an input"),
            (["kl=1"], "unknown variable 'kl'"),
            (["TC=1"], "unknown variable 'TC'"),
            (["k1=1", "k1=2"], "twice"),
            (["k1"], "expected NAME=VALUE"),
            # Found by fuzzing: values too long for int(), bytes that are
            # not UTF-8, digits of other scripts, stray separators.
            (["k1=" + "9" * 5000], "out of range"),
            (["k1=-" + "9" * 5000], "out of range"),
            (["k1=0x" + "f" * 5000], "out of range"),
            (["k1=" + "0" * 5000 + "x1"], "not a decimal"),
            ([b"k1=1\xff"], "'1\\xff' is not a decimal"),
            ([b"k\xff=1"], "unknown variable 'k\\xff'"),
            (["k1=\uff11"], "not a decimal or hexadecimal integer"),
            (["k1=\n1"], "'\\n1' is not a decimal"),
            (["tc=1,"], "empty"),
            (["=1"], "unknown variable ''"),
            (["k1==1"], "not a decimal"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                self.assert_refused([QTEMP] + args, reason)

    def test_bad_command_line(self):
        cases = [
            ([], "no program given"),
            (["--frob", QTEMP], "unknown option"),
            (["--show=kl", QTEMP], "unknown variable 'kl'"),
            (["--show=tf,", QTEMP], "empty name"),
            (["--show", "tf", QTEMP], "--show takes its names after '='"),
            ([QTEMP, "--show"], "--show takes its names after '='"),
            ([QTEMP, "tc=1", "--frob"], "unknown option"),
            (["tc=16", QTEMP], "the program comes first"),
            (["--", "--show=tf"], "no such program: '--show=tf'"),
            ([""], "empty program name"),
            ([b"/nonexistent/\xff"], "no such program: '/nonexistent/\\xff'"),
            (["/nonexistent/qtemp"], "no such program"),
            ([os.path.dirname(QTEMP)], "not an executable file"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                self.assert_refused(args, reason)

    def test_no_value_can_run_a_command(self):
        with tempfile.TemporaryDirectory() as tmp:
            marker = os.path.join(tmp, "ran")
            for value in (f"1;shell touch {marker}",
                          f"1\nshell touch {marker}",
                          f"$(touch {marker})",
                          f"1 `touch {marker}`",
                          f"1\ncall system(\"touch {marker}\")"):
                with self.subTest(value=value):
                    self.assert_refused([QTEMP, "k1=" + value],
                                        "not a decimal or hexadecimal")
                    self.assertFalse(os.path.exists(marker))

    def test_program_name_reaches_no_shell(self):
        with tempfile.TemporaryDirectory() as tmp:
            marker = os.path.join(tmp, "ran")
            odd = os.path.join(tmp, "q;touch ran;$(touch ran)`touch ran`")
            shutil.copy(QTEMP, odd)
            status, out, err = table(odd, "k1=2", cwd=tmp)
            self.assertEqual((status, err), (0, b""))
            self.assertTrue(out.startswith(b"\nk1 = 0x0002, k0=0000000000\n"))
            self.assertFalse(os.path.exists(marker))


class CommandLine(unittest.TestCase):
    def test_options_may_follow_the_program(self):
        expected = (0, b"tf = {544, 512, 512, 512, 512, 512, 512, 512, 512}\n")
        for args in (["--show=tf", QTEMP, "tc=16", "k1=2", "k0=512"],
                     [QTEMP, "--show=tf", "tc=16", "k1=2", "k0=512"],
                     [QTEMP, "tc=16", "k1=2", "k0=512", "--show=tf"]):
            with self.subTest(args=args):
                status, out, err = table(*args)
                self.assertEqual((status, err), expected)
                self.assertIn(b"   1.0000 degres C  --->   34.0000", out)


class Values(unittest.TestCase):
    def test_values_are_decimal_or_bit_patterns(self):
        cases = [
            ("0xffffffff", b"-1"),
            ("0x80000000", b"-2147483648"),
            ("-2147483648", b"-2147483648"),
            ("0X7FFFFFFF", b"2147483647"),
            ("2147483647", b"2147483647"),
            ("007", b"7"),
            ("-" + "0" * 5000 + "1", b"-1"),
            ("0x" + "0" * 5000 + "2", b"2"),
            ("0x0", b"0"),
        ]
        for value, shown in cases:
            with self.subTest(value=value):
                status, _, err = table("--show=k1", QTEMP, "k1=" + value)
                self.assertEqual((status, err), (0, b"k1 = " + shown + b"\n"))


if __name__ == "__main__":
    unittest.main()

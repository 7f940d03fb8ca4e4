"""qrtemp-table's command line, judged in-process: what it accepts and
what it refuses, with the reason."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from programs import import_tool  # noqa: E402

import_tool()
from qrtemp_table.arguments import (Help, Refusal, parse_args,  # noqa: E402
                                    parse_value)


def argv(*args):
    # Arguments reach Python as the file system encodes them, bytes that
    # are not UTF-8 as surrogates.
    return [os.fsdecode(a) if isinstance(a, bytes) else a for a in args]


class Refusals(unittest.TestCase):
    def assert_refused(self, args, reason):
        with self.assertRaises(Refusal) as caught:
            parse_args(argv(*args))
        message = str(caught.exception)
        self.assertNotIn("\n", message)
        self.assertIn(reason, message)

    def test_bad_settings(self):
        cases = [
            (["tc=1,2,3,4,5,6,7,8,9,10"], "tc takes at most 9 values, got 10"),
            (["tc="], "tc: empty value"),
            (["tc=1,,2"], "tc: empty value"),
            (["tc=1,"], "tc: empty value"),
            (["k1="], "k1: empty value"),
            (["k1=1,2"], "k1 takes at most 1 value, got 2"),
            (["k1=2147483648"], "out of range (-2147483648..2147483647)"),
            (["k0=-2147483649"], "out of range"),
            (["k1=0x100000000"], "out of range (0x0..0xffffffff)"),
            (["k1=-0x1"], "not a decimal or hexadecimal integer"),
            (["k1=+1"], "not a decimal or hexadecimal integer"),
            (["k1=1.5"], "'1.5' is not a decimal or hexadecimal integer"),
            (["k1=1_000"], "not a decimal or hexadecimal integer"),
            (["k1= 1"], "not a decimal or hexadecimal integer"),
            (["k1=\u0661"], "not a decimal or hexadecimal integer"),
            (["k1=\uff11"], "not a decimal or hexadecimal integer"),
            (["k1==1"], "not a decimal"),
            (["tf=1"], "tf is a result of the program, not an input"),
            (["tmp=1"], "tmp is a result of the program, not an input"),
            (["kl=1"], "unknown variable 'kl' (known: tc, k1, k0)"),
            (["TC=1"], "unknown variable 'TC'"),
            (["=1"], "unknown variable ''"),
            (["k1=1", "k1=2"], "k1 is given twice"),
            (["k1"], "expected NAME=VALUE, got 'k1'"),
            # Values too long for int(), bytes that are not UTF-8, control
            # characters: judged, and shown on one line.
            (["k1=" + "9" * 5000], "out of range"),
            (["k1=-" + "9" * 5000], "out of range"),
            (["k1=0x" + "f" * 5000], "out of range"),
            (["k1=" + "0" * 5000 + "x1"], "not a decimal"),
            (["k1=" + "7" * 50], "'" + "7" * 40 + "...' is out of range"),
            ([b"k1=1\xff"], "'1\\xff' is not a decimal"),
            ([b"k\xff=1"], "unknown variable 'k\\xff'"),
            (["k1=\n1"], "'\\n1' is not a decimal"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                self.assert_refused(["qtemp"] + args, reason)

    def test_bad_command_line(self):
        cases = [
            ([], "no program given (usage: qrtemp-table "),
            (["--frob", "qtemp"], "unknown option '--frob'"),
            (["qtemp", "tc=1", "--frob"], "unknown option"),
            (["-x", "qtemp"], "unknown option '-x'"),
            (["--show=kl", "qtemp"],
             "unknown variable 'kl' (known: tc, k1, k0, tf, tmp)"),
            (["--show=tf,", "qtemp"], "--show: empty name"),
            (["--show", "tf", "qtemp"], "--show takes its names after '='"),
            (["qtemp", "--show"], "--show takes its names after '='"),
            (["tc=16", "qtemp"], "'tc=16' is a setting, but the program "
             "comes first"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                self.assert_refused(args, reason)

    def test_help_wherever_it_stands(self):
        for args in (["-h"], ["--help"], ["qtemp", "k1=2", "-h"],
                     ["--show=tf", "--help", "qtemp"]):
            with self.subTest(args=args):
                self.assertRaises(Help, parse_args, args)


class Accepted(unittest.TestCase):
    def test_values_are_decimal_or_bit_patterns(self):
        cases = [
            ("0", 0),
            ("007", 7),
            ("010", 10),
            ("-1", -1),
            ("2147483647", 2147483647),
            ("-2147483648", -2147483648),
            ("0x0", 0),
            ("0X7FFFFFFF", 2147483647),
            ("0x80000000", -2147483648),
            ("0xffffffff", -1),
            ("0xFfFf", 65535),
            ("-" + "0" * 5000 + "1", -1),
            ("0x" + "0" * 5000 + "2", 2),
        ]
        for text, value in cases:
            with self.subTest(text=text[:20]):
                self.assertEqual(parse_value("k1", text), value)

    def test_settings_and_options_anywhere(self):
        expected = ("qtemp", ["tf", "tmp"],
                    {"tc": [16, -640, 0, 0, 0, 0, 0, 0, 0], "k1": [2],
                     "k0": [512]})
        for args in (["--show=tf,tmp", "qtemp", "tc=16,-640", "k1=2",
                      "k0=512"],
                     ["qtemp", "--show=tf", "tc=16,-640", "--show=tmp,tf",
                      "k1=2", "k0=512"],
                     ["qtemp", "k0=512", "k1=2", "tc=16,-640",
                      "--show=tf,tmp"]):
            with self.subTest(args=args):
                program, show, settings = parse_args(args)
                self.assertEqual((program, show, settings), expected)

    def test_double_dash_ends_options(self):
        cases = [
            (["--", "--show=tf"], ("--show=tf", [], {})),
            (["--show=k1", "--", "-q", "k1=1"], ("-q", ["k1"], {"k1": [1]})),
            (["-", "k0=1"], ("-", [], {"k0": [1]})),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(parse_args(args), expected)


if __name__ == "__main__":
    unittest.main()

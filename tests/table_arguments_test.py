"""qrtemp-table's command line, judged in-process: what it accepts and
what it refuses, with the reason."""

import os
import re
import sys
import tempfile
import unittest
from fractions import Fraction

sys.path.insert(0, os.path.dirname(__file__))
from programs import SOURCE_DIR, import_tool  # noqa: E402

import_tool()
from qrtemp_table.arguments import Help, line_inputs, parse_args  # noqa: E402
from qrtemp_table.help_text import HELP  # noqa: E402
from qrtemp_table.messages import Refusal  # noqa: E402
from qrtemp_table.tables_file import (lines, parse_tables,  # noqa: E402
                                      read_tables)
from qrtemp_table.values import parse_value  # noqa: E402


def table_of(line):
    """The values that a line of one table sets, as the programs get them."""
    inputs = line_inputs(line)
    settings = {} if inputs is None else \
        {"tc": [tc for tc, _ in inputs] + [0] * (9 - len(inputs))}
    for name in ("k1", "k0"):
        if getattr(line, name) is not None:
            settings[name] = getattr(line, name)
    return settings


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
            (["k1=1,2"], "k1 takes one value, or one range FROM:TO[:STEP], "
             "got 2 values"),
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
            # A close option is named, one far from all of them is not.
            (["--frob", "qtemp"], "unknown option '--frob' (usage: "),
            (["--compar", "q", "r"], "unknown option '--compar'; did you mean "
             "--compare? (usage: qrtemp-table "),
            (["q", "--celcius=1"], "unknown option '--celcius=1'; did you "
             "mean --celsius?"),
            (["--compare=1", "q", "r"], "--compare takes no value"),
            (["qtemp", "rtemp", "tc=16"], "expected NAME=VALUE, got 'rtemp'; "
             "two programs are compared with --compare (usage: qrtemp-table "
             "--compare "),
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


class Degrees(unittest.TestCase):
    """--celsius: degrees in, sixteenths out; anything else refused with
    the Q4 values nearest to it."""

    def test_whole_sixteenths_become_tc(self):
        cases = [
            ("1,-40,37.5", [16, -640, 600]),
            ("0.0625,-0.0625,0", [1, -1, 0]),
            ("-0,007.50,0.0625000", [0, 120, 1]),
            ("134217727.9375,-134217728", [2147483647, -2147483648]),
            ("1,2,3,4,5,6,7,8,9", [16, 32, 48, 64, 80, 96, 112, 128, 144]),
            # Degrees as people write them.
            (".5,+5,-.25,5.", [8, 80, -4, 80]),
        ]
        for text, tc in cases:
            with self.subTest(text=text):
                run = parse_args(["rtemp", "--celsius=" + text])
                self.assertEqual(run.settings,
                                 {"tc": tc + [0] * (9 - len(tc))})

    def test_range_the_manual_page_gives(self):
        # Its ends are a whole sixteenth inside the range of tc, and one
        # more sixteenth is out of it.
        with open(os.path.join(SOURCE_DIR, "man", "qrtemp-table.1"),
                  encoding="utf-8") as f:
            page = " ".join(f.read().replace("\\-", "-").split())
        found = re.search(r"whole number of sixteenths, from (\S+) to "
                          r"(\S+)\.", page)
        self.assertIsNotNone(found)
        low, high = found.groups()
        run = parse_args(["rtemp", f"--celsius={low},{high}"])
        self.assertEqual(run.settings["tc"][:2], [-2**31, 2**31 - 1])
        sixteenth = Fraction(1, 16)
        for beyond in (Fraction(low) - sixteenth, Fraction(high) + sixteenth):
            with self.subTest(beyond=float(beyond)):
                with self.assertRaises(Refusal) as caught:
                    parse_args(["rtemp", f"--celsius={float(beyond)}"])
                self.assertIn("is out of range", str(caught.exception))

    def test_the_help_s_own_example(self):
        found = re.search(r"--celsius=([0-9.]+) is tc=([0-9]+)",
                          " ".join(HELP.split()))
        self.assertIsNotNone(found)
        degrees, tc = found[1], int(found[2])
        self.assertEqual(Fraction(degrees) * 16, tc)
        self.assertEqual(parse_args(["rtemp", f"--celsius={degrees}"])
                         .settings["tc"][0], tc)

    def test_a_thousand_decimals_with_nearest(self):
        # A thirty-second is half a sixteenth, which rounds to the even 0;
        # the thousandth decimal alone puts it past the half.
        near = "0.03125" + "0" * 994 + "1"
        command = parse_args(["--compare", "--nearest", "q", "r",
                              f"--celsius={near},0.03125"])
        self.assertEqual(table_of(command.line)["tc"][:2], [1, 0])
        with self.assertRaises(Refusal) as caught:
            parse_args(["--compare", "--nearest", "q", "r",
                        "--celsius=0.03125" + "0" * 995 + "1"])
        self.assertIn("...' has more than 1000 decimals",
                      str(caught.exception))

    def test_refused_with_the_nearest(self):
        cases = [
            ("0.1", "'0.1' is not a whole number of sixteenths of a degree; "
             "the nearest are 0.0625 (tc=1) and 0.125 (tc=2); with --compare, "
             "--nearest rounds each value to the nearest sixteenth"),
            ("-0.1", "the nearest are -0.125 (tc=-2) and -0.0625 (tc=-1)"),
            ("0.03125", "the nearest are 0 (tc=0) and 0.0625 (tc=1)"),
            # Below zero, five places or more: the entries either side of
            # the value, -1/16 and 0, not those of its magnitude.
            ("-0.03125", "the nearest are -0.0625 (tc=-1) and 0 (tc=0)"),
            ("-36.99999", "the nearest are -37 (tc=-592) and -36.9375 "
             "(tc=-591)"),
            ("36.99999", "the nearest are 36.9375 (tc=591) and 37 (tc=592)"),
            ("0.0625" + "0" * 5000 + "1",
             "the nearest are 0.0625 (tc=1) and 0.125 (tc=2)"),
            ("134217727.95", "the nearest is 134217727.9375 (tc=2147483647)"),
            ("-134217728.01", "the nearest is -134217728 (tc=-2147483648)"),
            ("134217728", "'134217728' is out of range "
             "(-134217728..134217727.9375); the nearest is 134217727.9375 "
             "(tc=2147483647)"),
            ("-134217728.0625", "out of range (-134217728..134217727.9375); "
             "the nearest is -134217728 (tc=-2147483648)"),
            ("9" * 5000, "out of range"),
            ("1e3", "'1e3' is not a number of degrees"),
            ("-40..100", "'-40..100' is not a number of degrees (such as 37.5 "
             "or -40); a range is FROM:TO, as in -40:100"),
            ("1..", "'1..' is not a number of degrees"),
            (".", "'.' is not a number of degrees"),
            ("+-1", "'+-1' is not a number of degrees"),
            ("\u0661", "is not a number of degrees"),
            ("1,,2", "--celsius: empty value"),
            ("1,2,3,4,5,6,7,8,9,10", "--celsius takes at most 9 values, "
             "got 10"),
        ]
        for text, reason in cases:
            with self.subTest(text=text[:20]):
                with self.assertRaises(Refusal) as caught:
                    parse_args(["rtemp", "--celsius=" + text])
                self.assertIn(reason, str(caught.exception))

    def test_point_in_an_integer_is_explained(self):
        cases = [
            ("k1=1.8", "k1: '1.8' is not a decimal or hexadecimal integer; k1 "
             "is a whole-number factor (k1=2 k0=512 stands in for x 1.8 + "
             "32), and the real formula is rtemp's: --compare runs both"),
            ("k0=32.0", "k0 counts sixteenths of a degree (k0=512 is 32 F)"),
            ("tc=1,1.5", "tc counts sixteenths of a degree (tc=16 is 1 C); "
             "--celsius= takes degrees"),
            ("tc=0..128", "tc: '0..128' is not a decimal or hexadecimal "
             "integer; a range is FROM:TO, as in 0:128"),
            ("k1=1e3", "'1e3' is not a decimal or hexadecimal integer"),
        ]
        for arg, reason in cases:
            with self.subTest(arg=arg):
                with self.assertRaises(Refusal) as caught:
                    parse_args(["qtemp", arg])
                self.assertTrue(str(caught.exception).endswith(reason),
                                str(caught.exception))


class Comparisons(unittest.TestCase):
    def test_accepted(self):
        tc = [16, -640, 592, 1600, 0, 0, 0, 0, 0]
        cases = [
            (["--compare", "q", "r", "tc=16,-640,592,1600", "k1=2", "k0=512"],
             ("q", "r", "text"), {"tc": tc, "k1": [2], "k0": [512]}),
            (["q", "--format=csv", "r", "--celsius=1,-40,37,100", "--compare"],
             ("q", "r", "csv"), {"tc": tc}),
            (["--compare", "--format=text", "--", "-q", "r"],
             ("-q", "r", "text"), {}),
            (["--compare", "--format=html", "q", "r"], ("q", "r", "html"), {}),
        ]
        for args, programs, settings in cases:
            with self.subTest(args=args):
                command = parse_args(args)
                self.assertEqual((command.qtemp, command.rtemp,
                                  command.format), programs)
                self.assertEqual(table_of(command.line), settings)
                self.assertIsNone(command.tables_file)
                self.assertEqual((command.jobs, command.quiet), (None, False))
        command = parse_args(["--compare", "--jobs=007", "--quiet",
                              "--tables=t", "q", "r"])
        self.assertEqual((command.jobs, command.quiet, command.tables_file),
                         (7, True, "t"))

    def test_refused(self):
        cases = [
            (["--compare", "q"], "--compare takes two programs, QTEMP and "
             "RTEMP (usage: qrtemp-table --compare "),
            (["--compare", "q", "tc=16"], "'tc=16' is a setting, but both "
             "programs come first"),
            (["--compare", "--show=tf", "q", "r"], "--show is for one "
             "program"),
            (["--compare", "--format=tsv", "q", "r"],
             "--format: 'tsv' is not one of text, csv, html"),
            (["--compare", "--format", "q", "r"], "--format takes its format "
             "after '='"),
            (["--compare", "--format=csv", "--format=text", "q", "r"],
             "--format is given twice"),
            (["--format=csv", "q"], "--format is for --compare"),
            (["--tables=t", "q"], "--tables is for --compare (usage: "
             "qrtemp-table --compare [--format=text|csv|html] [--nearest] "
             "[--fit] "
             "[--plot=FILE] [--jobs=N] [--quiet] --tables=FILE QTEMP RTEMP)"),
            (["--jobs=2", "q"], "--jobs is for --compare"),
            (["--quiet", "q"], "--quiet is for --compare"),
            (["--compare", "--jobs=0", "q", "r"], "--jobs: '0' is not a "
             "whole number of 1 or more"),
            (["--compare", "--jobs=-1", "q", "r"], "--jobs: '-1' is not"),
            (["--compare", "--jobs=2.5", "q", "r"], "--jobs: '2.5' is not"),
            (["--compare", "--jobs=", "q", "r"], "--jobs: '' is not"),
            (["--compare", "--jobs", "q", "r"], "--jobs takes its number "
             "after '='"),
            (["--compare", "--jobs=2", "--jobs=3", "q", "r"],
             "--jobs is given twice"),
            (["--compare", "--tables=", "q", "r"], "--tables: empty file "
             "name"),
            (["--compare", "--tables=t", "q", "r", "k1=2"], "--tables gives "
             "every table; tc, k1, k0 and --celsius go on its lines"),
            (["--compare", "--tables=t", "--celsius=1", "q", "r"],
             "--tables gives every table"),
            (["--compare", "q", "r", "--celsius=1", "tc=16"], "--celsius and "
             "tc= both give the table"),
            (["--compare", "q", "r", "--celsius=1", "--celsius=2"],
             "--celsius is given twice"),
            (["--compare", "q", "r", "tf=1"], "tf is a result of the program"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                with self.assertRaises(Refusal) as caught:
                    parse_args(args)
                self.assertNotIn("\n", str(caught.exception))
                self.assertIn(reason, str(caught.exception))


class LoneValues(unittest.TestCase):
    """A value after a list, split off by a blank, is refused with its fix,
    in the usage of the mode that was asked for."""

    def test_refused_with_the_fix(self):
        single = "(usage: qrtemp-table [-h] [--show=NAME,...]"
        compared = "(usage: qrtemp-table --compare [--format=text|csv|html]"
        cases = [
            (["q", "tc=16", "-640"], "'-640' stands on its own after "
             "'tc=16'; a list takes commas: 'tc=16,-640' " + single),
            (["--compare", "q", "r", "tc=16", "-640"], "a list takes commas: "
             "'tc=16,-640' " + compared),
            (["--compare", "q", "r", "k1=2", "3"], "'3' stands on its own "
             "after 'k1=2'; k1 takes one value " + compared),
            (["q", "k0=512", "0x10"], "k0 takes one value " + single),
            (["--compare", "q", "r", "tc=1", "--bogus"], "unknown option "
             "'--bogus' " + compared),
            (["q", "--bogus"], "unknown option '--bogus' " + single),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                with self.assertRaises(Refusal) as caught:
                    parse_args(args)
                self.assertIn(reason, str(caught.exception))


class TablesFile(unittest.TestCase):
    def test_one_table_a_line(self):
        text = ("# a sweep\n"
                "\n"
                "tc=16,-640 k1=2 k0=512\n"
                "   --celsius=37.5   k1=0x2   # the same constant\r\n"
                "\t# indented comment\n"
                "\x0bk0=1\x0c # a no-break\u00a0space in a comment\n")
        tables = parse_tables(text.split("\n"), "sweep")
        self.assertEqual([(t.number, t.words, table_of(t)) for t in tables], [
            (3, "tc=16,-640 k1=2 k0=512",
             {"tc": [16, -640, 0, 0, 0, 0, 0, 0, 0], "k1": [2], "k0": [512]}),
            (4, "--celsius=37.5 k1=0x2",
             {"tc": [600, 0, 0, 0, 0, 0, 0, 0, 0], "k1": [2]}),
            (6, "k0=1", {"k0": [1]}),
        ])

    def test_a_hundred_lines(self):
        lines = ["# degrees 0 to 99"] + [f"--celsius={d} k1=2 k0=512"
                                         for d in range(100)]
        tables = parse_tables(lines, "sweep")
        self.assertEqual(len(tables), 100)
        self.assertEqual((tables[0].number, table_of(tables[0])["tc"][0]),
                         (2, 0))
        self.assertEqual((tables[99].number, table_of(tables[99])["tc"][0]),
                         (101, 1584))

    def test_bad_line_refused_with_its_number(self):
        good = "tc=16 k1=2\n"
        cases = [
            (good + "\n# x\ntc=16 k1=1.8\n", "sweep:4: k1: '1.8' is not a "
             "decimal or hexadecimal integer; k1 is a whole-number factor"),
            (good * 99 + "tc=1:9:0\n",
             "sweep:100: tc: '1:9:0' has a step of zero"),
            ("--show=tf tc=1\n", "sweep:1: '--show=tf' does not belong on a "
             "line of tables: a line holds tc=, k1=, k0=, --celsius=, --nearest "
             "or --fit"),
            ("tc=1 --compare\n", "sweep:1: '--compare' does not belong"),
            ("tc=1 tc=2\n", "sweep:1: tc is given twice"),
            ("--celsius=1 tc=16\n", "sweep:1: --celsius and tc= both give "
             "the table"),
            ("--celsius=0.1\n", "sweep:1: --celsius: '0.1' is not a whole "
             "number of sixteenths of a degree; the nearest are 0.0625 (tc=1) "
             "and 0.125 (tc=2); --nearest rounds each value to the nearest "
             "sixteenth"),
            ("tc=1 --nearst\n", "sweep:1: '--nearst' does not belong on a "
             "line of tables: a line holds tc=, k1=, k0=, --celsius=, "
             "--nearest or --fit; did you mean --nearest?"),
            ("qtemp tc=1\n", "sweep:1: expected NAME=VALUE, got 'qtemp'"),
            ("tc=1\n--celsius\n", "sweep:2: --celsius takes its degrees "
             "after '='"),
            # Only a newline ends a line; a form feed is a blank.
            ("tc=1\x0ck1=2\ntc=x\n", "sweep:2: tc: 'x' is not a decimal"),
            ("tc=1\x00\n", "sweep:1: tc: '1\\x00' is not a decimal"),
            ("tc=1\n--celsius=1 k1=2 --celsius=2\n",
             "sweep:2: --celsius is given twice"),
            # A carriage return ends a line only before a newline.
            ("tc=16 k1=2\rtc=16 k1=3\r", "sweep:1: a carriage return "
             "without a newline: the file has old Mac line endings (CR "
             "alone), and only a newline ends a line"),
            ("tc=1\r\ntc=2\rk1=3\r\n", "sweep:2: a carriage return "
             "without a newline"),
            # Only blanks, tabs, form feeds and vertical tabs are blanks.
            ("tc=1\ntc=16\u00a0k1=2\n", "sweep:2: U+00A0 (no-break space) "
             "is not a blank; blanks and tabs separate the words"),
            ("tc=16\u2003k1=2 # an em space\n", "sweep:1: U+2003 (em space) "
             "is not a blank"),
            *((f"tc=16{c}k1=2\n", f"sweep:1: U+{ord(c):04X} is not a blank")
              for c in "\x1c\x1d\x1e\x1f"),
            ("\n  # only comments\n\n", "sweep: no tables (every line is "
             "blank or a comment)"),
            ("", "sweep: no tables"),
        ]
        for text, reason in cases:
            with self.subTest(text=text[-30:]):
                with self.assertRaises(Refusal) as caught:
                    parse_tables(text.split("\n"), "sweep")
                self.assertNotIn("\n", str(caught.exception))
                self.assertIn(reason, str(caught.exception))

    def test_read_from_a_file_or_standard_input(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "sweep")
            with open(path, "wb") as f:
                f.write(b"tc=16 k1=2\n\nk1=\xff\n")
            for args, reason in (
                    ([f"--tables={path}"], f"{path}:3: k1: '\\xff' is not"),
                    ([f"--tables={tmp}"], f"cannot read '{tmp}': Is a "
                     "directory"),
                    (["--tables=" + os.path.join(tmp, "none")],
                     "No such file or directory")):
                with self.subTest(args=args):
                    with self.assertRaises(Refusal) as caught:
                        read_tables(parse_args(["--compare", "q", "r"] + args))
                    self.assertIn(reason, str(caught.exception))
            # A byte-order mark, as some editors write, is not a word.
            with open(path, "wb") as f:
                f.write(b"\xef\xbb\xbftc=16 k1=2\n")
            with open(path, encoding="utf-8") as stdin:
                saved, sys.stdin = sys.stdin, stdin
                try:
                    tables = list(lines(read_tables(parse_args(
                        ["--compare", "--tables=-", "q", "r"]))))
                finally:
                    sys.stdin = saved
            self.assertEqual(tables[0].words, "tc=16 k1=2")
            # A line is read up to a bound, and one longer is refused.
            for length, reason in ((2**20, "3: tc: 'x' is not"),
                                   (2**20 + 1, "2: the line is longer than "
                                    "1048576 bytes")):
                with open(path, "wb") as f:
                    f.write(b"tc=1\n" + b"k1=1".ljust(length) + b"\ntc=x\n")
                with self.subTest(length=length):
                    with self.assertRaises(Refusal) as caught:
                        read_tables(parse_args(["--compare", f"--tables={path}",
                                                "q", "r"]))
                    self.assertEqual(str(caught.exception), f"{path}:{reason}"
                                     + ("" if length > 2**20 else
                                        " a decimal or hexadecimal integer"))


if __name__ == "__main__":
    unittest.main()

"""Sweeps, judged in-process: ranges and lists of values, the grid of
constants, the tables of nine they fill, and what is refused before
anything runs."""

import os
import sys
import unittest
from fractions import Fraction

sys.path.insert(0, os.path.dirname(__file__))
from programs import import_tool  # noqa: E402

import_tool()
from qrtemp_table import comparison_run  # noqa: E402
from qrtemp_table.arguments import Facts, add_facts, parse_args  # noqa: E402
from qrtemp_table.messages import Refusal  # noqa: E402
from qrtemp_table.tables_file import parse_tables  # noqa: E402


def tables(*args):
    """The tables a comparison's command line makes, as (number, rows
    given, tc given, k1, k0)."""
    command = parse_args(["--compare", "q", "r", *args])
    return [(t.number, t.rows, t.settings.get("tc", [])[:t.rows],
             t.settings.get("k1"), t.settings.get("k0"))
            for t, _, _ in comparison_run.line_tables([command.line], False)]


def inputs(*args):
    """Every tc of a command line's tables, in order."""
    return [tc for _, _, given, _, _ in tables(*args) for tc in given]


class Ranges(unittest.TestCase):
    def test_values_a_list_yields(self):
        cases = [
            # TO is included where the steps land on it, and not otherwise.
            (["tc=0:64:16"], [0, 16, 32, 48, 64]),
            (["tc=0:70:16"], [0, 16, 32, 48, 64]),
            (["tc=5:1:-2"], [5, 3, 1]),
            (["tc=3:3"], [3]),
            (["tc=-2:2"], [-2, -1, 0, 1, 2]),
            # Ranges and single values mix, in the order given.
            (["tc=100,0:2,-7"], [100, 0, 1, 2, -7]),
            # Degrees step by one degree, or by a whole number of
            # sixteenths.
            (["--celsius=-1:1"], [-16, 0, 16]),
            (["--celsius=-40,0:100:50"], [-640, 0, 800, 1600]),
            (["--celsius=0:1:0.25"], [0, 4, 8, 12, 16]),
            (["--celsius=1:0:-0.0625"], list(range(16, -1, -1))),
            # A decimal comma makes two values, as any comma does.
            (["--celsius=37,5"], [592, 80]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(inputs(*args), expected)

    def test_inputs_fill_tables_of_nine(self):
        # Twenty inputs: two full tables and one of the two left, numbered
        # from one on the command line.
        made = tables("tc=1:20", "k1=2", "k0=512")
        self.assertEqual([(n, rows, given[0]) for n, rows, given, _, _
                          in made], [(1, 9, 1), (2, 9, 10), (3, 2, 19)])
        self.assertEqual([(k1, k0) for *_, k1, k0 in made],
                         [([2], [512])] * 3)

    def test_a_grid_of_constants(self):
        # Two k1 by two k0, k1 the slower, each pair over all the inputs.
        made = tables("tc=16,32", "k1=1:2", "k0=0:512:512")
        self.assertEqual([(k1, k0, given) for _, _, given, k1, k0 in made], [
            ([1], [0], [16, 32]), ([1], [512], [16, 32]),
            ([2], [0], [16, 32]), ([2], [512], [16, 32])])
        self.assertEqual([n for n, *_ in made], [1, 2, 3, 4])

    def test_tables_counted_before_they_are_made(self):
        # The count that the scheduler and the progress line are given.
        for args in (["tc=1:20", "k1=2"], ["tc=1:18"], ["tc=1:19", "k1=1:3"],
                     ["k1=1:3", "k0=0:1"], ["--celsius=-40:100", "--fit"],
                     ["tc=7"]):
            with self.subTest(args=args):
                line = parse_args(["--compare", "q", "r", *args]).line
                self.assertEqual(add_facts(Facts(), line).tables,
                                 len(tables(*args)))

    def test_no_tc_keeps_nine_rows(self):
        self.assertEqual(tables("k1=2", "k0=512"), [(1, 9, [], [2], [512])])
        self.assertEqual([rows for _, rows, *_ in tables("k1=1:3")],
                         [9, 9, 9])

    def test_a_line_of_tables_keeps_its_number(self):
        lines = parse_tables(["# sweep", "tc=1:10 k1=2"], "sweep")
        made = list(comparison_run.line_tables(lines, True))
        self.assertEqual([(t.number, t.rows) for t, _, _ in made],
                         [(2, 9), (2, 1)])

    def test_fit_on_each_line(self):
        # One input is met exactly by a k0 of its own under the k1 nearest
        # 9/5: 1600 x 2 + 192 is 3392 sixteenths, 212 F.  -40 to 100
        # degrees: see the run's test of --fit.
        text = "tc=1600 --fit\n--celsius=-40:100:1\n"
        first = ([2], [192], "line 1: k1=2 k0=192: largest error 0.0000 F")
        cases = [
            (False, {1: first, 2: (None, None, None)}),
            # Given on the command line, it fits every line.
            (True, {1: first, 2: ([2], [416], "line 2: k1=2 k0=416: "
                                  "largest error 14.0000 F")}),
        ]
        for fit, expected in cases:
            with self.subTest(fit=fit):
                made = {}
                for table, said, _ in comparison_run.line_tables(
                        parse_tables(text.split("\n"), "sweep", fit=fit),
                        True):
                    made.setdefault(table.number, (
                        table.settings.get("k1"), table.settings.get("k0"),
                        said))
                self.assertEqual(made, expected)

    def test_nearest_for_every_line_that_gives_degrees(self):
        # Given on the command line, --nearest rounds the degrees of each
        # line and leaves a line of Q4 entries be; on a line of its own
        # beside tc= it means nothing, and is refused.
        lines = parse_tables(["tc=16", "--celsius=-17.8"], "sweep",
                             nearest=True)
        self.assertEqual([[t.settings["tc"][0] for t, _, _ in
                           comparison_run.line_tables([line], True)]
                          for line in lines], [[16], [-285]])
        with self.assertRaises(Refusal) as caught:
            parse_tables(["tc=16 --nearest"], "sweep")
        self.assertIn("sweep:1: --nearest rounds the degrees of --celsius",
                      str(caught.exception))

    def test_degrees_rounded_with_nearest(self):
        command = parse_args(["--compare", "--nearest", "q", "r",
                              "--celsius=-17.8,0.03125,0.09375,37.5:37.6:0.1"])
        [(table, _, _)] = comparison_run.line_tables([command.line], False)
        # -17.8 x 16 is -284.8; ties go to the even sixteenth.
        self.assertEqual(table.settings["tc"][:table.rows],
                         [-285, 0, 2, 600, 602])
        self.assertEqual(table.given, [Fraction(-178, 10), Fraction(1, 32),
                                       Fraction(3, 32), Fraction(375, 10),
                                       Fraction(376, 10)])


class Refused(unittest.TestCase):
    def test_refused_before_anything_runs(self):
        cases = [
            (["--compare", "q", "r", "tc=0:10:0"],
             "tc: '0:10:0' has a step of zero"),
            # The range that runs is named.
            (["--compare", "q", "r", "tc=10:0"],
             "tc: '10:0' runs the wrong way: from '10' to '0' takes a "
             "negative step, as in '10:0:-1'"),
            (["--compare", "q", "r", "--celsius=100:-40"],
             "'100:-40' runs the wrong way: from '100' to '-40' takes a "
             "negative step, as in '100:-40:-1'"),
            (["--compare", "q", "r", "--celsius=0:-1:0.5"],
             "runs the wrong way: from '0' to '-1' takes a negative step, as "
             "in '0:-1:-0.5'"),
            (["--compare", "q", "r", "tc=0:10:-2"], "takes a positive step, "
             "as in '0:10:2'"),
            (["--compare", "q", "r", "tc=0:2147483648"],
             "tc: '2147483648' is out of range"),
            (["--compare", "q", "r", "--celsius=0:200000000"],
             "out of range"),
            # A step between two sixteenths is blamed, not the first value
            # it reaches.
            (["--compare", "q", "r", "--celsius=-40:100:0.1"],
             "--celsius: a step of 0.1 is not a whole number of sixteenths "
             "of a degree; the nearest are 0.0625 and 0.125; --nearest rounds "
             "each value to the nearest sixteenth"),
            (["--compare", "q", "r", "--celsius=1:0:-0.00001"],
             "a step of -0.00001 is not a whole number of sixteenths of a "
             "degree; the nearest is -0.0625;"),
            (["--compare", "q", "r", "--celsius=0.1:1:0.1"],
             "--celsius: '0.1' is not a whole number of sixteenths"),
            (["--compare", "q", "r", "tc=1:2:3:4"],
             "tc: '1:2:3:4' is not a range FROM:TO or FROM:TO:STEP"),
            (["--compare", "q", "r", "tc=1:"], "tc: empty value"),
            # 1,000,001 inputs, or 1,001 inputs by 1,000 pairs.
            (["--compare", "q", "r", "tc=0:1000000"],
             "the run would compare 1,000,001 rows (inputs times pairs of "
             "constants); at most 1,000,000 are taken"),
            (["--compare", "q", "r", "tc=0:1000", "k1=1:1000"],
             "the run would compare 1,001,000 rows"),
            (["--compare", "q", "r", "tc=0:999", "k0=0:1000"],
             "the run would compare 1,001,000 rows"),
            (["--compare", "q", "r", "k1=1,2"], "k1 takes one value, or one "
             "range"),
            # One program runs one table.
            (["q", "tc=0:9"], "tc takes at most 9 values, got 10; a sweep "
             "of more is for --compare"),
            (["q", "--celsius=0:9"], "--celsius takes at most 9 values, got "
             "10; a sweep of more is for --compare"),
            (["q", "k1=1:2"], "k1 takes one value, got 2; a sweep of more "
             "is for --compare"),
            (["--compare", "q", "r", "--nearest", "tc=1"], "--nearest rounds "
             "the degrees of --celsius"),
            (["q", "--nearest", "--celsius=1"], "--nearest is for --compare"),
            # --fit would set over either constant given.
            (["--compare", "q", "r", "--fit", "k1=2"], "--fit finds k1 and k0; "
             "give neither"),
            (["--compare", "q", "r", "--fit", "k0=512"], "--fit finds k1 and "
             "k0; give neither"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                with self.assertRaises(Refusal) as caught:
                    parse_args(args)
                self.assertNotIn("\n", str(caught.exception))
                self.assertIn(reason, str(caught.exception))

    def test_a_million_rows_are_taken(self):
        self.assertEqual(len(parse_args(["--compare", "q", "r",
                                         "tc=1:1000000"]).line.tc), 1)

    def test_the_limit_holds_for_a_whole_file(self):
        text = "tc=1:500000\ntc=1:500000\nk1=1\n"
        with self.assertRaises(Refusal) as caught:
            parse_tables(text.split("\n"), "sweep")
        self.assertIn("the run would compare 1,000,009 rows", str(
            caught.exception))


if __name__ == "__main__":
    unittest.main()

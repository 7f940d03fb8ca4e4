"""qrtemp-table --compare: both programs really run, side by side with the
exact reference, for one table or a file of them."""

import csv
import io
import itertools
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

sys.path.insert(0, os.path.dirname(__file__))
from programs import (CONFIG, ENDING, QTEMP, RTEMP, TABLE_TOOL,  # noqa: E402
                      holders, import_tool, run)

HEADER = ["table", "row", "tc", "celsius", "tmp", "tf", "qtemp_f", "rtemp_f",
          "exact_f", "qtemp_error", "rtemp_error_ulp", "rtemp_error_f", "k1",
          "k0"]

# 1, -40, 37 and 100 degrees with the whole-number constants, worked by
# hand: qtemp gives (tc x 2 + 512) / 16, rtemp the float nearest to
# C x 1.8 + 32 (33.8 and 98.6 are a fifth of a unit above theirs).  rtemp's
# column keeps nine digits, a whole -40 as -40.0000000.
WORKED = """\
k1 = 2 (0x2), k0 = 512 (32.0000 F)

n   tc  celsius   tmp   tf  qtemp_f     rtemp_f  exact_f qtemp_err  rtemp_err   ulp
1   16   1.0000    32  544  34.0000  33.7999992  33.8000    0.2000 -7.629e-07 -0.20
2 -640 -40.0000 -1280 -768 -48.0000 -40.0000000 -40.0000   -8.0000          0  0.00
3  592  37.0000  1184 1696 106.0000  98.5999985  98.6000    7.4000 -1.526e-06 -0.20
4 1600 100.0000  3200 3712 232.0000  212.000000 212.0000   20.0000          0  0.00

summary: 4 inputs in 1 table
qtemp error: from -8.0000 F at tc=-640 (-40 C) to 20.0000 F at tc=1600 (100 C)
rtemp error: from -1.526e-06 F at tc=592 (37 C) to 0 F at tc=-640 (-40 C)
rtemp error: from -0.20 ULP at tc=16 (1 C) to 0.00 ULP at tc=-640 (-40 C)
rtemp more than 0.5 ULP off: nowhere
qtemp wraps: nowhere
"""
# rtemp's errors in degrees: 33.8 - 1/1310720 and 98.6 - 1/655360 are the
# floats it stores, each a fifth of its unit (2^-18, 2^-17) below.  Of
# equal ends the first is named.

# One table a line, each chosen for a row worked by hand below.
TABLES = """\
# rows worked by hand
tc=16 k1=2 k0=512
tc=65536,-65536 k1=65537 k0=7

tc=16777217 k1=1     # above 2^24
--celsius=37.5,-0.0625
"""

ROWS = {
    # A plain row: 1 degree.
    (2, 0): ["16", "1.0000", "32", "544", "34.0000", "33.7999992", "33.8000",
             "0.2000", "-0.20"],
    # 65536 x 65537 is 2^32 + 65536, which wraps to 65536; negated, to
    # -65536.  The float nearest 7404.8 is 15165030 / 2^11.
    (3, 0): ["65536", "4096.0000", "65536", "65543", "4096.4375",
             "7404.7998", "7404.8000", "-3308.3625", "-0.40"],
    (3, 1): ["-65536", "-4096.0000", "-65536", "-65529", "-4095.5625",
             "-7340.7998", "-7340.8000", "3245.2375", "0.40"],
    # 2^24 + 1 becomes the float 2^24 in both programs: qtemp prints
    # 1048576, rtemp computes from 1048576 degrees and stores 1887468.75,
    # 1.3 units of 1/8 below the exact 1048576.0625 x 1.8 + 32.
    (5, 0): ["16777217", "1048576.0625", "16777217", "16777217",
             "1048576.0000", "1887468.75", "1887468.9125", "-838892.8500",
             "-1.30"],
    # Degrees in: 37.5 is tc=600; -0.0625 is tc=-1, whose 31.8875 lies
    # 0.4 units below the float that rtemp stores.
    (6, 0): ["600", "37.5000", "0", "0", "0.0000", "99.5", "99.5000",
             "-99.5000", "0.00"],
    (6, 1): ["-1", "-0.0625", "0", "0", "0.0000", "31.8875008", "31.8875",
             "-31.8875", "0.40"],
}


# The summaries of TABLES, from the rows above, one for each line, then
# the run's: qtemp is furthest below above 2^24, where rtemp too is
# furthest below, and first more than half a unit; furthest above at -4096
# degrees, whose product wraps as 4096's does, first.  rtemp's 0.4 units
# above at -4096 and at -0.0625 degrees are equal: the first is named.  The
# run's four pairs of constants make no grid, so that its ends name theirs.
LINE_SUMMARIES = ["""\
summary of line 2: 1 input in 1 table
qtemp error: 0.2000 F at tc=16 (1 C)
rtemp error: -7.629e-07 F at tc=16 (1 C)
rtemp error: -0.20 ULP at tc=16 (1 C)
rtemp more than 0.5 ULP off: nowhere
qtemp wraps: nowhere
""", """\
summary of line 3: 2 inputs in 1 table
qtemp error: from -3308.3625 F at tc=65536 (4096 C) to 3245.2375 F at \
tc=-65536 (-4096 C)
rtemp error: from -0.0001953 F at tc=65536 (4096 C) to 0.0001953 F at \
tc=-65536 (-4096 C)
rtemp error: from -0.40 ULP at tc=65536 (4096 C) to 0.40 ULP at tc=-65536 \
(-4096 C)
rtemp more than 0.5 ULP off: nowhere
qtemp wraps: first at tc=65536 (4096 C), k1=65537 k0=7, in its product
""", """\
summary of line 5: 1 input in 1 table
qtemp error: -838892.8500 F at tc=16777217 (1048576.0625 C)
rtemp error: -0.1625 F at tc=16777217 (1048576.0625 C)
rtemp error: -1.30 ULP at tc=16777217 (1048576.0625 C)
rtemp more than 0.5 ULP off: first at tc=16777217 (1048576.0625 C), -1.30 ULP
qtemp wraps: nowhere
""", """\
summary of line 6: 2 inputs in 1 table
qtemp error: from -99.5000 F at tc=600 (37.5 C) to -31.8875 F at tc=-1 \
(-0.0625 C)
rtemp error: from 0 F at tc=600 (37.5 C) to 7.629e-07 F at tc=-1 (-0.0625 C)
rtemp error: from 0.00 ULP at tc=600 (37.5 C) to 0.40 ULP at tc=-1 (-0.0625 C)
rtemp more than 0.5 ULP off: nowhere
qtemp wraps: nowhere
"""]
SUMMARY = """\
summary: 6 inputs in 4 tables
qtemp error: from -838892.8500 F at tc=16777217 (1048576.0625 C) with k1=1 \
k0=0 to 3245.2375 F at tc=-65536 (-4096 C) with k1=65537 k0=7
rtemp error: from -0.1625 F at tc=16777217 (1048576.0625 C) to 0.0001953 F \
at tc=-65536 (-4096 C)
rtemp error: from -1.30 ULP at tc=16777217 (1048576.0625 C) to 0.40 ULP at \
tc=-65536 (-4096 C)
rtemp more than 0.5 ULP off: first at tc=16777217 (1048576.0625 C), -1.30 ULP
qtemp wraps: first at tc=65536 (4096 C), k1=65537 k0=7, in its product
"""


TWO_LINES = """\
line 1: tc=16 k1=1:2 k0=512
n k1  k0 tc celsius tmp  tf qtemp_f    rtemp_f exact_f qtemp_err  rtemp_err   ulp
1  1 512 16  1.0000  16 528 33.0000 33.7999992 33.8000   -0.8000 -7.629e-07 -0.20
2  2 512 16  1.0000  32 544 34.0000 33.7999992 33.8000    0.2000 -7.629e-07 -0.20

summary of line 1: 2 inputs in 2 tables
qtemp error: from -0.8000 F at tc=16 (1 C) with k1=1 k0=512 \
to 0.2000 F at tc=16 (1 C) with k1=2 k0=512
rtemp error: -7.629e-07 F at every input
rtemp error: -0.20 ULP at every input
rtemp more than 0.5 ULP off: nowhere
qtemp wraps: nowhere
qtemp largest error in F of each pair, k1 down, k0 across (* the best):
      k0=512
k1=1 -0.8000
k1=2  0.2000*

line 2: tc=-640 k1=2 k0=512
k1 = 2 (0x2), k0 = 512 (32.0000 F)

n   tc  celsius   tmp   tf  qtemp_f     rtemp_f  exact_f qtemp_err  rtemp_err   ulp
1 -640 -40.0000 -1280 -768 -48.0000 -40.0000000 -40.0000   -8.0000          0  0.00

summary of line 2: 1 input in 1 table
qtemp error: -8.0000 F at tc=-640 (-40 C)
rtemp error: 0 F at tc=-640 (-40 C)
rtemp error: 0.00 ULP at tc=-640 (-40 C)
rtemp more than 0.5 ULP off: nowhere
qtemp wraps: nowhere

summary: 3 inputs in 3 tables
qtemp error: from -8.0000 F at tc=-640 (-40 C) with k1=2 k0=512 to \
0.2000 F at tc=16 (1 C) with k1=2 k0=512
rtemp error: from -7.629e-07 F at tc=16 (1 C) to 0 F at tc=-640 (-40 C)
rtemp error: from -0.20 ULP at tc=16 (1 C) to 0.00 ULP at tc=-640 (-40 C)
rtemp more than 0.5 ULP off: nowhere
qtemp wraps: nowhere
qtemp largest error in F of each pair, k1 down, k0 across (* the best):
      k0=512
k1=1 -0.8000*
k1=2 -8.0000
"""


# How each line of a summary begins.
SUMMARY_LINES = ("summary of line ", "qtemp error: ", "rtemp error: ",
                 "rtemp more than 0.5 ULP off: ", "qtemp wraps: ")


def compare(*args, stdin=None, env=None):
    done = subprocess.run([TABLE_TOOL, "--compare", *args], input=stdin,
                          capture_output=True, env=env, check=False,
                          timeout=120)
    return done.returncode, done.stdout, done.stderr


def parsed(out):
    return list(csv.reader(io.StringIO(out.decode("ascii"), newline="")))


class OneTable(unittest.TestCase):
    def test_worked_example(self):
        status, out, err = compare(QTEMP, RTEMP, "tc=16,-640,592,1600",
                                   "k1=2", "k0=512")
        self.assertEqual((status, out.decode(), err), (0, WORKED, b""))

    def test_degrees_give_the_same_table(self):
        status, out, err = compare(QTEMP, RTEMP, "--celsius=1,-40,37,100",
                                   "k1=2", "k0=512", "--format=csv")
        # The summary goes to standard error, so that the CSV stays data.
        self.assertEqual((status, err.decode()), (0, WORKED.split("\n\n")[2]))
        rows = parsed(out)
        self.assertEqual(rows[0], HEADER)
        # Only the four rows given.
        self.assertEqual(len(rows), 5)
        self.assertEqual(rows[3], ["1", "2", "592", "37.0000", "1184", "1696",
                                   "106.0000", "98.5999985", "98.6000",
                                   "7.4000", "-0.20", "-1.526e-06", "2",
                                   "512"])

    def test_constants_go_to_qtemp_as_the_help_says(self):
        _, shown, _ = run(TABLE_TOOL, "--help")
        self.assertIn("(k1 and k0 go to QTEMP)",
                      " ".join(shown.decode().split()))
        # 16 x 3 + 5 is 53 sixteenths; rtemp, given tc alone, stores the
        # float nearest 33.8.
        status, out, err = compare(QTEMP, RTEMP, "tc=16", "k1=3", "k0=5",
                                   "--format=csv")
        self.assertEqual(status, 0)
        self.assertTrue(err.startswith(b"summary: 1 input in 1 table\n"))
        self.assertEqual(parsed(out)[1][2:8], ["16", "1.0000", "48", "53",
                                               "3.3125", "33.7999992"])

    def test_either_order(self):
        # Told apart by their variables: only qtemp has k1, k0 and tmp.
        for layout in ([], ["--format=csv"]):
            with self.subTest(layout=layout):
                self.assertEqual(
                    compare(RTEMP, QTEMP, *layout, "tc=16,-640,592,1600",
                            "k1=2", "k0=512"),
                    compare(QTEMP, RTEMP, *layout, "tc=16,-640,592,1600",
                            "k1=2", "k0=512"))
        self.assertEqual(compare(RTEMP, QTEMP, "tc=16,-640,592,1600", "k1=2",
                                 "k0=512")[1].decode(), WORKED)

    def test_each_program_told_by_its_symbols(self):
        import_tool()
        # pylint: disable=import-outside-toplevel
        from qrtemp_table import symbols
        from qrtemp_table.protocol import PROGRAMS
        cases = [(QTEMP, "qtemp"), (RTEMP, "rtemp"), (ENDING, "neither"),
                 (__file__, None), ("/nonexistent/qtemp", None)]
        for path, kind in cases:
            with self.subTest(path=path):
                # Each file read is closed, not left to the collector.
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    self.assertEqual(symbols.kind_of(path, PROGRAMS), kind)
                self.assertEqual([str(w.message) for w in caught], [])

    def test_programs_it_cannot_compare(self):
        cases = [
            ((QTEMP, QTEMP), "qrtemp-table: both programs are qtemp; "
             "--compare takes a qtemp and an rtemp, and the rtemp is "
             "missing\n"),
            ((RTEMP, RTEMP), "qrtemp-table: both programs are rtemp; "
             "--compare takes a qtemp and an rtemp, and the qtemp is "
             "missing\n"),
            ((ENDING, RTEMP), "qrtemp-table: 'ending' is neither qtemp nor "
             "rtemp: it lacks their variables; --compare takes a qtemp and "
             "an rtemp, and the qtemp is missing\n"),
            ((QTEMP, "/nonexistent/rtemp"), "qrtemp-table: no such program: "
             "'/nonexistent/rtemp'\n"),
        ]
        for programs, line in cases:
            with self.subTest(programs=programs):
                self.assertEqual(compare(*programs, "tc=16"),
                                 (2, b"", line.encode()))


# An rtemp in all but its ending: FAKE_STATUS and FAKE_ROWS say how it
# ends and how many rows it writes.
FAKE_RTEMP = r"""
#include <cstdint>
#include <cstdio>

std::int32_t tc[9];
float tf[9];

int
main()
{
	std::puts("Les temperatures sont :");
	for (int i = 0; i < FAKE_ROWS; ++i) {
		float celsius = static_cast<float>(tc[i]) / 16;
		tf[i] = static_cast<float>(celsius * 1.8 + 32.0);
		std::printf("%9.4f degres C  ---> %9.4f degres F\n",
		    static_cast<double>(celsius), static_cast<double>(tf[i]));
	}
	return FAKE_STATUS;
}
"""


class UnsetConstants(unittest.TestCase):
    """Where no line gives k1 or k0, qtemp runs with zeros, and the run
    says so once, before it compares."""

    def test_said_once_where_neither_is_given(self):
        said = ("qrtemp-table: neither k1 nor k0 is given {}: both are zero, "
                "and qtemp prints zeros (k1=2 k0=512 stands in for x 1.8 + "
                "32)\n")
        line, tables = (said.format("on the command line").encode(),
                        said.format("on any line of the tables").encode())
        cases = [
            (["tc=16"], None, line),
            (["--format=csv", "tc=16"], None,
             line + b"summary"),
            (["--tables=-"], b"tc=16\n--celsius=1\n", tables),
            # One constant, on any line, or a fit, is enough.
            (["tc=16", "k0=1"], None, b""),
            (["--tables=-"], b"tc=16\ntc=32 k1=2\n", b""),
            (["--fit", "tc=16"], None, b""),
        ]
        for args, stdin, expected in cases:
            with self.subTest(args=args, stdin=stdin):
                status, _, err = compare(QTEMP, RTEMP, *args, stdin=stdin)
                self.assertEqual((status, err[:len(expected)]), (0, expected))
                self.assertEqual(err.count(b"neither"), min(1, len(expected)))


class UnfinishedReports(unittest.TestCase):
    """An rtemp that does not end with its whole report is refused, and
    only a tables file's line is named."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.addClassCleanup(cls.tmp.cleanup)
        source = os.path.join(cls.tmp.name, "fake.cpp")
        with open(source, "w", encoding="ascii") as f:
            f.write(FAKE_RTEMP)
        cls.fakes = {}
        for name, status, rows in (("status_one", 1, 9),
                                   ("eight_rows", 0, 8)):
            cls.fakes[name] = os.path.join(cls.tmp.name, name)
            subprocess.run([CONFIG["cxx"], "-g", "-O0",
                            f"-DFAKE_STATUS={status}", f"-DFAKE_ROWS={rows}",
                            "-o", cls.fakes[name], source], check=True)

    def test_refused_with_where(self):
        cases = [
            ("status_one", [], "status_one ended with status 1"),
            ("status_one", ["--tables=-"],
             "status_one ended with status 1 on line 2 of the tables"),
            ("eight_rows", [], "eight_rows did not write a report of 9 rows"),
            ("eight_rows", ["--format=csv", "--tables=-"],
             "eight_rows did not write a report of 9 rows on line 2 of the "
             "tables"),
        ]
        for name, args, reason in cases:
            with self.subTest(name=name, args=args):
                command = [QTEMP, self.fakes[name], *args]
                if not args:
                    command += ["tc=16", "k1=2"]
                self.assertEqual(
                    compare(*command, stdin=b"# one table\ntc=16 k1=2\n"),
                    (2, b"", f"qrtemp-table: {reason}\n".encode()))


class ManyTables(unittest.TestCase):
    def test_rows_worked_by_hand(self):
        status, out, err = compare("--tables=-", "--format=csv", QTEMP, RTEMP,
                                   stdin=TABLES.encode())
        self.assertEqual((status, err.decode()),
                         (0, "".join(LINE_SUMMARIES) + SUMMARY))
        self.assertTrue(out.startswith(",".join(HEADER).encode() + b"\r\n"))
        rows = parsed(out)
        self.assertEqual(rows[0], HEADER)
        # The rows given, and none of the zeros the programs were padded
        # with.
        self.assertEqual(len(rows), 1 + 6)
        found = {(int(r[0]), int(r[1])): r[2:11] for r in rows[1:]}
        self.assertEqual(sorted(found), sorted(ROWS))
        for key, expected in ROWS.items():
            with self.subTest(table=key[0], row=key[1]):
                self.assertEqual(found[key], expected)
        # rtemp's error in degrees, and the constants of each row.
        self.assertEqual([r[11:] for r in rows[1:]], [
            ["-7.629e-07", "2", "512"], ["-0.0001953", "65537", "7"],
            ["0.0001953", "65537", "7"], ["-0.1625", "1", "0"],
            ["0", "0", "0"], ["7.629e-07", "0", "0"]])

    def test_rounding_on_a_later_line_adds_its_columns(self):
        # The header, written with the first table, names the columns that
        # a later line's --nearest fills.  36.6 x 16 is 585.6, rounded to
        # 586, 36.625: 0.025 degrees above; a line given in sixteenths was
        # given its own degrees.
        status, out, _ = compare(
            "--tables=-", "--format=csv", QTEMP, RTEMP,
            stdin=b"tc=16 k1=2 k0=512\n--celsius=36.6 --nearest k1=2\n")
        rows = parsed(out)
        self.assertEqual((status, rows[0]),
                         (0, HEADER + ["given", "input_error"]))
        self.assertEqual([(row[2], row[14:]) for row in rows[1:]],
                         [("16", ["1", "0"]), ("586", ["36.6", "0.025"])])

    def test_text_blocks_headed_by_line(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "tables")
            with open(path, "w", encoding="ascii") as f:
                f.write(TABLES)
            status, out, err = compare(QTEMP, RTEMP, f"--tables={path}")
        self.assertEqual((status, err), (0, b""))
        text = out.decode()
        headings = [line for line in text.splitlines()
                    if line.startswith("line ")]
        self.assertEqual(headings, [
            "line 2: tc=16 k1=2 k0=512",
            "line 3: tc=65536,-65536 k1=65537 k0=7",
            "line 5: tc=16777217 k1=1",
            "line 6: --celsius=37.5,-0.0625"])
        # Each line's summary after its table, the run's at the end.
        blocks = text.split("\n\n")
        self.assertEqual([block.rstrip("\n") + "\n" for block in blocks
                          if block.startswith("summary")],
                         LINE_SUMMARIES + [SUMMARY])
        self.assertEqual(blocks[2] + "\n", LINE_SUMMARIES[0])
        self.assertTrue(text.endswith("\n\n" + LINE_SUMMARIES[3] + "\n" +
                                      SUMMARY), text)

    def test_a_line_of_two_tables_summed_up_once(self):
        # A pair a table: 1 C is 33 F with k1=1, 34 with k1=2, for 33.8;
        # line 2 is the worked example's -40 C.  Each line's summary once
        # its last table is written, the run's matrix from every line.
        status, out, err = compare(
            "--tables=-", QTEMP, RTEMP,
            stdin=b"tc=16 k1=1:2 k0=512\ntc=-640 k1=2 k0=512\n")
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out.decode(), TWO_LINES)

    def test_one_line_keeps_its_heading(self):
        status, out, err = compare("--tables=-", QTEMP, RTEMP,
                                   stdin=b"tc=16,-640,592,1600 k1=2 k0=512\n")
        table, run_summary = WORKED.split("\nsummary: ")
        self.assertEqual((status, out.decode(), err), (
            0, "line 1: tc=16,-640,592,1600 k1=2 k0=512\n" + table +
            "\nsummary of line 1: " + run_summary + "\nsummary: " +
            run_summary, b""))

    def test_a_hundred_tables(self):
        lines = ["# 0 to 99 degrees"] + [f"--celsius={d} k1=2 k0=512"
                                         for d in range(100)]
        status, out, err = compare("--tables=-", "--format=csv", QTEMP, RTEMP,
                                   stdin="\n".join(lines).encode())
        self.assertEqual(status, 0)
        self.assertEqual(err.count(b"\nsummary of line "), 99)
        self.assertIn(b"\nsummary: 100 inputs in 100 tables\n", err)
        rows = parsed(out)
        self.assertEqual(len(rows), 1 + 100)
        self.assertEqual([r[0] for r in rows[1:]],
                         [str(n) for n in range(2, 102)])
        # 99 degrees: qtemp 3168 + 512 sixteenths, rtemp the float nearest
        # 210.2 (13775667 / 2^16).
        self.assertEqual(rows[-1][:11], ["101", "0", "1584", "99.0000",
                                         "3168", "3680", "230.0000",
                                         "210.199997", "210.2000", "19.8000",
                                         "-0.20"])
        self.assertEqual(rows[1][:8], ["2", "0", "0", "0.0000", "0", "512",
                                       "32.0000", "32"])


class Sweeps(unittest.TestCase):
    def test_only_the_rows_given(self):
        # 10 degrees is tc=160: qtemp makes 160 x 2 + 416 = 736 sixteenths,
        # 46 F, four below 50; rtemp stores 50 exactly.  The programs' eight
        # other rows, zeros, are neither shown nor summed up.
        status, out, err = compare(QTEMP, RTEMP, "--celsius=10", "k1=2",
                                   "k0=416")
        self.assertEqual((status, out.decode(), err), (0, """\
k1 = 2 (0x2), k0 = 416 (26.0000 F)

n  tc celsius tmp  tf qtemp_f    rtemp_f exact_f qtemp_err  rtemp_err   ulp
1 160 10.0000 320 736 46.0000 50.0000000 50.0000   -4.0000          0  0.00

summary: 1 input in 1 table
qtemp error: -4.0000 F at tc=160 (10 C)
rtemp error: 0 F at tc=160 (10 C)
rtemp error: 0.00 ULP at tc=160 (10 C)
rtemp more than 0.5 ULP off: nowhere
qtemp wraps: nowhere
""", b""))

    def test_fit(self):
        # From -40 to 100 degrees, tc -640 to 1600: with k1=2 each row is
        # 0.2 tc + k0 - 512 sixteenths off, -128 + k0 - 512 to 320 + k0 -
        # 512, centred by k0=416 at 224 sixteenths, 14 F; k1=1 spreads
        # four times wider.  The comparison runs with them, one table of
        # 141 rows under one heading, though sixteen runs of the programs,
        # and its summary names both ends.  rtemp's floats lie 2^-14 F below
        # the exact value at 58, 63, ... 98 degrees and as far above at 57,
        # 62, ... 97; 0.4 units below first at -38 degrees, 0.4 above first
        # at -37.
        status, out, err = compare(QTEMP, RTEMP, "--celsius=-40:100:1",
                                   "--fit")
        self.assertEqual((status, err), (0, b""))
        text = out.decode()
        self.assertTrue(text.startswith(
            "k1=2 k0=416: largest error 14.0000 F\n"
            "k1 = 2 (0x2), k0 = 416 (26.0000 F)\n\n"
            "  n   tc  celsius   tmp   tf  qtemp_f      rtemp_f  exact_f "
            "qtemp_err  rtemp_err   ulp\n"
            "  1 -640 -40.0000 -1280 -864 -54.0000  -40.0000000 -40.0000  "
            "-14.0000          0  0.00\n"), text[:400])
        # 99 degrees: 3168 + 416 sixteenths; the float nearest 210.2 is
        # 13775667 / 2^16, 1/327680 below.
        self.assertIn("\n140 1584  99.0000  3168 3584 224.0000   210.199997 "
                      "210.2000   13.8000 -3.052e-06 -0.20\n141 ", text)
        self.assertEqual(text.count("  n   tc"), 1)
        self.assertTrue(text.endswith("""
summary: 141 inputs in 16 tables
qtemp error: from -14.0000 F at tc=-640 (-40 C) to 14.0000 F at tc=1600 (100 C)
rtemp error: from -6.104e-06 F at tc=928 (58 C) to 6.104e-06 F at tc=912 (57 C)
rtemp error: from -0.40 ULP at tc=-608 (-38 C) to 0.40 ULP at tc=-592 (-37 C)
rtemp more than 0.5 ULP off: nowhere
qtemp wraps: nowhere
"""), text[-600:])
        status, out, err = compare(QTEMP, RTEMP, "--celsius=-40:100:1",
                                   "--fit", "--format=csv")
        self.assertEqual(err.decode().splitlines()[:2], [
            "k1=2 k0=416: largest error 14.0000 F",
            "summary: 141 inputs in 16 tables"])

    def test_nearest_judges_rtemp_alone(self):
        # 36.6 is tc=586, 36.625; -17.8 is tc=-285, -17.8125.  qtemp gives
        # 1684 and -58 sixteenths, 105.25 and -3.625 F, against 97.88 and
        # -0.04 F.  rtemp stores the floats nearest its entries' 97.925 (0.4
        # units of 2^-17 above it) and -0.0625 (exactly): off by 0.045 and
        # -0.0225 F from the degrees given, but within half a unit of what
        # it was given.
        status, out, err = compare(QTEMP, RTEMP, "--nearest", "k1=2",
                                   "k0=512", "--celsius=36.6,-17.8",
                                   "--format=csv")
        self.assertEqual([row[9:12] for row in parsed(out)[1:]],
                         [["7.3700", "0.40", "0.045"],
                          ["-3.5850", "0.00", "-0.0225"]])
        self.assertEqual((status, err.decode()), (0, """\
summary: 2 inputs in 1 table
qtemp error: from -3.5850 F at tc=-285 (-17.8125 C, given -17.8 C) to \
7.3700 F at tc=586 (36.625 C, given 36.6 C)
rtemp error: from -0.0225 F at tc=-285 (-17.8125 C, given -17.8 C) to \
0.045 F at tc=586 (36.625 C, given 36.6 C)
rtemp error: from 0.00 ULP at tc=-285 (-17.8125 C, given -17.8 C) to \
0.40 ULP at tc=586 (36.625 C, given 36.6 C)
rtemp more than 0.5 ULP off: nowhere
qtemp wraps: nowhere
input rounding: largest 0.025 C at tc=586 (36.625 C, given 36.6 C)
"""))

    def test_nearest_fit_fits_the_degrees_given(self):
        # 0.03 is tc=0, whose own 32 F is k0=512 exactly; 0.03 degrees are
        # 32.054 F, 512.864 sixteenths, nearest 513: 0.0085 F, as the row
        # says.
        status, out, err = compare(QTEMP, RTEMP, "--nearest", "--fit",
                                   "--celsius=0.03", "--format=csv")
        self.assertEqual((status, err.decode().splitlines()[0]),
                         (0, "k1=2 k0=513: largest error 0.0085 F"))
        self.assertEqual([row[9] for row in parsed(out)[1:]], ["0.0085"])

    def test_a_grid_has_its_matrix(self):
        # -40 and 100 degrees under each pair: qtemp's error at each end is
        # (tc x k1 + k0)/16 - (tc x 9/80 + 32): 26 and -86 F for k1=1
        # k0=416, 32 and -80 for k1=1 k0=512, -14 and 14 for k1=2 k0=416,
        # -8 and 20 for k1=2 k0=512.  rtemp stores -40 and 212 exactly.
        # One table a pair, its rows numbered on through the run.
        status, out, err = compare(QTEMP, RTEMP, "--celsius=-40,100",
                                   "k1=1:2", "k0=416:512:96")
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out.decode(), """\
n k1  k0   tc  celsius   tmp   tf  qtemp_f     rtemp_f  exact_f qtemp_err  rtemp_err   ulp
1  1 416 -640 -40.0000  -640 -224 -14.0000 -40.0000000 -40.0000   26.0000          0  0.00
2  1 416 1600 100.0000  1600 2016 126.0000  212.000000 212.0000  -86.0000          0  0.00
3  1 512 -640 -40.0000  -640 -128  -8.0000 -40.0000000 -40.0000   32.0000          0  0.00
4  1 512 1600 100.0000  1600 2112 132.0000  212.000000 212.0000  -80.0000          0  0.00
5  2 416 -640 -40.0000 -1280 -864 -54.0000 -40.0000000 -40.0000  -14.0000          0  0.00
6  2 416 1600 100.0000  3200 3616 226.0000  212.000000 212.0000   14.0000          0  0.00
7  2 512 -640 -40.0000 -1280 -768 -48.0000 -40.0000000 -40.0000   -8.0000          0  0.00
8  2 512 1600 100.0000  3200 3712 232.0000  212.000000 212.0000   20.0000          0  0.00

summary: 8 inputs in 4 tables
qtemp error: from -86.0000 F at tc=1600 (100 C) with k1=1 k0=416 to 32.0000 F \
at tc=-640 (-40 C) with k1=1 k0=512
rtemp error: 0 F at every input
rtemp error: 0.00 ULP at every input
rtemp more than 0.5 ULP off: nowhere
qtemp wraps: nowhere
qtemp largest error in F of each pair, k1 down, k0 across (* the best):
       k0=416    k0=512
k1=1 -86.0000  -80.0000
k1=2 -14.0000*  20.0000
""")

    def test_lines_within_120_columns(self):
        # Inputs within 1000 degrees, the degrees given and the input's
        # error among the columns.
        status, out, _ = compare(QTEMP, RTEMP, "--nearest", "k1=2", "k0=512",
                                 "--celsius=-1000,-999.9,1000,-17.8,0.03")
        self.assertEqual(status, 0)
        lines = out.decode().splitlines()
        self.assertIn("given", lines[2].split())
        self.assertEqual(len(lines[3:8]), 5)
        self.assertLessEqual(max(len(line) for line in lines[:8]), 120)

    def test_no_row_wider_than_its_heading(self):
        # Widths fixed before the first row, from the inputs alone, against
        # what the programs really give: the ends of int32, products and
        # sums that wrap, every entry within a degree F of zero, floats
        # beyond 2^24 that rtemp rounds, a grid, degrees given, and a line
        # that gives no table.  Each line its own table, each row exactly
        # as wide as its heading.
        lines = [
            "tc=-2147483648,2147483647,-285,-284,16777217 k1=1",
            "tc=65536,-65536 k1=65537 k0=7",
            "tc=0x7fffffff k1=-1 k0=-2147483648",
            # 65536 x 32768 and 1 + 2^31 - 1 are 2^31: wrapped, -2^31,
            # wider than they would be.
            "tc=65536 k1=32768",
            "tc=1,0 k1=1 k0=0x7fffffff",
            "tc=-293:-276 k1=2 k0=512",
            "tc=-300:-270:3,1600",
            "tc=16777216:16777344:16,-16777217,-2147483647 k1=2",
            "--celsius=-1000:1000:125 k1=-3:3:3 k0=-1024:1024:1024",
            "--nearest --celsius=-17.8125,0.0625,999.9375,-1000",
            "k1=3",
        ]
        status, out, err = compare("--tables=-", QTEMP, RTEMP,
                                   stdin="\n".join(lines).encode())
        self.assertEqual((status, err), (0, b""))
        blocks = out.decode().split("\nline ")
        self.assertEqual(len(blocks), len(lines))
        for block, line in zip(blocks, lines):
            with self.subTest(line=line):
                text = block.splitlines()
                start = next(i for i, t in enumerate(text)
                             if t.split()[:1] == ["n"])
                heading = text[start]
                rows = list(itertools.takewhile(bool, text[start + 1:]))
                self.assertGreater(len(rows), 0)
                self.assertEqual({len(row) for row in rows}, {len(heading)},
                                 block)

    def test_a_grid_reads_back(self):
        # 1 degree under each pair of constants, k1 the slower: 16 x k1 +
        # k0 sixteenths against 33.8 F.
        status, out, _ = compare(QTEMP, RTEMP, "tc=16", "k1=1:2",
                                 "k0=0:512:512", "--format=csv")
        self.assertEqual(status, 0)
        rows = parsed(out)
        self.assertEqual([[r[0], r[4], r[5], r[9], r[12], r[13]]
                          for r in rows[1:]], [
            ["1", "16", "16", "-32.8000", "1", "0"],
            ["2", "16", "528", "-0.8000", "1", "512"],
            ["3", "32", "32", "-31.8000", "2", "0"],
            ["4", "32", "544", "0.2000", "2", "512"]])


class NothingRuns(unittest.TestCase):
    """A tables file with a bad line starts no gdb at all: a gdb that
    leaves a mark stands first on PATH."""

    def test_bad_line_refused_before_anything_runs(self):
        with tempfile.TemporaryDirectory() as tmp:
            marker = os.path.join(tmp, "ran")
            gdb = os.path.join(tmp, "gdb")
            with open(gdb, "w", encoding="ascii") as f:
                f.write(f"#!/bin/sh\ntouch '{marker}'\nexit 1\n")
            os.chmod(gdb, 0o755)
            env = dict(os.environ, PATH=tmp + os.pathsep + os.environ["PATH"])
            good = "tc=16 k1=2 k0=512\n" * 99
            cases = [
                (good + "tc=16 k1=1.8\n", "qrtemp-table: standard input:100: "
                 "k1: '1.8' is not a decimal or hexadecimal integer; k1 is a "
                 "whole-number factor"),
                ("tc=16\n\n# x\ntc=0x1g\n" + good,
                 "qrtemp-table: standard input:4: tc: '0x1g' is not"),
            ]
            for text, reason in cases:
                with self.subTest(reason=reason):
                    status, out, err = compare("--tables=-", QTEMP, RTEMP,
                                               stdin=text.encode(), env=env)
                    self.assertEqual((status, out), (2, b""))
                    self.assertRegex(err.decode(),
                                     r"\Aqrtemp-table: [^\n]+\n\Z")
                    self.assertTrue(err.decode().startswith(reason), err)
                    self.assertFalse(os.path.exists(marker))
            # The same file without its bad line does start gdb, which
            # fails, and the tool says so.
            status, out, err = compare("--tables=-", QTEMP, RTEMP,
                                       stdin=good.encode(), env=env)
            self.assertEqual((status, out), (2, b""))
            self.assertRegex(err.decode(),
                             r"\Aqrtemp-table: (QTEMP|RTEMP): [^\n]+\n\Z")
            self.assertTrue(os.path.exists(marker))


def build_id(program):
    """The build ID of a program, in hexadecimal, read from its note."""
    with tempfile.TemporaryDirectory() as tmp:
        note = os.path.join(tmp, "note")
        subprocess.run([objcopy(), "--dump-section",
                        f".note.gnu.build-id={note}", program, os.devnull],
                       check=True)
        with open(note, "rb") as f:
            data = f.read()
    name_size, desc_size, _ = struct.unpack("<3I", data[:12])
    start = 12 + (name_size + 3) // 4 * 4
    return data[start:start + desc_size].hex()


def objcopy():
    return os.path.join(os.path.dirname(CONFIG["strip"]), "objcopy")


class DetachedDebuggingInformation(unittest.TestCase):
    """Programs whose debugging information is in a file of its own, as a
    -dbg package installs it, or beside them through a debug link."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)

    def detach(self, program, folder, link):
        os.makedirs(folder, exist_ok=True)
        name = os.path.basename(program)
        debug = os.path.join(folder, name + ".debug")
        stripped = os.path.join(folder, name)
        subprocess.run([objcopy(), "--only-keep-debug", program, debug],
                       check=True)
        subprocess.run([objcopy(), "--strip-debug", program, stripped],
                       check=True)
        if link:
            subprocess.run([objcopy(), f"--add-gnu-debuglink={debug}",
                            stripped], check=True)
        return stripped, debug

    def test_build_id_tree(self):
        # gdb is told of the tree by a gdb of its own first on PATH, as the
        # system's gdb knows /usr/lib/debug.
        tree = os.path.join(self.tmp, "debug")
        programs = []
        for program in (QTEMP, RTEMP):
            stripped, debug = self.detach(program, self.tmp, link=False)
            build = build_id(stripped)
            place = os.path.join(tree, ".build-id", build[:2],
                                 build[2:] + ".debug")
            os.makedirs(os.path.dirname(place), exist_ok=True)
            os.rename(debug, place)
            programs.append(stripped)
        bindir = os.path.join(self.tmp, "bin")
        os.mkdir(bindir)
        with open(os.path.join(bindir, "gdb"), "w", encoding="ascii") as f:
            f.write(f"#!/bin/sh\nexec '{CONFIG['gdb']}' -iex "
                    f"'set debug-file-directory {tree}' \"$@\"\n")
        os.chmod(os.path.join(bindir, "gdb"), 0o755)
        env = dict(os.environ, PATH=bindir + os.pathsep + os.environ["PATH"])
        status, out, err = compare(*programs, "tc=16,-640,592,1600", "k1=2",
                                   "k0=512", env=env)
        self.assertEqual((status, out.decode(), err), (0, WORKED, b""))

    def test_debug_link_beside_the_program(self):
        qtemp, _ = self.detach(QTEMP, self.tmp, link=True)
        status, out, err = run(TABLE_TOOL, "--show=tf,tmp", qtemp,
                               "tc=16,-640", "k1=2", "k0=512")
        self.assertEqual((status, err), (0, b"tf = {544, -768, 512, 512, 512, "
                                            b"512, 512, 512, 512}\ntmp = 0\n"))
        self.assertIn(b" -40.0000 degres C  --->  -48.0000 degres F\n", out)


class Interrupted(unittest.TestCase):
    """Stopped during a long file split over several gdbs, the tool stops
    every gdb and every program."""

    def test_stopping_a_long_run_leaves_nothing(self):
        with tempfile.NamedTemporaryFile("w", encoding="ascii") as tables:
            tables.write("".join(f"tc={n} k1=2 k0=512\n"
                                 for n in range(5000)))
            tables.flush()
            for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                with self.subTest(signal=number.name):
                    self.stop_run(tables.name, number)

    def stop_run(self, tables, number):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        process = subprocess.Popen(
            [TABLE_TOOL, "--compare", "--jobs=4", "--format=csv",
             f"--tables={tables}", QTEMP, RTEMP],
            env=dict(os.environ, TMPDIR=tmp), stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(process.kill)
        # Twenty tables out: every gdb has started and run some.
        for _ in range(1 + 20 * 9):
            process.stdout.readline()
        process.send_signal(number)
        _, err = process.communicate(timeout=20)
        # Nothing on standard error but the summaries of the lines done.
        self.assertEqual(process.returncode, -number)
        self.assertEqual([line for line in err.decode().splitlines()
                          if not line.startswith(SUMMARY_LINES)], [])
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and holders(tmp):
            time.sleep(0.02)
        self.assertEqual(holders(tmp), [])
        self.assertEqual(os.listdir(tmp), [])


if __name__ == "__main__":
    unittest.main()

"""The comparison's arithmetic and layout, judged in-process: the exact
reference, units in the last place, the check of each run, the rows as
text and as CSV, and what the summary picks out."""

import csv
import io
import os
import struct
import sys
import unittest
from fractions import Fraction

sys.path.insert(0, os.path.dirname(__file__))
from programs import import_tool  # noqa: E402

import_tool()
from qrtemp_table import exact, layout, measured, summary  # noqa: E402
from qrtemp_table.sweep import Range, Table  # noqa: E402
from qrtemp_table.messages import Refusal  # noqa: E402

HEADER = ("table,row,tc,celsius,tmp,tf,qtemp_f,rtemp_f,exact_f,qtemp_error,"
          "rtemp_error_ulp,rtemp_error_f,k1,k0")


class Exact(unittest.TestCase):
    def test_fahrenheit_of_q4_entries(self):
        # tc / 16 x 1.8 + 32, worked by hand; its denominator divides 80, so
        # four decimals show it exactly.
        cases = [
            (0, "32.0000"),
            (16, "33.8000"),
            (1, "32.1125"),
            (-640, "-40.0000"),
            (592, "98.6000"),
            (1600, "212.0000"),
            (-284, "0.0500"),
            (-285, "-0.0625"),
            (16777217, "1887468.9125"),
            (2147483647, "241591942.2875"),
            (-2147483648, "-241591878.4000"),
        ]
        for tc, text in cases:
            with self.subTest(tc=tc):
                self.assertEqual(
                    exact.fixed(exact.fahrenheit_of(exact.celsius(tc))), text)

    def test_decimals_round_half_to_even(self):
        cases = [
            (Fraction(1, 32), 4, "0.0312"),
            (Fraction(3, 32), 4, "0.0938"),
            (Fraction(-1, 32), 4, "-0.0312"),
            (Fraction(1, 8), 2, "0.12"),
            (Fraction(3, 8), 2, "0.38"),
            (Fraction(-13, 10), 2, "-1.30"),
            (Fraction(-1, 10**6), 2, "-0.00"),
            (Fraction(0), 4, "0.0000"),
            (Fraction(-2147483648, 16), 4, "-134217728.0000"),
        ]
        for value, places, text in cases:
            with self.subTest(value=value, places=places):
                self.assertEqual(exact.fixed(value, places), text)

    def test_spacing_of_single_precision(self):
        cases = [
            (Fraction(1), Fraction(1, 2**23)),
            (Fraction(1) - Fraction(1, 2**30), Fraction(1, 2**24)),
            (Fraction(169, 5), Fraction(1, 2**18)),      # 33.8
            (Fraction(1, 20), Fraction(1, 2**28)),       # 0.05
            (Fraction(-18874689125, 10**4), Fraction(1, 8)),  # -1887468.9125
            (Fraction(-3209, 80), Fraction(1, 2**18)),   # -40.1125
            (Fraction(2**24), Fraction(2)),
            (Fraction(2**24 - 1), Fraction(1)),
            (Fraction(1, 2**125), Fraction(1, 2**148)),
            (Fraction(3, 2**127), Fraction(1, 2**149)),  # 1.5 x 2^-126
            (Fraction(1, 2**130), Fraction(1, 2**149)),  # subnormal
            (Fraction(0), Fraction(1, 2**149)),
        ]
        for value, spacing in cases:
            with self.subTest(value=value):
                self.assertEqual(exact.ulp(value), spacing)

    def test_error_counted_at_the_exact_value(self):
        cases = [
            # The float nearest 33.8 is 8860467 / 2^18, a fifth of a unit
            # below it.
            (8860467 / 2**18, Fraction(169, 5), Fraction(-1, 5)),
            (1887468.75, Fraction(18874689125, 10**4), Fraction(-13, 10)),
            (32.0, Fraction(32), Fraction(0)),
            # Rounded up across a power of two: counted in the units below
            # it, where the exact value lies.
            (2.0**24, Fraction(2**24) - Fraction(1, 4), Fraction(1, 4)),
        ]
        for stored, reference, error in cases:
            with self.subTest(stored=stored):
                self.assertEqual(exact.ulp_error(stored, reference), error)


def report(fahrenheit):
    """An rtemp report whose rows show these Fahrenheit texts."""
    rows = "".join(f"   0.0000 degres C  ---> {f:>9} degres F\n"
                   for f in fahrenheit)
    return "Les temperatures sont :\n" + rows


class Reports(unittest.TestCase):
    def test_a_run_without_a_whole_report_is_refused(self):
        whole = report(["32.0000"] * 9).encode()
        cases = [
            ({"status": 1}, whole, "rtemp ended with status 1 on line 7"),
            ({"signal": 11}, b"", "rtemp was killed by SIGSEGV on line 7"),
            ({"status": 3, "never_set": True}, b"",
             "rtemp ended before main on line 7"),
            ({"status": 0}, whole[:-44],
             "rtemp did not write a report of 9 rows on line 7"),
            ({"status": 0, "rows": [{}] * 8}, whole,
             "rtemp was not read at each of its 9 rows on line 7"),
        ]
        for run, piece, reason in cases:
            with self.subTest(reason=reason):
                run.setdefault("rows", [{}] * 9)
                with self.assertRaises(Refusal) as caught:
                    measured.check_run("rtemp", run, piece, " on line 7",
                                      rows=["tmp"])
                self.assertEqual(str(caught.exception), reason)


def csv_text(tables, nearest=False):
    """tables: [(table, rows)], written as a run writes them."""
    return measured.csv_header(nearest) + "".join(
        measured.csv_lines(rows, measured.columns(nearest)) for _, rows in tables)


def rows_of(number, settings, tmp, tf, qtemp_texts, stored, given=9):
    """A table's rows from what the programs would have given, of which
    the first rows were given."""
    qtemp = {"rows": [{"tmp": [t]} for t in tmp], "shown": {"tf": tf}}
    rtemp = {"shown": {"tf": stored}}
    table = Table(number, "", settings, given)
    return table, measured.table_rows(table, qtemp, qtemp_texts, rtemp)


# The worked table (1, -40, 37 and 100 degrees, k1=2 k0=512) and one
# whose product wraps (4096 degrees times 65537 is 2^32 + 2^16).
WORKED = rows_of(
    3, {"tc": [16, -640, 592, 1600] + [0] * 5, "k1": [2], "k0": [512]},
    [32, -1280, 1184, 3200] + [0] * 5, [544, -768, 1696, 3712] + [512] * 5,
    ["34.0000", "-48.0000", "106.0000", "232.0000"] + ["32.0000"] * 5,
    [8860467 / 2**18, -40.0, 12923699 / 2**17, 212.0] + [32.0] * 5, 4)
WRAPPED = rows_of(
    5, {"tc": [65536] + [0] * 8, "k1": [65537], "k0": [7]},
    [65536] + [0] * 8, [65543] + [7] * 8, ["4096.4375"] + ["0.4375"] * 8,
    [15165030 / 2**11] + [32.0] * 8, 1)


class Layout(unittest.TestCase):
    def test_csv_parses_back(self):
        written = csv_text([WORKED, WRAPPED])
        self.assertTrue(written.startswith(HEADER + "\r\n"))
        # The rows given alone: four of the first table, one of the second.
        self.assertEqual(written.count("\r\n"), 6)
        rows = list(csv.reader(io.StringIO(written, newline="")))
        self.assertEqual(rows[0], HEADER.split(","))
        self.assertEqual(rows[1], ["3", "0", "16", "1.0000", "32", "544",
                                   "34.0000", "33.7999992", "33.8000",
                                   "0.2000", "-0.20", "-7.629e-07", "2",
                                   "512"])
        self.assertEqual(rows[2], ["3", "1", "-640", "-40.0000", "-1280",
                                   "-768", "-48.0000", "-40", "-40.0000",
                                   "-8.0000", "0.00", "0", "2", "512"])
        # 7404.8 - 15165030 / 2^11 is 1/5120.
        self.assertEqual(rows[5], ["5", "0", "65536", "4096.0000", "65536",
                                   "65543", "4096.4375", "7404.7998",
                                   "7404.8000", "-3308.3625", "-0.40",
                                   "-0.0001953", "65537", "7"])

    def test_tmp_is_what_the_program_held(self):
        # Read from qtemp at each row, not worked out again from tc and k1:
        # a program that held another product shows it.
        held = rows_of(
            1, {"tc": [16] + [0] * 8, "k1": [2], "k0": [512]},
            [111] + [0] * 8, [544] + [512] * 8,
            ["34.0000"] + ["32.0000"] * 8, [8860467 / 2**18] + [32.0] * 8)
        written = list(csv.reader(io.StringIO(csv_text([held]), newline="")))
        self.assertEqual([row[4] for row in written[1:]], ["111"] + ["0"] * 8)

    def test_one_table_for_its_inputs(self):
        # Each column is as wide as the widest text its inputs can give:
        # tc=-640 and 1600 give tmp -1280 and 3200, qtemp's -48 and 232 F;
        # rtemp's -40 has nine digits, its zeros kept (-40.0000000, 11
        # wide).  Where
        # 65536 x 65537 wraps, qtemp may hold any int32: tmp and tf 11 wide,
        # -2^31 / 16 is -134217728.0000, less 7404.8 for its error.
        cases = [
            (WORKED, [16, -640, 592, 1600], [2], [512], """\
k1 = 2 (0x2), k0 = 512 (32.0000 F)

n   tc  celsius   tmp   tf  qtemp_f     rtemp_f  exact_f qtemp_err  rtemp_err   ulp
1   16   1.0000    32  544  34.0000  33.7999992  33.8000    0.2000 -7.629e-07 -0.20
2 -640 -40.0000 -1280 -768 -48.0000 -40.0000000 -40.0000   -8.0000          0  0.00
3  592  37.0000  1184 1696 106.0000  98.5999985  98.6000    7.4000 -1.526e-06 -0.20
4 1600 100.0000  3200 3712 232.0000  212.000000 212.0000   20.0000          0  0.00
"""),
            (WRAPPED, [65536], [65537], [7], """\
k1 = 65537 (0x10001), k0 = 7 (0.4375 F)

n    tc   celsius         tmp          tf         qtemp_f    rtemp_f   exact_f       qtemp_err  rtemp_err   ulp
1 65536 4096.0000       65536       65543       4096.4375 7404.79980 7404.8000      -3308.3625 -0.0001953 -0.40
"""),
        ]
        for (table, rows), tcs, k1, k0, text in cases:
            with self.subTest(k1=k1):
                form = layout.shape([(tc, None) for tc in tcs], k1, k0)
                self.assertEqual(layout.opening(form, table.settings) +
                                 layout.rows_text(form, rows, 1), text)

    def test_a_grid_numbers_its_rows_through_the_run(self):
        # 1 degree under each pair, one table a pair: no banner, the pair
        # in each row, the rows numbered on from one table to the next.
        tables = [rows_of(n, {"tc": [16] + [0] * 8, "k1": [a], "k0": [b]},
                          [16 * a] + [0] * 8, [16 * a + b] + [b] * 8,
                          [f"{(16 * a + b) / 16:.4f}"] + ["0.0000"] * 8,
                          [8860467 / 2**18] + [32.0] * 8, 1)
                  for n, (a, b) in enumerate([(1, 0), (1, 512), (2, 0),
                                              (2, 512)], 1)]
        form = layout.shape([(16, None)], [Range(1, 2, 1)],
                            [Range(0, 512, 512)])
        text = layout.opening(form, {})
        for number, (_, rows) in enumerate(tables, 1):
            text += layout.rows_text(form, rows, number)
        self.assertEqual(text, """\
n k1  k0 tc celsius tmp  tf qtemp_f    rtemp_f exact_f qtemp_err  rtemp_err   ulp
1  1   0 16  1.0000  16  16  1.0000 33.7999992 33.8000  -32.8000 -7.629e-07 -0.20
2  1 512 16  1.0000  16 528 33.0000 33.7999992 33.8000   -0.8000 -7.629e-07 -0.20
3  2   0 16  1.0000  32  32  2.0000 33.7999992 33.8000  -31.8000 -7.629e-07 -0.20
4  2 512 16  1.0000  32 544 34.0000 33.7999992 33.8000    0.2000 -7.629e-07 -0.20
""")

    def test_the_running_number_as_wide_as_the_last(self):
        # The rows of one pair, or of a grid of them, are numbered 1 to
        # their count: 9 is one digit, 10 two, 99 two and 100 three.
        cases = [(9, [2], "9"), (10, [2], "10"), (99, [2], "99"),
                 (50, [Range(1, 2, 1)], "100")]
        for count, k1, last in cases:
            with self.subTest(count=count, k1=k1):
                form = layout.shape([(tc, None) for tc in range(count)], k1,
                                    [512])
                self.assertEqual(form["widths"]["n"], len(last))
                heading = layout.opening(form, {}).splitlines()[-1]
                self.assertEqual(heading.split(" ")[len(last) - 1], "n")

    def test_within_120_columns(self):
        # Inputs within 1000 degrees, constants that do not wrap there: a
        # line holds every column, however many rows (the most a run
        # takes, 1,000,000, has a number seven wide).
        def degrees(start, stop, tenths):
            return [(round(Fraction(d, tenths) * 16), Fraction(d, tenths))
                    for d in range(start * tenths, stop * tenths + 1)]
        cases = [
            ("one decimal, --nearest", degrees(-1000, 1000, 10), [2], [512],
             999999),
            ("sixteenths, a grid", [(tc, None) for tc in range(-16000, 16001)],
             [Range(-3, 3, 1)], [Range(-1024, 1024, 128)], 999999),
        ]
        for name, inputs, k1, k0, rows in cases:
            with self.subTest(name):
                form = layout.shape(inputs, k1, k0)
                form["widths"]["n"] = max(form["widths"]["n"], len(str(rows)))
                heading = layout.opening(form, {}).splitlines()[-1]
                self.assertLessEqual(len(heading), 120, heading)

    def test_degrees_given_within_their_widths(self):
        # Each field of each row within the width worked out from the inputs
        # alone, qtemp's values worked as it works them, rtemp's the float
        # nearest the exact value of its Q4 entry.  (Its ULP is left out:
        # against the degrees given it is no error of rtemp's.)
        cases = [
            # Many places, a tie, degrees F all but zero, under two pairs.
            ([Fraction(-177777777777777777778, 10**19),
              Fraction(99999999, 10**5), Fraction(-31999, 32),
              Fraction(-178, 10)], [(2, 512), (-3, -1024)]),
            # 1209.9675 is 1209.9375 and 0.03 more: qtemp's -999.95 F
            # against the Q4 entry's degrees, -1000.004 against those given.
            ([Fraction(12099675, 10**4)], [(1, 0)]),
            # +-1/32 are the ends, -1.235e-05 between them the widest.
            ([Fraction(1, 32), Fraction(-1, 32), Fraction(123456, 10**10)],
             [(2, 512)]),
            # 1.8 x 6.855e-102 is 1.2339e-101: 32 F less that, 11 wide.
            ([Fraction(6855, 10**105)], [(2, 512)]),
            # -23.34 is -23.3125, -9.9625 F, and -10.012 F as given.
            ([Fraction(-2334, 100)], [(2, 512)]),
            # 499999.92 is 499999.9375, qtemp's 1000031.875 F 99999.9875
            # more than its entry's, 100000.019 more than the 900031.856 F
            # given; 0.08 rounds the other way, to 0.0625.
            ([Fraction(8, 100), Fraction(49999992, 100)], [(2, 512)]),
            # The degrees F given grow with the degrees: 1832.018 F, the
            # widest, at the greatest, 1000.01 C.
            ([Fraction(1, 100), Fraction(100001, 100)], [(2, 512)]),
        ]
        for given, pairs in cases:
            for k1, k0 in pairs:
                self.assert_within(given, k1, k0)

    def assert_within(self, given, k1, k0):
        inputs = [(round(g * 16), g) for g in given]
        tcs = [tc for tc, _ in inputs]
        pad = [0] * (9 - len(tcs))
        tf = [tc * k1 + k0 for tc in tcs + pad]
        stored = [struct.unpack("f", struct.pack(
            "f", float(exact.fahrenheit_of(Fraction(tc, 16)))))[0]
                  for tc in tcs + pad]
        shown = [f"{struct.unpack('f', struct.pack('f', t))[0] / 16:.4f}"
                 for t in tf]
        table = Table(1, "", {"tc": tcs + pad, "k1": [k1], "k0": [k0]},
                      len(tcs), given)
        rows = measured.table_rows(
            table, {"rows": [{"tmp": [tc * k1]} for tc in tcs + pad],
                    "shown": {"tf": tf}}, shown, {"shown": {"tf": stored}})
        form = layout.shape(inputs, [k1], [k0])
        for row in rows:
            fields = measured.texts(row, True, form["names"])
            for name in form["names"]:
                if name != "rtemp_error_ulp":
                    with self.subTest(given=row["given"], k1=k1, name=name):
                        self.assertLessEqual(len(fields[name]),
                                             form["widths"][name])

    def test_the_widest_float_near_zero(self):
        # Within a degree F of zero, %#.9g gives places a bound on
        # magnitudes would overcount or miss: -0.0625 and 0.5 are exact,
        # -0.0625000000 and 0.500000000; -0.2875 is stored as -0.287499994
        # or -0.287500024, 12 wide.  Away from zero a float has nine digits
        # and a point, 241591942. at 2^31 - 1 sixteenths as at 10 F.
        cases = [([-285], 13), ([-280], 11), ([-287], 12),
                 ([-285, -287], 13), ([160], 10), ([-640, 1600], 11),
                 ([-16000, 16000], 11), ([-293, -276], 12),
                 ([2**31 - 1], 10), ([-2**31], 11)]
        for tcs, width in cases:
            with self.subTest(tcs=tcs):
                self.assertEqual(layout.float_width(tcs), width)

    def test_degrees_given(self):
        # -17.8 degrees becomes tc=-285, -17.8125: 0.0125 too cold, and
        # both programs are measured against -17.8 x 1.8 + 32 = -0.04.
        table = Table(1, "", {"tc": [-285] + [0] * 8, "k1": [2],
                              "k0": [512]}, 1, [Fraction(-178, 10)])
        qtemp = {"rows": [{"tmp": [-570]}] * 9, "shown": {"tf": [-58] * 9}}
        rtemp = {"shown": {"tf": [-0.0625] * 9}}
        [row] = measured.table_rows(table, qtemp, ["-3.6250"] * 9, rtemp)
        self.assertEqual((row["input_error"], row["exact_f"],
                          row["qtemp_error"], row["rtemp_error_f"]),
                         (Fraction(-1, 80), Fraction(-1, 25),
                          Fraction(-3585, 1000), Fraction(-225, 10000)))
        written = csv_text([(table, [row])], nearest=True)
        self.assertEqual(written.splitlines()[0].split(",")[-2:],
                         ["given", "input_error"])
        self.assertEqual(written.splitlines()[1].split(",")[-2:],
                         ["-17.8", "-0.0125"])

    def test_degrees_given_beside_q4_entries(self):
        # A tables file may round the degrees of one line and give Q4
        # entries on another: those were given as they are, exactly.
        table = Table(2, "", {"tc": [-285] + [0] * 8}, 1, [Fraction(-178, 10)])
        qtemp = {"rows": [{"tmp": [0]}] * 9, "shown": {"tf": [0] * 9}}
        rtemp = {"shown": {"tf": [-0.0625] * 9}}
        rounded = (table, measured.table_rows(table, qtemp, ["0.0000"] * 9,
                                             rtemp))
        rows = list(csv.reader(io.StringIO(csv_text([WORKED, rounded],
                                                    nearest=True),
                                           newline="")))
        self.assertEqual([row[-2:] for row in rows], [
            ["given", "input_error"], ["1", "0"], ["-40", "0"], ["37", "0"],
            ["100", "0"], ["-17.8", "-0.0125"]])

    def test_four_significant_digits(self):
        cases = [
            (Fraction(-1, 1310720), "-7.629e-07"),
            (Fraction(-1625, 10000), "-0.1625"),
            (Fraction(0), "0"),
            (Fraction(1, 2), "0.5"),
            (Fraction(99995, 10**8), "0.001"),     # 0.00099995, a tie: even
            (Fraction(99985, 10**8), "0.0009998"),  # ties to even
            (Fraction(123456), "1.235e+05"),
            (Fraction(1234), "1234"),
            (Fraction(-1, 3), "-0.3333"),
            (Fraction(1, 10**4), "0.0001"),
            (Fraction(1, 10**5), "1e-05"),
        ]
        for value, text in cases:
            with self.subTest(value=value):
                self.assertEqual(exact.significant(value), text)

    def test_negative_constants(self):
        table = Table(1, "", {"k1": [-1], "k0": [-8]})
        self.assertEqual(measured.constants(table.settings),
                         "k1 = -1 (0xffffffff), k0 = -8 (-0.5000 F)")
        self.assertEqual(measured.constants({}),
                         "k1 = 0 (0x0), k0 = 0 (0.0000 F)")


class Nearest(unittest.TestCase):
    def test_rtemp_judged_against_its_entry(self):
        # (degrees given, tc, what qtemp and rtemp stored; the input's
        # error, rtemp's error in F against the degrees given, in units
        # against the entry.)  36.6 is tc=586, 36.625: 0.025 too warm.  rtemp
        # stores the float nearest 36.625 x 1.8 + 32 = 97.925, 12835226 /
        # 2^17, as 97.925 x 2^17 is 12835225.6: 0.4 units of 2^-17 above
        # its entry's, and 97.9250030517578125 - 97.88 F above the degrees
        # given.  -17.8 is tc=-285, -17.8125, whose -0.0625 F rtemp stores
        # exactly, 0.0225 F below -17.8's -0.04.
        cases = [
            ("36.6", 586, 1684, 12835226 / 2**17, Fraction(1, 40),
             Fraction("0.0450030517578125"), Fraction(2, 5), "0.40"),
            ("-17.8", -285, -58, -0.0625, Fraction(-1, 80),
             Fraction("-0.0225"), Fraction(0), "0.00"),
        ]
        for given, tc, tf, stored, off, error_f, error_ulp, text in cases:
            with self.subTest(given=given):
                table = Table(1, "", {"tc": [tc] + [0] * 8, "k1": [2],
                                      "k0": [512]}, 1, [Fraction(given)])
                qtemp = {"rows": [{"tmp": [2 * tc]}] * 9,
                         "shown": {"tf": [tf] * 9}}
                rtemp = {"shown": {"tf": [stored] * 9}}
                [row] = measured.table_rows(table, qtemp, ["0"] * 9, rtemp)
                self.assertEqual((row["input_error"], row["rtemp_error_f"],
                                  row["rtemp_error_ulp"]),
                                 (off, error_f, error_ulp))
                self.assertEqual(row["qtemp_error"], Fraction(tf, 16) -
                                 Fraction(given) * Fraction(9, 5) - 32)
                written = csv_text([(table, [row])], nearest=True)
                self.assertEqual(written.splitlines()[1].split(",")[10],
                                 text)


def summary_row(tc, ulp=Fraction(0), k1=2, k0=512, tmp=None, tf=None,
                qtemp=Fraction(0), rtemp=Fraction(0)):
    """A row as the summary takes it, qtemp's and rtemp's errors in
    degrees F zero unless given."""
    tmp = tc * k1 if tmp is None else tmp
    return {"tc": tc, "celsius": Fraction(tc, 16), "k1": k1, "k0": k0,
            "tmp": tmp, "tf": tmp + k0 if tf is None else tf,
            "qtemp_error": qtemp, "rtemp_error_f": rtemp,
            "rtemp_error_ulp": ulp}


def given_row(tc, given):
    """A row of degrees given, rounded to tc."""
    return dict(summary_row(tc), given=Fraction(given),
                input_error=Fraction(tc, 16) - Fraction(given))


# -40 and 100 degrees (tc=-640, 1600) under four pairs of constants, k1
# the slower: qtemp's error (tc x k1 + k0)/16 - (tc x 9/80 + 32), worked
# by hand.  k1=1 k0=416 gives -14 + 40 = 26 and 126 - 212 = -86; k1=1
# k0=512 -8 + 40 = 32 and 132 - 212 = -80; k1=2 k0=416 -54 + 40 = -14 and
# 226 - 212 = 14; k1=2 k0=512 -48 + 40 = -8 and 232 - 212 = 20.
GRID = [(1, 416, 26, -86), (1, 512, 32, -80), (2, 416, -14, 14),
        (2, 512, -8, 20)]


def grid_state():
    state = summary.start()
    for k1, k0, cold, hot in GRID:
        summary.add(state, [
            summary_row(-640, k1=k1, k0=k0, qtemp=Fraction(cold)),
            summary_row(1600, k1=k1, k0=k0, qtemp=Fraction(hot))])
    return state


class Summary(unittest.TestCase):
    def test_more_than_half_a_unit_off(self):
        # Half a unit is as close as rounding can come to a tie: only more
        # counts.
        half = Fraction(1, 2)
        cases = [
            ([half, -half], "rtemp more than 0.5 ULP off: nowhere"),
            ([half, -half, Fraction(3, 5), Fraction(-7, 10)],
             "rtemp more than 0.5 ULP off: first at tc=3 (0.1875 C), "
             "0.60 ULP"),
            ([-half, Fraction(-501, 1000)],
             "rtemp more than 0.5 ULP off: first at tc=2 (0.125 C), "
             "-0.50 ULP"),
        ]
        for errors, line in cases:
            with self.subTest(errors=errors):
                state = summary.add(summary.start(), [
                    summary_row(tc, ulp) for tc, ulp in enumerate(errors, 1)])
                self.assertEqual(summary.lines(state)[4], line)

    def test_both_ends(self):
        # (tc, qtemp's error in F, rtemp's in F, rtemp's in units): each
        # least and greatest by its sign, the first of equals named.
        rows = [(1, 0, 0, 0), (2, -2, Fraction(1, 1000), Fraction(-2, 5)),
                (3, 3, Fraction(-1, 1000), Fraction(2, 5)),
                (4, -2, Fraction(-1, 1000), Fraction(-2, 5)),
                (5, 3, Fraction(1, 1000), Fraction(2, 5))]
        state = summary.add(summary.start(), [
            summary_row(tc, ulp, qtemp=Fraction(q), rtemp=Fraction(r))
            for tc, q, r, ulp in rows])
        self.assertEqual(summary.lines(state)[:4], [
            "summary: 5 inputs in 1 table",
            "qtemp error: from -2.0000 F at tc=2 (0.125 C) to 3.0000 F at "
            "tc=3 (0.1875 C)",
            "rtemp error: from -0.001 F at tc=3 (0.1875 C) to 0.001 F at "
            "tc=2 (0.125 C)",
            "rtemp error: from -0.40 ULP at tc=2 (0.125 C) to 0.40 ULP at "
            "tc=3 (0.1875 C)"])
        # One input, or one value at every input, has one end; a line of a
        # tables file is named.
        one = summary.add(summary.start(7), [summary_row(
            1, Fraction(1, 4), qtemp=Fraction(-1, 2), rtemp=Fraction(0))])
        self.assertEqual(summary.lines(one)[:4], [
            "summary of line 7: 1 input in 1 table",
            "qtemp error: -0.5000 F at tc=1 (0.0625 C)",
            "rtemp error: 0 F at tc=1 (0.0625 C)",
            "rtemp error: 0.25 ULP at tc=1 (0.0625 C)"])
        same = summary.add(summary.start(), [summary_row(tc)
                                             for tc in (1, 2)])
        summary.add(same, [summary_row(3)])
        self.assertEqual(summary.lines(same)[:4], [
            "summary: 3 inputs in 2 tables",
            "qtemp error: 0.0000 F at every input",
            "rtemp error: 0 F at every input",
            "rtemp error: 0.00 ULP at every input"])

    def test_input_rounding(self):
        # The largest in magnitude: 36.625 - 36.6, -17.8125 + 17.8, 0.0625
        # - 0.04 = 0.0225; 0.0625 - 0.08 = -0.0175, -0.03 at 0.03.
        cases = [
            ([(-285, "-17.8"), (586, "36.6"), (1, "0.04")],
             "input rounding: largest 0.025 C at tc=586 (36.625 C, given "
             "36.6 C)"),
            ([(1, "0.08"), (0, "0.03")],
             "input rounding: largest -0.03 C at tc=0 (0 C, given 0.03 C)"),
            ([(600, "37.5"), (-1, "-0.0625")], "input rounding: none"),
            # 0.0625 - 0.04 and -0.0625 + 0.04: of equal magnitudes, the
            # first is named.
            ([(1, "0.04"), (-1, "-0.04")],
             "input rounding: largest 0.0225 C at tc=1 (0.0625 C, given "
             "0.04 C)"),
        ]
        for inputs, line in cases:
            with self.subTest(line=line):
                state = summary.add(summary.start(), [
                    given_row(tc, given) for tc, given in inputs])
                self.assertEqual(summary.lines(state)[6:], [line])
        plain = summary.add(summary.start(), [summary_row(1)])
        self.assertEqual(len(summary.lines(plain)), 6)

    def test_a_grid_of_pairs(self):
        state = grid_state()
        self.assertEqual(summary.matrix(state), {
            "k1": [1, 2], "k0": [416, 512],
            "error": {(1, 416): -86, (1, 512): -80, (2, 416): -14,
                      (2, 512): 20},
            "best": (2, 416)})
        lines = summary.lines(state)
        self.assertEqual(lines[1], "qtemp error: from -86.0000 F at tc=1600 "
                         "(100 C) with k1=1 k0=416 to 32.0000 F at tc=-640 "
                         "(-40 C) with k1=1 k0=512")
        self.assertEqual(lines[6:], [
            "qtemp largest error in F of each pair, k1 down, k0 across "
            "(* the best):",
            "       k0=416    k0=512",
            "k1=1 -86.0000  -80.0000",
            "k1=2 -14.0000*  20.0000"])
        self.assertEqual(summary.lines(state, with_matrix=False), lines[:6])
        # Two pairs are a grid too, of one row.
        two = summary.start()
        for k1, k0, cold, hot in GRID[:2]:
            summary.add(two, [
                summary_row(-640, k1=k1, k0=k0, qtemp=Fraction(cold)),
                summary_row(1600, k1=k1, k0=k0, qtemp=Fraction(hot))])
        lines = summary.lines(two)
        self.assertEqual(lines[1], "qtemp error: from -86.0000 F at tc=1600 "
                         "(100 C) with k1=1 k0=416 to 32.0000 F at tc=-640 "
                         "(-40 C) with k1=1 k0=512")
        self.assertEqual(lines[6:], [
            "qtemp largest error in F of each pair, k1 down, k0 across "
            "(* the best):",
            "       k0=416    k0=512",
            "k1=1 -86.0000  -80.0000*"])

    def test_the_best_pair(self):
        # Ties go to the k1 nearest 9/5, then to the smaller k0.
        cases = [
            ({(1, 0): 5, (2, 0): -5, (3, 0): 5, (1, 1): 6, (2, 1): 6,
              (3, 1): 6}, (2, 0)),
            ({(1, 0): 7, (1, 1): -3, (3, 0): 3, (3, 1): 2}, (3, 1)),
            ({(2, 4): 1, (2, 3): -1}, (2, 3)),
        ]
        for errors, best in cases:
            with self.subTest(best=best):
                state = summary.add(summary.start(), [
                    summary_row(0, k1=k1, k0=k0, tf=k0, qtemp=Fraction(e))
                    for (k1, k0), e in errors.items()])
                self.assertEqual(summary.matrix(state)["best"], best)

    def test_no_matrix_without_a_grid(self):
        cases = [[(2, 512)], [(2, 512), (2, 512)], [(1, 0), (2, 512)],
                 [(1, 0), (1, 8), (2, 0)]]
        for pairs in cases:
            with self.subTest(pairs=pairs):
                state = summary.add(summary.start(), [
                    summary_row(0, k1=k1, k0=k0, tf=k0) for k1, k0 in pairs])
                self.assertIsNone(summary.matrix(state))
                self.assertEqual(len(summary.lines(state)), 6)

    def test_too_many_pairs_for_a_matrix(self):
        # 100 x 100 pairs make the largest matrix; 101 x 100 a grid too,
        # but not a small one.
        state = summary.add(summary.start(), [
            summary_row(0, k1=k1, k0=k0, tf=k0)
            for k1 in range(100) for k0 in range(100)])
        self.assertEqual(len(summary.matrix(state)["error"]), 10_000)
        summary.add(state, [summary_row(0, k1=100, k0=k0, tf=k0)
                            for k0 in range(100)])
        self.assertIsNone(summary.matrix(state))
        self.assertEqual(len(summary.lines(state)), 6)

    def test_a_wide_matrix_in_parts(self):
        # k0=1000 to 1019 with k1=2: a column of 10 and a blank each, after
        # the 4 of k1=2, keep ten columns to a part within 120.
        state = summary.add(summary.start(), [
            summary_row(0, k1=2, k0=k0, tf=k0,
                        qtemp=Fraction(-1 if k0 == 1015 else -100))
            for k0 in range(1000, 1020)])
        lines = summary.lines(state)[6:]
        self.assertEqual(len(lines), 5)
        self.assertLessEqual(max(len(line) for line in lines), 120)
        self.assertEqual(lines[1].split(),
                         [f"k0={k0}" for k0 in range(1000, 1010)])
        self.assertEqual(lines[2].split(), ["k1=2"] + ["-100.0000"] * 10)
        self.assertEqual(lines[3].split(),
                         [f"k0={k0}" for k0 in range(1010, 1020)])
        self.assertEqual(lines[4].split(), ["k1=2"] + ["-100.0000"] * 5 +
                         ["-1.0000*"] + ["-100.0000"] * 4)

    def test_a_part_of_exactly_120_columns(self):
        # The 10 of k1=1000000 and ten columns of a blank and 10 make 120:
        # ten columns to a part, the tenth ending in the best pair's *.
        state = summary.add(summary.start(), [
            summary_row(0, k1=10**6, k0=k0, tf=k0,
                        qtemp=Fraction(-100 if k0 == 1009 else -200))
            for k0 in range(1000, 1020)])
        lines = summary.lines(state)[6:]
        self.assertEqual(lines[1].split(),
                         [f"k0={k0}" for k0 in range(1000, 1010)])
        self.assertEqual(lines[2], "k1=1000000" + " -200.0000 " * 9 +
                         " -100.0000*")
        self.assertEqual(len(lines[2]), 120)
        self.assertEqual(lines[3].split(),
                         [f"k0={k0}" for k0 in range(1010, 1020)])

    def test_the_step_that_wraps(self):
        # (tc, k1, k0, tmp, tf as qtemp held them): 65536 x 65537 is
        # 2^32 + 65536, which wraps to 65536; 2^30 + 2^30 wraps to -2^31;
        # 65536 + 2^31 - 1 to -2^31 + 65535.  Where both wrap, the product
        # came first.
        cases = [
            ((16, 2, 512, 32, 544), None),
            ((65536, 65537, 7, 65536, 65543), "product"),
            ((2**30, 1, 2**30, 2**30, -2**31), "sum"),
            ((65536, 65537, 2**31 - 1, 65536, -2**31 + 65535), "product"),
        ]
        for (tc, k1, k0, tmp, tf), step in cases:
            with self.subTest(tc=tc, k0=k0):
                self.assertEqual(summary.wrap(summary_row(
                    tc, k1=k1, k0=k0, tmp=tmp, tf=tf)), step)


if __name__ == "__main__":
    unittest.main()

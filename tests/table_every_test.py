"""--compare --every: every input of a range scanned, through the table
tool and the real programs, and a scan whose arithmetic is not the
programs' caught by the check on them."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from programs import (CONFIG, QTEMP, RTEMP, SCAN, SOURCE_DIR,  # noqa: E402
                      import_tool, run, table)
from scan_test import qtemp, reference, rtemp  # noqa: E402

import_tool()
from qrtemp_table import every_chart, every_scan, every_summary  # noqa: E402

LESSON = """\
every input from tc=-640 (-40 C) to tc=1600 (100 C): 2241 inputs
qtemp error: from -8.0000 F at tc=-640 (-40 C) to 20.0000 F at tc=1600 (100 C)
qtemp wraps: nowhere
rtemp error: from -6.104e-06 F at tc=858 (53.625 C) to 6.104e-06 F at tc=857 (53.5625 C)
rtemp error: from -0.40 ULP at tc=-638 (-39.875 C) to 0.40 ULP at tc=-637 (-39.8125 C)
rtemp more than 0.5 ULP off: nowhere
rtemp not the nearest float: nowhere

k1 = 2 (0x2), k0 = 512 (32.0000 F)

n   tc  celsius   tmp   tf  qtemp_f     rtemp_f  exact_f qtemp_err  rtemp_err   ulp
1 -640 -40.0000 -1280 -768 -48.0000 -40.0000000 -40.0000   -8.0000          0  0.00
2 -638 -39.8750 -1276 -764 -47.7500 -39.7750015 -39.7750   -7.9750 -1.526e-06 -0.40
3 -637 -39.8125 -1274 -762 -47.6250 -39.6624985 -39.6625   -7.9625  1.526e-06  0.40
4  857  53.5625  1714 2226 139.1250  128.412506 128.4125   10.7125  6.104e-06  0.40
5  858  53.6250  1716 2228 139.2500  128.524994 128.5250   10.7250 -6.104e-06 -0.40
6 1600 100.0000  3200 3712 232.0000  212.000000 212.0000   20.0000          0  0.00

checked on the programs: 85 inputs, as computed
"""

# Over the whole domain, with k1=2 k0=512: qtemp's product wraps below
# tc=-2^30 and from 2^30 on, its sum from 2^30 - 256; the extremes of its
# error are where tf jumps by 2^32, at tc=2^30 - 256 (tf=-2^31, from
# 2*(2^30-256)+512 = 2^31) and at tc=-2^30 - 1 (tf=2^31 - 2).
WHOLE = """\
every input from tc=-2147483648 (-134217728 C) to tc=2147483647 (134217727.9375 C): 4294967296 inputs
qtemp error: from -255013686.4000 F at tc=1073741568 (67108848 C) to 255013679.9875 F at tc=-1073742081 (-67108880.0625 C)
qtemp wraps: at 2147483904 inputs in 2 runs, the first from tc=-2147483648 (-134217728 C) to tc=-1073741825 (-67108864.0625 C), in its product
rtemp error: from -15.09 F at tc=-2147483457 (-134217716.0625 C) to 15.09 F at tc=-2147482303 (-134217643.9375 C)
rtemp error: from -1.30 ULP at tc=-1193045952 (-74565372 C) to 1.30 ULP at tc=-1193045568 (-74565348 C)
rtemp more than 0.5 ULP off: at 1063302788 inputs, the first at tc=-2147483519 (-134217719.9375 C)
rtemp not the nearest float: at 1063302788 inputs, the first at tc=-2147483519 (-134217719.9375 C)
"""


def every(*args, scan=None):
    """The tool run in-process on the built programs, told the scan to
    start where one is given."""
    code = ("import sys\n"
            f"sys.path.insert(0, {os.path.join(SOURCE_DIR, 'tools')!r})\n"
            "from qrtemp_table.cli import main\n"
            f"sys.exit(main(sys.argv[1:], scan={scan!r}))\n")
    return run(sys.executable, "-B", "-c", code, "--compare", "--every",
               QTEMP, RTEMP, *args)


def planted(folder, fault):
    """A scan built from the scan's source with one line changed."""
    before, after = fault
    with open(os.path.join(SOURCE_DIR, "scan", "scan.cpp"),
              encoding="utf-8") as f:
        source = f.read()
    assert source.count(before) == 1, before
    path = os.path.join(folder, "scan.cpp")
    with open(path, "w", encoding="utf-8") as f:
        f.write(source.replace(before, after))
    common = os.path.join(SOURCE_DIR, "common")
    program = os.path.join(folder, "qrtemp-scan")
    # The scan compiles fixed_to_float.cpp in its own translation unit.
    subprocess.run([CONFIG["cxx"], "-std=c++20", "-O2", "-ffp-contract=off",
                    "-I", common, path,
                    os.path.join(common, "close_stdout.cpp"), "-pthread",
                    "-o", program], check=True)
    return program


class WrapEnds(unittest.TestCase):
    def test_the_stretches_where_qtemp_wraps(self):
        low, high = -2**31, 2**31 - 1
        cases = [
            # 2 tc wraps below -2^30; 2 tc + 512 from 2^30 - 256 on.
            (low, high, 2, 512, [(low, -2**30 - 1), (2**30 - 256, high)]),
            (low, high, 0, 512, []),
            # -tc wraps at -2^31 alone; tc - 1 there too.
            (low, high, -1, 0, [(low, low)]),
            (low, high, 1, -1, [(low, low)]),
            (-640, 1600, 2, 512, []),
            # 2^20 tc holds from -2048 to 2047.
            (-4096, 4096, 2**20, 0, [(-4096, -2049), (2048, 4096)]),
            (-4096, 4096, -2**20, 0, [(-4096, -2048), (2049, 4096)]),
        ]
        for low_, high_, k1, k0, stretches in cases:
            with self.subTest(k1=k1, k0=k0, low=low_):
                self.assertEqual(every_summary.wrap_ends(low_, high_, k1, k0),
                                 stretches)

    def test_the_sample_holds_their_ends(self):
        # 81 inputs 102.4 apart from -4096: 2048 is the 61st, -2049 none.
        checked = every_summary.sample(-4096, 4096, [(2**20, 0)])
        self.assertTrue({-4096, -2049, 2048, 4096} <= set(checked))
        self.assertEqual(len(checked), every_summary.SAMPLE + 1)


class Every(unittest.TestCase):
    def test_a_range_of_degrees(self):
        status, out, err = table("--compare", "--every", QTEMP, RTEMP,
                                 "--celsius=-40:100", "k1=2", "k0=512")
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out.decode(), LESSON)
        # The inputs it names are those exact arithmetic finds.
        found = reference(-640, 1600, [(2, 512)])
        for key in ("rtemp_f_low", "rtemp_f_high", "rtemp_ulp_low",
                    "rtemp_ulp_high"):
            self.assertIn(f"at tc={found[key][0]} ", out.decode(), key)

    def test_the_page(self):
        # The summary in a reader's units, the chart of the envelope, and
        # the six inputs the summary names as the page's rows.
        status, out, err = table("--compare", "--every", "--format=html",
                                 QTEMP, RTEMP, "--celsius=-40:100", "k1=2",
                                 "k0=512")
        self.assertEqual((status, err), (0, b""))
        text = out.decode("ascii")
        items = re.findall(r"<li>(.*?)</li>", text)
        self.assertEqual(items[:2], [
            "every input from tc=-640 (-40 &#176;C) to tc=1600 (100 &#176;C)"
            ": 2241 inputs",
            "qtemp error: from -8.0000 &#176;F at tc=-640 (-40 &#176;C) to "
            "20.0000 &#176;F at tc=1600 (100 &#176;C)"])
        self.assertEqual(items[-1],
                         "checked on the programs: 85 inputs, as computed")
        self.assertEqual(text.count("<svg"), 1)
        rows = re.findall(r"<tbody>(.*?)</tbody>", text, re.S)
        self.assertEqual([re.findall(r"<tr[ >]", body) != []
                          for body in rows], [True])
        self.assertEqual(len(re.findall(r"<tr[ >]", rows[0])), 6)

    def test_the_whole_domain(self):
        status, out, err = table("--compare", "--every", QTEMP, RTEMP,
                                 "k1=2", "k0=512")
        self.assertEqual((status, err), (0, b""))
        self.assertTrue(out.decode().startswith(WHOLE), out.decode())
        for tc, tf in ((1073741568, -2**31), (-1073742081, 2**31 - 2)):
            self.assertEqual(qtemp(tc, 2, 512)[0], tf)
        # -15.09 F: tc=-2147483457 stands for -134217716.0625 C, which a
        # float holds as -134217712; times 1.8 and plus 32 it is stored as
        # -241591872, 15.0875 F below the exact -241591856.9125.
        self.assertEqual(Fraction(rtemp(-2147483457)) -
                         Fraction(9 * -2147483457 + 2560, 80),
                         Fraction(-150875, 10000))
        self.assertIn("\nchecked on the programs: ", out.decode())

    def test_csv_and_a_grid(self):
        status, out, err = table("--compare", "--every", "--format=csv",
                                 QTEMP, RTEMP, "tc=-3:3", "k1=1:2", "k0=512")
        self.assertEqual(status, 0, err)
        lines = out.decode().split("\r\n")
        self.assertEqual(lines[0], "table,row,tc,celsius,tmp,tf,qtemp_f,"
                         "rtemp_f,exact_f,qtemp_error,rtemp_error_ulp,"
                         "rtemp_error_f,k1,k0")
        # rtemp's extremes are at -1, 2 and 3, qtemp's at the ends.
        self.assertEqual([line.split(",")[:3] + line.split(",")[-2:]
                          for line in lines[1:-1]],
                         [[t, r, tc, k1, "512"]
                          for t, k1 in (("1", "1"), ("2", "2"))
                          for r, tc in enumerate(("-3", "-1", "2", "3"))
                          for r in [str(r)]])
        said = err.decode().splitlines()
        self.assertEqual(said[0], "every input from tc=-3 (-0.1875 C) to "
                         "tc=3 (0.1875 C): 7 inputs")
        self.assertIn("qtemp wraps with k1=1 k0=512: nowhere", said)
        self.assertIn("qtemp wraps with k1=2 k0=512: nowhere", said)
        self.assertEqual(said[-1], "checked on the programs: 7 inputs, as "
                         "computed")

    def test_a_fit_over_every_input(self):
        # Over -1000..1000 C the error of k1=2 is 0.2 F a degree either
        # side of 0 C, 200 F at the ends, with k0=512; k1=1 leaves 800 F.
        status, out, _ = table("--compare", "--every", "--fit", QTEMP, RTEMP,
                               "--celsius=-1000:1000")
        self.assertEqual(status, 0)
        self.assertEqual(out.decode().splitlines()[:3], [
            "k1=2 k0=512: largest error 200.0000 F",
            "every input from tc=-16000 (-1000 C) to tc=16000 (1000 C): "
            "32001 inputs",
            "qtemp error: from -200.0000 F at tc=-16000 (-1000 C) to "
            "200.0000 F at tc=16000 (1000 C)"])

    def test_a_scan_that_is_not_the_programs_arithmetic_fails(self):
        faults = [
            ("the product in single precision",
             ("double product = static_cast<double>(celsius) * 1.8;",
              "double product = static_cast<double>(celsius * 1.8F);")),
            ("the sum rounded twice",
             ("return static_cast<float>(product + 32.0);",
              "return static_cast<float>(\n"
              "\t    static_cast<double>(static_cast<float>(product)) + 32.0);")),
            ("qtemp's sum without k0's last bit",
             ("tf = wrap_add(tmp, pair.k0);",
              "tf = wrap_add(tmp, pair.k0 & ~1);")),
        ]
        with tempfile.TemporaryDirectory() as folder:
            for name, fault in faults:
                with self.subTest(fault=name):
                    scan = planted(folder, fault)
                    status, out, err = every("--celsius=-1000:1000", "k1=2", "k0=513",
                                             scan=scan)
                    self.assertEqual((status, out), (1, b""))
                    said = err.decode().splitlines()
                    self.assertEqual(len(said), 1, said)
                    self.assertRegex(said[0], r"^qrtemp-table: at tc=-?[0-9]+"
                                     r", (rtemp|qtemp with k1=2 k0=513) gives "
                                     r"tf=\S+ where the scan computed "
                                     r"tf=\S+$")

    def test_the_chart_s_bins(self):
        # Six inputs make six bins of one input each; with k1=3 the product
        # wraps from tc=715827883, 3 x 715827883 being 2^31 + 1.
        low, high = 715827880, 715827885
        found = every_scan.scan(SCAN, low, high, 2, [(3, 0), (2, 512)])
        [wrapping, clear] = every_chart.series(found)
        self.assertEqual((wrapping["k1"], wrapping["k0"]), (3, 0))
        bins = wrapping["bins"]
        self.assertEqual(bins["edges"], [Fraction(tc, 16)
                                         for tc in range(low, high + 2)])
        self.assertEqual(bins["count"], [1] * 6)
        for n, tc in enumerate(range(low, high + 1)):
            x = Fraction(9 * tc + 2560, 80)
            error = Fraction(qtemp(tc, 3, 0)[0], 16) - x
            self.assertEqual(bins["qtemp_error"][n], [error, error])
            stored = Fraction(rtemp(tc)) - x
            self.assertEqual(bins["rtemp_error_f"][n], [stored, stored])
            self.assertEqual(clear["bins"]["rtemp_error_f"][n],
                             [stored, stored])
        self.assertEqual(wrapping["wraps"], [[Fraction(715827883, 16),
                                              Fraction(high + 1, 16)]])
        self.assertEqual(clear["wraps"], [])

    def test_programs_of_the_user_s_own_folder(self):
        # The scan is found beside the tool, wherever the programs are.
        with tempfile.TemporaryDirectory() as folder:
            for program in (QTEMP, RTEMP):
                shutil.copy(program, folder)
            status, out, err = table(
                "--compare", "--every", os.path.join(folder, "qtemp"),
                os.path.join(folder, "rtemp"), "--celsius=-40:100", "k1=2",
                "k0=512")
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out.decode(), LESSON)


if __name__ == "__main__":
    unittest.main()

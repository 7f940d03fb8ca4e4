"""The chart of a comparison, judged in-process: what is handed to the
plotting calls, the files drawn in each format, the same bytes from the
same inputs, and the refusals.  It needs the system's matplotlib, so it
runs under the interpreter the table tool starts, /usr/bin/python3."""

import errno
import os
import pkgutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from fractions import Fraction
from unittest import mock

sys.path.insert(0, os.path.dirname(__file__))
from programs import SOURCE_DIR, import_tool  # noqa: E402

import_tool()
import qrtemp_table  # noqa: E402
from qrtemp_table import plot  # noqa: E402
from qrtemp_table.messages import Refusal  # noqa: E402

SVG = "{http://www.w3.org/2000/svg}"
TOOLS = os.path.join(SOURCE_DIR, "tools")

# 100, -40, 0 and 1 degrees C, given out of order.  qtemp's (2tc + k0)/16
# against tc/16 x 9/5 + 32 (212, -40, 32, 33.8 F): with k0=416, 226 - 212,
# -54 + 40, 26 - 32 and 28 - 33.8; k0=512 is 6 F more.  rtemp's float is
# exact but at 33.8, whose nearest float is 8860467 / 2^18, 0.2 x 2^-18
# below: -0.2 of its ULP of 2^-18.
CELSIUS = [Fraction(100), Fraction(-40), Fraction(0), Fraction(1)]
RTEMP_F = [Fraction(0), Fraction(0), Fraction(0), Fraction(-1, 5 * 2**18)]
RTEMP_ULP = [Fraction(0), Fraction(0), Fraction(0), Fraction(-1, 5)]
SERIES = [
    {"k1": 2, "k0": 416, "celsius": CELSIUS,
     "qtemp_error": [Fraction(14), Fraction(-14), Fraction(-6),
                     Fraction("-5.8")],
     "rtemp_error_f": RTEMP_F, "rtemp_error_ulp": RTEMP_ULP},
    {"k1": 2, "k0": 512, "celsius": CELSIUS,
     "qtemp_error": [Fraction(20), Fraction(-8), Fraction(0),
                     Fraction("0.2")],
     "rtemp_error_f": RTEMP_F, "rtemp_error_ulp": RTEMP_ULP},
]
TITLE = "qtemp with k1=2, k0=416 and k0=512; rtemp"


def one(qtemp, rtemp):
    """A series of one input per error given."""
    n = len(qtemp)
    return [{"k1": 2, "k0": 416, "celsius": [Fraction(i) for i in range(n)],
             "qtemp_error": qtemp, "rtemp_error_f": rtemp,
             "rtemp_error_ulp": [Fraction(0)] * n}]


class ChartData(unittest.TestCase):
    def test_lines_in_order_of_the_input(self):
        data = plot.chart_data(SERIES)
        x = [-40.0, 0.0, 1.0, 100.0]
        self.assertEqual(
            [(line["label"], line["x"], line["y"]) for line in data["lines"]],
            [("qtemp k1=2 k0=416", x, [-14.0, -6.0, -5.8, 14.0]),
             ("qtemp k1=2 k0=512", x, [-8.0, 0.0, 0.2, 20.0]),
             ("rtemp", x, [0.0, 0.0, -0.2 / 2**18, 0.0])])
        self.assertEqual((data["ulp_line"]["x"], data["ulp_line"]["y"]),
                         (x, [0.0, 0.0, -0.2, 0.0]))
        self.assertEqual(data["ulp_marks"], [0.5, -0.5])
        self.assertEqual((data["x_label"], data["f_label"], data["ulp_label"]),
                         ("input (°C)", "error (°F)", "rtemp's error (ULP)"))

    def test_series_of_the_rows(self):
        # A row of rounded degrees is drawn at the degrees given, -17.8,
        # not at its Q4 entry's -17.8125; rows of the same constants from
        # two places make one series.
        def row(celsius, k0, error, **given):
            return {"celsius": celsius, "k1": 2, "k0": k0,
                    "qtemp_error": error, "rtemp_error_f": Fraction(0),
                    "rtemp_error_ulp": Fraction(0), **given}
        series = {}
        plot.series_of([row(Fraction(-285, 16), 512, Fraction(1),
                                  given=Fraction(-178, 10))], series)
        plot.series_of([row(Fraction(1), 416, Fraction(2))], series)
        plot.series_of([row(Fraction(2), 512, Fraction(3))], series)
        self.assertEqual(
            {(s["k1"], s["k0"]): (s["celsius"], s["qtemp_error"])
             for s in series.values()},
            {(2, 512): ([Fraction(-178, 10), Fraction(2)],
                        [Fraction(1), Fraction(3)]),
             (2, 416): ([Fraction(1)], [Fraction(2)])})

    def test_scale_of_the_fahrenheit_axis(self):
        cases = [
            # From 7.6e-7 (rtemp at 1 C) to 20 F.
            ("many decades", SERIES, {"scale": "symlog", "linthresh": 1e-7}),
            ("no error at all", one([Fraction(0)] * 2, [Fraction(0)] * 2),
             {"scale": "linear"}),
            ("a span of 1000", one([Fraction(1000), Fraction(0)],
                                   [Fraction(1), Fraction(0)]),
             {"scale": "linear"}),
            ("a span of 1001", one([Fraction(1001), Fraction(0)],
                                   [Fraction(0), Fraction(-1)]),
             {"scale": "symlog", "linthresh": 1.0}),
            # The threshold is a power of ten, the smallest itself if it
            # is one.
            ("smallest 1/1000", one([Fraction(-2)], [Fraction(1, 1000)]),
             {"scale": "symlog", "linthresh": 0.001}),
            ("smallest 0.0999", one([Fraction(500)], [Fraction("0.0999")]),
             {"scale": "symlog", "linthresh": 0.01}),
            ("smallest 10", one([Fraction(-10**5)], [Fraction(10)]),
             {"scale": "symlog", "linthresh": 10.0}),
        ]
        for what, series, scale in cases:
            with self.subTest(what):
                self.assertEqual(plot.chart_data(series)["f_scale"], scale)


def svg_groups(content):
    """The SVG's texts, and for each line drawn the count of its points."""
    root = ElementTree.fromstring(content)
    texts = ["".join(part.strip() for part in t.itertext())
             for t in root.iter(SVG + "text")]
    points = {g.get("id"): len(list(g.iter(SVG + "use")))
              for g in root.iter(SVG + "g")
              if g.get("id", "").startswith(("qtemp", "rtemp"))}
    return texts, points


class Drawing(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def draw(self, name, series=SERIES):
        path = os.path.join(self.folder.name, name)
        plot.draw(path, series, TITLE)
        with open(path, "rb") as f:
            return f.read()

    def test_each_format_the_same_twice(self):
        cases = [("chart.svg", b"<?xml"), ("chart.png", b"\x89PNG\r\n\x1a\n"),
                 ("chart.pdf", b"%PDF-")]
        for name, magic in cases:
            with self.subTest(name):
                content = self.draw(name)
                self.assertTrue(content.startswith(magic), content[:20])
                self.assertTrue(self.draw(name) == content,
                                "a second drawing differs")
        self.assertEqual(sorted(os.listdir(self.folder.name)),
                         ["chart.pdf", "chart.png", "chart.svg"])

    def test_svg_holds_its_text_and_every_point(self):
        texts, points = svg_groups(self.draw("chart.svg"))
        for text in (TITLE, "qtemp k1=2 k0=416", "qtemp k1=2 k0=512", "rtemp",
                     "±0.5 ULP", "input (°C)", "error (°F)",
                     "rtemp's error (ULP)"):
            with self.subTest(text):
                self.assertIn(text, texts)
        self.assertEqual(points, {"qtemp_k1_2_k0_416": 4,
                                  "qtemp_k1_2_k0_512": 4,
                                  "rtemp_f": 4, "rtemp_ulp": 4})
        # The symmetric logarithmic scale's ticks run down to its linear
        # part, 10^-7; a linear scale has no powers of ten.
        self.assertIn("10−7", texts)
        self.assertNotIn("10−8", texts)

    def test_another_process_without_site_makes_the_same_files(self):
        # As the tool runs: the system's site folders not on the path.
        names = ["chart.svg", "chart.png", "chart.pdf"]
        paths = [os.path.join(self.folder.name, "again-" + n) for n in names]
        code = (f"import sys\nsys.path.insert(0, {TOOLS!r})\n"
                "from fractions import Fraction\n"
                "from qrtemp_table import plot\n"
                f"for path in {paths!r}:\n"
                f"    plot.draw(path, {SERIES!r}, {TITLE!r})\n")
        # A date, were one written, would be this one there.
        env = dict(os.environ, SOURCE_DATE_EPOCH="0")
        done = subprocess.run([sys.executable, "-B", "-S", "-I", "-c", code],
                              capture_output=True, env=env, check=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        for name, path in zip(names, paths):
            with self.subTest(name), open(path, "rb") as f:
                self.assertTrue(f.read() == self.draw(name),
                                "the other process's drawing differs")

    def assert_refused(self, path, message, before=False):
        """Refused by draw, and by check, before anything runs, if so."""
        calls = [("draw", lambda: plot.draw(path, SERIES, TITLE))]
        if before:
            calls.append(("check", lambda: plot.check(path)))
        for name, call in calls:
            with self.subTest(name):
                with self.assertRaises(Refusal) as caught:
                    call()
                self.assertEqual(str(caught.exception), message)

    def test_unwritable_file_refused_and_nothing_left(self):
        folder = self.folder.name
        os.mkdir(os.path.join(folder, "taken.svg"))
        cases = [
            ("missing/chart.svg", "No such file or directory"),
            # Drawn in full beside it, then not put in its place.
            ("taken.svg", "Is a directory"),
        ]
        for name, reason in cases:
            with self.subTest(name):
                path = os.path.join(folder, name)
                self.assert_refused(path, f"cannot write {path}: {reason}",
                                    before=True)
                self.assertEqual(os.listdir(folder), ["taken.svg"])
                self.assertEqual(os.listdir(os.path.join(folder, "taken.svg")),
                                 [])

    def test_failure_while_writing_leaves_the_old_file(self):
        path = os.path.join(self.folder.name, "chart.pdf")
        with open(path, "wb") as f:
            f.write(b"the chart before")

        def full(figure, file, **_):
            file.write(b"%PDF-1.4\n")
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))

        import matplotlib.figure
        with mock.patch.object(matplotlib.figure.Figure, "savefig", full):
            self.assert_refused(
                path, f"cannot write {path}: No space left on device")
        self.assertEqual(os.listdir(self.folder.name), ["chart.pdf"])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"the chart before")

    def test_unknown_format_refused(self):
        for name in ("chart.jpg", "chart", "chart.svg.txt", "chart.SVG"):
            with self.subTest(name):
                path = os.path.join(self.folder.name, name)
                self.assert_refused(path, f"--plot: {path} does not end in "
                                          ".svg, .png or .pdf", before=True)
                self.assertEqual(os.listdir(self.folder.name), [])
        for name in ("chart.svg", "chart.png", "chart.pdf"):
            with self.subTest(name):
                plot.check(os.path.join(self.folder.name, name))
                self.assertEqual(os.listdir(self.folder.name), [])

    def test_without_matplotlib_refused(self):
        path = os.path.join(self.folder.name, "chart.svg")
        with mock.patch.dict(sys.modules, {"matplotlib": None}):
            self.assert_refused(
                path, "--plot needs matplotlib (Debian: python3-matplotlib)",
                before=True)
        self.assertEqual(os.listdir(self.folder.name), [])


class Imports(unittest.TestCase):
    def test_no_module_imports_matplotlib_by_itself(self):
        # All but the half that runs inside gdb.
        modules = [f"qrtemp_table.{m.name}"
                   for m in pkgutil.iter_modules(qrtemp_table.__path__)
                   if m.name != "gdb_half"]
        self.assertIn("qrtemp_table.plot", modules)
        code = (f"import importlib, sys\nsys.path.insert(0, {TOOLS!r})\n"
                f"for name in {modules!r}:\n"
                "    importlib.import_module(name)\n"
                "print(sorted(m for m in sys.modules "
                "if m.split('.')[0] in ('matplotlib', 'numpy')))\n")
        done = subprocess.run([sys.executable, "-B", "-c", code],
                              capture_output=True, text=True, check=False)
        self.assertEqual((done.returncode, done.stdout), (0, "[]\n"),
                         done.stderr)

if __name__ == "__main__":
    unittest.main()

"""The chart of a comparison: what is handed to the plotting calls, judged
in-process; what a reader sees of the files drawn, and of the README's
chart; the same bytes from the same inputs; the refusals, in-process and
through the whole tool; and a chart that appears whole or not at all.  It
needs the system's matplotlib, so it runs under the interpreter the table
tool starts, /usr/bin/python3."""

import errno
import math
import os
import pkgutil
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from fractions import Fraction
from unittest import mock

sys.path.insert(0, os.path.dirname(__file__))
from programs import (QTEMP, RTEMP, SOURCE_DIR, import_tool,  # noqa: E402
                      run, table_command)
import svg_chart  # noqa: E402

import_tool()
import qrtemp_table  # noqa: E402
from qrtemp_table import plot  # noqa: E402
from qrtemp_table.messages import Refusal  # noqa: E402

TOOLS = os.path.join(SOURCE_DIR, "tools")

# 100, -40, 0 and 1 degrees C, given out of order.  qtemp's (2tc + k0)/16
# against tc/16 x 9/5 + 32 (212, -40, 32, 33.8 F): with k0=416, 226 - 212,
# -54 + 40, 26 - 32 and 28 - 33.8; k0=512 is 6 F more.  rtemp's float is
# exact but at 33.8, whose nearest float is 8860467 / 2^18, 0.2 x 2^-18
# below: -0.2 of its ULP of 2^-18, and -762.939453125 billionths of a
# degree, its largest error, under a millionth.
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
X = [-40.0, 0.0, 1.0, 100.0]
# What each panel shows of SERIES, in order of the input.
SHOWN = {
    "qtemp_k1_2_k0_416": [-14.0, -6.0, -5.8, 14.0],
    "qtemp_k1_2_k0_512": [-8.0, 0.0, 0.2, 20.0],
    "rtemp_f": [0.0, 0.0, -762.939453125, 0.0],
    "rtemp_ulp": [0.0, 0.0, -0.2, 0.0],
}
PANEL_TITLES = ["qtemp's error in °F",
                "rtemp's error in n°F, billionths of a °F",
                "rtemp's error in units in the last place of its float (ULP)"]
AXIS_LABELS = ["error (°F)", "error (n°F)", "error (ULP)"]


def one(qtemp, rtemp, ulp=None):
    """A series of one input per error given."""
    n = len(qtemp)
    return [{"k1": 2, "k0": 416, "celsius": [Fraction(i) for i in range(n)],
             "qtemp_error": qtemp, "rtemp_error_f": rtemp,
             "rtemp_error_ulp": ulp or [Fraction(0)] * n}]


def pairs(count, inputs=1):
    """count pairs of constants, k0=0, 1, ..., each with inputs inputs."""
    return [{"k1": 2, "k0": k0,
             "celsius": [Fraction(i) for i in range(inputs)],
             "qtemp_error": [Fraction(0)] * inputs,
             "rtemp_error_f": [Fraction(0)] * inputs,
             "rtemp_error_ulp": [Fraction(0)] * inputs}
            for k0 in range(count)]


class ChartData(unittest.TestCase):
    def test_panels_and_their_lines(self):
        data = plot.chart_data(SERIES)
        self.assertEqual(data["x_label"], "input (°C)")
        self.assertEqual([p["id"] for p in data["panels"]],
                         ["qtemp", "rtemp_f", "rtemp_ulp"])
        self.assertEqual([p["title"] for p in data["panels"]], PANEL_TITLES)
        self.assertEqual([p["label"] for p in data["panels"]], AXIS_LABELS)
        self.assertEqual(
            [[(line["label"], line["id"], line["x"], line["y"])
              for line in p["lines"]] for p in data["panels"]],
            [[("k1=2 k0=416", "qtemp_k1_2_k0_416", X,
               SHOWN["qtemp_k1_2_k0_416"]),
              ("k1=2 k0=512", "qtemp_k1_2_k0_512", X,
               SHOWN["qtemp_k1_2_k0_512"])],
             [("rtemp", "rtemp_f", X, SHOWN["rtemp_f"])],
             [("rtemp", "rtemp_ulp", X, SHOWN["rtemp_ulp"])]])
        self.assertEqual([[(m["y"], m["label"]) for m in p["marks"]]
                          for p in data["panels"]],
                         [[], [], [(0.5, "±0.5 ULP"), (-0.5, None)]])
        # qtemp's axis is matplotlib's to fit; rtemp's are centred on 0,
        # the ULP axis showing its marks whatever the errors.
        limits = [p["limits"] for p in data["panels"]]
        self.assertIsNone(limits[0])
        self.assertAlmostEqual(limits[1][1], 762.939453125 * 1.15)
        self.assertEqual(limits[1][0], -limits[1][1])
        self.assertEqual(limits[2], (-0.75, 0.75))

    def test_unit_of_rtemp_in_degrees(self):
        # The power of a thousand that brings the largest error to at
        # least 1, down to trillionths.
        cases = [
            ("none at all", [Fraction(0)], "°F", "rtemp's error in °F", 0.0),
            ("2 degrees", [Fraction(-2)], "°F", "rtemp's error in °F", -2.0),
            ("1/1000", [Fraction(1, 1000)], "m°F",
             "rtemp's error in m°F, thousandths of a °F", 1.0),
            ("6.1e-6", [Fraction(61, 10**7)], "µ°F",
             "rtemp's error in µ°F, millionths of a °F", 6.1),
            ("1e-6", [Fraction(1, 10**6)], "µ°F",
             "rtemp's error in µ°F, millionths of a °F", 1.0),
            ("just under 1e-6", [Fraction(-999, 10**9)], "n°F",
             "rtemp's error in n°F, billionths of a °F", -999.0),
            ("1e-15", [Fraction(1, 10**15)], "p°F",
             "rtemp's error in p°F, trillionths of a °F", 0.001),
        ]
        for what, errors, unit, title, value in cases:
            with self.subTest(what):
                panel = plot.chart_data(one([Fraction(0)], errors))[
                    "panels"][1]
                self.assertEqual((panel["label"], panel["title"]),
                                 (f"error ({unit})", title))
                self.assertAlmostEqual(panel["lines"][0]["y"][0], value,
                                       places=12)

    def test_limits_room_for_the_largest(self):
        cases = [
            # All zero: a unit either side.
            ("zero", one([Fraction(0)], [Fraction(0)]), (-1.0, 1.0),
             (-0.75, 0.75)),
            # 2 F and 1 ULP: 15% more than each.
            ("large", one([Fraction(0)] * 2, [Fraction(-2), Fraction(1)],
                          [Fraction(1), Fraction(-1, 2)]),
             (-2.3, 2.3), (-1.15, 1.15)),
        ]
        for what, series, f_limits, ulp_limits in cases:
            with self.subTest(what):
                panels = plot.chart_data(series)["panels"]
                for got, expected in ((panels[1]["limits"], f_limits),
                                      (panels[2]["limits"], ulp_limits)):
                    for a, b in zip(got, expected):
                        self.assertAlmostEqual(a, b)

    def test_legend_and_drawing_of_many(self):
        # Twelve pairs are all named; of fourteen, the twelve with the
        # largest errors (k0=2 to 13, as error k0 at every input), then
        # "and 2 more".
        for count, named in ((12, list(range(12))), (14, list(range(2, 14)))):
            with self.subTest(pairs=count):
                series = pairs(count)
                for entry in series:
                    entry["qtemp_error"] = [Fraction(entry["k0"])]
                panel = plot.chart_data(series)["panels"][0]
                self.assertEqual(
                    [line["label"] for line in panel["lines"]],
                    [f"k1=2 k0={k0}" if k0 in named else None
                     for k0 in range(count)])
                self.assertEqual(panel["more"], count - 12)
        # A line of up to 150 points has a dot at each; up to 300 they are
        # joined, up to 2,000 drawn alone, and beyond in bands of bins.
        for inputs, style in ((150, "dots"), (151, "line"), (300, "line"),
                              (301, "points"), (2000, "points"),
                              (2001, "band")):
            with self.subTest(inputs=inputs):
                data = plot.chart_data(pairs(1, inputs))
                self.assertEqual([line["style"] for p in data["panels"]
                                  for line in p["lines"]], [style] * 3)

    def test_bands_of_bins(self):
        # 4,001 inputs 0 to 4000 C, in 1,000 bins 4 degrees wide, the last
        # holding 3996 to 4000; qtemp's error is the input's parity, rtemp's
        # the input itself: each bin from 0 to 1, and from its first input
        # to its last.
        inputs = 4001
        series = pairs(1, inputs)
        series[0]["qtemp_error"] = [Fraction(i % 2) for i in range(inputs)]
        series[0]["rtemp_error_ulp"] = [Fraction(i, 10000)
                                        for i in range(inputs)]
        qtemp, _, ulp = plot.chart_data(series)["panels"]
        [line] = qtemp["lines"]
        self.assertEqual(line["edges"], [4.0 * i for i in range(1001)])
        self.assertEqual((line["low"], line["high"]),
                         ([0.0] * 1000, [1.0] * 1000))
        [line] = ulp["lines"]
        self.assertEqual(line["low"][:2] + line["low"][-1:],
                         [0.0, 0.4e-3, 0.3996])
        self.assertEqual(line["high"][:2] + line["high"][-1:],
                         [0.3e-3, 0.7e-3, 0.4])

    def test_bins_handed_in(self):
        # A scan's envelope, in bins of its own: three, the middle one
        # empty, qtemp wrapping over the last; drawn as they are.
        bins = {"edges": [Fraction(-2), Fraction(0), Fraction(2),
                          Fraction(4)],
                "qtemp_error": [[Fraction(-1), Fraction(1)], None,
                                [Fraction(5), Fraction(6)]],
                "rtemp_error_f": [[Fraction(0), Fraction(0)], None,
                                  [Fraction(-1, 10**6), Fraction(1, 10**6)]],
                "rtemp_error_ulp": [[Fraction(-1, 4), Fraction(1, 2)], None,
                                    [Fraction(0), Fraction(0)]]}
        series = [{"k1": 2, "k0": 512, "bins": bins, "wraps": [[2.0, 4.0]]}]
        qtemp, rtemp_f, ulp = plot.chart_data(series)["panels"]
        self.assertEqual(
            [(line["style"], line["edges"], line["low"], line["high"])
             for line in (qtemp["lines"][0], rtemp_f["lines"][0],
                          ulp["lines"][0])],
            [("band", [-2.0, 0.0, 2.0, 4.0], low, high)
             for low, high in (([-1.0, None, 5.0], [1.0, None, 6.0]),
                               ([0.0, None, -1.0], [0.0, None, 1.0]),
                               ([-0.25, None, 0.0], [0.5, None, 0.0]))])
        self.assertEqual((qtemp["spans"], rtemp_f["label"]),
                         ([[2.0, 4.0]], "error (µ°F)"))
        self.assertEqual(plot.chart_title(series), "qtemp with k1=2 k0=512, "
                         "and rtemp, against C × 9/5 + 32")
        plot.svg_text(series, None)

    def test_a_wrap_breaks_the_line_and_is_marked(self):
        # Inputs 0 to 5 C, qtemp wrapping once at 2 and 3, twice at 4, not
        # at 5: the line breaks before 2, 4 and 5, and qtemp wraps from half
        # way between 1 and 2 to half way between 4 and 5.
        series = pairs(1, 6)
        series[0]["turns"] = [0, 0, 1, 1, 2, 0]
        qtemp = plot.chart_data(series)["panels"][0]
        self.assertEqual(qtemp["lines"][0]["breaks"], [2, 4, 5])
        self.assertEqual(qtemp["spans"], [[1.5, 4.5]])
        # Of two pairs, the stretches where either wraps.
        other = pairs(2, 6)
        other[0]["turns"] = [1, 0, 0, 0, 0, 0]
        other[1]["turns"] = [0, 0, 0, 0, -1, -1]
        self.assertEqual(plot.chart_data(other)["panels"][0]["spans"],
                         [[0.0, 0.5], [3.5, 5.0]])

    def test_large_numbers_scaled(self):
        # qtemp's error reaching 268435456 F and the input 1048576 C: both
        # in millions; rtemp's error is shown in its own unit.
        cases = [(Fraction(999999), 1, "error (°F)", "input (°C)", 999999.0),
                 (Fraction(10**6), 1, "error (×10^6 °F)", "input (°C)", 1.0),
                 (Fraction(-2**28), 16777216, "error (×10^6 °F)",
                  "input (×10^6 °C)", -268.435456),
                 (Fraction(10**9), 1, "error (×10^9 °F)", "input (°C)", 1.0)]
        for error, celsius, label, x_label, shown in cases:
            with self.subTest(error=error):
                series = one([error], [Fraction(0)])
                series[0]["celsius"] = [Fraction(celsius, 16)]
                data = plot.chart_data(series)
                qtemp = data["panels"][0]
                self.assertEqual((qtemp["label"], data["x_label"]),
                                 (label, x_label))
                self.assertAlmostEqual(qtemp["lines"][0]["y"][0], shown)
                self.assertEqual(data["panels"][1]["label"], "error (°F)")

    def test_where_rtemp_s_unit_doubles(self):
        # -40 to 100 C is -40 to 212 F: the unit doubles at 32, 64 and 128
        # F, 0, 160/9 and 480/9 C, and at -8, -16 and -32, -200/9, -240/9
        # and -320/9 C; the powers below them are not marked.
        panel = plot.chart_data(SERIES)["panels"][1]
        self.assertEqual([mark["f"] for mark in panel["doublings"]],
                         [-32, -16, -8, 32, 64, 128])
        for mark, degrees in zip(panel["doublings"],
                                 (-320, -240, -200, 0, 160, 480)):
            self.assertAlmostEqual(mark["x"], degrees / 9)
        self.assertEqual(plot.chart_data(one([Fraction(0)], [Fraction(0)]))[
            "panels"][1]["doublings"], [])

    def test_rtemp_at_every_input_once(self):
        # Pairs run on inputs of their own (lines of a tables file): rtemp,
        # whose error is the input's alone, shows each input once.
        first, second = pairs(2, 2)
        second["celsius"] = [Fraction(1), Fraction(-3)]
        second["rtemp_error_ulp"] = [Fraction(1, 5), Fraction(-2, 5)]
        panels = plot.chart_data([first, second])["panels"]
        self.assertEqual([(p["lines"][0]["x"], p["lines"][0]["y"])
                          for p in panels[1:]],
                         [([-3.0, 0.0, 1.0], [0.0, 0.0, 0.0]),
                          ([-3.0, 0.0, 1.0], [-0.4, 0.0, 0.0])])

    def test_series_of_the_rows(self):
        # A row of rounded degrees is drawn at the degrees given, -17.8,
        # not at its Q4 entry's -17.8125; rows of the same constants from
        # two places make one series.
        # Each counts the times qtemp's result went round its 32 bits:
        # 2^30 x 2 wraps to -2^31, and the sum to 512 is 512 - 2^31, 2^32
        # below 2^31 + 512; (-2^30 - 512) x 2 wraps the other way, to
        # 2^31 - 1024, and its sum is 2^31 - 512.
        def row(celsius, k0, error, tc=0, tf=None, **given):
            return {"celsius": celsius, "k1": 2, "k0": k0, "tc": tc,
                    "tf": 2 * tc + k0 if tf is None else tf,
                    "qtemp_error": error, "rtemp_error_f": Fraction(0),
                    "rtemp_error_ulp": Fraction(0), **given}
        series = {}
        plot.series_of([row(Fraction(-285, 16), 512, Fraction(1),
                            given=Fraction(-178, 10))], series)
        plot.series_of([row(Fraction(1), 416, Fraction(2))], series)
        plot.series_of([row(Fraction(2), 512, Fraction(3), 2**30,
                            512 - 2**31),
                        row(Fraction(3), 512, Fraction(4), -2**30 - 512,
                            2**31 - 512)], series)
        self.assertEqual(
            {(s["k1"], s["k0"]): (s["celsius"], s["qtemp_error"], s["turns"])
             for s in series.values()},
            {(2, 512): ([Fraction(-178, 10), Fraction(2), Fraction(3)],
                        [Fraction(1), Fraction(3), Fraction(4)], [0, 1, -1]),
             (2, 416): ([Fraction(1)], [Fraction(2)], [0])})


def panels_and_key(figure):
    """A figure's three panels, and the axes that holds its legend."""
    axes = figure.get_axes()
    return ([a for a in axes if a.get_gid().startswith("panel_")],
            next(a for a in axes if a.get_gid() == "legend"))


def drawn_figure(series, suffix=".svg"):
    """The figure as matplotlib saved it, and the file's bytes."""
    import matplotlib.figure
    saved = []
    original = matplotlib.figure.Figure.savefig

    def save(figure, *args, **kwargs):
        saved.append(figure)
        return original(figure, *args, **kwargs)

    with tempfile.TemporaryDirectory() as tmp, \
            mock.patch.object(matplotlib.figure.Figure, "savefig", save):
        path = os.path.join(tmp, "chart" + suffix)
        plot.draw(path, series, TITLE)
        with open(path, "rb") as f:
            return saved[0], f.read()


class Figure(unittest.TestCase):
    """What the chart hands to matplotlib, read back from the figure."""

    def test_panels_as_handed_to_matplotlib(self):
        figure, _ = drawn_figure(SERIES)
        panels, key = panels_and_key(figure)
        self.assertEqual(len(panels), 3)
        self.assertEqual(
            [(p.get_gid(), p.get_xscale(), p.get_yscale(), p.get_title("left"),
              p.get_ylabel()) for p in panels],
            [(f"panel_{name}", "linear", "linear", title, label)
             for name, title, label in zip(("qtemp", "rtemp_f", "rtemp_ulp"),
                                           PANEL_TITLES, AXIS_LABELS)])
        # One axis of the input under all three, named at the bottom.
        self.assertEqual([p.get_xlabel() for p in panels],
                         ["", "", "input (°C)"])
        self.assertTrue(all(panels[0].get_shared_x_axes().joined(panels[0], p)
                            for p in panels[1:]))
        self.assertEqual(panels[2].get_ylim(), (-0.75, 0.75))
        self.assertEqual([t.get_text() for t in figure.texts], [TITLE])
        lines = {line.get_gid(): (list(line.get_xdata()),
                                  list(line.get_ydata()))
                 for p in panels for line in p.get_lines() if line.get_gid()}
        doublings = lines.pop("ulp_doubles_0"), lines.pop("ulp_doubles_5")
        self.assertEqual(lines, {
            **{name: (X, y) for name, y in SHOWN.items()},
            "half_ulp_above": ([0, 1], [0.5, 0.5]),
            "half_ulp_below": ([0, 1], [-0.5, -0.5]),
            **{f"ulp_doubles_{n}": lines.get(f"ulp_doubles_{n}")
               for n in range(1, 5)}})
        # Upright at -320/9 and 480/9 C, -32 and 128 F.
        for (x, y), degrees in zip(doublings, (-320, 480)):
            self.assertAlmostEqual(x[0], degrees / 9)
            self.assertEqual((x[0], y), (x[1], [0, 1]))
        # One legend, naming each line once, beside the panels and off
        # them, within a sixth of the chart's width.
        self.assertEqual([p.get_legend() for p in panels], [None] * 3)
        legend = key.get_legend()
        self.assertEqual([t.get_text() for t in legend.get_texts()],
                         ["k1=2 k0=416", "k1=2 k0=512", "ULP doubles",
                          "rtemp", "±0.5 ULP"])
        self.assert_beside(figure, panels, legend)

    def assert_beside(self, figure, panels, legend):
        box = legend.get_window_extent()
        self.assertGreater(box.x0, max(p.get_window_extent().x1
                                       for p in panels))
        self.assertLessEqual(box.width, figure.bbox.width / 6)
        self.assertLessEqual(box.x1, figure.bbox.width)
        self.assertGreaterEqual(box.y0, 0)

    def test_many_pairs_named_in_part(self):
        # The widest labels, broken before k0, each pair's error its k1;
        # qtemp wrapping at every other input.
        series = pairs(14, 4)
        for entry in series:
            entry["k1"] = entry["k0"] = -2**31 + entry["k0"]
            entry["qtemp_error"] = [Fraction(entry["k1"])] * 4
            entry["turns"] = [0, 1, 0, 1]
        figure, _ = drawn_figure(series)
        panels, key = panels_and_key(figure)
        legend = key.get_legend()
        # The largest errors are the first twelve's, -2^31 F and on.
        self.assertEqual([t.get_text() for t in legend.get_texts()],
                         ["qtemp wraps"] +
                         [f"k1={n - 2**31}\nk0={n - 2**31}" for n in range(12)]
                         + ["and 2 more pairs", "rtemp", "±0.5 ULP"])
        self.assert_beside(figure, panels, legend)
        # Each line broken at each wrap; the stretches shaded and named.
        qtemp = panels[0]
        for line in qtemp.get_lines():
            if line.get_gid() and line.get_gid().startswith("qtemp_k1"):
                y = list(line.get_ydata())
                self.assertEqual([math.isnan(v) for v in y],
                                 [False, True, False, True, False, True,
                                  False])
        spans = [patch.get_gid() for patch in qtemp.patches]
        self.assertEqual(spans, ["wraps_0", "wraps_1"])
        self.assertEqual([t.get_text() for t in qtemp.texts],
                         ["wraps", "wraps"])

    def test_bands_and_a_scaled_axis_handed_to_matplotlib(self):
        # 2,001 inputs from 2^20 C, one each sixteenth: the input in
        # millions of degrees, each line a band.
        count = 2001
        series = pairs(1, count)
        series[0]["celsius"] = [Fraction(2**24 + i, 16) for i in range(count)]
        figure, _ = drawn_figure(series)
        panels, _ = panels_and_key(figure)
        self.assertEqual(panels[2].get_xlabel(), "input (×10^6 °C)")
        for panel in panels:
            [band] = panel.collections
            self.assertTrue(band.get_gid().startswith(("qtemp", "rtemp")))
            xs = [x for path in band.get_paths()
                  for x, _ in path.vertices]
            self.assertAlmostEqual(min(xs), 2**20 / 10**6)
            self.assertAlmostEqual(max(xs), (2**24 + 2000) / 16 / 10**6)

    def test_sized_for_a_slide(self):
        import matplotlib.text
        figure, png = drawn_figure(SERIES, ".png")
        width, height = figure.get_size_inches()
        self.assertAlmostEqual(width / height, 16 / 9)
        # The PNG's own size, from its header.
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", png[16:24]), (1600, 900))
        sizes = {t.get_text(): t.get_fontsize()
                 for t in figure.findobj(matplotlib.text.Text)
                 if t.get_visible() and t.get_text()}
        self.assertIn("−40", sizes)
        self.assertIn("±0.5 ULP", sizes)
        self.assertEqual({t: s for t, s in sizes.items() if s < 12}, {})


# From -40 to 100 C, -40 to 212 F, rtemp's unit doubles at -32, -16, -8,
# 32, 64 and 128 F: (F - 32) x 5/9 C.
DOUBLINGS = {f"ulp_doubles_{n}": (f - 32) * 5 / 9
             for n, f in enumerate((-32, -16, -8, 32, 64, 128))}


def nearest_float(value):
    """The single-precision float nearest to a rational (ties to even),
    and the unit in its last place."""
    if value == 0:
        return value, None
    exponent = 0
    while abs(value) >= 2 ** (exponent + 1):
        exponent += 1
    while abs(value) < 2 ** exponent:
        exponent -= 1
    ulp = Fraction(2) ** (exponent - 23)
    nearest = round(abs(value) / ulp) * ulp
    return (nearest if value > 0 else -nearest), ulp


class Seen(unittest.TestCase):
    """What a reader sees of a chart: its SVG's texts, its panels and lines,
    and the points where they are drawn, within a tolerance."""

    def assert_shows(self, content, lines, texts):
        shown = svg_chart.seen(content)
        width, height = shown["size"]
        self.assertAlmostEqual(width / height, 16 / 9)
        self.assertGreaterEqual(min(shown["sizes"]), 12)
        for text in texts:
            with self.subTest(text):
                self.assertIn(text, shown["texts"])
        panels = shown["panels"]
        self.assertEqual(sorted(panels), ["panel_qtemp", "panel_rtemp_f",
                                          "panel_rtemp_ulp"])
        drawn = {name: (panel["span"], points)
                 for panel in panels.values()
                 for name, points in panel["lines"].items()}
        self.assertEqual({k: len(v) for k, (_, v) in drawn.items()},
                         {k: 2 if isinstance(v, float) else len(v)
                          for k, v in lines.items()})
        for name, points in lines.items():
            span, got = drawn[name]
            if isinstance(points, float):
                # An upright mark, at its input all the way.
                points = [(points, y) for _, y in got]
            for point, expected in zip(got, points):
                with self.subTest(line=name, point=expected):
                    self.assertTrue(svg_chart.close(point, expected, span),
                                    f"drawn at {point}")

    def test_svg_of_the_series(self):
        content = plot.svg_text(SERIES, TITLE)
        lines = {name: list(zip(X, y)) for name, y in SHOWN.items()}
        lines["half_ulp_above"] = [(-47.0, 0.5), (107.0, 0.5)]
        lines["half_ulp_below"] = [(-47.0, -0.5), (107.0, -0.5)]
        lines.update(DOUBLINGS)
        self.assert_shows(content, lines, [
            TITLE, *PANEL_TITLES, *AXIS_LABELS, "input (°C)", "k1=2 k0=416",
            "k1=2 k0=512", "rtemp", "±0.5 ULP"])
        # The same document as the file drawn.
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "chart.svg")
            plot.draw(path, SERIES, TITLE)
            with open(path, encoding="utf-8") as f:
                self.assertEqual(f.read(), content)

    def test_the_readme_chart(self):
        # docs/sweep.svg, of -40 to 100 C in steps of 1 with k1=2 k0=512:
        # qtemp gives (2tc + 512)/16 = 2C + 32 against 1.8C + 32, 0.2 F too
        # warm a degree; rtemp the float nearest to 1.8C + 32, in millionths
        # of a degree and in units of that float's last place.
        with open(os.path.join(SOURCE_DIR, "docs", "sweep.svg"), "rb") as f:
            content = f.read()
        celsius = range(-40, 101)
        qtemp, rtemp_f, rtemp_ulp = [], [], []
        for c in celsius:
            exact = Fraction(9 * c, 5) + 32
            nearest, ulp = nearest_float(exact)
            qtemp.append((c, 0.2 * c))
            rtemp_f.append((c, float((nearest - exact) * 10**6)))
            rtemp_ulp.append((c, float((nearest - exact) / ulp)))
        self.assertIn((1, -0.762939453125), rtemp_f)
        self.assert_shows(content, {
            "qtemp_k1_2_k0_512": qtemp, "rtemp_f": rtemp_f,
            "rtemp_ulp": rtemp_ulp,
            "half_ulp_above": [(-47.0, 0.5), (107.0, 0.5)],
            "half_ulp_below": [(-47.0, -0.5), (107.0, -0.5)],
            **DOUBLINGS}, [
            "qtemp with k1=2 k0=512, and rtemp, against C × 9/5 + 32",
            "qtemp's error in °F",
            "rtemp's error in µ°F, millionths of a °F",
            PANEL_TITLES[2], "k1=2 k0=512", "±0.5 ULP", "input (°C)"])


def listing(folder):
    return sorted(os.listdir(folder))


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
        self.assertEqual(listing(self.folder.name),
                         ["chart.pdf", "chart.png", "chart.svg"])

    def test_another_process_without_site_makes_the_same_files(self):
        # As the tool runs: the system's site folders not on the path; and
        # in a folder whose matplotlibrc would change every size, the salt
        # of the SVG's ids and the font.
        names = ["chart.svg", "chart.png", "chart.pdf"]
        paths = [os.path.join(self.folder.name, "again-" + n) for n in names]
        code = (f"import sys\nsys.path.insert(0, {TOOLS!r})\n"
                "from fractions import Fraction\n"
                "from qrtemp_table import plot\n"
                f"for path in {paths!r}:\n"
                f"    plot.draw(path, {SERIES!r}, {TITLE!r})\n")
        # A date, were one written, would be this one there.
        env = dict(os.environ, SOURCE_DATE_EPOCH="0")
        with tempfile.TemporaryDirectory() as elsewhere:
            with open(os.path.join(elsewhere, "matplotlibrc"), "w",
                      encoding="ascii") as f:
                f.write("font.size: 6\nsvg.hashsalt: other\n"
                        "font.family: serif\nlines.linewidth: 7\n")
            done = subprocess.run(
                [sys.executable, "-B", "-S", "-I", "-c", code],
                capture_output=True, env=env, cwd=elsewhere, check=False)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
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
        for unnamed in (True, False):
            for name, reason in cases:
                with self.subTest(name, unnamed=unnamed), \
                        without_unnamed_files(not unnamed):
                    path = os.path.join(folder, name)
                    self.assert_refused(path, f"cannot write {path}: {reason}",
                                        before=True)
                    self.assertEqual(listing(folder), ["taken.svg"])
                    self.assertEqual(listing(os.path.join(folder,
                                                          "taken.svg")), [])

    def test_failure_while_writing_leaves_the_old_file(self):
        path = os.path.join(self.folder.name, "chart.pdf")

        def full(figure, file, **_):
            file.write(b"%PDF-1.4\n")
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))

        import matplotlib.figure
        for unnamed in (True, False):
            with self.subTest(unnamed=unnamed):
                with open(path, "wb") as f:
                    f.write(b"the chart before")
                with without_unnamed_files(not unnamed), \
                        mock.patch.object(matplotlib.figure.Figure, "savefig",
                                          full):
                    self.assert_refused(
                        path, f"cannot write {path}: No space left on device")
                self.assertEqual(listing(self.folder.name), ["chart.pdf"])
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), b"the chart before")

    def test_drawn_whole_over_the_old_where_files_have_no_name(self):
        # Where a file cannot be made without a name, it is drawn under a
        # passing one, then put in the chart's place.
        path = os.path.join(self.folder.name, "chart.svg")
        with open(path, "wb") as f:
            f.write(b"the chart before")
        with without_unnamed_files(True) as refused:
            plot.check(path)
            content = self.draw("chart.svg")
        self.assertEqual(refused, [self.folder.name] * 2)
        self.assertEqual(listing(self.folder.name), ["chart.svg"])
        self.assertEqual(content, self.draw("chart.svg"))

    def test_killed_while_writing_leaves_the_old_file(self):
        # SIGKILL while the chart is half written: the file being written
        # had no name, so nothing is left of it.
        path = os.path.join(self.folder.name, "chart.svg")
        with open(path, "wb") as f:
            f.write(b"the chart before")
        code = (f"import os, signal, sys\nsys.path.insert(0, {TOOLS!r})\n"
                "from fractions import Fraction\n"
                "from qrtemp_table import plot\n"
                f"plot.check({path!r})\n"
                "import matplotlib.figure\n"
                "def killed(figure, file, **_):\n"
                "    file.write(b'<?xml half')\n"
                "    file.flush()\n"
                "    os.kill(os.getpid(), signal.SIGKILL)\n"
                "matplotlib.figure.Figure.savefig = killed\n"
                f"plot.draw({path!r}, {SERIES!r}, {TITLE!r})\n")
        done = subprocess.run([sys.executable, "-B", "-S", "-I", "-c", code],
                              capture_output=True, check=False)
        self.assertEqual((done.returncode, done.stderr), (-9, b""))
        self.assertEqual(listing(self.folder.name), ["chart.svg"])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"the chart before")

    def test_unknown_format_refused(self):
        for name in ("chart.jpg", "chart", "chart.svg.txt", "chart.SVG"):
            with self.subTest(name):
                path = os.path.join(self.folder.name, name)
                self.assert_refused(path, f"--plot: {path} does not end in "
                                          ".svg, .png or .pdf", before=True)
                self.assertEqual(listing(self.folder.name), [])
        for name in ("chart.svg", "chart.png", "chart.pdf"):
            with self.subTest(name):
                plot.check(os.path.join(self.folder.name, name))
                self.assertEqual(listing(self.folder.name), [])

    def test_without_matplotlib_refused(self):
        path = os.path.join(self.folder.name, "chart.svg")
        with mock.patch.dict(sys.modules, {"matplotlib": None}):
            self.assert_refused(
                path, f"--plot: {sys.executable} has no matplotlib (Debian: "
                "python3-matplotlib)",
                before=True)
        self.assertEqual(listing(self.folder.name), [])


class without_unnamed_files:  # noqa: N801
    """A system that makes no file without a name (O_TMPFILE), as some
    file systems and older kernels; gathers the folders it was asked in."""

    def __init__(self, active):
        self.active, self.refused = active, []
        self.patch = mock.patch.object(os, "open", self.open)
        self.real = os.open

    def open(self, path, flags, *args, **kwargs):
        if flags & os.O_TMPFILE == os.O_TMPFILE:
            self.refused.append(path)
            raise OSError(errno.EOPNOTSUPP, os.strerror(errno.EOPNOTSUPP))
        return self.real(path, flags, *args, **kwargs)

    def __enter__(self):
        if self.active:
            self.patch.start()
        return self.refused

    def __exit__(self, *_):
        if self.active:
            self.patch.stop()


# One table of two rows: 1 and -40 degrees.
INPUTS = ["tc=16,-640", "k1=2", "k0=512"]
SUMMARY = b"""
summary: 2 inputs in 1 table
qtemp error: from -8.0000 F at tc=-640 (-40 C) to 0.2000 F at tc=16 (1 C)
rtemp error: from -7.629e-07 F at tc=16 (1 C) to 0 F at tc=-640 (-40 C)
rtemp error: from -0.20 ULP at tc=16 (1 C) to 0.00 ULP at tc=-640 (-40 C)
rtemp more than 0.5 ULP off: nowhere
qtemp wraps: nowhere
"""


def compare(plot_path, cwd=None, env=None, around=()):
    return run(*around, *table_command("--compare", f"--plot={plot_path}",
                                       QTEMP, RTEMP, *INPUTS),
               cwd=cwd, env=env)


class WholeTool(unittest.TestCase):
    """--plot through the whole tool."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)

    def test_refused_before_anything_runs(self):
        os.mkdir(os.path.join(self.tmp, "taken.svg"))
        cases = [
            ("missing/c.svg", "cannot write {}: No such file or directory"),
            ("taken.svg", "cannot write {}: Is a directory"),
            ("c.jpg", "--plot: {} does not end in .svg, .png or .pdf"),
        ]
        for name, message in cases:
            with self.subTest(name):
                path = os.path.join(self.tmp, name)
                self.assertEqual(compare(path), (
                    2, b"", f"qrtemp-table: {message.format(path)}\n"
                    .encode()))
                self.assertEqual(listing(self.tmp), ["taken.svg"])

    def test_bare_name_drawn_in_the_current_folder(self):
        status, out, err = compare("c.svg", cwd=self.tmp)
        self.assertEqual((status, err), (0, b""))
        self.assertTrue(out.endswith(SUMMARY), out)
        self.assertEqual(listing(self.tmp), ["c.svg"])
        with open(os.path.join(self.tmp, "c.svg"), "rb") as f:
            self.assertIn("k1=2 k0=512", svg_chart.seen(f.read())["texts"])

    def test_places_that_cannot_be_written(self):
        # A read-only file system, and one too small for the chart (a page,
        # 4 KiB), mounted in a namespace of the test's own; the home, cache
        # and temporary folders read-only, where matplotlib would warn that
        # it cannot keep its settings.
        if shutil.which("unshare") is None:
            self.skipTest("no unshare, to mount a file system of its own")
        read_only, small, written, temporary = (
            os.path.join(self.tmp, name)
            for name in ("read-only", "small", "written", "temporary"))
        for folder in (read_only, small, written, temporary):
            os.mkdir(folder)
        left = os.path.join(self.tmp, "left")
        script = ('mount -t tmpfs -o ro none "$RO" && '
                  'mount -t tmpfs -o size=4k none "$SMALL" || exit 99; '
                  '"$@"; status=$?; ls -A "$SMALL" >"$LEFT"; exit $status')
        around = ["unshare", "-rm", "sh", "-c", script, "sh"]
        env = dict(os.environ, RO=read_only, SMALL=small, LEFT=left,
                   HOME=read_only, XDG_CACHE_HOME=read_only, TMPDIR=read_only)
        for name in ("MPLCONFIGDIR", "XDG_CONFIG_HOME"):
            env.pop(name, None)
        status, out, err = compare(os.path.join(written, "c.svg"), env=env,
                                   around=around)
        if status == 99:
            self.skipTest(f"cannot mount a file system here: {err!r}")
        with self.subTest("matplotlib's settings in no folder of its own"):
            self.assertEqual((status, err), (0, b""))
            self.assertEqual(listing(written), ["c.svg"])
        with self.subTest("its own folder, removed after"):
            status, _, err = compare(os.path.join(written, "c.svg"),
                                     env=dict(env, TMPDIR=temporary),
                                     around=around)
            self.assertEqual((status, err, listing(temporary)), (0, b"", []))
        with self.subTest("read-only"):
            path = os.path.join(read_only, "c.svg")
            self.assertEqual(compare(path, env=env, around=around), (
                2, b"", f"qrtemp-table: cannot write {path}: Read-only file "
                "system\n".encode()))
        with self.subTest("too small"):
            # The summary first, then the chart: it is not lost.
            path = os.path.join(small, "c.svg")
            status, out, err = compare(path, env=env, around=around)
            self.assertEqual((status, err), (2, (
                f"qrtemp-table: cannot write {path}: No space left on "
                "device\n").encode()))
            self.assertTrue(out.endswith(SUMMARY), out)
            with open(left, encoding="utf-8") as f:
                self.assertEqual(f.read(), "")

    def own_places(self):
        """An environment whose home, cache and temporary folders are the
        test's own, and those folders."""
        places = {name: os.path.join(self.tmp, name)
                  for name in ("home", "cache", "temporary")}
        for folder in places.values():
            os.mkdir(folder)
        env = {k: v for k, v in os.environ.items()
               if k not in ("MPLCONFIGDIR", "XDG_CONFIG_HOME")}
        env.update(HOME=places["home"], XDG_CACHE_HOME=places["cache"],
                   TMPDIR=places["temporary"])
        return env, places

    def test_font_cache_kept_and_built_once(self):
        env, places = self.own_places()
        path = os.path.join(self.tmp, "c.svg")
        fonts = os.path.join(places["cache"], "matplotlib")
        stamps = []
        for _ in range(2):
            status, _, err = compare(path, env=env)
            self.assertEqual((status, err), (0, b""))
            self.assertEqual(listing(places["temporary"]), [])
            [name] = listing(fonts)
            stamps.append(os.stat(os.path.join(fonts, name)).st_mtime_ns)
        self.assertTrue(name.startswith("fontlist-"), name)
        self.assertEqual(stamps[1], stamps[0], "the font cache was rebuilt")
        # Killed while matplotlib reads its cache, a FIFO in the cache's
        # place: the moment the run is held, it has left nothing.
        os.remove(os.path.join(fonts, name))
        os.mkfifo(os.path.join(fonts, name))
        tool = subprocess.Popen(
            table_command("--compare", f"--plot={path}", QTEMP, RTEMP,
                          *INPUTS), env=env, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 60
            while tool.poll() is None and time.monotonic() < deadline:
                try:
                    os.close(os.open(os.path.join(fonts, name),
                                     os.O_WRONLY | os.O_NONBLOCK))
                    break
                except OSError as error:
                    if error.errno != errno.ENXIO:
                        raise
                    time.sleep(0.01)
            self.assertIsNone(tool.poll(), "the cache was never read")
        finally:
            tool.kill()
            tool.wait()
        self.assertEqual(listing(places["temporary"]), [])

    def test_the_callers_settings_change_nothing(self):
        # A backend matplotlib refuses, and settings files named and in the
        # working folder: the same chart, and not a word.
        env, _ = self.own_places()
        plain = os.path.join(self.tmp, "plain.svg")
        self.assertEqual(compare(plain, env=env)[::2], (0, b""))
        with open(plain, "rb") as f:
            expected = f.read()
        bad = "font.size: big\nlines.linewidth: 7\nsvg.hashsalt: other\n"
        named = os.path.join(self.tmp, "named")
        here = os.path.join(self.tmp, "here")
        os.mkdir(here)
        for rc in (named, os.path.join(here, "matplotlibrc")):
            with open(rc, "w", encoding="ascii") as f:
                f.write(bad)
        cases = [({"MPLBACKEND": "nonsense"}, None),
                 ({"MATPLOTLIBRC": named}, None), ({}, here),
                 ({"MPLBACKEND": "nonsense", "MATPLOTLIBRC": named}, here)]
        for extra, cwd in cases:
            with self.subTest(env=extra, cwd=cwd):
                path = os.path.join(self.tmp, "c.svg")
                self.assertEqual(compare(path, cwd=cwd,
                                         env=dict(env, **extra))[::2],
                                 (0, b""))
                with open(path, "rb") as f:
                    self.assertTrue(f.read() == expected, "the chart differs")
                self.assertEqual(listing(here), ["matplotlibrc"])

    def test_the_process_left_as_it_was(self):
        # As a library: the environment and the working folder after a
        # chart as before it, its own folders writable or not.
        env, places = self.own_places()
        here = os.path.join(self.tmp, "here")
        os.mkdir(here)
        with open(os.path.join(here, "matplotlibrc"), "w",
                  encoding="ascii") as f:
            f.write("font.size: big\n")
        code = (f"import os, sys\nsys.path.insert(0, {TOOLS!r})\n"
                "from fractions import Fraction\n"
                "from qrtemp_table import plot\n"
                "before = (dict(os.environ), os.getcwd())\n"
                f"plot.draw('c.svg', {SERIES!r}, 'title')\n"
                "print(before == (dict(os.environ), os.getcwd()))\n")
        unwritable = os.path.join(self.tmp, "file")
        open(unwritable, "w", encoding="ascii").close()
        for name, extra in (("writable", {"MPLBACKEND": "nonsense"}),
                            ("unwritable", {"MPLCONFIGDIR": unwritable,
                                            "MATPLOTLIBRC": unwritable})):
            with self.subTest(name):
                done = subprocess.run(
                    [sys.executable, "-B", "-S", "-I", "-c", code],
                    capture_output=True, env=dict(env, **extra), cwd=here,
                    check=False)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (0, b"True\n", b""))
                self.assertEqual(listing(places["temporary"]), [])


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

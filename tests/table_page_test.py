"""The page of a comparison (--format=html), judged for its content: the
rows and their marks, the summaries and the grid's matrix, the chart
inline, everything given escaped, nothing fetched; and the page a run
writes.  The chart needs the system's matplotlib, so this runs under the
interpreter the table tool starts, /usr/bin/python3."""

import html.parser
import os
import re
import subprocess
import sys
import tempfile
import unittest
from fractions import Fraction
from unittest import mock

sys.path.insert(0, os.path.dirname(__file__))
from programs import QTEMP, RTEMP, table  # noqa: E402
from programs import import_tool  # noqa: E402

import_tool()
from qrtemp_table import measured, page, plot, writers  # noqa: E402
from qrtemp_table import explanation, row_selection, summary  # noqa: E402
from qrtemp_table import session  # noqa: E402
from qrtemp_table.arguments import parse_args  # noqa: E402
from qrtemp_table.messages import Refusal  # noqa: E402
from qrtemp_table.sweep import Table  # noqa: E402

VOID = {"meta", "br", "hr", "img", "link", "input", "col", "wbr"}


class Element:
    def __init__(self, tag, attrs, parent=None):
        self.tag, self.attrs, self.parent = tag, dict(attrs), parent
        self.children, self.parts = [], []

    def text(self):
        return "".join(self.parts) + "".join(c.text() for c in self.children)

    def all(self, tag, **attrs):
        """The elements of tag below this one, in document order, that
        hold the attributes given (class_ for class)."""
        found = []
        for child in self.children:
            if child.tag == tag and all(
                    child.attrs.get(k.rstrip("_")) == v
                    for k, v in attrs.items()):
                found.append(child)
            found += child.all(tag, **attrs)
        return found

    def cells(self):
        return [cell.text() for cell in self.children
                if cell.tag in ("td", "th")]


class Tree(html.parser.HTMLParser):
    """The elements of a page, as a browser's parser nests them (for the
    plain markup the page holds)."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.root = self.at = Element("#document", {})
        self.feed(text)
        self.close()

    def handle_starttag(self, tag, attrs):
        element = Element(tag, attrs, self.at)
        self.at.children.append(element)
        if tag not in VOID:
            self.at = element

    def handle_startendtag(self, tag, attrs):
        self.at.children.append(Element(tag, attrs, self.at))

    def handle_endtag(self, tag):
        at = self.at
        while at.tag != tag:
            at = at.parent
            assert at is not None, f"</{tag}> closes nothing"
        self.at = at.parent

    def handle_data(self, data):
        self.at.parts.append(data)


def rows_of(number, settings, tmp, tf, qtemp_texts, stored, given=None):
    """A table's rows, as measured from what the programs would have
    given."""
    qtemp = {"rows": [{"tmp": [t]} for t in tmp], "shown": {"tf": tf}}
    rtemp = {"shown": {"tf": stored}}
    table_ = Table(number, "", settings, len(tmp), given)
    return measured.table_rows(table_, qtemp, qtemp_texts, rtemp)


# 1 and -40 C with k1=2 k0=512, where rtemp stored 33.8's neighbour one
# unit above, (8860467 + 1) / 2^18 for 8860467.2 / 2^18: 0.8 ULP off.
# Then 4096 C with k1=65537 k0=7, whose product 2^32 + 2^16 wraps to 2^16.
OFF = rows_of(1, {"tc": [16, -640] + [0] * 7, "k1": [2], "k0": [512]},
              [32, -1280], [544, -768], ["34.0000", "-48.0000"],
              [8860468 / 2**18, -40.0])
WRAPPED = rows_of(2, {"tc": [65536] + [0] * 8, "k1": [65537], "k0": [7]},
                  [65536], [65543], ["4096.4375"], [15165030 / 2**11])
# 36.6 C, given, is tc=586 (36.625 C), 0.025 above it.
GIVEN = rows_of(3, {"tc": [586] + [0] * 8, "k1": [2], "k0": [512]},
                [1172], [1684], ["105.2500"], [12835226 / 2**17],
                [Fraction(366, 10)])

HEADINGS = ["n", "k1", "k0", "tc", "\N{DEGREE SIGN}C", "tmp", "tf",
            "qtemp \N{DEGREE SIGN}F", "rtemp \N{DEGREE SIGN}F",
            "exact \N{DEGREE SIGN}F", "qtemp error \N{DEGREE SIGN}F",
            "rtemp error \N{DEGREE SIGN}F", "rtemp error ULP", "mark"]
# 33.8 - (8860467 + 1) / 2^18 is 0.8 / 2^18; 7404.8 - 15165030 / 2^11 is
# -0.4 / 2^11.
CELLS = [
    ("off", ["1", "2", "512", "16", "1.0000", "32", "544", "34.0000",
             "33.8000031", "33.8000", "0.2000", "3.052e-06", "0.80",
             "> 0.5 ULP"]),
    (None, ["2", "2", "512", "-640", "-40.0000", "-1280", "-768", "-48.0000",
            "-40.0000000", "-40.0000", "-8.0000", "0", "0.00", ""]),
    ("wraps", ["3", "65537", "7", "65536", "4096.0000", "65536", "65543",
               "4096.4375", "7404.79980", "7404.8000", "-3308.3625",
               "-0.0001953", "-0.40", "wraps (product)"]),
]

SVG_DOCUMENT = """<?xml version="1.0" encoding="utf-8" standalone="no"?>
<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN"
  "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">
<svg xmlns:xlink="http://www.w3.org/1999/xlink" width="10pt" height="10pt"
 viewBox="0 0 10 10" xmlns="http://www.w3.org/2000/svg" version="1.1">
 <metadata>
  <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
   <dc:type rdf:resource="http://purl.org/dc/dcmitype/StillImage"/>
  </rdf:RDF>
 </metadata>
 <g id="title"><text x="1" y="5">the chart</text></g>
</svg>
"""


def section(rows_by_table, given=False, pairs=False, heading=None,
            said=None, summary=(), matrix=None):
    made = page.Section(page.columns(given, pairs), heading, said)
    made.summary, made.matrix = list(summary), matrix
    for rows in rows_by_table:
        made.add(rows)
    return made


def rows_table(element):
    """The headings and the (class, cells) of each row of a rows table."""
    [head] = element.all("thead")
    [heading] = head.all("tr")
    [body] = element.all("tbody")
    return heading.cells(), [(tr.attrs.get("class"), tr.cells())
                             for tr in body.all("tr")]


class Content(unittest.TestCase):
    def test_rows_and_their_marks(self):
        text = page.page("qtemp with 2 pairs", ["--compare"], ["one line"],
                         None, SVG_DOCUMENT,
                         [section([OFF, WRAPPED], pairs=True)])
        [rows] = Tree(text).root.all("table", class_="rows")
        headings, body = rows_table(rows)
        self.assertEqual(headings, HEADINGS)
        self.assertEqual(body, CELLS)

    def test_a_row_that_wraps_and_is_off(self):
        # 2^24 + 1 is stored as 2^24, 1.3 units of rtemp's float off; with
        # k1=256 its product, 2^32 + 256, wraps to 256.
        both = rows_of(1, {"tc": [16777217] + [0] * 8, "k1": [256],
                           "k0": [0]}, [256], [256], ["16.0000"],
                       [1887468.75])
        text = page.page("t", [], [], None, SVG_DOCUMENT, [section([both])])
        [rows] = Tree(text).root.all("table", class_="rows")
        [(kind, cells)] = rows_table(rows)[1]
        self.assertEqual((set(kind.split()), cells[-1]),
                         ({"wraps", "off"}, "wraps (product), > 0.5 ULP"))

    def test_half_a_unit_is_not_marked(self):
        # 149130640 and 149130800 sixteenths are 9320665 and 9320675 C, or
        # 16777229 and 16777247 F, each half way between two floats two
        # apart: rtemp stores the even one, 16777228 and 16777248, half a
        # unit off either way, as near as a float can come.
        rows = rows_of(4, {"tc": [149130640, 149130800] + [0] * 7,
                           "k1": [1], "k0": [0]},
                       [149130640, 149130800], [149130640, 149130800],
                       ["9320665.0000", "9320675.0000"],
                       [16777228.0, 16777248.0])
        text = page.page("t", [], [], None, SVG_DOCUMENT, [section([rows])])
        [table] = Tree(text).root.all("table", class_="rows")
        headings, body = rows_table(table)
        self.assertEqual([(kind, dict(zip(headings, cells))["rtemp error ULP"],
                           cells[-1]) for kind, cells in body],
                         [(None, "-0.50", ""), (None, "0.50", "")])

    def test_degrees_given_and_one_pair(self):
        text = page.page("t", [], [], None, SVG_DOCUMENT,
                         [section([GIVEN], given=True)])
        [rows] = Tree(text).root.all("table", class_="rows")
        headings, [(_, cells)] = rows_table(rows)
        shown = dict(zip(headings, cells))
        self.assertNotIn("k1", shown)
        self.assertEqual(
            [shown[name] for name in ("n", "tc", "given \N{DEGREE SIGN}C",
                                      "\N{DEGREE SIGN}C",
                                      "input error \N{DEGREE SIGN}C", "tmp",
                                      "tf", "qtemp \N{DEGREE SIGN}F")],
            ["1", "586", "36.6", "36.6250", "0.025", "1172", "1684",
             "105.2500"])

    def test_title_command_summary_and_chart(self):
        argv = ["--compare", "--format=html", "build/q temp", "r",
                "--celsius=1<b>2", "it's", "\udcff&"]
        text = page.page("qtemp with k1=2 k0=512 <i>&", argv,
                         ["summary: 2 inputs", "a <b> & c"], None,
                         SVG_DOCUMENT, [section([OFF])],
                         said="k1=2 k0=416: largest error 14.0000 F")
        root = Tree(text).root
        self.assertTrue(text.startswith("<!DOCTYPE html>\n<html lang=\"en\">"))
        text.encode("ascii")
        [title], [h1] = root.all("title"), root.all("h1")
        self.assertEqual((title.text(), h1.text()),
                         ("qtemp with k1=2 k0=512 <i>&",) * 2)
        [command] = root.all("code")
        # As a shell takes it back; a byte that is not UTF-8 as \xNN.
        self.assertEqual(command.text(),
                         "qrtemp-table --compare --format=html 'build/q temp' "
                         "r '--celsius=1<b>2' 'it'\"'\"'s' $'\\xff&'")
        [summary] = root.all("section", class_="summary")
        self.assertEqual([li.text() for li in summary.all("li")],
                         ["summary: 2 inputs", "a <b> & c"])
        self.assertEqual([p.text() for p in summary.all("p", class_="fit")],
                         ["k1=2 k0=416: largest error 14.0000 F"])
        [figure] = root.all("figure")
        [svg] = figure.all("svg")
        self.assertEqual(svg.text().strip(), "the chart")
        # In order: the summary, the chart, then the rows, the key of
        # marks just above them.
        order = [e.tag for e in root.all("body")[0].children]
        self.assertEqual(order, ["header", "section", "figure", "section"])
        [rows] = root.all("section", class_="table")
        self.assertEqual([e.tag for e in rows.children], ["h2", "p", "div"])
        self.assertEqual(rows.children[1].attrs, {"class": "key"})

    def test_command_read_back_by_a_shell(self):
        # Pasted from the page into bash, each argument is given again,
        # byte for byte, whatever it holds.
        argv = [os.fsdecode(arg) for arg in (
            b"--compare", b"", b"a b", b"it's", b"back\\slash\\", b"$HOME",
            b"\xff", b"\xffab", b"tab\there", b"new\nline", b"\\\x7f'\x01",
            "caf\u00e9 \u00b0C".encode(), "zero\u200bwidth".encode(),
            "\u00e9\n".encode(), b"\xc3", b"'\xfe'")]
        [command] = Tree(page.page("t", argv, [], None, SVG_DOCUMENT,
                                   [])).root.all("code")
        words = command.text().removeprefix("qrtemp-table ")
        done = subprocess.run(
            ["bash", "-c", f"printf '%s\\0' {words}"], capture_output=True,
            env=dict(os.environ, HOME="/h", LC_ALL="C"), check=False)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(done.stdout.split(b"\0")[:-1],
                         [os.fsencode(arg) for arg in argv])

    def test_nothing_to_fetch_and_no_script(self):
        text = page.page("t", ["--tables=<script>x</script>"], ["<script>"],
                         None, SVG_DOCUMENT,
                         [section([OFF], heading="line 1: <script>",
                                  summary=["<img src=x>"])])
        self.assertNotIn("<script", text)
        self.assertNotIn("<img", text)
        self.assertNotIn("<?xml", text)
        self.assertNotIn("DOCTYPE svg", text)
        # No address but the names of namespaces.
        self.assertEqual(
            re.findall(r'[a-z:]+="[a-z]+://[^"]*"', text),
            ['xmlns:xlink="http://www.w3.org/1999/xlink"',
             'xmlns="http://www.w3.org/2000/svg"'])
        self.assertEqual(len(re.findall("://", text)), 2)

    def test_grid_matrix_best_pair_marked(self):
        # The largest errors at 1000 and -1000 C: with k1=1 k0=416,
        # 1026 - 1832 (then -974 + 1768); k0=512 6 F more; with k1=2,
        # 2026 - 1832 and -1974 + 1768, again 6 F more with k0=512.
        matrix = {"k1": [1, 2], "k0": [416, 512],
                  "error": {(1, 416): Fraction(-806), (1, 512): Fraction(-800),
                            (2, 416): Fraction(-206), (2, 512): Fraction(200)},
                  "best": (2, 512)}
        text = page.page("t", [], ["s"], matrix, SVG_DOCUMENT,
                         [section([OFF])])
        [table_] = Tree(text).root.all("table", class_="matrix")
        self.assertEqual([tr.cells() for tr in table_.all("tr")],
                         [["", "k0=416", "k0=512"],
                          ["k1=1", "-806.0000", "-800.0000"],
                          ["k1=2", "-206.0000", "200.0000 (best)"]])
        self.assertEqual([td.text() for td in table_.all("td", class_="best")],
                         ["200.0000 (best)"])
        # As the cells stand: k1 down the first column, k0 across the top.
        [caption] = table_.all("caption")
        self.assertEqual(caption.text(), "qtemp's largest error "
                         "(\N{DEGREE SIGN}F) for each pair: k1 down, k0 "
                         "across")

    def test_a_section_for_each_line(self):
        text = page.page(
            "t", [], ["summary: 4 inputs in 2 tables"], None, SVG_DOCUMENT,
            [section([OFF], heading="line 2: tc=16,-640 k1=2 k0=512",
                     summary=["summary: 2 inputs in 1 table"]),
             section([GIVEN], given=True,
                     heading="line 5: --celsius=36.6 --nearest --fit",
                     said="line 5: k1=2 k0=512: largest error 7.3 F",
                     summary=["summary: 1 input in 1 table"],
                     matrix={"k1": [2], "k0": [512],
                             "error": {(2, 512): Fraction(1)},
                             "best": (2, 512)})])
        root = Tree(text).root
        lines = root.all("section", class_="line")
        self.assertEqual(
            [(s.all("h2")[0].text(), [li.text() for li in s.all("li")],
              [p.text() for p in s.all("p", class_="fit")],
              len(s.all("table", class_="matrix")),
              len(rows_table(s.all("table", class_="rows")[0])[1]))
             for s in lines],
            [("line 2: tc=16,-640 k1=2 k0=512",
              ["summary: 2 inputs in 1 table"], [], 0, 2),
             ("line 5: --celsius=36.6 --nearest --fit",
              ["summary: 1 input in 1 table"],
              ["line 5: k1=2 k0=512: largest error 7.3 F"], 1, 1)])
        [run] = root.all("section", class_="summary")
        self.assertEqual([li.text() for li in run.all("li")],
                         ["summary: 4 inputs in 2 tables"])

    def test_the_chart_inline_as_text(self):
        series = {}
        plot.series_of(OFF, series)
        svg = plot.svg_text(list(series.values()), "the chart's title")
        text = page.page("t", [], [], None, svg, [section([OFF])])
        [figure] = Tree(text).root.all("figure")
        [drawn] = figure.all("svg")
        self.assertIn("the chart's title",
                      [t.text().strip() for t in drawn.all("text")])
        self.assertEqual(text.count("<svg"), 1)
        self.assertNotIn("<metadata", text)
        self.assertEqual(len(re.findall("://", text)), 2)


class Words(unittest.TestCase):
    """What the page says before its numbers, and which rows it lists of
    a run too long to list whole: functions of the rows."""

    def test_what_to_look_at(self):
        cases = [
            (OFF, "With k1=2, qtemp's error changes by 0.2 °F for every "
             "degree Celsius (k1 - 1.8); here it runs from -8.0000 °F at "
             "-40 °C to 0.2000 °F at 1 °C. qtemp's integers never wrap in "
             "this run. rtemp is more than half a unit off, first at 1 °C "
             "(tc=16), 0.80 ULP (from 0.00 to 0.80 ULP here)."),
            # 65537 - 1.8; 2^32 sixteenths are 2^28 degrees.
            (WRAPPED, "With k1=65537, qtemp's error changes by 65535.2 °F "
             "for every degree Celsius (k1 - 1.8) between its wraps; here it "
             "is -3308.3625 °F at 4096 °C. qtemp wraps, first at 4096 °C "
             "(tc=65536) with k1=65537 k0=7, in its product: a wrapped "
             "result is off by a multiple of 2^32 sixteenths, 268435456 °F. "
             "rtemp is never more than half a unit in the last place off: "
             "each result is the float nearest the exact value (-0.40 ULP "
             "here)."),
        ]
        for rows, said in cases:
            with self.subTest(said[:20]):
                state = summary.add(summary.start(), rows)
                programs, columns, run = explanation.explanation(state, None)
                self.assertEqual(run, said)
                self.assertIn("k1 × tc + k0 in wrapping 32-bit integers",
                              programs)
                self.assertIn("C × 1.8 + 32 in double precision", programs)
                self.assertIn("units in the last place (ULP)", columns)

    def test_the_summary_in_a_reader_s_units(self):
        state = summary.add(summary.start(), OFF)
        grid = {"k1": [2, 3], "k0": [512], "error": {}, "best": (2, 512)}
        self.assertEqual(
            explanation.summary_lines(state, None)[:2],
            ["2 inputs", "qtemp error: from -8.0000 °F at tc=-640 (-40 °C) "
             "to 0.2000 °F at tc=16 (1 °C)"])
        self.assertEqual(explanation.counted(state, grid),
                         "2 inputs: 1 temperature × 2 pairs")
        self.assertEqual(explanation.fit_said(
            "k1=2 k0=416: largest error 14.0000 F"),
            "k1=2 k0=416: largest error 14.0000 °F")

    def test_the_rows_that_matter(self):
        # Twelve rows of one pair, k1=1 k0=0, so that qtemp is exact but
        # where told to wrap: rows 3 to 5 and 9 wrap, 2 and 10 are more
        # than half a unit off; the errors at their ends in rows 4 and 7
        # (qtemp, the first of two equals), 8 and 11 (rtemp in F), 2 and 10
        # (ULP).
        def row(n):
            wraps = n in (3, 4, 5, 9)
            return {"tc": n, "k1": 1, "k0": 0, "tmp": n + (7 if wraps else 0),
                    "tf": n + (7 if wraps else 0),
                    "qtemp_error": Fraction({4: -3, 7: 5, 12: 5}.get(n, 0)),
                    "rtemp_error_f": Fraction({8: -1, 11: 1}.get(n, 0), 10),
                    "rtemp_error_ulp": Fraction({2: -3, 10: 4}.get(n, 0), 5)}
        state = row_selection.add(row_selection.start(),
                                  [(n, row(n)) for n in range(1, 13)])
        self.assertEqual(
            [(n, why) for n, _, why in row_selection.chosen(state)],
            [(2, ["least rtemp's ULP error"]), (3, ["first to wrap"]),
             (4, ["least qtemp's °F error"]), (5, ["last to wrap"]),
             (7, ["greatest qtemp's °F error"]),
             (8, ["least rtemp's °F error"]),
             (9, ["first to wrap"]), (10, ["greatest rtemp's ULP error"]),
             (11, ["greatest rtemp's °F error"])])

    def test_at_most_so_many_of_each(self):
        # Every row more than half a unit off, and every other one
        # wrapping: 200 of the first, and 100 stretches of one row each.
        rows = [(n, {"tc": n, "k1": 1, "k0": 0, "tmp": n + n % 2,
                     "tf": n + n % 2, "qtemp_error": Fraction(0),
                     "rtemp_error_f": Fraction(0),
                     "rtemp_error_ulp": Fraction(1)}) for n in range(1, 1001)]
        chosen = row_selection.chosen(row_selection.add(
            row_selection.start(), rows))
        self.assertEqual([n for n, _, _ in chosen], list(range(1, 201)))
        self.assertEqual([n for n, _, why in chosen if "first to wrap" in why],
                         list(range(1, 201, 2)))


def body_rows(text):
    return [rows_table(t)[1] for t in Tree(text).root.all("table",
                                                          class_="rows")]


class Run(unittest.TestCase):
    def test_the_page_of_a_run(self):
        args = ("--compare", "--format=html", QTEMP, RTEMP, "--celsius=1,-40",
                "k1=2", "k0=512")
        status, out, err = table(*args)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(table(*args), (0, out, b""))
        self.assertTrue(out.startswith(b"<!DOCTYPE html>\n"))
        self.assertTrue(out.endswith(b"</html>\n"))
        self.assertEqual(body_rows(out.decode("ascii")), [[
            (None, ["1", "16", "1.0000", "32", "544", "34.0000", "33.7999992",
                    "33.8000", "0.2000", "-7.629e-07", "-0.20", ""]),
            (None, ["2", "-640", "-40.0000", "-1280", "-768", "-48.0000",
                    "-40.0000000", "-40.0000", "-8.0000", "0", "0.00",
                    ""])]])

    def test_the_run_s_fit_and_matrix(self):
        # The fit of -40 and 100 C splits 0.2 F a degree, 28 F, between
        # them; 1 C is 33 F with k1=1, 34 with k1=2, for 33.8.  The rows of
        # two pairs name theirs.
        cases = [
            (("--fit", "--celsius=-40,100"),
             ["k1=2 k0=416: largest error 14.0000 °F"], [], []),
            (("tc=16", "k1=1:2", "k0=512"), [],
             [[["", "k0=512"], ["k1=1", "-0.8000"],
               ["k1=2", "0.2000 (best)"]]], [["1", "512"], ["2", "512"]]),
        ]
        for args, fits, matrices, pairs in cases:
            with self.subTest(args=args):
                status, out, err = table("--compare", "--format=html", QTEMP,
                                         RTEMP, *args)
                self.assertEqual((status, err), (0, b""))
                root = Tree(out.decode("ascii")).root
                [run] = root.all("section", class_="summary")
                self.assertEqual(
                    ([p.text() for p in run.all("p", class_="fit")],
                     [[tr.cells() for tr in m.all("tr")]
                      for m in root.all("table", class_="matrix")]),
                    (fits, matrices))
                [(headings, rows)] = [rows_table(t) for t in Tree(
                    out.decode("ascii")).root.all("table", class_="rows")]
                shown = [dict(zip(headings, cells)) for _, cells in rows]
                self.assertEqual([[row[k] for k in ("k1", "k0")]
                                  for row in shown if "k1" in row], pairs)

    def tables_page(self, lines):
        """The page of a tables file of lines."""
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "lessons")
            with open(path, "w", encoding="ascii") as f:
                f.write(lines)
            status, out, err = table("--compare", "--format=html",
                                     f"--tables={path}", QTEMP, RTEMP)
        self.assertEqual((status, err), (0, b""))
        return out

    def test_a_tables_file(self):
        out = self.tables_page("--celsius=-40,100 --fit\n# wraps\n"
                               "tc=65536 k1=65537 k0=7\ntc=16 k1=1:2 k0=512\n")
        root = Tree(out.decode("ascii")).root
        lines = root.all("section", class_="line")
        self.assertEqual([s.all("h2")[0].text() for s in lines],
                         ["line 1: --celsius=-40,100 --fit",
                          "line 3: tc=65536 k1=65537 k0=7",
                          "line 4: tc=16 k1=1:2 k0=512"])
        for s in lines:
            self.assertTrue(s.all("li"))
        self.assertEqual([[(kind, cells[-1]) for kind, cells in rows]
                          for rows in body_rows(out.decode("ascii"))],
                         [[(None, ""), (None, "")],
                          [("wraps", "wraps (product)")],
                          [(None, ""), (None, "")]])
        # The fit of line 1 (see the run's fit) is its line's, not the
        # run's.
        [run] = root.all("section", class_="summary")
        self.assertEqual(
            ([p.text() for p in run.all("p", class_="fit")],
             [[p.text() for p in s.all("p", class_="fit")] for s in lines]),
            ([], [["line 1: k1=2 k0=416: largest error 14.0000 °F"], [], []]))
        # The grid's line has its matrix: 1 C is 33 F with k1=1, 34 with
        # k1=2, for 33.8.  The run's three pairs make no grid.
        self.assertEqual([[[tr.cells() for tr in m.all("tr")]
                           for m in s.all("table", class_="matrix")]
                          for s in lines],
                         [[], [], [[["", "k0=512"], ["k1=1", "-0.8000"],
                                    ["k1=2", "0.2000 (best)"]]]])
        self.assertEqual(len(root.all("table", class_="matrix")), 1)

    def test_a_grid_s_page_as_a_reader_reads_it(self):
        # 15 temperatures, -40 to 100 C every 10, times 3 k1 and 3 k0.
        status, out, err = table("--compare", "--format=html", QTEMP, RTEMP,
                                 "--celsius=-40:100:10", "k1=1:3",
                                 "k0=416:512:48")
        self.assertEqual((status, err), (0, b""))
        text = out.decode("ascii")
        root = Tree(text).root
        [h1], [title] = root.all("h1"), root.all("title")
        self.assertEqual(h1.text(), title.text())
        self.assertEqual(title.text(), "qtemp with 9 pairs of k1 and k0, and "
                         "rtemp, against C × 9/5 + 32")
        # Said once: the chart under it does not say it again.
        [svg] = root.all("svg")
        self.assertNotIn(title.text(), [t.text().strip()
                                        for t in svg.all("text")])
        [command] = root.all("code")
        self.assertEqual(command.text(), "qrtemp-table --compare "
                         "--format=html qtemp rtemp --celsius=-40:100:10 "
                         "k1=1:3 k0=416:512:48")
        [run] = root.all("section", class_="summary")
        self.assertEqual(run.all("li")[0].text(),
                         "135 inputs: 15 temperatures × 9 pairs")
        # What a reader sees, the chart aside: no word of the tool's
        # batches (its name aside), and every unit of degrees as a reader
        # writes it.
        [body] = root.all("body")
        seen = "".join(c.text() for c in body.children if c.tag != "figure")
        self.assertEqual(re.findall(r"(?<![-\w])tables?\b", seen), [])
        self.assertEqual(re.findall(r"[0-9] [FC]\b|\b[FC] x", seen), [])
        # With k1=2 the error is 0.2 C + k0/16 - 32: -8 to 20 F, less 6 F
        # with k0=416, -14 to 14, less 3 with k0=464; k1=1 and 3 are far
        # worse, -86 and 120 F at 100 C at their worst.
        self.assertIn("here it runs from -86.0000 °F at 100 °C with k1=1 "
                      "k0=416 to 120.0000 °F at 100 °C with k1=3 k0=512. The "
                      "best pair is k1=2 k0=416, whose largest error is "
                      "-14.0000 °F.", seen)

    def test_a_run_of_too_many_rows_lists_those_that_matter(self):
        # 2,101 inputs from tc=16760000, whose products by 200, over 2^31,
        # all wrap, once: qtemp's error, (200 tc + 512 - 2^32) / 16 -
        # (9 tc / 80 + 32) = 12.3875 tc - 2^28, grows with tc, least at
        # the first row and greatest at the last, which start and end the
        # one stretch where qtemp wraps.
        status, out, err = table("--compare", "--format=html", QTEMP, RTEMP,
                                 "tc=16760000:16762100", "k1=200", "k0=512")
        self.assertEqual((status, err), (0, b""))
        root = Tree(out.decode("ascii")).root
        [run] = root.all("section", class_="summary")
        self.assertEqual(run.all("li")[0].text(), "2101 inputs")
        [(headings, rows)] = [rows_table(t) for t in root.all(
            "table", class_="rows")]
        numbers = [int(cells[0]) for _, cells in rows]
        self.assertEqual(numbers, sorted(set(numbers)))
        self.assertLessEqual(len(rows), 6 + 2 + 200)
        marks = {int(cells[0]): cells[-1] for _, cells in rows}
        self.assertEqual(marks[1].split(", ")[:3], [
            "wraps (product)", "least qtemp's °F error", "first to wrap"])
        self.assertEqual(marks[2101].split(", ")[:3], [
            "wraps (product)", "greatest qtemp's °F error", "last to wrap"])
        # As it reads, its words and the option's in their order.
        [note] = re.findall(r'<p class="left-out">(.*?)</p>',
                            out.decode("ascii"))
        self.assertEqual(
            re.sub("<[^>]*>", "", note), f"This page lists {len(rows)} of the run's 2,101 "
            "rows, those that matter: both ends of each error, the first and "
            "last row of each stretch where qtemp wraps, and the rows more "
            "than half a unit off, at most 200 of each. It leaves out "
            f"{2101 - len(rows):,}; --format=csv writes them all.")

    def test_a_tables_file_s_rows_line_up(self):
        # A line of one pair and one of two, one given in degrees: every
        # table has the columns of all, in the same widths.
        out = self.tables_page("tc=16 k1=2 k0=512\n--celsius=36.6 --nearest "
                               "k1=1:2 k0=-2147483648\n")
        tables = Tree(out.decode("ascii")).root.all("table", class_="rows")
        self.assertEqual(len(tables), 2)
        shapes = [(rows_table(t)[0], [c.attrs["style"] for c in t.all("col")])
                  for t in tables]
        self.assertEqual(shapes[0], shapes[1])
        headings, widths = shapes[0]
        self.assertIn("given °C", headings)
        self.assertIn("k1", headings)
        # k0's column as wide as -2147483648, and its padding.
        self.assertEqual(dict(zip(headings, widths))["k0"],
                         "width: calc(11ch + var(--pad))")

    def test_refused_without_matplotlib_before_anything_runs(self):
        command = parse_args(["--compare", "--format=html", QTEMP, RTEMP,
                              "tc=16"])
        with mock.patch.dict(sys.modules, {"matplotlib": None}), \
                mock.patch.object(session, "drive_tables",
                                  side_effect=AssertionError("ran")), \
                self.assertRaises(Refusal) as caught:
            writers.run(command, (), "gdb", [])
        # Named, since another python3 may have it.
        self.assertEqual(str(caught.exception), f"--format=html: "
                         f"{sys.executable} has no matplotlib (Debian: "
                         "python3-matplotlib)")

if __name__ == "__main__":
    unittest.main()

"""A comparison as one page of HTML to hand out: its title and command, the
summary, the chart's SVG and the rows, with a style for print.  It only lays
out what it is given; what the page says is measured elsewhere."""

import html
import os
import re

from . import measured, row_selection, summary
from .exact import fixed
from .messages import PROG, readable, shell_word

# The rows' columns, as measured.texts names them, with their headings.
COLUMNS = [("n", "n"), ("k1", "k1"), ("k0", "k0"), ("tc", "tc"),
           ("given", "given &#176;C"), ("celsius", "&#176;C"),
           ("input_error", "input error &#176;C"), ("tmp", "tmp"),
           ("tf", "tf"), ("qtemp_f", "qtemp &#176;F"),
           ("rtemp_f", "rtemp &#176;F"), ("exact_f", "exact &#176;F"),
           ("qtemp_error", "qtemp error &#176;F"),
           ("rtemp_error_f", "rtemp error &#176;F"),
           ("rtemp_error_ulp", "rtemp error ULP"), ("mark", "mark")]

STYLE = """\
body { font: 16px/1.4 sans-serif; color: #111; background: #fff;
  max-width: 1240px; margin: 1.5rem auto; padding: 0 1rem; }
h1 { font-size: 1.5rem; margin: 0 0 0.25rem; }
h2 { font-size: 1.2rem; margin: 1.5rem 0 0.5rem; }
h1, h2, code { overflow-wrap: anywhere; }
p { margin: 0.4rem 0; }
ul { margin: 0.25rem 0; padding-left: 1.25rem; }
figure { margin: 1rem 0; }
figure svg { display: block; width: 100%; height: auto; }
table { border-collapse: collapse; font-size: 12px;
  font-variant-numeric: tabular-nums; margin: 0.5rem 0; }
table.rows { table-layout: fixed; width: 100%; --pad: 8px; }
div.scrolled { overflow-x: auto; }
caption { text-align: left; padding-bottom: 0.25rem; }
th, td { padding: 2px 4px; text-align: right; white-space: nowrap;
  border-bottom: 1px solid #ccc; }
thead th { white-space: normal; vertical-align: bottom;
  border-bottom: 2px solid #333; }
td.mark { text-align: left; font-weight: bold; white-space: normal; }
tr.wraps, tr.off { background: #fde8c8; }
tr.wraps td:first-child, tr.off td:first-child {
  box-shadow: inset 4px 0 #b45309; }
.matrix td.best { font-weight: bold; outline: 2px solid #111; }
@media print {
  @page { margin: 12mm; }
  body { max-width: none; margin: 0; padding: 0; font-size: 10pt;
    line-height: 1.3; }
  h1 { font-size: 14pt; }
  h2 { font-size: 11pt; margin: 0.8rem 0 0.3rem; }
  table { font-size: 9pt; line-height: 1.2; font-stretch: condensed;
    font-family: "DejaVu Sans Condensed", "Liberation Sans Narrow",
    "Arial Narrow", sans-serif; }
  th, td { padding: 1px 2px; }
  table.rows { --pad: 4px; }
  div.scrolled { overflow-x: visible; }
  tr { break-inside: avoid; }
  thead { display: table-header-group; }
  figure { margin: 0.5rem 0; }
  figure, h2, p.key { break-inside: avoid; break-after: avoid; }
  figure svg { width: auto; max-width: 100%; max-height: 98mm;
    margin: 0 auto; }
  tr.wraps, tr.off { -webkit-print-color-adjust: exact;
    print-color-adjust: exact; }
}
"""

KEY = ("Marked rows: <strong>wraps</strong> where qtemp's product or sum "
       "wrapped, <strong>&gt; 0.5 ULP</strong> where rtemp is more than half "
       "a unit in the last place off.")


def columns(given, pairs):
    """The columns of a table of rows: the degrees given and the input's
    error with --nearest, k1 and k0 where it holds several pairs."""
    hidden = set()
    if not given:
        hidden |= {"given", "input_error"}
    if not pairs:
        hidden |= {"k1", "k0"}
    return [(name, title) for name, title in COLUMNS if name not in hidden]


def marks(row):
    """The classes of a row that a reader must see, with their words."""
    found = []
    wrapped = summary.wrap(row)
    if wrapped is not None:
        found.append(("wraps", f"wraps ({wrapped})"))
    if abs(row["rtemp_error_ulp"]) > summary.HALF:
        found.append(("off", "&gt; 0.5 ULP"))
    return found


def row(values, number, shown, widths=None, why=()):
    """One row of the rows' table, numbered, in the columns shown, and
    why it was chosen where only some are; widths, where given, grows to
    the longest text of each column."""
    fields = measured.texts(values, any(n == "given" for n, _ in shown))
    found = marks(values)
    fields["n"] = str(number)
    fields["mark"] = ", ".join([words for _, words in found] +
                               [html.escape(words) for words in why])
    cells = []
    for name, _ in shown:
        if name == "mark":
            cells.append(f'<td class="mark">{fields[name]}</td>')
        else:
            cells.append(f"<td>{html.escape(fields[name])}</td>")
        if widths is not None:
            widths[name] = max(widths.get(name, 0),
                               len(html.unescape(fields[name])))
    kind = " ".join(kind for kind, _ in found)
    opening = f'<tr class="{kind}">' if kind else "<tr>"
    return opening + "".join(cells) + "</tr>\n"


# The marks' column breaks its words onto lines of about this many
# characters.
MARK_WIDTH = 16


def column_widths(shown, widths):
    """Each column's width in characters: its longest text, or the longest
    word of its heading."""
    return [max([min(widths.get(name, 0),
                     MARK_WIDTH if name == "mark" else widths.get(name, 0))]
                + [len(html.unescape(word)) for word in title.split()])
            for name, title in shown]


def rows_table(shown, rows, widths=None):
    head = "".join(f'<th scope="col">{title}</th>' for _, title in shown)
    sizes = "".join(f'<col style="width: calc({width}ch + var(--pad))">'
                    for width in column_widths(shown, widths or {}))
    # Scrolled across on a screen too narrow for it.
    return ('<div class="scrolled">\n<table class="rows">\n'
            f"<colgroup>{sizes}</colgroup>\n"
            f"<thead><tr>{head}</tr></thead>\n<tbody>\n" +
            "".join(rows) + "</tbody>\n</table>\n</div>\n")


def left_out(shown, total):
    """What a page of too many rows says of those it leaves out."""
    return ('<p class="left-out">This page lists '
            f"{shown:,} of the run's {total:,} rows, those that matter: both "
            "ends of each error, the first and last row of each stretch "
            "where qtemp wraps, and the rows more than half a unit off, at "
            f"most {row_selection.EACH} of each. It leaves out "
            f"{total - shown:,}; <code>--format=csv</code> writes them "
            "all.</p>\n")


def summary_list(lines):
    return "<ul>\n" + "".join(f"<li>{html.escape(line)}</li>\n"
                              for line in lines) + "</ul>\n"


def matrix_table(matrix):
    """The largest qtemp error of each pair, k1 down and k0 across, the
    best pair marked."""
    head = "".join(f'<th scope="col">k0={k0}</th>' for k0 in matrix["k0"])
    body = []
    for k1 in matrix["k1"]:
        cells = []
        for k0 in matrix["k0"]:
            error = matrix["error"].get((k1, k0))
            text = "" if error is None else fixed(error)
            if (k1, k0) == tuple(matrix["best"]):
                cells.append(f'<td class="best">{text} (best)</td>')
            else:
                cells.append(f"<td>{text}</td>")
        body.append(f'<tr><th scope="row">k1={k1}</th>{"".join(cells)}'
                    "</tr>\n")
    return ('<table class="matrix">\n'
            "<caption>qtemp's largest error (&#176;F) for each pair: k1 "
            "down, k0 across</caption>\n"
            f'<thead><tr><th scope="col"></th>{head}</tr></thead>\n'
            "<tbody>\n" + "".join(body) + "</tbody>\n</table>\n")


def said_and_summary(said, lines, matrix):
    out = "" if said is None else f'<p class="fit">{html.escape(said)}</p>\n'
    out += summary_list(lines)
    if matrix is not None:
        out += matrix_table(matrix)
    return out


def inline(svg):
    """An SVG document as an element of the page: without its XML
    declaration and document type, nor the metadata, which names
    addresses and shows nothing."""
    svg = re.sub(r"<\?xml.*?\?>|<!DOCTYPE.*?>|<metadata>.*?</metadata>", "",
                 svg, flags=re.DOTALL)
    return svg.strip() + "\n"


def command_line(argv):
    return " ".join([PROG] + [shell_word(arg) for arg in argv])


def shown_arguments(argv, programs):
    """The tool's arguments as a reader would type them: the programs
    named by their file names, not by the paths of a build folder."""
    return [os.path.basename(arg) if arg in programs else arg
            for arg in argv]


class Section:
    """One section of the page's rows: the command line's, or a line of a
    tables file with its heading, what its fit said, and its summary lines
    and matrix once its last row is in.  Its rows are kept as they come,
    or of a run too long to list whole, only those that matter (chosen),
    and laid out at the end, in the columns of every section of the page
    (see lay_out)."""

    def __init__(self, columns, heading=None, said=None, chosen=False):
        self.columns = columns
        self.heading, self.said = heading, said
        self.summary, self.matrix = [], None
        self.count, self.kept, self.rows = 0, [], None
        self.selection = row_selection.start() if chosen else None
        self.widths = {}

    def add(self, rows):
        numbered = list(enumerate(rows, self.count + 1))
        self.count += len(numbered)
        if self.selection is None:
            self.kept += [(number, values, ()) for number, values in numbered]
        else:
            row_selection.add(self.selection, numbered)

    def lay_out(self, columns=None):
        """Lays the rows out, in columns where given, once every row is
        in."""
        if columns is not None:
            self.columns = columns
        kept = self.kept if self.selection is None else \
            row_selection.chosen(self.selection)
        self.rows = [row(values, number, self.columns, self.widths, why)
                     for number, values, why in kept]

    def html(self, widths=None):
        """The section: its heading, a line's summary, what it leaves out,
        the key of marks, then the rows, in widths where given."""
        if self.rows is None:
            self.lay_out()
        heading = self.heading
        parts = ['<section class="line">\n' if heading else
                 '<section class="table">\n',
                 f"<h2>{html.escape(readable(heading))}</h2>\n"
                 if heading else "<h2>Rows</h2>\n"]
        if heading:
            parts.append(said_and_summary(self.said, self.summary,
                                          self.matrix))
        if self.selection is not None:
            parts.append(left_out(len(self.rows), self.count))
        parts += [f'<p class="key">{KEY}</p>\n',
                  rows_table(self.columns, self.rows,
                             self.widths if widths is None else widths),
                  "</section>\n"]
        return "".join(parts)


def lined_up(sections):
    """Lays out every section in the same columns, the degrees given and
    the pairs where any has them, and returns the widths they share, the
    widest of any section's, so that all the page's tables line up."""
    names = {name for section in sections for name, _ in section.columns}
    shown = columns("given" in names, "k1" in names)
    widths = {}
    for section in sections:
        section.lay_out(shown)
        for name, width in section.widths.items():
            widths[name] = max(widths.get(name, 0), width)
    return widths


def page(title, argv, lines, matrix, svg, sections, said=None,
         explained=()):
    """The whole page, in ASCII: the title, the command that made it (its
    arguments argv), the paragraphs that explain it, the run's summary
    lines and what a fit said, the chart's SVG, the run's matrix (None for
    one pair), then the Sections, lined up."""
    title = html.escape(title)
    widths = lined_up(sections)
    parts = ["<!DOCTYPE html>\n", '<html lang="en">\n<head>\n',
             '<meta charset="utf-8">\n',
             '<meta name="viewport" content="width=device-width, '
             'initial-scale=1">\n',
             f"<title>{title}</title>\n<style>\n{STYLE}</style>\n",
             "</head>\n<body>\n",
             f"<header>\n<h1>{title}</h1>\n<p>Made by "
             f"<code>{html.escape(command_line(argv))}</code></p>\n"
             "</header>\n"]
    if explained:
        parts.append('<section class="explanation">\n' + "".join(
            f"<p>{html.escape(text, quote=False)}</p>\n"
            for text in explained) +
            "</section>\n")
    parts += ['<section class="summary">\n<h2>Summary</h2>\n',
              said_and_summary(said, lines, None), "</section>\n",
              f'<figure class="chart">\n{inline(svg)}</figure>\n']
    if matrix is not None:
        parts.append('<section class="pairs">\n' + matrix_table(matrix) +
                     "</section>\n")
    parts += [section.html(widths) for section in sections]
    parts.append("</body>\n</html>\n")
    return ascii_page(parts)


def ascii_page(parts):
    return "".join(parts).encode("ascii", "xmlcharrefreplace").decode("ascii")


# A notebook's own style is left alone: only the marks are drawn, within
# the view.
VIEW_STYLE = """\
.qrtemp-table tr.wraps, .qrtemp-table tr.off { background: #fde8c8; }
.qrtemp-table td.mark { text-align: left; font-weight: bold; }
.qrtemp-table .matrix td.best { font-weight: bold; outline: 2px solid #111; }
"""


def view(lines, matrix, svg, section, more, said=None):
    """A comparison as a notebook shows it, the page's own parts: the
    summary, the chart's SVG where there is one, and the section of its
    rows, which says how many more rows there are where it holds only the
    first."""
    parts = ['<div class="qrtemp-table">\n',
             f"<style>\n{VIEW_STYLE}</style>\n",
             '<section class="summary">\n<h2>Summary</h2>\n',
             said_and_summary(said, lines, matrix), "</section>\n"]
    if svg is not None:
        parts.append(f'<figure class="chart">\n{inline(svg)}</figure>\n')
    parts.append(section.html())
    if more:
        parts.append(f'<p class="more">and {more:,} more '
                     f'row{"" if more == 1 else "s"}, not shown</p>\n')
    parts.append("</div>\n")
    return ascii_page(parts)

"""Both programs' results on the same tables, side by side with the exact
reference: the rows, and their layout as text or CSV."""

import csv
import io
import re
from fractions import Fraction

from . import exact
from .messages import Refusal, signal_name
from .protocol import ROWS

COLUMNS = ["table", "row", "tc", "celsius", "tmp", "tf", "qtemp_f",
           "rtemp_f", "exact_f", "qtemp_error", "rtemp_error_ulp"]

# A row of the programs' report, with the texts of its two numbers.
REPORT_ROW = re.compile(rb"^ *(-?[0-9]+\.[0-9]+) degres C  ---> "
                        rb" *(-?[0-9]+\.[0-9]+) degres F$", re.MULTILINE)


def report_rows(report):
    """The Fahrenheit texts of a report's rows, as the program printed
    them."""
    return [fahrenheit.decode("ascii")
            for _, fahrenheit in REPORT_ROW.findall(report)]


def check_run(name, run, report, place, rows=()):
    """Refuses a run that did not end well with a whole report, or, where
    names were asked for at each row, was not read at each of them."""
    if "signal" in run:
        raise Refusal(f"{name} was killed by "
                      f"{signal_name(run['signal'])}{place}")
    if run.get("never_set"):
        raise Refusal(f"{name} ended before main{place}")
    if run["status"] != 0:
        raise Refusal(f"{name} ended with status {run['status']}{place}")
    if len(report_rows(report)) != ROWS:
        raise Refusal(f"{name} did not write a report of {ROWS} rows"
                      f"{place}")
    if rows and len(run["rows"]) != ROWS:
        raise Refusal(f"{name} was not read at each of its {ROWS} rows"
                      f"{place}")


def value(settings, name, index=0):
    # A variable the table does not set is zero, as the programs start.
    return settings.get(name, [0] * ROWS)[index]


def table_rows(table, qtemp, qtemp_texts, rtemp):
    """The rows of one table that were given: the values of both programs'
    runs and the exact reference, as numbers; qtemp's Fahrenheit as it
    printed it.  With the degrees given (--nearest), the reference is
    theirs, and each row says how far its Q4 entry lies from them."""
    rows = []
    for i in range(table.rows):
        tc = value(table.settings, "tc", i)
        celsius = exact.celsius(tc)
        given = None if table.given is None else table.given[i]
        reference = exact.fahrenheit_of(celsius if given is None else given)
        tf = qtemp["shown"]["tf"][i]
        stored = rtemp["shown"]["tf"][i]
        row = {
            "table": table.number, "row": i, "tc": tc, "celsius": celsius,
            "tmp": qtemp["rows"][i]["tmp"][0], "tf": tf,
            "qtemp_f": qtemp_texts[i], "rtemp_f": stored,
            "exact_f": reference,
            "qtemp_error": Fraction(tf, 16) - reference,
            "rtemp_error_ulp": exact.ulp_error(stored, reference),
            "rtemp_error_f": Fraction(stored) - reference,
            "k1": value(table.settings, "k1"),
            "k0": value(table.settings, "k0")}
        if given is not None:
            row.update(given=given, input_error=celsius - given)
        rows.append(row)
    return rows


def texts(row, given=False):
    """A row's fields as they are written, in both layouts; with given, the
    degrees given and the input's error too."""
    fields = {
        "table": "%d" % row["table"], "row": "%d" % row["row"],
        "tc": "%d" % row["tc"], "celsius": exact.fixed(row["celsius"]),
        "tmp": "%d" % row["tmp"], "tf": "%d" % row["tf"],
        "qtemp_f": row["qtemp_f"],
        # Nine significant digits tell any two single-precision values
        # apart.
        "rtemp_f": "%.9g" % row["rtemp_f"],
        "exact_f": exact.fixed(row["exact_f"]),
        "qtemp_error": exact.fixed(row["qtemp_error"]),
        "rtemp_error_ulp": exact.fixed(row["rtemp_error_ulp"], 2),
        # A float's error is far below a ten-thousandth of a degree, where
        # four decimals would show nothing but zeros.
        "rtemp_error_f": exact.significant(row["rtemp_error_f"]),
        "k1": "%d" % row["k1"], "k0": "%d" % row["k0"]}
    if given:
        # A row whose degrees were not rounded was given as its Q4 entry,
        # where a table of a run shows them beside rounded ones.
        fields["given"] = exact.decimal(row.get("given", row["celsius"]))
        fields["input_error"] = exact.significant(row.get("input_error", 0))
    return fields


def columns(nearest):
    """The CSV's columns: the first ones' names, order and meaning hold,
    and new ones come after them."""
    return COLUMNS + ["rtemp_error_f", "k1", "k0"] + \
        (["given", "input_error"] if nearest else [])


def csv_lines(rows, names):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    for row in rows:
        fields = texts(row, "given" in names)
        writer.writerow([fields[name] for name in names])
    return out.getvalue()


def csv_header(nearest):
    return ",".join(columns(nearest)) + "\r\n"


# The text layout's columns, with the headings that keep its lines within
# 120 columns: the constants head each block, and the errors' names are
# short.
TEXT_COLUMNS = [("row", "row"), ("tc", "tc"), ("given", "given"),
                ("celsius", "celsius"), ("input_error", "input_err"),
                ("tmp", "tmp"), ("tf", "tf"), ("qtemp_f", "qtemp_f"),
                ("rtemp_f", "rtemp_f"), ("exact_f", "exact_f"),
                ("qtemp_error", "qtemp_err"), ("rtemp_error_f", "rtemp_err"),
                ("rtemp_error_ulp", "rtemp_ulp")]


# One blank between columns keeps a line with every column, --nearest's
# among them, within 120 columns for inputs within 1000 degrees.
SEPARATOR = " "


def constants(settings):
    k1, k0 = value(settings, "k1"), value(settings, "k0")
    return (f"k1 = {k1} (0x{k1 & 0xFFFFFFFF:x}), "
            f"k0 = {k0} ({exact.fixed(Fraction(k0, 16))} F)")


def block(table, rows, heading=None):
    """One table's block of text: a heading where it is given, its
    constants, and its rows in columns aligned within the block."""
    given = table.given is not None
    shown = [(name, title) for name, title in TEXT_COLUMNS
             if given or name not in ("given", "input_error")]
    cells = [texts(row, given) for row in rows]
    widths = {name: max([len(title)] + [len(fields[name])
                                        for fields in cells])
              for name, title in shown}
    lines = [] if heading is None else [heading]
    lines += [constants(table.settings), ""]
    lines.append(SEPARATOR.join(title.rjust(widths[name])
                                for name, title in shown))
    for fields in cells:
        lines.append(SEPARATOR.join(fields[name].rjust(widths[name])
                                    for name, _ in shown))
    return "\n".join(lines) + "\n"

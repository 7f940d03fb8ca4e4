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
    if run.get("never_set"):
        raise Refusal(f"{name} ended before main{place}")
    if "signal" in run:
        raise Refusal(f"{name} was killed by "
                      f"{signal_name(run['signal'])}{place}")
    if run["status"] != 0:
        raise Refusal(f"{name} ended with status {run['status']}{place}")
    if report is None:
        raise Refusal(f"{name}'s report could not be told from the "
                      f"next{place}")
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
    """The nine rows of one table: the values of both programs' runs and
    the exact reference, as numbers; qtemp's Fahrenheit as it printed it."""
    rows = []
    for i in range(ROWS):
        tc = value(table.settings, "tc", i)
        reference = exact.fahrenheit(tc)
        tf = qtemp["shown"]["tf"][i]
        stored = rtemp["shown"]["tf"][i]
        rows.append({
            "table": table.number, "row": i, "tc": tc,
            "celsius": exact.celsius(tc),
            "tmp": qtemp["rows"][i]["tmp"][0], "tf": tf,
            "qtemp_f": qtemp_texts[i], "rtemp_f": stored,
            "exact_f": reference,
            "qtemp_error": Fraction(tf, 16) - reference,
            "rtemp_error_ulp": exact.ulp_error(stored, reference)})
    return rows


def texts(row):
    """A row's fields as they are written, in both layouts."""
    return {
        "table": "%d" % row["table"], "row": "%d" % row["row"],
        "tc": "%d" % row["tc"], "celsius": exact.fixed(row["celsius"]),
        "tmp": "%d" % row["tmp"], "tf": "%d" % row["tf"],
        "qtemp_f": row["qtemp_f"],
        # Nine significant digits tell any two single-precision values
        # apart.
        "rtemp_f": "%.9g" % row["rtemp_f"],
        "exact_f": exact.fixed(row["exact_f"]),
        "qtemp_error": exact.fixed(row["qtemp_error"]),
        "rtemp_error_ulp": exact.fixed(row["rtemp_error_ulp"], 2)}


def csv_header():
    return csv_line(COLUMNS)


def csv_rows(rows):
    """One table's lines, which follow the header."""
    return "".join(csv_line([texts(row)[name] for name in COLUMNS])
                   for row in rows)


def csv_line(fields):
    out = io.StringIO()
    csv.writer(out, lineterminator="\r\n").writerow(fields)
    return out.getvalue()


def largest(rows, name):
    """The row with the largest error in magnitude, the first of equals."""
    return max(rows, key=lambda row: abs(row[name]))


def constants(settings):
    k1, k0 = value(settings, "k1"), value(settings, "k0")
    return (f"k1 = {k1} (0x{k1 & 0xFFFFFFFF:x}), "
            f"k0 = {k0} ({exact.fixed(Fraction(k0, 16))} F)")


def block(table, rows, headed):
    """One table's block: its constants, its rows in columns aligned on
    their own (the tables after it are not known when it is written), and
    each program's largest error; with headed, a first line that gives the
    table's line and words."""
    columns = COLUMNS[1:]
    cells = [texts(row) for row in rows]
    widths = {name: max([len(name)] + [len(fields[name]) for fields in cells])
              for name in columns}
    lines = []
    if headed:
        lines.append(f"line {table.number}: {table.words}")
    lines += [constants(table.settings), ""]
    lines.append("  ".join(name.rjust(widths[name]) for name in columns))
    for fields in cells:
        lines.append("  ".join(fields[name].rjust(widths[name])
                               for name in columns))
    q = largest(rows, "qtemp_error")
    r = largest(rows, "rtemp_error_ulp")
    lines.append(f"largest error: qtemp {texts(q)['qtemp_error']} F "
                 f"(row {q['row']}), rtemp "
                 f"{texts(r)['rtemp_error_ulp']} ULP (row {r['row']})")
    return "\n".join(lines) + "\n"

"""Both programs' results on the same tables, side by side with the exact
reference: the rows, and their fields as the text and the CSV write them."""

import csv
import io
import re
from fractions import Fraction

from . import exact
from .messages import Refusal, pair, signal_name, single
from .protocol import ROWS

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
    printed it.  With the degrees given (--nearest), the errors in degrees
    are measured against theirs, and each row says how far its Q4 entry
    lies from them; rtemp's error in units in the last place is still
    measured against its Q4 entry, which is all its arithmetic was given."""
    rows = []
    for i in range(table.rows):
        tc = value(table.settings, "tc", i)
        celsius = exact.celsius(tc)
        given = None if table.given is None else table.given[i]
        entry = exact.fahrenheit_of(celsius)
        reference = entry if given is None else exact.fahrenheit_of(given)
        tf = qtemp["shown"]["tf"][i]
        stored = rtemp["shown"]["tf"][i]
        row = {
            "table": table.number, "row": i, "tc": tc, "celsius": celsius,
            "tmp": qtemp["rows"][i]["tmp"][0], "tf": tf,
            "qtemp_f": qtemp_texts[i], "rtemp_f": stored,
            "exact_f": reference,
            "qtemp_error": Fraction(tf, 16) - reference,
            "rtemp_error_ulp": exact.ulp_error(stored, entry),
            "rtemp_error_f": Fraction(stored) - reference,
            "k1": value(table.settings, "k1"),
            "k0": value(table.settings, "k0")}
        if given is not None:
            row.update(given=given, input_error=celsius - given)
        rows.append(row)
    return rows


# Every field a row is written with, in the CSV's order, which holds: its
# first columns keep their names, order and meaning, and new ones come after
# them.  Each has its heading in the text layout (the text numbers its rows
# through the run in place of table and row) and the way it is written.
FIELDS = {
    "table": (None, lambda row: "%d" % row["table"]),
    "row": (None, lambda row: "%d" % row["row"]),
    "tc": ("tc", lambda row: "%d" % row["tc"]),
    "celsius": ("celsius", lambda row: exact.fixed(row["celsius"])),
    "tmp": ("tmp", lambda row: "%d" % row["tmp"]),
    "tf": ("tf", lambda row: "%d" % row["tf"]),
    "qtemp_f": ("qtemp_f", lambda row: row["qtemp_f"]),
    # Nine significant digits with their trailing zeros, so that a whole
    # number still reads as a float's value.
    "rtemp_f": ("rtemp_f", lambda row: single(row["rtemp_f"], True)),
    "exact_f": ("exact_f", lambda row: exact.fixed(row["exact_f"])),
    "qtemp_error": ("qtemp_err", lambda row: exact.fixed(row["qtemp_error"])),
    "rtemp_error_ulp": ("ulp",
                        lambda row: exact.fixed(row["rtemp_error_ulp"], 2)),
    # A float's error is far below a ten-thousandth of a degree, where four
    # decimals would show nothing but zeros.
    "rtemp_error_f": ("rtemp_err",
                      lambda row: exact.significant(row["rtemp_error_f"])),
    "k1": ("k1", lambda row: "%d" % row["k1"]),
    "k0": ("k0", lambda row: "%d" % row["k0"]),
    # A row whose degrees were not rounded was given as its Q4 entry, where
    # a run shows them beside rounded ones.
    "given": ("given",
              lambda row: exact.decimal(row.get("given", row["celsius"]))),
    "input_error": ("in_err",
                    lambda row: exact.significant(row.get("input_error", 0))),
}
GIVEN = ("given", "input_error")
COLUMNS = [name for name in FIELDS if name not in GIVEN]


def texts(row, given=False, names=None):
    """A row's fields as they are written, in both layouts (those named, or
    all); with given, the degrees given and the input's error too."""
    return {name: FIELDS[name][1](row)
            for name in (FIELDS if names is None else names)
            if given or name not in GIVEN}


def columns(nearest):
    """The CSV's columns."""
    return COLUMNS + (list(GIVEN) if nearest else [])


# The CSV's own forms, which files and scripts already read.
CSV_FORMS = {"rtemp_f": lambda row: single(row["rtemp_f"])}


def csv_lines(rows, names):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    for row in rows:
        fields = texts(row, "given" in names, names)
        fields.update((name, CSV_FORMS[name](row))
                      for name in names if name in CSV_FORMS)
        writer.writerow([fields[name] for name in names])
    return out.getvalue()


def csv_header(nearest):
    return ",".join(columns(nearest)) + "\r\n"


def constants(settings):
    """The banner of a table's single pair of constants."""
    k1, k0 = value(settings, "k1"), value(settings, "k0")
    return pair(f"{k1} (0x{k1 & 0xFFFFFFFF:x})",
                f"{k0} ({exact.fixed(Fraction(k0, 16))} F)", " = ", ", ")

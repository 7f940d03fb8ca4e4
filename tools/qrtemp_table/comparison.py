"""The comparison as a Python call: compare() runs the pipeline of
--compare on values given as Python values, checked as the command line's
are, and returns its rows and summary as a Comparison, which a notebook
shows as the page shows a run."""

import collections
import contextlib
import decimal
import math
import numbers
import os
from fractions import Fraction

from . import calls, comparison_run, exact, measured, summary
from .arguments import parse_args
from .messages import Refusal

# A row, its fields the CSV's: ints, exact values as Fractions, rtemp's
# stored float as a float; given and input_error are None but with
# nearest.
Row = collections.namedtuple("Row", measured.COLUMNS + list(measured.GIVEN),
                             defaults=(None, None))
# The two ends of an error over the rows, each the Row where it is reached
# first.
Ends = collections.namedtuple("Ends", "low high")
# A grid's matrix: its k1 and k0 ascending, qtemp's largest error (by
# magnitude, with its sign) for each (k1, k0), and the best pair.
Matrix = collections.namedtuple("Matrix", "k1 k0 error best")

# The most rows a notebook's view shows.
SHOWN = 2000


def text_of(name, value, many=True):
    """A value as the command line writes it: a string as it is, a number,
    a range FROM:TO:STEP, or, where many are taken, a list of them."""
    if isinstance(value, (str, bytes)):
        return os.fsdecode(value)
    if isinstance(value, range) and many:
        if not value:
            raise Refusal(f"{name}: {value!r} is empty")
        return f"{value.start}:{value[-1]}:{value.step}"
    if isinstance(value, (list, tuple)) and many:
        return ",".join(text_of(name, item, False) for item in value)
    if isinstance(value, decimal.Decimal) and value.is_finite():
        return format(value, "f")
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise Refusal(f"{name}: {value!r} is not a number")
    if isinstance(value, numbers.Integral):
        return "%d" % value
    if isinstance(value, float) and not math.isfinite(value):
        raise Refusal(f"{name}: {value!r} is not a number of degrees")
    if isinstance(value, float):
        # The decimal that the float was written as, not its binary value.
        return format(decimal.Decimal(repr(value)), "f")
    fraction = Fraction(value)
    if set(prime_factors(fraction.denominator)) - {2, 5}:
        raise Refusal(f"{name}: {fraction} is no decimal number")
    return exact.decimal(fraction)


def prime_factors(number):
    for prime in (2, 5):
        while number % prime == 0:
            number //= prime
            yield prime
    if number > 1:
        yield number


def words(qtemp, rtemp, celsius, tc, k1, k0, nearest, fit, jobs, every):
    """The command line of the same comparison."""
    for name, flag in (("nearest", nearest), ("fit", fit)):
        if flag is not True and flag is not False:
            raise Refusal(f"{name} takes True or False, got {flag!r}")
    # The scan over every input of a range is not in this version: every
    # takes False alone.
    if every is not False:
        raise Refusal(f"every takes False alone, got {every!r}")
    argv = ["--compare"]
    if celsius is not None:
        argv.append("--celsius=" + text_of("--celsius", celsius))
    argv += [option for option, on in (("--nearest", nearest),
                                       ("--fit", fit)) if on]
    if jobs is not None:
        argv.append("--jobs=" + text_of("--jobs", jobs, False))
    for name, program in (("qtemp", qtemp), ("rtemp", rtemp)):
        if not isinstance(program, (str, bytes, os.PathLike)):
            raise Refusal(f"{name}: {program!r} is not a file name")
    argv += ["--", os.fsdecode(qtemp), os.fsdecode(rtemp)]
    argv += [f"{name}={text_of(name, value)}"
             for name, value in (("tc", tc), ("k1", k1), ("k0", k0))
             if value is not None]
    return argv


def compare(qtemp, rtemp, *, celsius=None, tc=None, k1=None, k0=None,
            nearest=False, fit=False, jobs=None, every=False):
    """Compares the programs qtemp and rtemp (files, or names on PATH) as
    qrtemp-table --compare does, and returns a Comparison.  celsius and tc
    take a number, a list, a range or the command line's text (such as
    "-40:100:1"), k1 and k0 one value or a range; each is checked as the
    command line checks it, and refused with a Refusal, a ValueError, as
    is a program that cannot be run or a gdb that fails."""
    command = parse_args(words(qtemp, rtemp, celsius, tc, k1, k0, nearest,
                               fit, jobs, every))
    return calls.guarded(lambda: run(command))


def run(command):
    plan = comparison_run.plan(command)
    qtemp, rtemp = comparison_run.found_programs(command)
    rows, said, gathered = [], None, None
    with contextlib.closing(comparison_run.events(
            plan, qtemp, rtemp, command.jobs, library=True)) as steps:
        for step, *what in steps:
            if step == "begin":
                said = what[0].said
            elif step == "rows":
                rows += [as_row(row) for row in what[1]]
            elif step == "done":
                gathered = what[0]
    return Comparison(rows, Summary(gathered, said), plan.facts.rounded)


def as_row(row):
    # qtemp's Fahrenheit is the decimal it printed.
    return Row(**{**row, "qtemp_f": Fraction(row["qtemp_f"])})


def as_measured(row):
    """A Row as the page and the chart take a row."""
    made = {name: value for name, value in row._asdict().items()
            if value is not None}
    made["qtemp_f"] = exact.fixed(row.qtemp_f)
    return made


class Summary:
    """The summary's facts: the inputs and tables; the Ends of each error
    (qtemp_error, rtemp_error_f, rtemp_error_ulp); the first Row where
    rtemp is more than half a unit off (off) and where qtemp wraps (wraps,
    in the step named by wrapped, "product" or "sum"); with nearest, the
    Row of the largest rounding (rounded); a grid's Matrix, else None; and
    what a fit said (fit).  str() gives the text summary's lines."""

    def __init__(self, state, said=None):
        self.inputs, self.tables = state["rows"], state["tables"]
        for key, name, _ in summary.ERRORS:
            setattr(self, name, Ends(as_row(state["low"][key]),
                                     as_row(state["high"][key])))
        self.off, self.wraps, self.rounded = (
            None if state[key] is None else as_row(state[key])
            for key in ("off", "wrap", "rounded"))
        self.wrapped = None if state["wrap"] is None \
            else summary.wrap(state["wrap"])
        grid = summary.matrix(state)
        self.matrix = None if grid is None else Matrix(
            grid["k1"], grid["k0"], grid["error"], grid["best"])
        self.fit = said
        self.lines = summary.lines(state)
        self.short = summary.lines(state, with_matrix=False)

    def __str__(self):
        return "\n".join(self.lines)

    __repr__ = __str__


class Comparison:
    """The outcome of compare(): its rows, a Row each in order, and its
    Summary; as a pandas DataFrame, as a matplotlib Figure, and in a
    notebook as the page shows it."""

    def __init__(self, rows, summary_, nearest):
        self.rows, self.summary = rows, summary_
        self.nearest = nearest

    def __repr__(self):
        return str(self.summary)

    def _repr_pretty_(self, printer, cycle):
        printer.text(repr(self))

    def to_frame(self):
        """The rows as a pandas DataFrame, its columns the CSV's, exact
        values as floats."""
        try:
            import pandas  # pylint: disable=import-outside-toplevel
        except ImportError:
            raise ImportError("to_frame needs pandas (Debian: "
                              "python3-pandas)") from None
        names = measured.columns(self.nearest)
        return pandas.DataFrame.from_records(
            [[float(value) if isinstance(value, Fraction) else value
              for value in (getattr(row, name) for name in names)]
             for row in self.rows], columns=names)

    def _chart(self):
        # pylint: disable=import-outside-toplevel
        from . import plot
        series = {}
        plot.series_of([as_measured(row) for row in self.rows], series)
        drawn = list(series.values())
        return plot, drawn, plot.chart_title(drawn)

    def figure(self):
        """The chart, as a matplotlib Figure."""
        plot, drawn, title = self._chart()
        return plot.figure(drawn, title)

    def _repr_html_(self):
        # pylint: disable=import-outside-toplevel
        from . import page
        try:
            plot, drawn, title = self._chart()
            svg = plot.svg_text(drawn, title)
        except Refusal:
            svg = None
        shown = [as_measured(row) for row in self.rows[:SHOWN]]
        section = page.Section(page.columns(
            self.nearest, len({(row.k1, row.k0) for row in self.rows}) > 1))
        section.add(shown)
        summary_ = self.summary
        matrix = None if summary_.matrix is None \
            else summary_.matrix._asdict()
        return page.view(summary_.short, matrix, svg, section,
                         len(self.rows) - len(shown), summary_.fit)

"""The words of a page to hand out, before its numbers: what the two
programs compute, what each column means and what to look at in this run,
in fixed sentences with the run's own numbers; and its summary in the
units a reader writes.  Nothing but a function of a run's summary."""

from fractions import Fraction

from . import exact, summary
from .messages import pair

# A float holds every integer up to 2^24 exactly; rtemp's float of a tc
# beyond it is already rounded.
EXACT_INPUTS = 2**24
# A wrapped result is off by a multiple of 2^32 sixteenths of a degree.
TURN = Fraction(2**32, 16)

PROGRAMS = (
    "qtemp computes k1 × tc + k0 in wrapping 32-bit integers: tc is the "
    "temperature in sixteenths of a degree Celsius, tmp the product k1 × tc "
    "and tf the sum tmp + k0, read as sixteenths of a degree Fahrenheit. "
    "rtemp computes C × 1.8 + 32 in double precision and stores the result "
    "as a float. Both are measured against the exact value, C × 9/5 + 32.")
COLUMNS = (
    "In the rows, tc and °C are the input, in sixteenths and in degrees; "
    "tmp and tf are qtemp's integers; qtemp °F, rtemp °F and exact °F the "
    "two results and the exact value. Each error is a result less the exact "
    "value, in °F, and rtemp's also in units in the last place (ULP) of its "
    "float, the step from that float to the next.")

F, C = summary.READER["F"], summary.READER["C"]


def degrees(row):
    return f"{exact.decimal(row['celsius'])} {C}"


def qtemp_said(state):
    """qtemp's slope, per pair or for each, and the range of its error."""
    low, high = state["low"]["qtemp"], state["high"]["qtemp"]
    pairs = state["pairs"]
    if len(pairs) == 1:
        [(k1, _)] = pairs
        slope = exact.decimal(Fraction(k1) - Fraction(9, 5))
        said = (f"With k1={k1}, qtemp's error changes by {slope} {F} for "
                f"every degree Celsius (k1 - 1.8)")
    else:
        said = (f"Each pair's error changes by k1 - 1.8 {F} for every degree "
                f"Celsius, and k0 moves it by k0/16 - 32 {F}")
    if state["wrap"] is not None:
        said += " between its wraps"
    if low["qtemp_error"] == high["qtemp_error"]:
        at = "every input" if state["rows"] > 1 else degrees(low)
        return said + (f"; here it is {exact.fixed(low['qtemp_error'])} {F} "
                       f"at {at}.")
    def at(row):
        if len(pairs) == 1:
            return degrees(row)
        return f"{degrees(row)} with {pair(row['k1'], row['k0'])}"

    return said + (f"; here it runs from {exact.fixed(low['qtemp_error'])} "
                   f"{F} at {at(low)} to {exact.fixed(high['qtemp_error'])} "
                   f"{F} at {at(high)}.")


def best_said(grid):
    if grid is None:
        return ""
    k1, k0 = grid["best"]
    return (f" The best pair is {pair(k1, k0)}, whose largest error is "
            f"{exact.fixed(grid['error'][k1, k0])} {F}.")


def wrap_said(state):
    row = state["wrap"]
    if row is None:
        return "qtemp's integers never wrap in this run."
    return (f"qtemp wraps, first at {degrees(row)} (tc={row['tc']}) with "
            f"{pair(row['k1'], row['k0'])}, in its {summary.wrap(row)}: a "
            "wrapped result is off by a multiple of 2^32 sixteenths, "
            f"{exact.decimal(TURN)} {F}.")


def rtemp_said(state):
    low, high = state["low"]["rtemp_ulp"], state["high"]["rtemp_ulp"]
    ends = f"{exact.fixed(low['rtemp_error_ulp'], 2)} ULP here"
    if low["rtemp_error_ulp"] != high["rtemp_error_ulp"]:
        ends = (f"from {exact.fixed(low['rtemp_error_ulp'], 2)} to "
                f"{exact.fixed(high['rtemp_error_ulp'], 2)} ULP here")
    off = state["off"]
    if off is None:
        return ("rtemp is never more than half a unit in the last place "
                "off: each result is the float nearest the exact value "
                f"({ends}).")
    said = (f"rtemp is more than half a unit off, first at {degrees(off)} "
            f"(tc={off['tc']}), {exact.fixed(off['rtemp_error_ulp'], 2)} "
            f"ULP ({ends})")
    if abs(off["tc"]) >= EXACT_INPUTS:
        said += (": beyond 2^24 sixteenths its float of the input is "
                 "already rounded")
    return said + "."


def explanation(state, grid):
    """The page's paragraphs before the numbers, as text, for the run's
    summary state and its grid's matrix (None for no grid)."""
    return [PROGRAMS, COLUMNS,
            " ".join([qtemp_said(state) + best_said(grid), wrap_said(state),
                      rtemp_said(state)])]


def counted(state, grid):
    """How many inputs a summary covers, and for a grid how many
    temperatures and pairs."""
    inputs = summary.plural(state["rows"], "input")
    if grid is None:
        return inputs
    pairs = len(grid["k1"]) * len(grid["k0"])
    return (f"{inputs}: "
            f"{summary.plural(state['rows'] // pairs, 'temperature')} "
            f"× {summary.plural(pairs, 'pair')}")


def summary_lines(state, grid):
    """A summary's lines on the page: its count, then its findings in
    degrees as a reader writes them."""
    if state["rows"] == 0:
        return []
    return [counted(state, grid)] + summary.findings(state, summary.READER)


def fit_said(said):
    """What a fit said, its error in degrees as a reader writes them."""
    if said is None or not said.endswith(" F"):
        return said
    return said[:-len(" F")] + f" {F}"

"""A summary over the rows of a run, or of one line of a tables file: the
range of each program's error, both ends with their inputs, where rtemp
first lies more than half a unit off, where qtemp first wraps, how far
degrees given were rounded, and, for a grid of constants, the largest error
of each pair; gathered as the rows come, in their order."""

from fractions import Fraction

from . import exact
from .messages import pair

HALF = Fraction(1, 2)
# The errors whose range is given: the state's key, the row's, and how the
# value is written, in the units given.
ERRORS = (("qtemp", "qtemp_error", lambda v, u: f"{exact.fixed(v)} {u['F']}"),
          ("rtemp_f", "rtemp_error_f",
           lambda v, u: f"{exact.significant(v)} {u['F']}"),
          ("rtemp_ulp", "rtemp_error_ulp",
           lambda v, u: f"{exact.fixed(v, 2)} ULP"))
# The units' names: as the text writes them, and as a reader does.
TEXT = {"F": "F", "C": "C"}
READER = {"F": "°F", "C": "°C"}
# A text matrix keeps within this many columns, in as many parts as that
# takes.
WIDTH = 120
# Past this many pairs of constants a matrix is no longer a small one, and
# the pairs are no longer kept, so that a summary's memory stays bounded.
PAIRS = 10_000


def start(line=None):
    """An empty summary: of the run, or of the tables file's line numbered
    line."""
    return {"line": line, "rows": 0, "tables": 0,
            "low": dict.fromkeys(key for key, _, _ in ERRORS),
            "high": dict.fromkeys(key for key, _, _ in ERRORS),
            "off": None, "wrap": None, "rounded": None, "pairs": {},
            "more_pairs": False}


def wrap(row):
    """Which of qtemp's steps wrapped, from what it held: its product where
    tmp is not tc x k1, else its sum where tf is not tmp + k0."""
    if row["tmp"] != row["tc"] * row["k1"]:
        return "product"
    if row["tf"] != row["tmp"] + row["k0"]:
        return "sum"
    return None


def add(state, rows):
    """Counts one table's rows (those given) in the summary."""
    state["tables"] += 1
    for row in rows:
        state["rows"] += 1
        # The first of equals stays: only a value beyond it takes its place.
        for key, name, _ in ERRORS:
            low, high = state["low"][key], state["high"][key]
            if low is None or row[name] < low[name]:
                state["low"][key] = row
            if high is None or row[name] > high[name]:
                state["high"][key] = row
        if state["off"] is None and abs(row["rtemp_error_ulp"]) > HALF:
            state["off"] = row
        if state["wrap"] is None and wrap(row) is not None:
            state["wrap"] = row
        rounded = state["rounded"]
        if "given" in row and (rounded is None or abs(row["input_error"]) >
                               abs(rounded["input_error"])):
            state["rounded"] = row
        pair, error = (row["k1"], row["k0"]), row["qtemp_error"]
        largest = state["pairs"].get(pair)
        if largest is None and len(state["pairs"]) == PAIRS:
            state["more_pairs"] = True
        elif largest is None or abs(error) > abs(largest):
            state["pairs"][pair] = error
    return state


def plural(count, word):
    return f"{count} {word}{'' if count == 1 else 's'}"


def where(row, units=TEXT):
    """An input as tc and in degrees, the degrees given where they were
    rounded."""
    c = units["C"]
    if "given" in row:
        return (f"tc={row['tc']} ({exact.decimal(row['celsius'])} {c}, "
                f"given {exact.decimal(row['given'])} {c})")
    return f"tc={row['tc']} ({exact.decimal(row['celsius'])} {c})"


def constants(row):
    return pair(row["k1"], row["k0"])


def error_range(state, key, name, form, units=TEXT):
    """The range of one error, both ends with their inputs; qtemp's with
    their constants where the summary holds more than one pair."""
    low, high = state["low"][key], state["high"][key]
    label = "qtemp error" if key == "qtemp" else "rtemp error"

    def at(row):
        if key == "qtemp" and len(state["pairs"]) > 1:
            return f"{where(row, units)} with {constants(row)}"
        return where(row, units)

    if low[name] == high[name]:
        if state["rows"] > 1:
            return f"{label}: {form(low[name], units)} at every input"
        return f"{label}: {form(low[name], units)} at {at(low)}"
    return (f"{label}: from {form(low[name], units)} at {at(low)} to "
            f"{form(high[name], units)} at {at(high)}")


def best_pair(errors):
    """Of {(k1, k0): largest error}, the pair whose largest error is
    smallest in magnitude; ties to the k1 nearest 9/5, then to the smaller
    k0, as a fit breaks them."""
    return min(errors, key=lambda pair: (abs(errors[pair]),
                                         abs(5 * pair[0] - 9), pair[1]))


def matrix(state):
    """qtemp's largest error (by magnitude, with its sign) for each pair of
    constants, where the summary's pairs make a grid, every k1 with every
    k0: {"k1": [k1, ...], "k0": [k0, ...], "error": {(k1, k0): Fraction},
    "best": (k1, k0)}, each list ascending.  None for a single pair, for
    pairs that make no grid, or for more than PAIRS."""
    errors = state["pairs"]
    k1s = sorted({k1 for k1, _ in errors})
    k0s = sorted({k0 for _, k0 in errors})
    if len(errors) < 2 or len(errors) != len(k1s) * len(k0s) or \
            state["more_pairs"]:
        return None
    return {"k1": k1s, "k0": k0s, "error": dict(errors),
            "best": best_pair(errors)}


def matrix_lines(grid):
    """A grid's matrix as text, k1 down and k0 across, the best pair marked
    with *, in parts of as many columns as keep within WIDTH."""
    heads = {k1: f"k1={k1}" for k1 in grid["k1"]}
    left = max(len(head) for head in heads.values())
    cells = {pair: exact.fixed(error) + ("*" if pair == grid["best"] else " ")
             for pair, error in grid["error"].items()}
    widths = {k0: max([len(f"k0={k0} ")] + [len(cells[k1, k0])
                                             for k1 in grid["k1"]])
              for k0 in grid["k0"]}
    parts, part, used = [], [], left
    for k0 in grid["k0"]:
        if part and used + 1 + widths[k0] > WIDTH:
            parts.append(part)
            part, used = [], left
        part.append(k0)
        used += 1 + widths[k0]
    parts.append(part)
    out = ["qtemp largest error in F of each pair, k1 down, k0 across "
           "(* the best):"]
    for part in parts:
        out.append(" ".join([" " * left] + [f"k0={k0} ".rjust(widths[k0])
                                             for k0 in part]).rstrip())
        for k1 in grid["k1"]:
            out.append(" ".join([heads[k1].ljust(left)] +
                                [cells[k1, k0].rjust(widths[k0])
                                 for k0 in part]).rstrip())
    return out


def lines(state, with_matrix=True):
    """The summary's lines, none for a summary without rows; with_matrix,
    the grid's matrix as text after them, where the pairs make one."""
    if state["rows"] == 0:
        return []
    title = "summary" if state["line"] is None \
        else f"summary of line {state['line']}"
    out = [f"{title}: {plural(state['rows'], 'input')} in "
           f"{plural(state['tables'], 'table')}"]
    out += findings(state)
    grid = matrix(state)
    if with_matrix and grid is not None:
        out += matrix_lines(grid)
    return out


def findings(state, units=TEXT):
    """The summary's lines after its count: the range of each error, where
    rtemp is first more than half a unit off, where qtemp first wraps, and
    the rounding of degrees given, in the units given."""
    out = [error_range(state, *error, units) for error in ERRORS]
    off = state["off"]
    if off is None:
        out.append("rtemp more than 0.5 ULP off: nowhere")
    else:
        out.append(f"rtemp more than 0.5 ULP off: first at "
                   f"{where(off, units)}, "
                   f"{exact.fixed(off['rtemp_error_ulp'], 2)} ULP")
    wrapped = state["wrap"]
    if wrapped is None:
        out.append("qtemp wraps: nowhere")
    else:
        out.append(f"qtemp wraps: first at {where(wrapped, units)}, "
                   f"{constants(wrapped)}, in its {wrap(wrapped)}")
    rounded = state["rounded"]
    if rounded is not None:
        if rounded["input_error"] == 0:
            out.append("input rounding: none")
        else:
            out.append(f"input rounding: largest "
                       f"{exact.significant(rounded['input_error'])} "
                       f"{units['C']} at {where(rounded, units)}")
    return out

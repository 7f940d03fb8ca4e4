"""What a scan of every input of a range says: its summary's lines, the
inputs those lines name, and the sample of the range that is checked on
the programs besides them."""

from fractions import Fraction

from . import exact, summary
from .messages import pair
from .protocol import INT_MAX, INT_MIN

# The sample spread evenly over the range: its ends and this many steps.
SAMPLE = 81


def at(tc, units=summary.TEXT):
    """An input as the summary names it, in the units given."""
    return summary.where({"tc": tc, "celsius": exact.celsius(tc)}, units)


def errors(found, tc, index=0):
    """The errors at an input that the scan named, from the results it
    computed there: qtemp's (of the pair at index) in F, rtemp's in F and
    in ULP."""
    stored, results = found["values"][tc]
    value = exact.fahrenheit_of(exact.celsius(tc))
    return (Fraction(results[index][0], 16) - value if results else None,
            Fraction(stored) - value, exact.ulp_error(stored, value))


def span(label, found, low, high, form, which, grid=None,
         units=summary.TEXT):
    """A line of an error's range over every input, both ends with their
    inputs (and their pairs, in a grid), in the units given."""
    first = errors(found, low[0], low[1])[which]
    last = errors(found, high[0], high[1])[which]
    if first == last:
        return f"{label}: {form(first)} at every input"

    def named(end):
        where = at(end[0], units)
        return where if grid is None else f"{where} with {grid[end[1]]}"

    return (f"{label}: from {form(first)} at {named(low)} to "
            f"{form(last)} at {named(high)}")


def wrap_line(found, index, label, units=summary.TEXT):
    entry = found["pairs"][index]
    if entry["wraps"] == 0:
        return f"{label}: nowhere"
    first, last = entry["run"]
    kind = found["values"][first][1][index][1]
    return (f"{label}: at {summary.plural(entry['wraps'], 'input')} in "
            f"{summary.plural(entry['runs'], 'run')}, the first from "
            f"{at(first, units)} to {at(last, units)}, in its {kind}")


def count_line(label, counted, units=summary.TEXT):
    number, first = counted
    if number == 0:
        return f"{label}: nowhere"
    return f"{label}: at {summary.plural(number, 'input')}, the first at " \
        f"{at(first, units)}"


def extreme(found, key, index, lowest):
    """Of the pairs' extremes of qtemp's error, the (tc, pair's index) of
    the least or the greatest, the first pair of equals."""
    best = None
    for n, entry in enumerate(found["pairs"]):
        tc = entry[key]
        error = errors(found, tc, n)[0]
        if best is None or (error < best[0] if lowest else error > best[0]):
            best = (error, tc, n)
    return best[1], best[2]


def matrix(found):
    """A grid's matrix of each pair's largest error (by magnitude, with its
    sign), as summary.matrix gives it; None for one pair."""
    largest = {}
    for n, entry in enumerate(found["pairs"]):
        ends = [errors(found, entry[key], n)[0] for key in ("low", "high")]
        largest[entry["k1"], entry["k0"]] = max(ends, key=abs)
    return summary.matrix({"pairs": largest, "more_pairs": False})


def qtemp_lines(found, with_matrix, units):
    """qtemp's lines: its error's range, a grid's matrix (with_matrix), its
    wraps."""
    pairs = [(p["k1"], p["k0"]) for p in found["pairs"]]
    grid = [pair(*p) for p in pairs] if len(pairs) > 1 else None
    out = [span("qtemp error", found, extreme(found, "low", 0, True),
                extreme(found, "high", 0, False),
                lambda v: f"{exact.fixed(v)} {units['F']}", 0, grid, units)]
    if grid is None:
        return out + [wrap_line(found, 0, "qtemp wraps", units)]
    grid_matrix = matrix(found)
    if with_matrix and grid_matrix is not None:
        out += summary.matrix_lines(grid_matrix)
    return out + [wrap_line(found, n, f"qtemp wraps with {grid[n]}", units)
                  for n in range(len(pairs))]


def lines(found, low, high, with_matrix=True, units=summary.TEXT):
    """The summary of a scan from low to high, in its order; with_matrix,
    a grid's matrix as text among them; in the units given."""
    rtemp = found["rtemp"]
    out = [f"every input from {at(low, units)} to {at(high, units)}: "
           f"{summary.plural(found['inputs'], 'input')}"]
    out += qtemp_lines(found, with_matrix, units)
    out.append(span("rtemp error", found, (rtemp["f_low"], 0),
                    (rtemp["f_high"], 0),
                    lambda v: f"{exact.significant(v)} {units['F']}", 1,
                    units=units))
    out.append(span("rtemp error", found, (rtemp["ulp_low"], 0),
                    (rtemp["ulp_high"], 0),
                    lambda v: f"{exact.fixed(v, 2)} ULP", 2, units=units))
    out.append(count_line("rtemp more than 0.5 ULP off", rtemp["off"],
                          units))
    out.append(count_line("rtemp not the nearest float", rtemp["astray"],
                          units))
    return out


def named(found):
    """Every input a summary's line names, in order."""
    rtemp = found["rtemp"]
    inputs = {rtemp[key] for key in ("f_low", "f_high", "ulp_low",
                                     "ulp_high")}
    inputs |= {rtemp[key][1] for key in ("off", "astray") if rtemp[key][0]}
    for entry in found["pairs"]:
        inputs |= {entry["low"], entry["high"], *(entry["run"] or ())}
    return sorted(inputs)


def sample(low, high, pairs=()):
    """SAMPLE inputs spread evenly from low to high, both ends among them,
    and the first and last input of every stretch where qtemp wraps with
    each (k1, k0) of pairs, up to SAMPLE of those; every input where the
    range holds no more."""
    count = high - low + 1
    if count <= SAMPLE:
        return list(range(low, high + 1))
    ends = [tc for k1, k0 in pairs for stretch in wrap_ends(low, high, k1, k0)
            for tc in stretch]
    return sorted({low + (count - 1) * i // (SAMPLE - 1)
                   for i in range(SAMPLE)} | set(ends[:SAMPLE]))


def wrap_ends(low, high, k1, k0):
    """The first and last input of each stretch from low to high where
    qtemp wraps, its product tc*k1 or its sum tmp + k0 out of the 32-bit
    range.  Where neither wraps, tc*k1 lies within both the range and the
    range less k0: one stretch of tc, outside which every input wraps."""
    if k1 == 0:
        return []
    least = max(INT_MIN, INT_MIN - k0)
    most = min(INT_MAX, INT_MAX - k0)
    if k1 < 0:
        least, most, k1 = -most, -least, -k1
    first, last = -(-least // k1), most // k1
    if first > last:
        return [(low, high)]
    return [stretch for stretch in ((low, min(high, first - 1)),
                                    (max(low, last + 1), high))
            if stretch[0] <= stretch[1]]


def fit_inputs(low, high):
    """Inputs over which a fit finds what it finds over every input from low
    to high: with no degrees given, the fit depends on the extreme inputs
    and on which residues 9*tc leaves mod 5, which five consecutive inputs
    all leave."""
    return sorted({low, high, *range(low, min(low + 5, high + 1))})

"""One summary over every row of a run: each program's largest error, where
rtemp first lies more than half a unit off, and where qtemp first wraps,
gathered as the rows come, in their order."""

from fractions import Fraction

from . import exact
from .messages import pair

HALF = Fraction(1, 2)


def start():
    return {"rows": 0, "tables": 0, "qtemp": None, "rtemp_f": None,
            "rtemp_ulp": None, "off": None, "wrap": None}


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
        # The first of equals stays: a larger error alone takes its place.
        for key, name in (("qtemp", "qtemp_error"),
                          ("rtemp_f", "rtemp_error_f"),
                          ("rtemp_ulp", "rtemp_error_ulp")):
            if state[key] is None or abs(row[name]) > abs(state[key][name]):
                state[key] = row
        if state["off"] is None and abs(row["rtemp_error_ulp"]) > HALF:
            state["off"] = row
        if state["wrap"] is None and wrap(row) is not None:
            state["wrap"] = row
    return state


def plural(count, word):
    return f"{count} {word}{'' if count == 1 else 's'}"


def where(row):
    """An input as tc and in degrees, the degrees given where they were
    rounded."""
    if "given" in row:
        return (f"tc={row['tc']} ({exact.decimal(row['celsius'])} C, given "
                f"{exact.decimal(row['given'])} C)")
    return f"tc={row['tc']} ({exact.decimal(row['celsius'])} C)"


def constants(row):
    return pair(row["k1"], row["k0"])


def lines(state):
    """The summary's lines; none for a run without rows."""
    if state["rows"] == 0:
        return []
    q, rf, ru = state["qtemp"], state["rtemp_f"], state["rtemp_ulp"]
    out = [f"summary: {plural(state['rows'], 'input')} in "
           f"{plural(state['tables'], 'table')}",
           f"qtemp largest error: {exact.fixed(q['qtemp_error'])} F at "
           f"{where(q)}, {constants(q)}",
           f"rtemp largest error: {exact.significant(rf['rtemp_error_f'])} "
           f"F at {where(rf)}; "
           f"{exact.fixed(ru['rtemp_error_ulp'], 2)} ULP at {where(ru)}"]
    off = state["off"]
    if off is None:
        out.append("rtemp more than 0.5 ULP off: nowhere")
    else:
        out.append(f"rtemp more than 0.5 ULP off: first at {where(off)}, "
                   f"{exact.fixed(off['rtemp_error_ulp'], 2)} ULP")
    wrapped = state["wrap"]
    if wrapped is None:
        out.append("qtemp wraps: nowhere")
    else:
        out.append(f"qtemp wraps: first at {where(wrapped)}, "
                   f"{constants(wrapped)}, in its {wrap(wrapped)}")
    return out


def matrix(state):
    """The largest qtemp error of each pair of constants, as {"k1": [...],
    "k0": [...], "error": {(k1, k0): error}, "best": (k1, k0)}; None for a
    single pair.  This stand-in gives None until the grid's matrix comes."""
    del state
    return None

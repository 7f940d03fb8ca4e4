"""The rows that matter of a run too long to list whole: both ends of each
error, the first and last input of every stretch where qtemp wraps, and
the rows where rtemp is more than half a unit off, at most EACH of each
kind; gathered as the rows come, in their order, so that what is kept does
not grow with the run."""

from . import summary

# A page of more rows than this lists only those that matter.
LIMIT = 2000
EACH = 200
# The errors whose ends are kept, with the words that say which end.
ENDS = (("qtemp_error", "qtemp's °F"), ("rtemp_error_f", "rtemp's °F"),
        ("rtemp_error_ulp", "rtemp's ULP"))


def start():
    """An empty selection."""
    return {"rows": 0, "low": {}, "high": {}, "stretches": [],
            "open": None, "previous": None, "off": [], "more_off": 0,
            "more_stretches": 0}


def add(state, rows):
    """Takes the next rows of the run, each as (number, row)."""
    for number, row in rows:
        state["rows"] += 1
        # The first of equals stays.
        for name, _ in ENDS:
            low, high = state["low"].get(name), state["high"].get(name)
            if low is None or row[name] < low[1][name]:
                state["low"][name] = (number, row)
            if high is None or row[name] > high[1][name]:
                state["high"][name] = (number, row)
        wraps = summary.wrap(row) is not None
        if wraps and state["open"] is None:
            state["open"] = (number, row)
        elif not wraps and state["open"] is not None:
            close(state)
        state["previous"] = (number, row)
        if abs(row["rtemp_error_ulp"]) > summary.HALF:
            if len(state["off"]) < EACH:
                state["off"].append((number, row))
            else:
                state["more_off"] += 1
    return state


def close(state):
    """Ends the stretch of wrapping rows that is open at the row before."""
    if len(state["stretches"]) < EACH // 2:
        state["stretches"].append((state["open"], state["previous"]))
    else:
        state["more_stretches"] += 1
    state["open"] = None


def chosen(state):
    """The rows chosen, in the run's order, each once: [(number, row,
    [why, ...])], why the words that say which end or stretch it is."""
    if state["open"] is not None:
        close(state)
    why = {}

    def keep(entry, reason):
        number, row = entry
        why.setdefault(number, (row, []))[1].append(reason)

    for name, words in ENDS:
        keep(state["low"][name], f"least {words} error")
        keep(state["high"][name], f"greatest {words} error")
    for first, last in state["stretches"]:
        keep(first, "first to wrap")
        if last[0] != first[0]:
            keep(last, "last to wrap")
    # Their mark says why.
    for number, row in state["off"]:
        why.setdefault(number, (row, []))
    return [(number, row, reasons)
            for number, (row, reasons) in sorted(why.items())]

"""The chart of every input of a range: the scan's bins as an envelope,
each pair's series in the binned form that plot.py draws as bands."""

from . import exact


def stretches(bins, index):
    """The stretches of input, in degrees, over which a pair's qtemp wraps,
    to the bins' resolution: from the first input of a bin with a wrap to
    past the last of the last such bin in a row."""
    spans, start = [], None
    for entry in bins:
        wraps = entry["pairs"][index][2] > 0
        if wraps and start is None:
            start = exact.celsius(entry["from"])
        if not wraps and start is not None:
            spans.append([start, exact.celsius(entry["from"])])
            start = None
    if start is not None:
        spans.append([start, exact.celsius(bins[-1]["to"] + 1)])
    return spans


def series(found):
    """One entry a pair: {"k1", "k0", "bins": {"edges", "qtemp_error",
    "rtemp_error_f", "rtemp_error_ulp", "count"}, "wraps"}; edges in
    degrees, each bin's least and greatest error."""
    bins = found["bins"]
    edges = [exact.celsius(entry["from"]) for entry in bins] + \
        [exact.celsius(bins[-1]["to"] + 1)]
    rtemp = {"rtemp_error_f": [entry["rtemp_f"] for entry in bins],
             "rtemp_error_ulp": [entry["rtemp_ulp"] for entry in bins],
             "count": [entry["to"] - entry["from"] + 1 for entry in bins]}
    return [{"k1": entry["k1"], "k0": entry["k0"],
             "bins": {"edges": edges,
                      "qtemp_error": [list(b["pairs"][n][:2]) for b in bins],
                      **rtemp},
             "wraps": stretches(bins, n)}
            for n, entry in enumerate(found["pairs"])]

"""--every's range: every Q4 input from FROM to TO, both included, given by
tc= or --celsius= as one range without a step, or the whole domain."""

from .messages import Refusal, quoted
from .protocol import INT_MAX, INT_MIN
from .sweep import Range, length
from .values import q4_of

WHY = "--every takes every sixteenth of one range"


# The most pairs of constants one scan takes.
MAX_PAIRS = 100


def check_options(tables, nearest):
    """Refuses what --every cannot go with."""
    if tables:
        raise Refusal(f"{WHY}; --tables gives tables of its own")
    if nearest:
        raise Refusal(f"{WHY}, which needs no rounding: --nearest is not for "
                      "--every")


def every_range(line, tc_text, celsius_text):
    """(FROM, TO) in sixteenths, from the line's tc or degrees and the
    texts they were given as; the whole domain where neither is given."""
    pairs = length(line.k1 or [0]) * length(line.k0 or [0])
    if pairs > MAX_PAIRS:
        raise Refusal(f"--every scans at most {MAX_PAIRS} pairs of constants "
                      f"at once, got {pairs}")
    if line.tc is None and line.celsius is None:
        return INT_MIN, INT_MAX
    items = line.tc if line.tc is not None else line.celsius
    text = tc_text if line.tc is not None else f"--celsius={celsius_text}"
    if len(items) != 1 or not isinstance(items[0], Range):
        raise Refusal(f"{WHY} FROM:TO, not a list or a value: "
                      f"{quoted(text)}")
    if text.count(":") != 1:
        raise Refusal(f"{WHY} FROM:TO, without a step: {quoted(text)}")
    start, stop = items[0].start, items[0].stop
    if line.celsius is not None:
        start, stop = q4_of(start, ""), q4_of(stop, "")
    return start, stop

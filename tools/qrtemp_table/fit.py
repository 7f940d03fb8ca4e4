"""The whole-number constants that fit a set of Q4 inputs best: the k1 and
k0 for which neither qtemp's product nor its sum wraps on any of them, and
its largest error in degrees Fahrenheit is smallest; found exactly."""

import math
from fractions import Fraction

from . import exact
from .messages import pair
from .protocol import INT_MAX as HIGH, INT_MIN as LOW

SLOPE = Fraction(9, 5)
# 32 degrees Fahrenheit in Q4.
OFFSET = 32 * 16


def _k1_range(low, high):
    """The k1 for which neither low*k1 nor high*k1 leaves int32; every
    input between them then stays inside too.  It holds 0."""
    first, last = LOW, HIGH
    for tc in (low, high):
        if tc > 0:
            first = max(first, -(-LOW // tc))
            last = min(last, HIGH // tc)
        elif tc < 0:
            first = max(first, -(HIGH // -tc))
            last = min(last, LOW // tc)
    return first, last


def _best_k0(low, high, k1):
    """For one k1: the best k0 and qtemp's largest error then, in
    sixteenths of a degree Fahrenheit."""
    products = (low * k1, high * k1)
    first = max(LOW, LOW - min(products))
    last = min(HIGH, HIGH - max(products))
    # The error at each input is |tc*(k1 - 9/5) - 512 + k0|, largest at
    # the smallest or the largest tc.
    residuals = [tc * (k1 - SLOPE) - OFFSET for tc in (low, high)]
    centre = -sum(residuals) / 2
    best = None
    for k0 in sorted({min(max(math.floor(centre), first), last),
                      min(max(math.ceil(centre), first), last)}):
        error = max(abs(r + k0) for r in residuals)
        if best is None or error < best[1]:
            best = (k0, error)
    return best


def _nearest_first(first, last):
    """The whole numbers from first to last, nearest to 9/5 first."""
    below, above = min(1, last), max(2, first)
    while below >= first or above <= last:
        # 9/5 - below against above - 9/5, in fifths.
        if above > last or (below >= first and 9 - 5 * below < 5 * above - 9):
            yield below
            below -= 1
        else:
            yield above
            above += 1


def best_constants(tcs):
    """(k1, k0, error): over the Q4 inputs tcs (at least one, each in int32),
    the whole-number constants for which no product tc*k1 nor sum
    tc*k1 + k0 wraps and qtemp's largest error in degrees Fahrenheit is
    smallest, with that error as an exact fraction.  Ties go to the k1
    nearest 9/5, then to the smaller k0.

    Whatever k0 is, the error is at least half the spread of the
    residuals at the extreme inputs, |k1 - 9/5| * (max - min) / 2, which
    grows with the distance from k1 to 9/5; and, whatever the constants,
    at least the distance from each tc*9/5 to a whole number (in
    sixteenths), which is all that equal inputs leave.  So the k1 are tried
    nearest 9/5 first until neither bound leaves room for a smaller
    error."""
    low, high = min(tcs), max(tcs)
    spread = high - low
    # tc*9/5 lies r/5 above a whole number, r = 9*tc mod 5.
    floor = max(Fraction(min(r, 5 - r), 5) for r in {9 * tc % 5 for tc in tcs})
    best = None
    for k1 in _nearest_first(*_k1_range(low, high)):
        bound = max(abs(k1 - SLOPE) * spread / 2, floor)
        if best is not None and bound >= best[2]:
            break
        k0, error = _best_k0(low, high, k1)
        if best is None or error < best[2]:
            best = (k1, k0, error)
    k1, k0, error = best
    return k1, k0, error / 16


def fit_line(k1, k0, error):
    """The fit as it is said: the constants and qtemp's largest error."""
    return f"{pair(k1, k0)}: largest error {exact.fixed(abs(error))} F"

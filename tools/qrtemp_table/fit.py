"""The whole-number constants that fit a set of Q4 inputs best: the k1 and
k0 for which neither qtemp's product nor its sum wraps on any of them, and
its largest error in degrees Fahrenheit, against the degrees they stand
for or were rounded from, is smallest; found exactly."""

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


def _whole(low, high, first, last):
    """The whole number from first to last that lies nearest to every
    value from low to high, and how far it lies from the furthest; the
    smaller of two as near."""
    centre = (low + high) / 2
    best = None
    for whole in sorted({min(max(math.floor(centre), first), last),
                         min(max(math.ceil(centre), first), last)}):
        error = max(whole - low, high - whole)
        if best is None or error < best[1]:
            best = (whole, error)
    return best


def _best_k0(sought, low, high, k1):
    """For one k1: the best k0 and qtemp's largest error then, in
    sixteenths of a degree Fahrenheit."""
    products = (low * k1, high * k1)
    # The error at each input is tc*k1 + k0 less the result sought there:
    # k0 is to lie between the least and the greatest of -(tc*k1 - sought).
    over = max(tc * k1 - ends[0] for tc, ends in sought.items())
    under = min(tc * k1 - ends[1] for tc, ends in sought.items())
    return _whole(-over, -under, max(LOW, LOW - min(products)),
                  min(HIGH, HIGH - max(products)))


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


def _line(tc):
    """The exact result for a Q4 entry, in sixteenths of a degree F."""
    return SLOPE * tc + OFFSET


def best_constants(tcs, degrees=None):
    """(k1, k0, error): over the Q4 inputs tcs (at least one, each in int32),
    the whole-number constants for which no product tc*k1 nor sum
    tc*k1 + k0 wraps and qtemp's largest error in degrees Fahrenheit is
    smallest, with that error as an exact fraction.  The error is measured
    against the degrees each input stands for, or against degrees, one for
    each input, where they are given (the degrees an input was rounded
    from).  Ties go to the k1 nearest 9/5, then to the smaller k0.

    Whatever k0 is, the error is at least half the spread of the
    residuals at the extreme inputs, |k1 - 9/5| * (max - min) / 2 less
    half of how far the results sought stray from the line tc*9/5 + 512,
    which grows with the distance from k1 to 9/5; and, whatever the
    constants, at least what the best whole number leaves of the results
    sought at any one tc (in sixteenths), which is all that equal inputs
    leave.  So the k1 are tried nearest 9/5 first until neither bound
    leaves room for a smaller error."""
    low, high = min(tcs), max(tcs)
    if degrees is None:
        # The results lie on the line: the extreme inputs alone bound the
        # residuals, and tc*9/5 lies r/5 from a whole number, r = 9*tc
        # mod 5.
        sought = {tc: (_line(tc), _line(tc)) for tc in (low, high)}
        floor = max(Fraction(min(r, 5 - r), 5)
                    for r in {9 * tc % 5 for tc in tcs})
    else:
        sought = {}
        for tc, given in zip(tcs, degrees):
            result = exact.fahrenheit_of(given) * 16
            least, most = sought.get(tc, (result, result))
            sought[tc] = (min(least, result), max(most, result))
        floor = max(_whole(least, most, LOW, HIGH)[1]
                    for least, most in sought.values())
    strays = [result - _line(tc) for tc, ends in sought.items()
              for result in ends]
    slack = max(strays) - min(strays)
    best = None
    for k1 in _nearest_first(*_k1_range(low, high)):
        bound = max((abs(k1 - SLOPE) * (high - low) - slack) / 2, floor)
        if best is not None and bound >= best[2]:
            break
        k0, error = _best_k0(sought, low, high, k1)
        if best is None or error < best[2]:
            best = (k1, k0, error)
    k1, k0, error = best
    return k1, k0, error / 16


def fit_line(k1, k0, error):
    """The fit as it is said: the constants and qtemp's largest error."""
    return f"{pair(k1, k0)}: largest error {exact.fixed(abs(error))} F"

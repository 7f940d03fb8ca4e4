"""The text table of a run, or of a line of a tables file: its constants
once, one heading, a running number for each row, and every column as wide
as the widest text that the inputs and constants can produce there, worked
out before the first row, so that the rows are written as they come and
stay aligned."""

import functools
import struct
from fractions import Fraction

from . import exact
from .measured import FIELDS, GIVEN, constants, texts
from .messages import single
from .protocol import INT_MAX, INT_MIN, ROWS
from .sweep import Range, length

# The text's order: the pair first where a grid has several, the degrees
# given beside the Q4 entry's, rtemp's error in degrees before its ULP.
ORDER = ["k1", "k0", "tc", "given", "celsius", "input_error", "tmp", "tf",
         "qtemp_f", "rtemp_f", "exact_f", "qtemp_error", "rtemp_error_f",
         "rtemp_error_ulp"]
NUMBER = "n"
SEPARATOR = " "

# rtemp's result lies within 1.5 units in the last place of the exact value:
# half a unit from its rounding, one more from the float it makes of a tc
# beyond 2^24.  The widths allow it two.
ALLOWED_ULP = 2


def shape(inputs, k1, k0):
    """What a table's layout is worked out from: one line's inputs ([(tc,
    degrees given or None)], None for nine zeros), its k1 and k0 (values and
    ranges, None where not given), the rows they make, and its columns."""
    pairs = (1 if k1 is None else length(k1)) * \
        (1 if k0 is None else length(k0))
    given = inputs is not None and inputs[0][1] is not None
    names = [name for name in ORDER
             if (pairs > 1 or name not in ("k1", "k0"))
             and (given or name not in GIVEN)]
    rows = (ROWS if inputs is None else len(inputs)) * pairs
    widths = {NUMBER: len(str(rows))}
    widths.update(bounds(inputs or [(0, None)], extent(k1), extent(k0)))
    widths = {name: max(width, len(heading(name)))
              for name, width in widths.items()
              if name == NUMBER or name in names}
    return {"names": names, "widths": widths, "grid": pairs > 1,
            "given": given}


def heading(name):
    return NUMBER if name == NUMBER else FIELDS[name][0]


def extent(items):
    """The least and the greatest of a list of values and ranges; zero,
    which a program starts with, where none is given."""
    if items is None:
        return 0, 0
    ends = []
    for item in items:
        if isinstance(item, Range):
            ends += [item.start,
                     item.start + (length([item]) - 1) * item.step]
        else:
            ends.append(item)
    return min(ends), max(ends)


def widest(*found):
    return max(len(text) for text in found)


def bounds(inputs, k1, k0):
    """The widest text of each column, from the inputs and the extents of
    k1 and k0: exactly for the inputs' own columns and for qtemp's, whose
    integers follow from them, and for rtemp's, which are not known before
    it runs, the widest that any result within the allowed units can have.
    Where a product or a sum can wrap, qtemp's values may be any int32."""
    tcs = [tc for tc, _ in inputs]
    low, high = min(tcs), max(tcs)
    widths = {"k1": widest(*("%d" % k for k in k1)),
              "k0": widest(*("%d" % k for k in k0)),
              "tc": widest("%d" % low, "%d" % high),
              "celsius": widest(exact.fixed(Fraction(low, 16)),
                                exact.fixed(Fraction(high, 16)))}
    references = [fahrenheit(low), fahrenheit(high)]
    # How far the degrees given lie from their Q4 entries, which the errors
    # measured against them add.
    apart = [Fraction(0)]
    places = 0
    if inputs[0][1] is not None:
        given = [degrees for _, degrees in inputs]
        widths["given"] = widest(*map(exact.decimal, given))
        rounding = [Fraction(tc, 16) - degrees for tc, degrees in inputs]
        widths["input_error"] = widest(*map(exact.significant, rounding))
        apart = [min(rounding) * Fraction(9, 5),
                 max(rounding) * Fraction(9, 5)]
        references = [exact.fahrenheit_of(min(given)),
                      exact.fahrenheit_of(max(given))]
        places = max(decimal_places(degrees) for degrees in given)
    widths["exact_f"] = widest(*map(exact.fixed, references))
    tmp, tf = qtemp_ranges(low, high, k1, k0)
    widths["tmp"] = widest(*("%d" % v for v in tmp))
    widths["tf"] = widest(*("%d" % v for v in tf))
    widths["qtemp_f"] = widest(*(qtemp_text(v) for v in tf))
    if tf == (INT_MIN, INT_MAX):
        errors = [Fraction(tf[0], 16) - references[1],
                  Fraction(tf[1], 16) - references[0]]
        apart = [Fraction(0)]
    else:
        # qtemp's error against the Q4 entry's degrees, (tc k1 + k0) / 16 -
        # (tc 9/80 + 32), is linear in each of tc, k1 and k0: it is least
        # and greatest at a corner of their extents.
        errors = [Fraction(tc * a + b, 16) - fahrenheit(tc)
                  for tc in {low, high} for a in set(k1) for b in set(k0)]
    errors = [min(errors) + apart[0], max(errors) + apart[-1]]
    widths["qtemp_error"] = widest(*map(exact.fixed, errors))
    widths["rtemp_f"] = float_width(tcs)
    # rtemp's error in degrees: at most the allowed units at the largest
    # result, and what the degrees given lie apart; a float has at most 28
    # decimals at a result of 1/20 or more, and the degrees given have their
    # own, so a difference that is not zero is at least 10^-places.
    top = max(abs(fahrenheit(tc)) for tc in (low, high))
    # (A unit is twice as large beyond a power of two.)
    largest = 2 * ALLOWED_ULP * exact.ulp(top) + max(abs(a) for a in apart)
    widths["rtemp_error_f"] = significant_width(-max(28, places + 1),
                                                largest)
    widths["rtemp_error_ulp"] = len(exact.fixed(-ALLOWED_ULP, 2))
    return widths


def qtemp_ranges(low, high, k1, k0):
    """The least and greatest tmp and tf of qtemp, from the least and
    greatest tc and the extents of k1 and k0; any int32 where a product or
    a sum can wrap."""
    products = [tc * k for tc in (low, high) for k in k1]
    tmp = (min(products), max(products))
    tf = (tmp[0] + k0[0], tmp[1] + k0[1])
    if tmp[0] < INT_MIN or tmp[1] > INT_MAX:
        tmp = tf = (INT_MIN, INT_MAX)
    elif tf[0] < INT_MIN or tf[1] > INT_MAX:
        tf = (INT_MIN, INT_MAX)
    return tmp, tf


@functools.lru_cache(maxsize=64)
def fahrenheit(tc):
    # The same ends come back for each column, and each table of a sweep.
    return exact.fahrenheit_of(Fraction(tc, 16))


def decimal_places(value):
    """The places of an exact decimal number: its denominator is 2^a 5^b,
    and it has the greater of a and b."""
    denominator = value.denominator
    twos = (denominator & -denominator).bit_length() - 1
    denominator >>= twos
    fives = 0
    while denominator % 5 == 0:
        denominator //= 5
        fives += 1
    return max(twos, fives)


def qtemp_text(tf):
    """qtemp's Fahrenheit as it prints it: tf made a float, in sixteenths."""
    return "%.4f" % (nearest_float(tf) / 16)


def nearest_float(value):
    """value rounded to the nearest single-precision float."""
    return struct.unpack("f", struct.pack("f", value))[0]


def decimal_exponent(value):
    """The e with 10^e <= value < 10^(e+1), for a positive rational."""
    p, q = value.numerator, value.denominator
    if p >= q:
        return len(str(p // q)) - 1
    # The least k with p 10^k >= q is -e.
    k = len(str(q // p)) - 1
    return -k if p * 10**k >= q else -k - 1


def significant_width(least, largest):
    """The widest text of four significant digits, sign included, of a
    number whose magnitude is at most largest and, unless zero, at least
    10^least."""
    top = decimal_exponent(Fraction(largest)) + 1 if largest else least
    widths = [1]
    for e in range(least, top + 1):
        if e < -4 or e >= 4:
            widths.append(7 + max(2, len(str(abs(e)))))   # 1.234e-05
        elif e >= 0:
            widths.append(5 if e < 3 else 4)              # 12.34, 1234
        else:
            widths.append(5 - e)                          # 0.001234
    return 1 + max(widths)


def g9_width(e):
    """The widest %#.9g text, sign aside, of a number whose decimal
    exponent, once rounded to nine digits, is e."""
    if e < -4 or e >= 9:
        return 14                                         # 1.23456789e-05
    if e >= 0:
        return 10                                         # 1234.56789
    return 10 - e                                         # 0.0123456789


# The Q4 entries whose degrees F lie within one of zero, where %#.9g gives
# the most places: each is looked at on its own.  Their degrees are exact in
# a float, and rtemp's double arithmetic lies so close to the exact value
# that it stores one of the two floats around it.
NEAR_ZERO = range(-293, -275)


def float_width(tcs):
    """The widest %#.9g text of a float that rtemp may store for these Q4
    entries.  On each side of zero, the entries are looked at as a range of
    magnitudes, within the allowed units, where only the decimal exponents
    count; those within one degree of zero, one by one."""
    widths = [0]
    for tc in {tc for tc in tcs if tc in NEAR_ZERO}:
        f = fahrenheit(tc)
        widths += [len(single(v, True)) for v in around(f)]
    sides = ([tc for tc in tcs if tc < NEAR_ZERO.start], 1), \
        ([tc for tc in tcs if tc >= NEAR_ZERO.stop], 0)
    for side, sign in sides:
        if not side:
            continue
        ends = sorted(abs(fahrenheit(tc))
                      for tc in (min(side), max(side)))
        # Below, a float less than a power of ten is no wider than one
        # above it, but for the powers just below one, never so close to
        # an entry's degrees; above, two units (2^-22 of a value at most)
        # and the rounding to nine digits reach no further than 2^-21.
        least = decimal_exponent(ends[0])
        most = decimal_exponent(ends[1] * (1 + Fraction(1, 2**21)))
        widths += [sign + g9_width(e) for e in range(least, most + 1)]
    return max(widths)


def around(value):
    """The floats next to an exact value on either side: the value alone
    where a float holds it."""
    nearest = nearest_float(float(value))
    if nearest == value:
        return [nearest]
    bits = struct.unpack("i", struct.pack("f", nearest))[0]
    # Floats of either sign grow in magnitude with their bits.
    outward = (nearest > value) == (nearest > 0)
    other = struct.unpack("f", struct.pack("i", bits + (-1 if outward
                                                         else 1)))[0]
    return [nearest, other]


def opening(form, settings):
    """What comes before a table's rows: its single pair of constants, or
    none for a grid, whose rows name theirs, then its heading."""
    lines = [] if form["grid"] else [constants(settings), ""]
    lines.append(SEPARATOR.join(heading(name).rjust(form["widths"][name])
                                for name in [NUMBER] + form["names"]))
    return "\n".join(lines) + "\n"


def rows_text(form, rows, first):
    """Rows in the table's columns, numbered from first."""
    widths, names = form["widths"], form["names"]
    lines = []
    for number, row in enumerate(rows, first):
        fields = texts(row, form["given"], names)
        lines.append(SEPARATOR.join(
            [str(number).rjust(widths[NUMBER])] +
            [fields[name].rjust(widths[name]) for name in names]) + "\n")
    return "".join(lines)

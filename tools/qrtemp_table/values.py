"""The values of the command line, parsed from their texts: integers in
decimal or as bit patterns, degrees and their rounding to Q4 entries, and
lists of values and ranges."""

import re

from .messages import Refusal, pair, quoted
from .protocol import INT_MAX, INT_MIN
from .sweep import Range, length, values

# The whole-number constants that stand in for the real formula.
STAND_IN = f"{pair(2, 512)} stands in for x 1.8 + 32"


class BetweenSixteenths(Refusal):
    """Degrees, or a step of them, that are not a whole number of
    sixteenths, which --nearest would round."""


# The bit patterns of a 32-bit integer, 0x0 to this.
BITS = 2 * INT_MAX + 1


def parse_value(name, text):
    if text == "":
        raise Refusal(f"{name}: empty value")
    # Leading zeros are dropped before the length is judged, so that no
    # value of any length reaches int().
    if re.fullmatch(r"-?[0-9]+", text, re.ASCII):
        digits = text.lstrip("-").lstrip("0") or "0"
        value = int(digits) if len(digits) <= 10 else 2**63
        value = -value if text.startswith("-") else value
        if not INT_MIN <= value <= INT_MAX:
            raise Refusal(f"{name}: {quoted(text)} is out of range "
                          f"({INT_MIN}..{INT_MAX})")
        return value
    if re.fullmatch(r"0[xX][0-9a-fA-F]+", text, re.ASCII):
        digits = text[2:].lstrip("0") or "0"
        value = int(digits, 16) if len(digits) <= 8 else 2**63
        if value > BITS:
            raise Refusal(f"{name}: {quoted(text)} is out of range "
                          f"(0x0..{BITS:#x})")
        # A hexadecimal value is a bit pattern: 0xffffffff is -1.
        return value - (BITS + 1) if value > INT_MAX else value
    raise Refusal(f"{name}: {quoted(text)} is not a decimal or hexadecimal "
                  "integer" + hint(name, text))


def hint(name, text):
    """What to say to a value with a decimal point: every variable is an
    integer, and only rtemp works in real numbers; with two, that a range
    is written with a colon."""
    if re.fullmatch(r"-?[0-9]+\.\.-?[0-9]+", text, re.ASCII):
        return f"; a range is FROM:TO, as in {text.replace('..', ':', 1)}"
    if not re.fullmatch(r"-?([0-9]+\.[0-9]*|\.[0-9]+)", text, re.ASCII):
        return ""
    if name == "k1":
        return (f"; k1 is a whole-number factor ({STAND_IN}), and the real "
                "formula is rtemp's: --compare runs both")
    if name == "k0":
        return "; k0 counts sixteenths of a degree (k0=512 is 32 F)"
    return ("; tc counts sixteenths of a degree (tc=16 is 1 C); "
            "--celsius= takes degrees")


def degrees(tc):
    """A Q4 value as the shortest decimal of its degrees: a sixteenth is
    625 ten-thousandths."""
    whole, part = divmod(abs(tc) * 625, 10**4)
    text = f"{whole}.{part:04d}".rstrip("0").rstrip(".")
    return "-" + text if tc < 0 else text


def nearest(q4):
    return " and ".join(f"{degrees(v)} (tc={v})" for v in q4)


# More decimals than a float could tell apart are allowed, but not so many
# that the exact arithmetic on them would be slow.
MAX_PLACES = 1000


def parse_degrees(text, rounded=False):
    """One number of --celsius, as the exact decimal it is written as:
    37.5, -40, +5, .5, 5. all count.  Unless it is to be rounded, one that
    is not a whole number of sixteenths is refused at once."""
    if text == "":
        raise Refusal("--celsius: empty value")
    match = re.fullmatch(r"([-+]?)([0-9]*)(?:\.([0-9]*))?", text, re.ASCII)
    if match is None or not (match[2] or match[3]):
        two = re.fullmatch(r"([-+]?[0-9.]*[0-9])\.\.([-+]?[0-9.]+)", text,
                           re.ASCII)
        fix = (f"; a range is FROM:TO, as in {two[1]}:{two[2]}" if two
               else "")
        raise Refusal(f"--celsius: {quoted(text)} is not a number of degrees "
                      f"(such as 37.5 or -40){fix}")
    # Imported here, where degrees are given, so that a run with tc= alone
    # does not pay for it.
    from fractions import Fraction  # pylint: disable=import-outside-toplevel

    sign, whole, part = match.groups()
    negative = sign == "-"
    whole = whole.lstrip("0") or "0"
    part = (part or "").rstrip("0")
    # No Q4 entry has more than nine digits before the point.
    if len(whole) > 9:
        raise out_of_range(text, negative)
    if not rounded and len(part) > 4:
        # A multiple of 1/16 has at most four places, and the first five
        # decide which two multiples a value lies between.
        low = int(whole + part[:5]) * 16 // 10**5
        not_sixteenths(text, -low - 1 if negative else low, negative)
    if len(part) > MAX_PLACES:
        raise Refusal(f"--celsius: {quoted(text)} has more than "
                      f"{MAX_PLACES} decimals")
    value = Fraction(int(whole + part), 10**len(part))
    return -value if negative else value


def out_of_range(text, negative):
    return Refusal(
        f"--celsius: {quoted(text)} is out of range ({degrees(INT_MIN)}.."
        f"{degrees(INT_MAX)}); the nearest is "
        f"{nearest([INT_MIN if negative else INT_MAX])}")


def q4_of(value, text, rounded=False):
    """The Q4 entry of a number of degrees: exactly, where it is a whole
    number of sixteenths, or, rounded, the nearest (ties to even)."""
    scaled = value * 16
    if rounded or scaled.denominator == 1:
        q4 = round(scaled)
        if not INT_MIN <= q4 <= INT_MAX:
            raise out_of_range(text, value < 0)
        return q4
    not_sixteenths(text, scaled.numerator // scaled.denominator, value < 0)


def not_sixteenths(text, low, negative):
    """Refuses degrees that lie between the Q4 entries low and low + 1,
    naming those of them within range."""
    around = [v for v in (low, low + 1) if INT_MIN <= v <= INT_MAX]
    if not around:
        raise out_of_range(text, negative)
    lead = "the nearest is" if len(around) == 1 else "the nearest are"
    raise BetweenSixteenths(f"--celsius: {quoted(text)} is not a whole "
                            "number of sixteenths of a degree; "
                            f"{lead} {nearest(around)}")


def parse_items(name, text, parse_one, unit, parse_step=None):
    """A list of values and ranges FROM:TO or FROM:TO:STEP (the step unit
    by default), each value read by parse_one, a step by parse_step where
    it is given."""
    items = []
    for part in text.split(","):
        if ":" not in part:
            items.append(parse_one(part))
            continue
        bounds = part.split(":")
        if len(bounds) > 3:
            raise Refusal(f"{name}: {quoted(part)} is not a range FROM:TO "
                          "or FROM:TO:STEP")
        start, stop = parse_one(bounds[0]), parse_one(bounds[1])
        step = (parse_step or parse_one)(bounds[2]) if len(bounds) == 3 \
            else unit
        if step == 0:
            raise Refusal(f"{name}: {quoted(part)} has a step of zero")
        if (stop - start) * step < 0:
            turned = ":".join(bounds[:2] + [backwards(bounds[2:])])
            raise Refusal(f"{name}: {quoted(part)} runs the wrong way: from "
                          f"{quoted(bounds[0])} to {quoted(bounds[1])} takes a "
                          f"{'negative' if stop < start else 'positive'} "
                          f"step, as in {quoted(turned)}")
        items.append(Range(start, stop, step))
    return items


def backwards(step):
    """The text of a range's step turned the other way: of the unit, where
    none is given."""
    if not step:
        return "-1"
    return step[0][1:] if step[0].startswith("-") else \
        "-" + step[0].removeprefix("+")


def parse_celsius(text, rounded):
    """--celsius's values and ranges, each value checked as the Q4 entry it
    becomes: a range's first, second and last stand for all of them, which
    lie between and step evenly."""
    from .exact import decimal  # pylint: disable=import-outside-toplevel

    # A step is judged as a step, not through the values it reaches.
    items = parse_items("--celsius", text,
                        lambda t: parse_degrees(t, rounded), 1,
                        lambda t: parse_degrees(t, True))
    for item in items:
        if isinstance(item, Range):
            q4_of(item.start, decimal(item.start), rounded)
            if not rounded:
                check_step(item.step, decimal)
            count = length([item])
            for i in sorted({min(1, count - 1), count - 1}):
                value = item.start + i * item.step
                q4_of(value, decimal(value), rounded)
        else:
            q4_of(item, decimal(item), rounded)
    return items


def check_step(step, decimal):
    """Refuses a step of degrees that is not a whole number of sixteenths,
    naming those nearest to it."""
    scaled = step * 16
    if scaled.denominator == 1:
        return
    low = scaled.numerator // scaled.denominator
    around = [degrees(v) for v in (low, low + 1) if v != 0]
    lead = "the nearest is" if len(around) == 1 else "the nearest are"
    raise BetweenSixteenths(f"--celsius: a step of {decimal(step)} is not a "
                            "whole number of sixteenths of a degree; "
                            f"{lead} {' and '.join(around)}")


def celsius_inputs(items, rounded):
    """The (Q4 entry, degrees given) of each value, the degrees only where
    they are rounded."""
    return [(q4_of(v, "", rounded), v if rounded else None)
            for v in values(items)]

"""The exact reference, in rational arithmetic: degrees from Q4 integers,
Fahrenheit as C x 9/5 + 32, decimals, and the error of a single-precision
number in units in its last place."""

from fractions import Fraction

# Single precision: 24 significant bits, normal exponents from -126.
FLOAT_BITS = 24
FLOAT_MIN_EXPONENT = -126


def celsius(tc):
    """The degrees a Q4 integer stands for."""
    return Fraction(tc, 16)


def fahrenheit_of(degrees):
    """C x 9/5 + 32 of any number of degrees."""
    return Fraction(degrees) * Fraction(9, 5) + 32


def fixed(value, places=4):
    """A rational number as a decimal with the given count of places,
    rounded to nearest with ties to even, as printf's %.Nf does; exact
    wherever the number has no more places than that."""
    value = Fraction(value)
    scaled = value * 10**places
    whole = round(scaled)
    # A value that rounds to zero keeps its sign, as printf shows it.
    sign = "-" if value < 0 else ""
    digits = str(abs(whole)).rjust(places + 1, "0")
    if places == 0:
        return sign + digits
    return f"{sign}{digits[:-places]}.{digits[-places:]}"


def decimal(value):
    """An exact decimal number (a Fraction whose denominator has no prime
    factor but 2 and 5) as its shortest decimal text."""
    value = Fraction(value)
    places = 0
    while (value * 10**places).denominator != 1:
        places += 1
    digits = str(abs(value.numerator * 10**places // value.denominator))
    digits = digits.rjust(places + 1, "0")
    text = digits[:len(digits) - places]
    if places:
        text += "." + digits[len(digits) - places:]
    return "-" + text if value < 0 else text


def significant(value, digits=4):
    """A rational number to the given count of significant digits, rounded
    to nearest with ties to even, in the form printf's %g gives it."""
    value = Fraction(value)
    if value == 0:
        return "0"
    magnitude = abs(value)
    # The e with 10^e <= magnitude < 10^(e+1).
    e = len(str(magnitude.numerator)) - len(str(magnitude.denominator))
    while Fraction(10) ** e > magnitude:
        e -= 1
    while Fraction(10) ** (e + 1) <= magnitude:
        e += 1
    shown = round(magnitude / Fraction(10) ** (e - digits + 1))
    if shown == 10**digits:
        shown //= 10
        e += 1
    sign = "-" if value < 0 else ""
    text = str(shown)
    if e < -4 or e >= digits:
        mantissa = (text[0] + "." + text[1:]).rstrip("0").rstrip(".")
        return f"{sign}{mantissa}e{'-' if e < 0 else '+'}{abs(e):02d}"
    if e == digits - 1:
        return sign + text
    whole = text[:e + 1] if e >= 0 else "0"
    part = text[e + 1:] if e >= 0 else "0" * (-e - 1) + text
    return f"{sign}{whole}.{part}".rstrip("0").rstrip(".")


def exponent(value):
    """The e with 2^e <= |value| < 2^(e+1), for a non-zero rational."""
    value = abs(Fraction(value))
    e = value.numerator.bit_length() - value.denominator.bit_length()
    return e if value >= Fraction(2) ** e else e - 1


def ulp(value):
    """The spacing of single-precision numbers at a value: 2^(e-23) for
    |value| in [2^e, 2^(e+1)), the subnormals' 2^-149 below 2^-126 and at
    zero."""
    if value == 0:
        e = FLOAT_MIN_EXPONENT
    else:
        e = max(exponent(value), FLOAT_MIN_EXPONENT)
    return Fraction(2) ** (e - (FLOAT_BITS - 1))


def ulp_error(stored, exact):
    """How far a stored single-precision number lies from the exact value,
    counted in the spacing of single-precision numbers at the exact value,
    so that a correctly rounded result is never more than 0.5 away."""
    return (Fraction(stored) - Fraction(exact)) / ulp(exact)

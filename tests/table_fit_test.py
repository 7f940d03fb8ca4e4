"""The best whole-number constants for a set of inputs, judged in-process:
answers worked out by hand, and each checked against a search of every pair
of constants in a window around it."""

import os
import sys
import unittest
from fractions import Fraction

sys.path.insert(0, os.path.dirname(__file__))
from programs import import_tool  # noqa: E402

import_tool()
from qrtemp_table.fit import best_constants, fit_line  # noqa: E402

INT32 = range(-2**31, 2**31)

# -40 to 100 degrees Celsius by one degree, in Q4.
SWEEP = list(range(-640, 1601, 16))

# (what, tcs, k1, k0, largest error in degrees F, the window searched).
# qtemp gives (tc*k1 + k0)/16 degrees F for an exact tc/16 x 9/5 + 32.
CASES = [
    # At k1=2 the error is (tc/5 + k0 - 512)/16, largest at the ends: k0 - 192
    # at tc=1600 and k0 - 640 at tc=-640 sixteenths; k0=416 makes them +224
    # and -224, 14 F.  At k1=1 the two ends are 1792 sixteenths apart, so
    # one is at least 896/16 = 56 F off; k1=3 spreads them wider still.
    ("-40 to 100 C by 1 C", SWEEP, 2, 416, Fraction(14),
     (range(-2, 7), range(300, 701))),
    # 1 C is 33.8 F, 540.8 sixteenths: 2*16 + 509 = 541 is 0.2 sixteenths
    # off, 1/80 F.  k1=1 with k0=525 is as close, but 2 is nearer 9/5.
    ("one input", [16], 2, 509, Fraction(1, 80),
     (range(-2, 7), range(300, 701))),
    # 10 C is 50 F, 800 sixteenths, exactly 2*160 + 480.
    ("all inputs equal", [160, 160, 160], 2, 480, Fraction(0),
     (range(-2, 7), range(300, 701))),
    # Every k1 gives 0 C with k0 = 32 F = 512 sixteenths.
    ("only zero", [0], 2, 512, Fraction(0),
     (range(-2, 7), range(300, 701))),
    ("zero twice", [0, 0], 2, 512, Fraction(0),
     (range(-2, 7), range(300, 701))),
    # Exact 512 and 521 sixteenths; k1=2 gives k0 and 10 + k0, so 511 and
    # 512 are both 1 sixteenth off at one end: the smaller k0 wins.
    ("tie of k0", [0, 5], 2, 511, Fraction(1, 16),
     (range(-2, 7), range(300, 701))),
    # Exact 512 - 1.8 = 510.2 sixteenths: 2*(-1) + 512 = 510 is 0.2 off.
    ("one below zero", [-1], 2, 512, Fraction(1, 80),
     (range(-2, 7), range(300, 701))),
    # Exact: 3 -> 517.4, -7 -> 499.4, 100 -> 692 sixteenths.  At k1=2 the
    # sums less the exact values are k0 - 511.4, k0 - 513.4 and k0 - 492:
    # k0=503 leaves -10.4 and +11 at the ends, k0=502 -11.4 and +10; 11
    # sixteenths, 11/16 F.  k1=1 spreads the ends by 107 x 4/5 = 85.6.
    ("three inputs", [3, -7, 100], 2, 503, Fraction(11, 16),
     (range(-2, 7), range(300, 701))),
    # Not always the k1 nearest 9/5.  Exact: 515.6 and 517.4 sixteenths;
    # k1=2 sums to k0 + 4 and k0 + 6, 0.6 off at one end whether k0 is 511
    # or 512; k1=1 sums to k0 + 2 and k0 + 3, and k0=514 leaves -0.4 and
    # +0.4: 0.4 sixteenths, 1/40 F.
    ("two inputs that favour k1=1", [2, 3], 1, 514, Fraction(1, 40),
     (range(-2, 7), range(300, 701))),
    # 2^30 * 2 wraps.  Exact: 2^30 x 9/5 + 512 = 1932735795.2 sixteenths;
    # k1=1 leaves 858993971.2 for k0, which sums to 1932735795, 1/80 F off.
    ("too large for k1=2", [2**30], 1, 858993971, Fraction(1, 80),
     (range(-3, 4), range(858993971 - 40, 858993971 + 41))),
    # Exact: (2^31-1) x 9/5 + 512 = 3865470676.6 sixteenths, beyond int32:
    # the sum can reach 2^31-1 at most (k1=1 with k0=0, or k1=0 with
    # k0=2^31-1), 1717987429.6 sixteenths short, 107374214.35 F; k1=1 is
    # nearer 9/5.
    ("sum beyond int32", [2**31 - 1], 1, 0, Fraction("107374214.35"),
     (range(-3, 4), [*range(-40, 41), *range(2**31 - 41, 2**31)])),
    # Only k1=0 or 1 keeps both products in int32; with k1=1 the sums leave
    # k0=0 alone, 107374214.35 F off at the top; k1=0 leaves 9/5 x 2^32
    # sixteenths between the two exact values, far more.
    ("whole int32", [-2**31, 2**31 - 1], 1, 0, Fraction("107374214.35"),
     (range(-3, 4), [*range(-40, 41), *range(2**31 - 41, 2**31)])),
    # Exact: -2^31 x 9/5 + 512 = -3865470054.4 sixteenths, below int32:
    # k1=1 with k0=0 (or k1=0 with k0=-2^31) sums to -2^31, 1717986406.4
    # sixteenths above, 107374150.4 F.
    ("sum below int32", [-2**31], 1, 0, Fraction("107374150.4"),
     (range(-3, 4), [*range(-2**31, -2**31 + 41), *range(-40, 41)])),
]

# With --nearest, the error is measured against the degrees each input was
# rounded from: (tc*k1 + k0)/16 against D x 9/5 + 32, which is
# tc*k1 + k0 against 28.8 D + 512 sixteenths.  (what, tcs, degrees, k1, k0,
# largest error in degrees F); the window searched is WINDOW.
NEAREST = [
    # 0.03 C is tc=0; 28.8 x 0.03 + 512 = 512.864: k0=513 leaves 0.136
    # sixteenths, 0.0085 F, where the Q4 entry's own 32 F is k0=512.
    ("0.03 C", [0], ["0.03"], 2, 513, Fraction("0.0085")),
    # 512.288 and 512.576 at the same tc: 512 leaves 0.576, 513 leaves
    # 0.712, whatever k1 is.
    ("two degrees of one entry", [0, 0], ["0.01", "0.02"], 2, 512,
     Fraction("0.036")),
    # -17.8 C is tc=-285, sought -0.64; 36.6 C is tc=586, sought 1566.08.
    # At k1=2 the sums less them are k0 - 569.36 and k0 - 394.08: k0=482
    # leaves -87.36 and +87.92, k0=481 -88.36; 87.92/16 = 5.495 F.  k1=1
    # leaves -284.36 and -980.08 before k0, 695.72 apart.
    ("-17.8 and 36.6 C", [-285, 586], ["-17.8", "36.6"], 2, 482,
     Fraction("5.495")),
    # tc=1 from 0.0925 C, sought 514.664; tc=0 from 0.007 C, sought
    # 512.2016.  k1=3 with k0=512 leaves +0.336 and -0.2016; k1=2 leaves
    # -0.664 and -0.2016 at best (k0=513: 0.336, 0.7984); k1=4 a spread of
    # 1.5376.  0.336/16 = 0.021 F.  The Q4 entries alone fit k1=2 k0=512.
    ("degrees that favour k1=3", [1, 0], ["0.0925", "0.007"], 3, 512,
     Fraction("0.021")),
    # tc=-2 from -0.119 C, sought 508.5728; tc=0 from -0.017 C, sought
    # 511.5104.  k1=2: k0 - 512.5728 and k0 - 511.5104, 0.5728 at best
    # (k0=512); k1=1: k0 - 510.5728 and k0 - 511.5104, k0=511 leaves
    # +0.4272 and -0.5104.  0.5104/16 = 0.0319 F.  The ends' results stray
    # 0.6624 apart from the line, which is all that lets k1=1 beat k1=2.
    ("rounding that favours k1=1", [-2, 0], ["-0.119", "-0.017"], 1, 511,
     Fraction("0.0319")),
]
WINDOW = (range(-3, 8), range(440, 581))


def searched(tcs, k1s, k0s, degrees=None):
    """The best constants among those given, tried one pair at a time: the
    largest error in eightieths of a degree F, |5(tc*k1 + k0) - 144D -
    2560| for degrees D (tc/16 where none are given), over the pairs where
    nothing wraps; ties to the k1 nearest 9/5, then to the smaller k0."""
    degrees = [Fraction(tc, 16) for tc in tcs] if degrees is None \
        else [Fraction(d) for d in degrees]
    best = None
    for k1 in k1s:
        for k0 in k0s:
            if any(tc * k1 not in INT32 or tc * k1 + k0 not in INT32
                   for tc in tcs):
                continue
            error = max(abs(5 * (tc * k1 + k0) - 144 * d - 2560)
                        for tc, d in zip(tcs, degrees))
            key = (error, abs(5 * k1 - 9), k0)
            if best is None or key < best:
                best = key
    return best


class BestConstants(unittest.TestCase):
    def test_known_answers(self):
        for what, tcs, k1, k0, error, _ in CASES:
            with self.subTest(what):
                self.assertEqual(best_constants(tcs), (k1, k0, error))

    def test_no_pair_nearby_does_better(self):
        for what, tcs, k1, k0, error, (k1s, k0s) in CASES:
            with self.subTest(what):
                self.assertEqual(searched(tcs, k1s, k0s),
                                 (error * 80, abs(5 * k1 - 9), k0))

    def test_degrees_given(self):
        for what, tcs, degrees, k1, k0, error in NEAREST:
            with self.subTest(what):
                given = [Fraction(d) for d in degrees]
                self.assertEqual(best_constants(tcs, given), (k1, k0, error))
                self.assertEqual(searched(tcs, *WINDOW, degrees),
                                 (error * 80, abs(5 * k1 - 9), k0))

    def test_fit_line(self):
        cases = [
            ((2, 416, Fraction(14)), "k1=2 k0=416: largest error 14.0000 F"),
            ((1, -5, Fraction(-1, 32)),
             "k1=1 k0=-5: largest error 0.0312 F"),
            ((1, 0, Fraction("107374214.35")),
             "k1=1 k0=0: largest error 107374214.3500 F"),
        ]
        for constants, line in cases:
            with self.subTest(line):
                self.assertEqual(fit_line(*constants), line)


if __name__ == "__main__":
    unittest.main()

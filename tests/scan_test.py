"""The scan that --every starts, run on its own over small ranges and over
windows where things happen, against the same findings worked out here in
exact rational arithmetic, input by input."""

import os
import struct
import sys
import unittest
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from programs import EMULATOR, SCAN, command, run  # noqa: E402

INT_MIN, INT_MAX = -2**31, 2**31 - 1


def single(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def rtemp(tc):
    """rtemp's stored result: the input made a float, divided by 16, times
    1.8 and plus 32 in double, each rounded, then stored in single."""
    return single(single(float(tc)) / 16 * 1.8 + 32.0)


def spacing(x):
    """The spacing of floats at a non-zero rational x."""
    e = 0
    while Fraction(2) ** (e + 1) <= abs(x):
        e += 1
    while Fraction(2) ** e > abs(x):
        e -= 1
    return Fraction(2) ** (e - 23)


def astray(f, x):
    """Whether a neighbour of f is nearer x, or as near and even where f is
    odd."""
    mine = abs(Fraction(f) - x)
    for other in (bits(f) + 1, bits(f) - 1):
        theirs = abs(Fraction(struct.unpack("<f", struct.pack("<I", other))[0])
                     - x)
        if theirs < mine or (theirs == mine and bits(f) & 1):
            return True
    return False


def qtemp(tc, k1, k0):
    """qtemp's tf, and which of its steps wraps."""
    def wrap(v):
        return (v + 2**31) % 2**32 - 2**31
    tmp = wrap(tc * k1)
    tf = wrap(tmp + k0)
    kind = 1 if tmp != tc * k1 else 2 if tf != tmp + k0 else 0
    return tf, kind


def first_of(values, pick):
    """The first input at which the values attain their least or greatest."""
    best = pick(values.values())
    return min(tc for tc, v in values.items() if v == best)


def reference(low, high, pairs):
    """What the scan is to find, every line of it but the bins."""
    exact = {tc: Fraction(9 * tc + 2560, 80) for tc in range(low, high + 1)}
    stored = {tc: rtemp(tc) for tc in exact}
    in_f = {tc: Fraction(stored[tc]) - x for tc, x in exact.items()}
    in_ulp = {tc: in_f[tc] / spacing(x) for tc, x in exact.items()}
    off = [tc for tc in exact if abs(in_ulp[tc]) > Fraction(1, 2)]
    wrong = [tc for tc in exact if astray(stored[tc], exact[tc])]
    lines = {
        "inputs": [str(high - low + 1)],
        "rtemp_f_low": [str(first_of(in_f, min))],
        "rtemp_f_high": [str(first_of(in_f, max))],
        "rtemp_ulp_low": [str(first_of(in_ulp, min))],
        "rtemp_ulp_high": [str(first_of(in_ulp, max))],
        "rtemp_off": [str(len(off)), str(off[0] if off else 0)],
        "rtemp_astray": [str(len(wrong)), str(wrong[0] if wrong else 0)],
    }
    for k1, k0 in pairs:
        errors = {tc: Fraction(qtemp(tc, k1, k0)[0], 16) - x
                  for tc, x in exact.items()}
        wraps = [tc for tc in exact if qtemp(tc, k1, k0)[1]]
        runs = [tc for tc in wraps if tc - 1 not in wraps]
        words = [str(k1), str(k0), str(first_of(errors, min)),
                 str(first_of(errors, max)), str(len(wraps)), str(len(runs))]
        if wraps:
            last = wraps[0]
            while last + 1 in exact and qtemp(last + 1, k1, k0)[1]:
                last += 1
            words += [str(wraps[0]), str(last)]
        lines.setdefault("pair", []).append(words)
    return lines


# Threads spin without end under qemu's user-mode emulation, so the scan
# runs on one there, as the tool runs it.
THREADS = 1 if EMULATOR else 3


def scan(low, high, pairs, bins=10, at=(), threads=THREADS):
    status, out, err = run(*command(
        SCAN, str(low), str(high), str(threads), str(bins),
        ",".join(map(str, at)) or "-", *(f"{a},{b}" for a, b in pairs)))
    assert status == 0, err.decode()
    found = {}
    for line in out.decode().splitlines():
        kind, *words = line.split()
        if kind in ("pair", "bin", "value"):
            found.setdefault(kind, []).append(words)
        else:
            found[kind] = words
    return found


# The windows, each with pairs of constants whose wraps fall in it or not.
WINDOWS = [
    ("around zero, where N is smallest", -300, 300, [(2, 512), (-7, 3)]),
    ("below 2^24", 2**24 - 300, 2**24 + 300, [(2, 512)]),
    ("above -2^24", -2**24 - 300, -2**24 + 300, [(1, 0)]),
    ("around qtemp's wraps, sum then product", 2**30 - 300, 2**30 + 60,
     [(2, 512), (2, -512), (3, 0)]),
    ("where the exact value crosses 2^20", 9320391 - 200, 9320391 + 200,
     [(2, 512)]),
    ("where the exact value crosses 2^27", 1193046187 - 150,
     1193046187 + 150, [(2, 512)]),
    ("the lowest inputs", INT_MIN, INT_MIN + 300, [(2, 512), (0, 0)]),
    ("the highest inputs", INT_MAX - 300, INT_MAX, [(2, 512), (1, -5)]),
    ("one input", 16, 16, [(2, 512)]),
]


class ScanTest(unittest.TestCase):
    def test_windows_match_exact_arithmetic(self):
        for name, low, high, pairs in WINDOWS:
            with self.subTest(window=name):
                found = scan(low, high, pairs)
                expected = reference(low, high, pairs)
                for key, words in expected.items():
                    self.assertEqual(found[key], words, key)

    def test_results_at_inputs_asked_for(self):
        at = [INT_MIN, -285, -284, 16, 2**24 + 1, 2**30, INT_MAX]
        pairs = [(2, 512), (-3, 7)]
        found = scan(-10, 10, pairs, at=at)
        values = {int(words[0]): words[1:] for words in found["value"]}
        for tc in at:
            with self.subTest(tc=tc):
                f = float.fromhex(values[tc][0])
                self.assertEqual(f, rtemp(tc))
                self.assertEqual(values[tc][1:], [
                    str(n) for k1, k0 in pairs for n in qtemp(tc, k1, k0)])

    def test_bins_hold_each_stretch_least_and_greatest(self):
        # 41 inputs in 4 bins: 10, 10, 10 and 11, as the range divides;
        # qtemp with k1=3 wraps from 715827883 on.
        low, high, pairs = 715827860, 715827900, [(3, 0)]
        found = scan(low, high, pairs, bins=4)
        edges = [low, low + 10, low + 20, low + 30, high + 1]
        self.assertEqual(len(found["bin"]), 4)
        for words, start, stop in zip(found["bin"], edges, edges[1:]):
            with self.subTest(bin=start):
                tcs = range(start, stop)
                self.assertEqual([int(words[0]), int(words[1])],
                                 [start, stop - 1])
                x = {tc: Fraction(9 * tc + 2560, 80) for tc in tcs}
                in_f = [Fraction(rtemp(tc)) - x[tc] for tc in tcs]
                in_ulp = [(Fraction(rtemp(tc)) - x[tc]) / spacing(x[tc])
                          for tc in tcs]
                q = [Fraction(qtemp(tc, 3, 0)[0], 16) - x[tc] for tc in tcs]
                got = [Fraction(float.fromhex(w)) / 80 for w in words[2:6]]
                self.assertEqual(got, [min(in_f), max(in_f), min(in_ulp),
                                       max(in_ulp)])
                self.assertEqual([Fraction(int(w), 80) for w in words[6:8]],
                                 [min(q), max(q)])
                self.assertEqual(int(words[8]), sum(
                    1 for tc in tcs if qtemp(tc, 3, 0)[1]))

    @unittest.skipIf(EMULATOR, "threads do not run under the emulator")
    def test_threads_change_nothing(self):
        low, high, pairs = 2**24 - 5000, 2**24 + 5000, [(2, 512), (5, -9)]
        self.assertEqual(scan(low, high, pairs, threads=1),
                         scan(low, high, pairs, threads=16))

    def test_refuses_what_is_not_a_range(self):
        for args in (["5", "4", "1", "10", "-"], ["0", "2147483648", "1",
                                                  "10", "-"],
                     ["0", "1", "0", "10", "-"], ["0", "1", "1", "10", "-",
                                                  "2"]):
            with self.subTest(args=args):
                status, out, err = run(*command(SCAN, *args))
                self.assertEqual((status, out), (2, b""))
                self.assertTrue(err.startswith(b"qrtemp-scan: ")
                                or err.startswith(b"usage: "), err)


if __name__ == "__main__":
    unittest.main()

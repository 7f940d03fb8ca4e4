"""The programs step in a debugger as written: every row stops in main."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from programs import (CONFIG, EMULATOR, GDB, QTEMP, RTEMP,  # noqa: E402
                      SANITIZE, SOURCE_DIR)

HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                      "stepping_gdb.py")


def source_line(path, pattern):
    """The number of the one line of a source file that matches a pattern."""
    with open(path, encoding="utf-8") as f:
        found = [n for n, line in enumerate(f, 1) if re.search(pattern, line)]
    if len(found) != 1:
        raise AssertionError(f"{pattern!r} matches lines {found} of {path}")
    return found[0]


def step(program, source, break_at, call_at, commands, watch):
    path = os.path.join(SOURCE_DIR, source)
    line = source_line(path, break_at)
    with tempfile.TemporaryDirectory() as tmp:
        request = os.path.join(tmp, "request.json")
        result = os.path.join(tmp, "result.json")
        with open(request, "w", encoding="utf-8") as f:
            json.dump({"source": os.path.basename(source),
                       "break": line,
                       "call": source_line(path, call_at),
                       "set": commands, "watch": watch,
                       "emulator": EMULATOR, "result": result}, f)
        env = dict(os.environ, STEPPING_REQUEST=request)
        env["ASAN_OPTIONS"] = "detect_leaks=0"
        done = subprocess.run([GDB, "-nx", "-batch", "-x", HELPER, program],
                              stdin=subprocess.DEVNULL, capture_output=True,
                              env=env, check=False, timeout=120)
        try:
            with open(result, encoding="utf-8") as f:
                return line, json.load(f)
        except OSError:
            raise AssertionError("gdb failed:\n" +
                                 done.stderr.decode(errors="replace")) from None


QTEMP_SESSION = (
    QTEMP, "qtemp/qtemp.cpp", r"^\s*tmp = ", r"print_row\(",
    ["set var tc = {16, 32, 48, 64, 80, 96, 112, 128, 144}",
     "set var k1 = 2", "set var k0 = 512"],
    ["i", "tmp", "tf[i]"])
RTEMP_SESSION = (
    RTEMP, "rtemp/rtemp.cpp", r"^\s*tf\[i\] = ", r"= fixed_to_float\(",
    ["set var tc = {-640, 16, 1600, 0, 0, 0, 0, 0, 592}"],
    ["i", "celsius", "product"])


class Stepping(unittest.TestCase):
    def test_qtemp_stops_in_main_once_per_row(self):
        line, seen = step(*QTEMP_SESSION)
        # tmp still holds the product of the row before, 2 * tc[i - 1], and
        # tf[i] is not yet assigned.
        self.assertEqual(seen["stops"], [
            {"function": "main", "line": line,
             "values": {"i": i, "tmp": 32 * i, "tf[i]": 0}}
            for i in range(9)])

    def test_rtemp_stops_in_main_once_per_row(self):
        line, seen = step(*RTEMP_SESSION)
        celsius = [-40, 1, 100, 0, 0, 0, 0, 0, 37]
        product = [-72, 1.8, 180, 0, 0, 0, 0, 0, 66.6]
        self.assertEqual(len(seen["stops"]), 9)
        for i, stop in enumerate(seen["stops"]):
            with self.subTest(row=i):
                self.assertEqual((stop["function"], stop["line"]),
                                 ("main", line))
                values = stop["values"]
                self.assertEqual(values["i"], i)
                self.assertEqual(values["celsius"], celsius[i])
                self.assertAlmostEqual(values["product"], product[i], 12)

    # Under clang's address sanitizer the arguments are stored only after
    # the point where gdb stops on entry, so there they read as zero; the
    # default build is the one meant for stepping.
    @unittest.skipIf(SANITIZE,
                     "arguments are moved by the sanitizers on entry")
    def test_step_enters_fixed_to_float(self):
        # qtemp's first row converts tc[0] = 16 and tf[0] = 544, in an
        # order the compiler chooses, as the README says: g++ converts tf[i]
        # first on x86-64, tc[i] on AArch64, and clang++ tc[i].  rtemp's
        # converts tc[0] = -640.
        first = 544 if (CONFIG["cxx_id"], CONFIG["processor"]) == (
            "GNU", "x86_64") else 16
        cases = [(QTEMP_SESSION, first), (RTEMP_SESSION, -640)]
        for session, argument in cases:
            with self.subTest(program=os.path.basename(session[0])):
                _, seen = step(*session)
                self.assertEqual(seen["stepped"]["function"],
                                 "fixed_to_float")
                self.assertEqual(seen["stepped"]["values"],
                                 {"a": argument, "n_q": 4})


if __name__ == "__main__":
    unittest.main()

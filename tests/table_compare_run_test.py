"""qrtemp-table --compare: both programs really run, side by side with the
exact reference, for one table or a file of them."""

import csv
import io
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from programs import CONFIG, QTEMP, RTEMP, TABLE_TOOL, run  # noqa: E402

HEADER = ["table", "row", "tc", "celsius", "tmp", "tf", "qtemp_f", "rtemp_f",
          "exact_f", "qtemp_error", "rtemp_error_ulp"]

# 1, -40, 37 and 100 degrees with the whole-number constants, worked by
# hand: qtemp gives (tc x 2 + 512) / 16, rtemp the float nearest to
# C x 1.8 + 32 (33.8 and 98.6 are a fifth of a unit above theirs).
WORKED = """\
k1 = 2 (0x2), k0 = 512 (32.0000 F)

row    tc   celsius    tmp    tf   qtemp_f     rtemp_f   exact_f  qtemp_error  rtemp_error_ulp
  0    16    1.0000     32   544   34.0000  33.7999992   33.8000       0.2000            -0.20
  1  -640  -40.0000  -1280  -768  -48.0000         -40  -40.0000      -8.0000             0.00
  2   592   37.0000   1184  1696  106.0000  98.5999985   98.6000       7.4000            -0.20
  3  1600  100.0000   3200  3712  232.0000         212  212.0000      20.0000             0.00
  4     0    0.0000      0   512   32.0000          32   32.0000       0.0000             0.00
  5     0    0.0000      0   512   32.0000          32   32.0000       0.0000             0.00
  6     0    0.0000      0   512   32.0000          32   32.0000       0.0000             0.00
  7     0    0.0000      0   512   32.0000          32   32.0000       0.0000             0.00
  8     0    0.0000      0   512   32.0000          32   32.0000       0.0000             0.00
largest error: qtemp 20.0000 F (row 3), rtemp -0.20 ULP (row 0)
"""

# One table a line, each chosen for a row worked by hand below.
TABLES = """\
# rows worked by hand
tc=16 k1=2 k0=512
tc=65536,-65536 k1=65537 k0=7

tc=16777217 k1=1     # above 2^24
--celsius=37.5,-0.0625
"""

ROWS = {
    # A plain row: 1 degree.
    (2, 0): ["16", "1.0000", "32", "544", "34.0000", "33.7999992", "33.8000",
             "0.2000", "-0.20"],
    (2, 1): ["0", "0.0000", "0", "512", "32.0000", "32", "32.0000", "0.0000",
             "0.00"],
    # 65536 x 65537 is 2^32 + 65536, which wraps to 65536; negated, to
    # -65536.  The float nearest 7404.8 is 15165030 / 2^11.
    (3, 0): ["65536", "4096.0000", "65536", "65543", "4096.4375",
             "7404.7998", "7404.8000", "-3308.3625", "-0.40"],
    (3, 1): ["-65536", "-4096.0000", "-65536", "-65529", "-4095.5625",
             "-7340.7998", "-7340.8000", "3245.2375", "0.40"],
    # 2^24 + 1 becomes the float 2^24 in both programs: qtemp prints
    # 1048576, rtemp computes from 1048576 degrees and stores 1887468.75,
    # 1.3 units of 1/8 below the exact 1048576.0625 x 1.8 + 32.
    (5, 0): ["16777217", "1048576.0625", "16777217", "16777217",
             "1048576.0000", "1887468.75", "1887468.9125", "-838892.8500",
             "-1.30"],
    # Degrees in: 37.5 is tc=600; -0.0625 is tc=-1, whose 31.8875 lies
    # 0.4 units below the float that rtemp stores.
    (6, 0): ["600", "37.5000", "0", "0", "0.0000", "99.5", "99.5000",
             "-99.5000", "0.00"],
    (6, 1): ["-1", "-0.0625", "0", "0", "0.0000", "31.8875008", "31.8875",
             "-31.8875", "0.40"],
}


def compare(*args, stdin=None, env=None):
    done = subprocess.run([TABLE_TOOL, "--compare", *args], input=stdin,
                          capture_output=True, env=env, check=False,
                          timeout=120)
    return done.returncode, done.stdout, done.stderr


def parsed(out):
    return list(csv.reader(io.StringIO(out.decode("ascii"), newline="")))


class OneTable(unittest.TestCase):
    def test_worked_example(self):
        status, out, err = compare(QTEMP, RTEMP, "tc=16,-640,592,1600",
                                   "k1=2", "k0=512")
        self.assertEqual((status, out.decode(), err), (0, WORKED, b""))

    def test_degrees_give_the_same_table(self):
        status, out, err = compare(QTEMP, RTEMP, "--celsius=1,-40,37,100",
                                   "k1=2", "k0=512", "--format=csv")
        self.assertEqual((status, err), (0, b""))
        rows = parsed(out)
        self.assertEqual(rows[0], HEADER)
        self.assertEqual(len(rows), 10)
        self.assertEqual(rows[3], ["1", "2", "592", "37.0000", "1184", "1696",
                                   "106.0000", "98.5999985", "98.6000",
                                   "7.4000", "-0.20"])

    def test_programs_it_cannot_compare(self):
        cases = [
            ((QTEMP, QTEMP), "qrtemp-table: RTEMP: qtemp's tf is not of the "
             "expected type\n"),
            ((RTEMP, RTEMP), "qrtemp-table: QTEMP: rtemp's tf is not of the "
             "expected type\n"),
            ((QTEMP, "/nonexistent/rtemp"), "qrtemp-table: no such program: "
             "'/nonexistent/rtemp'\n"),
        ]
        for programs, line in cases:
            with self.subTest(programs=programs):
                self.assertEqual(compare(*programs, "tc=16"),
                                 (2, b"", line.encode()))


class ManyTables(unittest.TestCase):
    def test_rows_worked_by_hand(self):
        status, out, err = compare("--tables=-", "--format=csv", QTEMP, RTEMP,
                                   stdin=TABLES.encode())
        self.assertEqual((status, err), (0, b""))
        self.assertTrue(out.startswith(",".join(HEADER).encode() + b"\r\n"))
        rows = parsed(out)
        self.assertEqual(rows[0], HEADER)
        self.assertEqual(len(rows), 1 + 4 * 9)
        found = {(int(r[0]), int(r[1])): r[2:] for r in rows[1:]}
        self.assertEqual(sorted({table for table, _ in found}), [2, 3, 5, 6])
        for key, expected in ROWS.items():
            with self.subTest(table=key[0], row=key[1]):
                self.assertEqual(found[key], expected)

    def test_text_blocks_headed_by_line(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "tables")
            with open(path, "w", encoding="ascii") as f:
                f.write(TABLES)
            status, out, err = compare(QTEMP, RTEMP, f"--tables={path}")
        self.assertEqual((status, err), (0, b""))
        blocks = out.decode().split("\n\n")
        headings = [block.splitlines()[0] for block in blocks[::2]]
        self.assertEqual(headings, [
            "line 2: tc=16 k1=2 k0=512",
            "line 3: tc=65536,-65536 k1=65537 k0=7",
            "line 5: tc=16777217 k1=1",
            "line 6: --celsius=37.5,-0.0625"])
        self.assertIn("\nlargest error: qtemp -838892.8500 F (row 0), rtemp "
                      "-1.30 ULP (row 0)\n", out.decode())

    def test_a_hundred_tables(self):
        lines = ["# 0 to 99 degrees"] + [f"--celsius={d} k1=2 k0=512"
                                         for d in range(100)]
        status, out, err = compare("--tables=-", "--format=csv", QTEMP, RTEMP,
                                   stdin="\n".join(lines).encode())
        self.assertEqual((status, err), (0, b""))
        rows = parsed(out)
        self.assertEqual(len(rows), 1 + 100 * 9)
        self.assertEqual([r[0] for r in rows[1::9]],
                         [str(n) for n in range(2, 102)])
        # 99 degrees: qtemp 3168 + 512 sixteenths, rtemp the float nearest
        # 210.2 (13775667 / 2^16).
        self.assertEqual(rows[-9], ["101", "0", "1584", "99.0000", "3168",
                                    "3680", "230.0000", "210.199997",
                                    "210.2000", "19.8000", "-0.20"])
        self.assertEqual(rows[1][:8], ["2", "0", "0", "0.0000", "0", "512",
                                       "32.0000", "32"])


class NothingRuns(unittest.TestCase):
    """A tables file with a bad line starts no gdb at all: a gdb that
    leaves a mark stands first on PATH."""

    def test_bad_line_refused_before_anything_runs(self):
        with tempfile.TemporaryDirectory() as tmp:
            marker = os.path.join(tmp, "ran")
            gdb = os.path.join(tmp, "gdb")
            with open(gdb, "w", encoding="ascii") as f:
                f.write(f"#!/bin/sh\ntouch '{marker}'\nexit 1\n")
            os.chmod(gdb, 0o755)
            env = dict(os.environ, PATH=tmp + os.pathsep + os.environ["PATH"])
            good = "tc=16 k1=2 k0=512\n" * 99
            cases = [
                (good + "tc=16 k1=1.8\n", "qrtemp-table: standard input:100: "
                 "k1: '1.8' is not a decimal or hexadecimal integer; k1 is a "
                 "whole-number factor"),
                ("tc=16\n\n# x\ntc=0x1g\n" + good,
                 "qrtemp-table: standard input:4: tc: '0x1g' is not"),
            ]
            for text, reason in cases:
                with self.subTest(reason=reason):
                    status, out, err = compare("--tables=-", QTEMP, RTEMP,
                                               stdin=text.encode(), env=env)
                    self.assertEqual((status, out), (2, b""))
                    self.assertRegex(err.decode(),
                                     r"\Aqrtemp-table: [^\n]+\n\Z")
                    self.assertTrue(err.decode().startswith(reason), err)
                    self.assertFalse(os.path.exists(marker))
            # The same file without its bad line does start gdb, which
            # fails, and the tool says so.
            status, out, err = compare("--tables=-", QTEMP, RTEMP,
                                       stdin=good.encode(), env=env)
            self.assertEqual((status, out), (2, b""))
            self.assertRegex(err.decode(),
                             r"\Aqrtemp-table: (QTEMP|RTEMP): [^\n]+\n\Z")
            self.assertTrue(os.path.exists(marker))


def build_id(program):
    """The build ID of a program, in hexadecimal, read from its note."""
    with tempfile.TemporaryDirectory() as tmp:
        note = os.path.join(tmp, "note")
        subprocess.run([objcopy(), "--dump-section",
                        f".note.gnu.build-id={note}", program, os.devnull],
                       check=True)
        with open(note, "rb") as f:
            data = f.read()
    name_size, desc_size, _ = struct.unpack("<3I", data[:12])
    start = 12 + (name_size + 3) // 4 * 4
    return data[start:start + desc_size].hex()


def objcopy():
    return os.path.join(os.path.dirname(CONFIG["strip"]), "objcopy")


class DetachedDebuggingInformation(unittest.TestCase):
    """Programs whose debugging information is in a file of its own, as a
    -dbg package installs it, or beside them through a debug link."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)

    def detach(self, program, folder, link):
        os.makedirs(folder, exist_ok=True)
        name = os.path.basename(program)
        debug = os.path.join(folder, name + ".debug")
        stripped = os.path.join(folder, name)
        subprocess.run([objcopy(), "--only-keep-debug", program, debug],
                       check=True)
        subprocess.run([objcopy(), "--strip-debug", program, stripped],
                       check=True)
        if link:
            subprocess.run([objcopy(), f"--add-gnu-debuglink={debug}",
                            stripped], check=True)
        return stripped, debug

    def test_build_id_tree(self):
        # gdb is told of the tree by a gdb of its own first on PATH, as the
        # system's gdb knows /usr/lib/debug.
        tree = os.path.join(self.tmp, "debug")
        programs = []
        for program in (QTEMP, RTEMP):
            stripped, debug = self.detach(program, self.tmp, link=False)
            build = build_id(stripped)
            place = os.path.join(tree, ".build-id", build[:2],
                                 build[2:] + ".debug")
            os.makedirs(os.path.dirname(place), exist_ok=True)
            os.rename(debug, place)
            programs.append(stripped)
        bindir = os.path.join(self.tmp, "bin")
        os.mkdir(bindir)
        with open(os.path.join(bindir, "gdb"), "w", encoding="ascii") as f:
            f.write(f"#!/bin/sh\nexec '{CONFIG['gdb']}' -iex "
                    f"'set debug-file-directory {tree}' \"$@\"\n")
        os.chmod(os.path.join(bindir, "gdb"), 0o755)
        env = dict(os.environ, PATH=bindir + os.pathsep + os.environ["PATH"])
        status, out, err = compare(*programs, "tc=16,-640,592,1600", "k1=2",
                                   "k0=512", env=env)
        self.assertEqual((status, out.decode(), err), (0, WORKED, b""))

    def test_debug_link_beside_the_program(self):
        qtemp, _ = self.detach(QTEMP, self.tmp, link=True)
        status, out, err = run(TABLE_TOOL, "--show=tf,tmp", qtemp,
                               "tc=16,-640", "k1=2", "k0=512")
        self.assertEqual((status, err), (0, b"tf = {544, -768, 512, 512, 512, "
                                            b"512, 512, 512, 512}\ntmp = 0\n"))
        self.assertIn(b" -40.0000 degres C  --->  -48.0000 degres F\n", out)


class Interrupted(unittest.TestCase):
    """Stopped during a long file split over several gdbs, the tool stops
    every gdb and every program."""

    def lives(self, tmp):
        """The processes that still hold the temporary folder's name in
        their environment: the tool, its gdbs, their programs."""
        found = []
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if tmp.encode() in f.read():
                        found.append(entry)
            except OSError:
                pass
        return found

    def test_stopping_a_long_run_leaves_nothing(self):
        with tempfile.NamedTemporaryFile("w", encoding="ascii") as tables:
            tables.write("".join(f"tc={n} k1=2 k0=512\n"
                                 for n in range(5000)))
            tables.flush()
            for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                with self.subTest(signal=number.name):
                    self.stop_run(tables.name, number)

    def stop_run(self, tables, number):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        process = subprocess.Popen(
            [TABLE_TOOL, "--compare", "--jobs=4", "--format=csv",
             f"--tables={tables}", QTEMP, RTEMP],
            env=dict(os.environ, TMPDIR=tmp), stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(process.kill)
        # Twenty tables out: every gdb has started and run some.
        for _ in range(1 + 20 * 9):
            process.stdout.readline()
        process.send_signal(number)
        _, err = process.communicate(timeout=20)
        self.assertEqual((process.returncode, err), (-number, b""))
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and self.lives(tmp):
            time.sleep(0.02)
        self.assertEqual(self.lives(tmp), [])
        self.assertEqual(os.listdir(tmp), [])


if __name__ == "__main__":
    unittest.main()

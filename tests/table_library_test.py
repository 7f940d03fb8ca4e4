"""The table tool as a Python package: compare() and its Comparison, the
values it takes and refuses, and a call that leaves its caller's process
as it found it, even when interrupted."""

import json
import os
import subprocess
import sys
import tempfile
import unittest
from decimal import Decimal
from fractions import Fraction

sys.path.insert(0, os.path.dirname(__file__))
from programs import QTEMP, RTEMP, SOURCE_DIR, import_tool, table  # noqa: E402

import_tool()
import qrtemp_table  # noqa: E402


def compare(**given):
    return qrtemp_table.compare(QTEMP, RTEMP, **given)


class Values(unittest.TestCase):
    def test_python_values_give_the_tables_of_their_text(self):
        # Each is the same input or inputs as the command line's text: 37.5
        # degrees is 600 sixteenths, -40 is -640, 100 is 1600.
        cases = [
            (dict(celsius=37.5), [600]),
            (dict(celsius=Fraction(75, 2)), [600]),
            (dict(celsius=Decimal("37.5")), [600]),
            (dict(celsius="37.5"), [600]),
            (dict(celsius=[-40, 37.5]), [-640, 600]),
            (dict(celsius=range(-40, 101, 70)), [-640, 480, 1600]),
            (dict(celsius=range(100, -41, -70)), [1600, 480, -640]),
            (dict(tc=(16, 0x10)), [16, 16]),
            (dict(tc="0:32:16"), [0, 16, 32]),
            # 0.1 as it is written, rounded to the nearest sixteenth.
            (dict(celsius=0.1, nearest=True), [2]),
        ]
        for given, expected in cases:
            with self.subTest(given=given):
                made = compare(k1=2, k0=512, jobs=1, **given)
                self.assertEqual([row.tc for row in made.rows], expected)

    def test_refused_as_the_command_line_refuses(self):
        # The same comparison's command line, refused with the same words.
        cases = [
            (dict(celsius=0.1), ["--celsius=0.1"]),
            (dict(k1=2.5), ["k1=2.5"]),
            (dict(k1=[1, 2]), ["k1=1,2"]),
            (dict(tc=[1], celsius=1), ["--celsius=1", "tc=1"]),
            (dict(tc=2**31), ["tc=2147483648"]),
            (dict(fit=True, k1=2), ["--fit", "k1=2"]),
            (dict(jobs=0), ["--jobs=0"]),
            (dict(nearest=True, tc=16), ["--nearest", "tc=16"]),
        ]
        for given, argv in cases:
            with self.subTest(given=given):
                status, _, err = table("--compare", QTEMP, RTEMP, *argv)
                self.assertEqual(status, 2)
                with self.assertRaises(qrtemp_table.Refusal) as caught:
                    compare(**given)
                self.assertEqual(f"qrtemp-table: {caught.exception}\n",
                                 err.decode())

    def test_values_the_tool_does_not_take(self):
        cases = [
            (dict(every=True), "every takes False alone, got True"),
            (dict(nearest=1), "nearest takes True or False, got 1"),
            (dict(celsius=range(5, 0)), "--celsius: range(5, 0) is empty"),
            (dict(celsius=Fraction(1, 3)),
             "--celsius: 1/3 is no decimal number"),
            (dict(celsius=float("nan")),
             "--celsius: nan is not a number of degrees"),
            (dict(tc=True), "tc: True is not a number"),
            (dict(k1=[[1]]), "k1: [1] is not a number"),
        ]
        for given, words in cases:
            with self.subTest(given=given):
                with self.assertRaises(ValueError) as caught:
                    compare(**given)
                self.assertIsInstance(caught.exception, qrtemp_table.Refusal)
                self.assertEqual(str(caught.exception), words)

    def test_programs_not_found_nor_run(self):
        cases = [("no-such-program", RTEMP,
                  "no such program: 'no-such-program'"),
                 (RTEMP, RTEMP, "both programs are rtemp; --compare takes a "
                  "qtemp and an rtemp, and the qtemp is missing")]
        for qtemp, rtemp, words in cases:
            with self.subTest(qtemp=qtemp):
                with self.assertRaises(qrtemp_table.Refusal) as caught:
                    qrtemp_table.compare(qtemp, rtemp)
                self.assertEqual(str(caught.exception), words)


class Outcome(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.made = compare(tc=[16, -640, 592, 1600], k1=2, k0=512)

    def test_rows_as_numbers(self):
        # 1 C with k1=2 k0=512: 16 x 2 = 32, + 512 = 544 sixteenths, 34 F,
        # against 33.8 exactly.  rtemp stores the float nearest 33.8, which
        # lies 1/5 of its unit of 2^-18 below: 8860467 / 2^18.
        row = self.made.rows[0]
        self.assertEqual(row, qrtemp_table.comparison.Row(
            table=1, row=0, tc=16, celsius=1, tmp=32, tf=544, qtemp_f=34,
            rtemp_f=8860467 / 2**18, exact_f=Fraction(169, 5),
            qtemp_error=Fraction(1, 5), rtemp_error_ulp=Fraction(-1, 5),
            rtemp_error_f=Fraction(-1, 5 * 2**18), k1=2, k0=512))
        self.assertEqual([type(row.celsius), type(row.rtemp_f),
                          type(row.tc)], [Fraction, float, int])

    def test_summary_facts_and_text(self):
        summary = self.made.summary
        # qtemp's error is 0.2 F a degree: -8 at -40 C, 20 at 100 C.
        self.assertEqual((summary.inputs, summary.tables), (4, 1))
        self.assertEqual([(end.tc, end.qtemp_error)
                          for end in summary.qtemp_error],
                         [(-640, -8), (1600, 20)])
        self.assertEqual([summary.off, summary.wraps, summary.matrix],
                         [None, None, None])
        status, out, _ = table("--compare", QTEMP, RTEMP,
                               "tc=16,-640,592,1600", "k1=2", "k0=512")
        self.assertEqual(status, 0)
        text = out.decode().split("\n\n")[-1]
        self.assertEqual(str(summary) + "\n", text)
        self.assertEqual(repr(self.made) + "\n", text)

    def test_a_grid_and_a_wrap(self):
        # k1 of 1 and 2 with k0 of 500 and 512 at 10 C (160 sixteenths):
        # 160 + 500 is 41.25 F, 8.75 below 50; 320 + 500 is 51.25 F.
        made = compare(tc=160, k1="1:2", k0="500:512:12")
        self.assertEqual(made.summary.matrix, (
            [1, 2], [500, 512],
            {(1, 500): Fraction(-35, 4), (1, 512): -8,
             (2, 500): Fraction(5, 4), (2, 512): 2}, (2, 500)))
        # 2^30 x 2 is 2^31, past the largest int32.
        made = compare(tc=[16, 2**30], k1=2)
        self.assertEqual((made.summary.wraps.tc, made.summary.wrapped),
                         (2**30, "product"))

    def test_frame_has_the_csv_columns(self):
        for nearest in (False, True):
            with self.subTest(nearest=nearest):
                argv = ["--nearest"] if nearest else []
                _, out, _ = table("--compare", "--format=csv", *argv, QTEMP,
                                  RTEMP, "--celsius=1", "k1=2")
                made = compare(celsius=1, k1=2, nearest=nearest)
                frame = made.to_frame()
                self.assertEqual(",".join(frame.columns),
                                 out.decode().split("\r\n")[0])
                self.assertEqual(frame["exact_f"].tolist(), [33.8])

    def test_notebook_view(self):
        html = self.made._repr_html_()
        self.assertIn("<li>qtemp wraps: nowhere</li>", html)
        self.assertIn("<svg", html)
        self.assertEqual(html.count("<tr><td>"), 4)
        self.assertNotIn("more row", html)
        # 2,001 inputs, 0 to 125 degrees in sixteenths: all but one shown.
        many = compare(tc="0:2000", k1=2, k0=512)._repr_html_()
        self.assertEqual(many.count("<tr><td>"), 2000)
        self.assertIn("and 1 more row, not shown", many)

    def test_figure(self):
        figure = self.made.figure()
        # Three panels, and the legend's place beside them.
        self.assertEqual([a.get_gid() for a in figure.axes],
                         ["panel_qtemp", "panel_rtemp_f", "panel_rtemp_ulp",
                          "legend"])
        [line] = [line for line in figure.axes[0].lines
                  if line.get_gid() == "qtemp_k1_2_k0_512"]
        self.assertEqual(list(line.get_xdata()), [-40, 1, 37, 100])


# A call from a process of its own, which reports what it found before and
# after: its handlers, folder, environment, descriptors, children, the
# files in its temporary folder, and what reached standard output.
CALLER = """
import contextlib, io, json, os, signal, sys, threading
sys.path.insert(0, sys.argv[1])
import qrtemp_table

def children():
    found = []
    for task in os.listdir("/proc/self/task"):
        with open(f"/proc/self/task/{task}/children") as f:
            found += f.read().split()
    return found

def state():
    return {"handlers": [str(signal.getsignal(n)) for n in
                         (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)],
            "folder": os.getcwd(), "environment": dict(os.environ),
            "descriptors": sorted(os.listdir("/proc/self/fd")),
            "children": children(),
            "files": sorted(os.listdir(os.environ["TMPDIR"]))}

seen = {}
def interrupt(number, mark):
    # Once a gdb runs (the tool names its request in gdb's environment),
    # with the caller's environment as it is at the call.
    environment = b""
    while b"QRTEMP_TABLE_REQUEST=" not in environment:
        for child in children():
            try:
                with open(f"/proc/{child}/environ", "rb") as f:
                    environment = f.read()
            except OSError:
                pass
    seen["mark"] = mark.encode() in environment
    os.kill(os.getpid(), number)

def call(sweep):
    return qrtemp_table.compare(sys.argv[2], sys.argv[3], celsius=sweep,
                                k1=2, k0=512, jobs=1)

handled = []
for number in (signal.SIGTERM, signal.SIGHUP):
    signal.signal(number, lambda number, frame: handled.append(number))
report = {"before": state()}
out = io.StringIO()
with contextlib.redirect_stdout(out):
    report["rows"] = len(call("-40:100:5").rows)
    report["after"] = state()
    for number, mark in ((signal.SIGINT, "MARK_A"), (signal.SIGTERM, "MARK_B"),
                         (signal.SIGHUP, "MARK_C")):
        os.environ[mark] = "1"
        threading.Thread(target=interrupt, args=(number, mark)).start()
        try:
            call("-40:100:0.0625")
            report[mark] = "not interrupted"
        except BaseException as error:
            report[mark] = type(error).__name__
        del os.environ[mark]
        report[mark + "_seen"] = seen.pop("mark")
        report[mark + "_after"] = state()
    report["rows_again"] = len(call("0:10:5").rows)
report["handled"] = handled
report["printed"] = out.getvalue()
with open(sys.argv[4], "w") as f:
    json.dump(report, f)
"""


class Caller(unittest.TestCase):
    def test_a_quiet_child_writes_nothing_to_standard_error(self):
        # A call starts its gdbs quiet: what one says there is lost, where
        # the command line's reaches its own standard error.
        code = ("import os, sys\n"
                "sys.path.insert(0, sys.argv[1])\n"
                "from qrtemp_table import processes\n"
                "for quiet in (False, True):\n"
                "    processes.spawn(['sh', '-c', 'echo said >&2'], None,\n"
                "                    dict(os.environb), (), quiet).wait()\n")
        done = subprocess.run(["/usr/bin/python3", "-B", "-c", code,
                               os.path.join(SOURCE_DIR, "tools")],
                              capture_output=True, check=False, timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, b"said\n"))

    def test_a_call_leaves_the_process_as_it_found_it(self):
        with tempfile.TemporaryDirectory() as folder:
            scratch = os.path.join(folder, "tmp")
            os.mkdir(scratch)
            result = os.path.join(folder, "result.json")
            done = subprocess.run(
                ["/usr/bin/python3", "-B", "-c", CALLER,
                 os.path.join(SOURCE_DIR, "tools"), QTEMP, RTEMP, result],
                env=dict(os.environ, TMPDIR=scratch), cwd=folder,
                stdin=subprocess.DEVNULL, capture_output=True, timeout=600,
                check=False)
            self.assertEqual((done.returncode, done.stdout, done.stderr),
                             (0, b"", b""))
            with open(result, encoding="utf-8") as f:
                report = json.load(f)
        before = report["before"]
        # -40 to 100 in steps of 5, then 0, 5 and 10.
        self.assertEqual((report["rows"], report["rows_again"]), (29, 3))
        for name in ("after", "MARK_A_after", "MARK_B_after", "MARK_C_after"):
            with self.subTest(name=name):
                self.assertEqual(report[name], before)
        # SIGINT raises in the caller as Python's handler does; SIGTERM and
        # SIGHUP reach the caller's own handlers once the call has ended.
        self.assertEqual([report[mark] for mark in ("MARK_A", "MARK_B",
                                                    "MARK_C")],
                         ["KeyboardInterrupt", "InterruptedError",
                          "InterruptedError"])
        self.assertEqual([report[mark + "_seen"] for mark in
                          ("MARK_A", "MARK_B", "MARK_C")], [True] * 3)
        self.assertEqual(report["handled"], [15, 1])
        self.assertEqual(report["printed"], "")


if __name__ == "__main__":
    unittest.main()

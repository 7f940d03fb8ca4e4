"""qrtemp-table: what it accepts, refuses and passes through."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from programs import QTEMP, TABLE_TOOL, run, table  # noqa: E402


class Refusals(unittest.TestCase):
    def assert_refused(self, args, reason, cwd=None):
        status, out, err = table(*args, cwd=cwd)
        self.assertEqual((status, out), (2, b""))
        self.assertRegex(err.decode(), r"\Aqrtemp-table: [^\n]+\n\Z")
        self.assertIn(reason, err.decode())

    def test_bare_name_in_working_directory(self):
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copy(QTEMP, os.path.join(tmp, "qtemp-copy"))
            self.assert_refused(["qtemp-copy"], "say './qtemp-copy'", cwd=tmp)

    def test_bad_input(self):
        cases = [
            (["tc=1,2,3,4,5,6,7,8,9,10"], "at most 9"),
            (["tc="], "empty"),
            (["tc=1,,2"], "empty"),
            (["k1="], "empty"),
            (["k1=2147483648"], "out of range"),
            (["k0=-2147483649"], "out of range"),
            (["k1=0x100000000"], "out of range"),
            (["k1=-0x1"], "not a decimal or hexadecimal integer"),
            (["k1=+1"], "not a decimal or hexadecimal integer"),
            (["k1=1.5"], "not a decimal or hexadecimal integer"),
            (["k1=1_000"], "not a decimal or hexadecimal integer"),
            (["k1= 1"], "not a decimal or hexadecimal integer"),
            (["k1=\u0661"], "not a decimal or hexadecimal integer"),
            (["k1=1,2"], "at most 1 value"),
            (["tf=1"], "not an input"),
            (["tmp=1"], "not an input"),
            (["kl=1"], "unknown variable 'kl'"),
            (["TC=1"], "unknown variable 'TC'"),
            (["k1=1", "k1=2"], "twice"),
            (["k1"], "expected NAME=VALUE"),
            # Found by fuzzing: values too long for int(), bytes that are
            # not UTF-8, digits of other scripts, stray separators.
            (["k1=" + "9" * 5000], "out of range"),
            (["k1=-" + "9" * 5000], "out of range"),
            (["k1=0x" + "f" * 5000], "out of range"),
            (["k1=" + "0" * 5000 + "x1"], "not a decimal"),
            ([b"k1=1\xff"], "'1\\xff' is not a decimal"),
            ([b"k\xff=1"], "unknown variable 'k\\xff'"),
            (["k1=\uff11"], "not a decimal or hexadecimal integer"),
            (["k1=\n1"], "'\\n1' is not a decimal"),
            (["tc=1,"], "empty"),
            (["=1"], "unknown variable ''"),
            (["k1==1"], "not a decimal"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                self.assert_refused([QTEMP] + args, reason)

    def test_bad_command_line(self):
        cases = [
            ([], "no program given"),
            (["--frob", QTEMP], "unknown option"),
            (["--show=kl", QTEMP], "unknown variable 'kl'"),
            (["--show=tf,", QTEMP], "empty name"),
            (["--show", "tf", QTEMP], "--show takes its names after '='"),
            ([QTEMP, "--show"], "--show takes its names after '='"),
            ([QTEMP, "tc=1", "--frob"], "unknown option"),
            (["tc=16", QTEMP], "the program comes first"),
            (["--", "--show=tf"], "no such program: '--show=tf'"),
            ([""], "empty program name"),
            ([b"/nonexistent/\xff"], "no such program: '/nonexistent/\\xff'"),
            (["/nonexistent/qtemp"], "no such program"),
            ([os.path.dirname(QTEMP)], "not an executable file"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                self.assert_refused(args, reason)

    def test_no_value_can_run_a_command(self):
        with tempfile.TemporaryDirectory() as tmp:
            marker = os.path.join(tmp, "ran")
            for value in (f"1;shell touch {marker}",
                          f"1\nshell touch {marker}",
                          f"$(touch {marker})",
                          f"1 `touch {marker}`",
                          f"1\ncall system(\"touch {marker}\")"):
                with self.subTest(value=value):
                    self.assert_refused([QTEMP, "k1=" + value],
                                        "not a decimal or hexadecimal")
                    self.assertFalse(os.path.exists(marker))

    def test_program_name_reaches_no_shell(self):
        with tempfile.TemporaryDirectory() as tmp:
            marker = os.path.join(tmp, "ran")
            odd = os.path.join(tmp, "q;touch ran;$(touch ran)`touch ran`")
            shutil.copy(QTEMP, odd)
            status, out, err = table(odd, "k1=2", cwd=tmp)
            self.assertEqual((status, err), (0, b""))
            self.assertTrue(out.startswith(b"\nk1 = 0x0002, k0=0000000000\n"))
            self.assertFalse(os.path.exists(marker))


class ProgramsItCannotDrive(unittest.TestCase):
    def test_named_for_what_they_lack(self):
        with tempfile.TemporaryDirectory() as tmp:
            stripped = os.path.join(tmp, "stripped")
            shutil.copy(QTEMP, stripped)
            subprocess.run(["strip", stripped], check=True)
            no_debug = os.path.join(tmp, "nodebug")
            shutil.copy(QTEMP, no_debug)
            subprocess.run(["strip", "-g", no_debug], check=True)
            script = os.path.join(tmp, "script")
            with open(script, "w", encoding="ascii") as f:
                f.write("#!/bin/sh\necho hello\n")
            os.chmod(script, 0o755)
            cases = [
                ([stripped, "k1=1"], "stripped has no debugging information or "
                 "symbol table (stripped?)"),
                ([no_debug, "--show=tf"], "nodebug has no debugging information "
                 "or symbol table (stripped?)"),
                ([script], "script is not a program gdb can run"),
            ]
            for args, reason in cases:
                with self.subTest(program=os.path.basename(args[0])):
                    status, out, err = table(*args)
                    self.assertEqual((status, out, err),
                                     (2, b"", f"qrtemp-table: {reason}\n"
                                      .encode()))


class OwnOutput(unittest.TestCase):
    """The tool's own lines go to standard error or nowhere; when it cannot
    write them, or its temporary file, it says so in one line."""

    REPORT = (b"\nk1 = 000000, k0=0000000000\n\nLes temperatures sont :\n"
              + b"   0.0000 degres C  --->    0.0000 degres F\n" * 9)

    def test_closed_standard_error(self):
        cases = [(["--show=tf", QTEMP], 0, self.REPORT),
                 ([QTEMP, "k1=x"], 2, b""),
                 (["--frob"], 2, b"")]
        for args, status, out in cases:
            with self.subTest(args=args):
                done = run("sh", "-c", 'exec "$@" 2>&-', "sh", TABLE_TOOL,
                           *args)
                self.assertEqual(done[:2], (status, out))

    def test_what_cannot_be_written(self):
        with open("/dev/full", "wb") as full:
            help_to_full = run(TABLE_TOOL, "--help", stdout=full)
        no_room = run("sh", "-c", 'ulimit -f 0; exec "$@"', "sh", TABLE_TOOL,
                      QTEMP)
        cases = [("--help to a full disk", help_to_full,
                  "write error: No space left on device"),
                 ("no room for a file", no_room, "cannot make a temporary")]
        for case, (status, _, err), reason in cases:
            with self.subTest(case):
                self.assertEqual(status, 2)
                self.assertRegex(err.decode(), r"\Aqrtemp-table: [^\n]+\n\Z")
                self.assertIn(reason, err.decode())


class Surroundings(unittest.TestCase):
    """Nothing in the working directory or the environment reaches gdb."""

    def test_history_that_would_block(self):
        with tempfile.TemporaryDirectory() as tmp:
            fifo = os.path.join(tmp, ".gdb_history")
            os.mkfifo(fifo)
            for env in (None, dict(os.environ, GDBHISTFILE=fifo)):
                with self.subTest(gdbhistfile=env is not None):
                    done = subprocess.run(
                        [TABLE_TOOL, QTEMP], cwd=tmp if env is None else None,
                        env=env, stdin=subprocess.DEVNULL, capture_output=True,
                        check=False, timeout=30)
                    self.assertEqual((done.returncode, done.stdout),
                                     (0, OwnOutput.REPORT))

    def test_python_path_and_init_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            marker = os.path.join(tmp, "loaded")
            with open(os.path.join(tmp, "sitecustomize.py"), "w",
                      encoding="ascii") as f:
                f.write(f"open({marker!r}, 'w').close()\n")
            with open(os.path.join(tmp, ".gdbinit"), "w",
                      encoding="ascii") as f:
                f.write(f"shell touch {marker}\n")
            env = dict(os.environ, PYTHONPATH=tmp, HOME=tmp)
            # The tool's own interpreter is isolated here, so that only
            # gdb's could load the planted module.
            done = subprocess.run(
                [sys.executable, "-I", TABLE_TOOL, QTEMP, "k1=2"], cwd=tmp,
                env=env, stdin=subprocess.DEVNULL, capture_output=True,
                check=False, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertFalse(os.path.exists(marker))


class CommandLine(unittest.TestCase):
    def test_options_may_follow_the_program(self):
        expected = (0, b"tf = {544, 512, 512, 512, 512, 512, 512, 512, 512}\n")
        for args in (["--show=tf", QTEMP, "tc=16", "k1=2", "k0=512"],
                     [QTEMP, "--show=tf", "tc=16", "k1=2", "k0=512"],
                     [QTEMP, "tc=16", "k1=2", "k0=512", "--show=tf"]):
            with self.subTest(args=args):
                status, out, err = table(*args)
                self.assertEqual((status, err), expected)
                self.assertIn(b"   1.0000 degres C  --->   34.0000", out)


class Values(unittest.TestCase):
    def test_values_are_decimal_or_bit_patterns(self):
        cases = [
            ("0xffffffff", b"-1"),
            ("0x80000000", b"-2147483648"),
            ("-2147483648", b"-2147483648"),
            ("0X7FFFFFFF", b"2147483647"),
            ("2147483647", b"2147483647"),
            ("007", b"7"),
            ("-" + "0" * 5000 + "1", b"-1"),
            ("0x" + "0" * 5000 + "2", b"2"),
            ("0x0", b"0"),
        ]
        for value, shown in cases:
            with self.subTest(value=value):
                status, _, err = table("--show=k1", QTEMP, "k1=" + value)
                self.assertEqual((status, err), (0, b"k1 = " + shown + b"\n"))


if __name__ == "__main__":
    unittest.main()

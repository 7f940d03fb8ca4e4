"""The table tool ends as its program ends, and leaves nothing behind."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from programs import ENDING, QTEMP, TABLE_TOOL, run  # noqa: E402


def ending_env(ending, **extra):
    env = {key: value for key, value in os.environ.items()
           if key not in ("LINES", "COLUMNS")}
    env.update(ENDING=ending, **extra)
    return env


def run_env(args, env, stdout=subprocess.PIPE):
    return run(*args, env=env, stdout=stdout, timeout=60)


def tool(*args):
    # The tool is started by the interpreter itself, not through a
    # launcher on PATH that may add to the environment on its way.
    return [sys.executable, TABLE_TOOL, *args]


class Endings(unittest.TestCase):
    def test_program_ends_as_it_would_alone(self):
        rtmin = signal.SIGRTMIN
        cases = [
            # ending, status alone, status under the tool, stdout, the
            # tool's own line on stderr
            ("status", 5, 5, b"status 5\n", b""),
            ("handled-signal", 0, 0, b"handled\n", b""),
            ("realtime-signal", -(rtmin + 1), 128 + rtmin + 1, b"",
             b"qrtemp-table: ending was killed by SIGRTMIN+1\n"),
            ("alarm", -14, 142, b"",
             b"qrtemp-table: ending was killed by SIGALRM\n"),
            ("raise-sigint", -2, 130, b"",
             b"qrtemp-table: ending was killed by SIGINT\n"),
            ("before-main", 3, 3, b"before main\n",
             b"qrtemp-table: ending ended before main; its table was never "
             b"set\n"),
        ]
        for ending, alone, status, out, line in cases:
            with self.subTest(ending=ending):
                env = ending_env(ending)
                self.assertEqual(run_env([ENDING], env), (alone, out, b""))
                self.assertEqual(run_env(tool(ENDING, "tc=1"), env),
                                 (status, out, line))

    def test_environment_is_the_one_given(self):
        # In the C locale Python adds LC_CTYPE to its own environment.
        env = ending_env("environment", ODD="a b\nc =d", EMPTY="", LANG="C")
        for name in ("ASAN_OPTIONS", "LC_ALL", "LC_CTYPE"):
            env.pop(name, None)
        _, direct, _ = run_env([ENDING], env)
        status, under, err = run_env(tool(ENDING), env)
        self.assertEqual((status, err), (0, b""))
        # detect_leaks=0 is the one addition, for sanitized programs.
        self.assertEqual(sorted(under.split(b"\n")),
                         sorted(direct.split(b"\n") +
                                [b"ASAN_OPTIONS=detect_leaks=0"]))

    def test_a_reader_that_leaves_is_no_news(self):
        read, write = os.pipe()
        os.close(read)
        try:
            status, _, err = run_env(tool(QTEMP, "tc=16"), dict(os.environ),
                                     stdout=write)
        finally:
            os.close(write)
        self.assertEqual((status, err), (128 + signal.SIGPIPE, b""))


class Stopped(unittest.TestCase):
    """The tool, or its program, stopped from outside while it sleeps."""

    def start(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        process = subprocess.Popen(
            tool(ENDING), env=ending_env("sleep", TMPDIR=tmp),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)
        self.addCleanup(process.kill)
        pid = int(process.stdout.readline())
        return process, pid, tmp

    def assert_nothing_left(self, pid, tmp):
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and self.lives(pid):
            time.sleep(0.02)
        self.assertFalse(self.lives(pid), "the program is still running")
        self.assertEqual(os.listdir(tmp), [])
        # gdb had the temporary folder's name in its environment.
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    self.assertNotIn(tmp.encode(), f.read(),
                                     f"process {entry} is still running")
            except OSError:
                pass

    @staticmethod
    def lives(pid):
        try:
            with open(f"/proc/{pid}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            return False
        return stat[stat.rindex(b")") + 2:][:1] != b"Z"

    def test_stopping_the_tool_stops_everything(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                process, pid, tmp = self.start()
                process.send_signal(number)
                _, err = process.communicate(timeout=10)
                # Ended by the same signal, which a shell shows as 128 + N.
                self.assertEqual((process.returncode, err), (-number, b""))
                self.assert_nothing_left(pid, tmp)

    def test_program_killed_from_outside(self):
        process, pid, tmp = self.start()
        os.kill(pid, signal.SIGKILL)
        _, err = process.communicate(timeout=10)
        self.assertEqual((process.returncode, err),
                         (137, b"qrtemp-table: ending was killed by SIGKILL\n"))
        self.assert_nothing_left(pid, tmp)


if __name__ == "__main__":
    unittest.main()

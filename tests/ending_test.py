"""The table tool ends as its program ends, and leaves nothing behind."""

import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(__file__))
from programs import (ENDING, OVERSIZED, QTEMP, SHORT_TABLE,  # noqa: E402
                      TABLE_TOOL, holders, import_tool, run, state)

import_tool()
from qrtemp_table import debugger, processes, session  # noqa: E402


def ending_env(ending, **extra):
    env = {key: value for key, value in os.environ.items()
           if key not in ("LINES", "COLUMNS")}
    env.update(ENDING=ending, **extra)
    return env


def run_env(args, env, stdout=subprocess.PIPE):
    return run(*args, env=env, stdout=stdout, timeout=60)


def tool(*args):
    # The launcher starts the interpreter by its path, not through a
    # launcher on PATH that may add to the environment on its way.
    return [TABLE_TOOL, *args]


class Endings(unittest.TestCase):
    def test_program_ends_as_it_would_alone(self):
        rtmin = signal.SIGRTMIN
        # The table is shown once the program has done its work, which a
        # program killed by a signal never has: no signal stops it on its
        # way, as none would without the tool.
        shown = b"tc = {1, 0, 0, 0, 0, 0, 0, 0, 0}\n"
        cases = [
            # ending, status alone, status under the tool, stdout, the
            # tool's own lines on stderr
            ("status", 5, 5, b"status 5\n", shown),
            ("handled-signal", 0, 0, b"handled\n", shown),
            ("realtime-signal", -(rtmin + 1), 128 + rtmin + 1, b"",
             b"qrtemp-table: ending was killed by SIGRTMIN+1\n"),
            ("alarm", -14, 142, b"",
             b"qrtemp-table: ending was killed by SIGALRM\n"),
            ("raise-sigint", -2, 130, b"",
             b"qrtemp-table: ending was killed by SIGINT\n"),
            ("before-main", 3, 3, b"before main\n",
             b"qrtemp-table: ending ended before main; its table was never "
             b"set\n"),
            # The program's children go on after it, whether or not they
            # left its session, and write after it ended.
            ("fork", 0, 0, b"parent\nchild\n", shown),
            ("fork-setsid", 0, 0, b"parent\nchild\n", shown),
        ]
        for ending, alone, status, out, lines in cases:
            with self.subTest(ending=ending), \
                    tempfile.TemporaryDirectory() as tmp:
                env = ending_env(ending, TMPDIR=tmp)
                self.assertEqual(run_env([ENDING], env), (alone, out, b""))
                self.assertEqual(
                    run_env(tool(ENDING, "tc=1", "--show=tc"), env),
                    (status, out, lines))
                self.assertEqual(os.listdir(tmp), [])

    def test_a_link_runs_as_itself(self):
        # gdb gives the program its path made absolute, with the link's name.
        with tempfile.TemporaryDirectory() as tmp:
            tmp = os.path.realpath(tmp)
            alias = os.path.join(tmp, "alias")
            os.symlink(ENDING, alias)
            short = os.path.join(tmp, "short")
            os.symlink(SHORT_TABLE, short)
            cases = [
                (alias, "arguments", 0, alias.encode() + b"\n", b""),
                (alias, "alarm", 142, b"",
                 b"qrtemp-table: alias was killed by SIGALRM\n"),
                (short, "status", 2, b"",
                 b"qrtemp-table: short's tc is not of the expected type\n"),
            ]
            for link, ending, status, out, err in cases:
                with self.subTest(link=link, ending=ending):
                    env = ending_env(ending)
                    if status != 2:
                        self.assertEqual(run_env([link], env)[1], out)
                    self.assertEqual(run_env(tool(link, "tc=1"), env),
                                     (status, out, err))

    def test_environment_is_the_one_given(self):
        with tempfile.TemporaryDirectory() as tmp:
            # A launcher first on PATH that adds to the environment, as a
            # version manager's python3 does; the tool, run by its path,
            # must not go through it.
            shim = os.path.join(tmp, "python3")
            with open(shim, "w", encoding="ascii") as f:
                f.write(f"#!/bin/sh\nexport SHIM_ADDED=1\n"
                        f"exec {sys.executable} \"$@\"\n")
            os.chmod(shim, 0o755)
            # A shell started for the program would read this first.
            bash_env = os.path.join(tmp, "bash_env")
            with open(bash_env, "w", encoding="ascii") as f:
                f.write("echo from BASH_ENV\n")
            cases = [
                # name, changes (None takes a variable out), ASAN_OPTIONS
                # the program gets under the tool
                ("as given", {}, "detect_leaks=0"),
                ("own terminal size and sanitizer options",
                 {"LINES": "7", "COLUMNS": "13",
                  "ASAN_OPTIONS": "verbosity=0"},
                 "verbosity=0:detect_leaks=0"),
                ("no home", {"HOME": None, "XDG_CACHE_HOME": None},
                 "detect_leaks=0"),
                ("a shell's start-up file",
                 {"BASH_ENV": bash_env, "SHELL": "/bin/bash"},
                 "detect_leaks=0"),
                ("a launcher on PATH",
                 {"PATH": tmp + os.pathsep + os.environ["PATH"]},
                 "detect_leaks=0"),
                # The launcher's shell would name the working folder.
                ("a PWD of another folder", {"PWD": "/nonexistent"},
                 "detect_leaks=0"),
                ("no PWD", {"PWD": None}, "detect_leaks=0"),
            ]
            for name, changes, asan in cases:
                with self.subTest(name):
                    # In the C locale Python adds LC_CTYPE to its own
                    # environment.
                    env = ending_env("environment", ODD="a b\nc =d",
                                     EMPTY="", LANG="C")
                    for variable in ("ASAN_OPTIONS", "LC_ALL", "LC_CTYPE"):
                        env.pop(variable, None)
                    env.update(changes)
                    env = {k: v for k, v in env.items() if v is not None}
                    _, direct, _ = run_env([ENDING], env)
                    status, under, err = run_env([TABLE_TOOL, ENDING], env)
                    self.assertEqual((status, err), (0, b""))
                    # detect_leaks=0 is the one change, for sanitized
                    # programs.
                    given = [line for line in direct.split(b"\n")
                             if not line.startswith(b"ASAN_OPTIONS=")]
                    self.assertEqual(sorted(under.split(b"\n")), sorted(
                        given + [b"ASAN_OPTIONS=" + asan.encode()]))

    def test_a_reader_that_leaves_is_no_news(self):
        # The program's report, or the tool's own help.
        for args in ([QTEMP, "tc=16"], ["--help"]):
            with self.subTest(args=args):
                read, write = os.pipe()
                os.close(read)
                try:
                    status, _, err = run_env(tool(*args), dict(os.environ),
                                             stdout=write)
                finally:
                    os.close(write)
                self.assertEqual((status, err), (128 + signal.SIGPIPE, b""))


class KilledAsGdbStartsIt(unittest.TestCase):
    def test_named_by_its_signal(self):
        # Too big for the limit of address space, the program is killed by
        # the system as it is loaded, before gdb has seen it start: gdb has
        # forgotten it, and names its signal only in an error.
        if not OVERSIZED:
            self.skipTest("no program too big to load on this machine")
        command = shlex.join(tool(OVERSIZED))
        self.assertEqual(
            run("sh", "-c", f"ulimit -v {8 * 2**20}; exec {command}"),
            (128 + signal.SIGSEGV, b"",
             b"qrtemp-table: oversized was killed by SIGSEGV\n"))


class Stopped(unittest.TestCase):
    """The tool, or its program, stopped from outside while it sleeps."""

    def start(self, preexec_fn=None):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        process = subprocess.Popen(
            tool(ENDING), env=ending_env("sleep", TMPDIR=tmp),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, preexec_fn=preexec_fn)
        self.addCleanup(process.kill)
        pid = int(process.stdout.readline())
        return process, pid, tmp

    def assert_nothing_left(self, pid, tmp):
        # gdb had the temporary folder's name in its environment, and so
        # has its warden, which ends what a killed tool leaves.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and (self.lives(pid) or
                                               holders(tmp)):
            time.sleep(0.02)
        self.assertFalse(self.lives(pid), "the program is still running")
        self.assertEqual(holders(tmp), [])
        self.assertEqual(os.listdir(tmp), [])

    @staticmethod
    def lives(pid):
        return state(pid) not in (None, b"Z")

    def test_stopping_the_tool_stops_everything(self):
        # Killed, the tool cannot stop gdb: the kernel does, and gdb's
        # warden ends what gdb leaves.
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP,
                       signal.SIGKILL):
            with self.subTest(signal=number.name):
                process, pid, tmp = self.start()
                process.send_signal(number)
                _, err = process.communicate(timeout=10)
                # Ended by the same signal, which a shell shows as 128 + N.
                self.assertEqual((process.returncode, err), (-number, b""))
                self.assert_nothing_left(pid, tmp)

    def test_interruptions_ignored_from_the_start(self):
        # As under nohup, or in a background job of a script.
        def ignore():
            for number in (signal.SIGINT, signal.SIGHUP):
                signal.signal(number, signal.SIG_IGN)

        process, pid, tmp = self.start(preexec_fn=ignore)
        for number in (signal.SIGINT, signal.SIGHUP):
            process.send_signal(number)
        time.sleep(0.5)
        self.assertIsNone(process.poll(), "the tool ended")
        self.assertTrue(self.lives(pid), "the program ended")
        os.kill(pid, signal.SIGTERM)
        _, err = process.communicate(timeout=10)
        self.assertEqual((process.returncode, err), (
            143, b"qrtemp-table: ending was killed by SIGTERM\n"))
        self.assert_nothing_left(pid, tmp)

    def test_gdb_killed(self):
        # gdb would catch SIGTERM and SIGHUP, and quit with status 0.
        for number in (signal.SIGKILL, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                process, pid, tmp = self.start()
                gdb = parent_of(pid)
                with open(f"/proc/{gdb}/comm", "rb") as f:
                    self.assertEqual(f.read(), b"gdb\n")
                # gdb leads a session, and so a process group, of its own:
                # the one the tool stops once gdb has ended.
                self.assertEqual(os.getsid(gdb), gdb)
                self.assertNotEqual(os.getsid(gdb), os.getsid(process.pid))
                os.kill(gdb, number)
                _, err = process.communicate(timeout=60)
                self.assertEqual((process.returncode, err), (
                    2, b"qrtemp-table: gdb running ending was killed by "
                    b"%s\n" % number.name.encode()))
                self.assert_nothing_left(pid, tmp)

    def test_program_killed_from_outside(self):
        process, pid, tmp = self.start()
        os.kill(pid, signal.SIGKILL)
        _, err = process.communicate(timeout=10)
        self.assertEqual((process.returncode, err),
                         (137, b"qrtemp-table: ending was killed by SIGKILL\n"))
        self.assert_nothing_left(pid, tmp)


def parent_of(pid):
    with open(f"/proc/{pid}/stat", "rb") as f:
        stat = f.read()
    return int(stat[stat.rindex(b")") + 2:].split()[1])


class Adopted(unittest.TestCase):
    """The program's child asks to be traced once the program has gone, and
    then stops for ever, as one does that gdb forks just before it dies; it
    holds the tool's output and error.  Whether the tool or gdb is killed,
    the child is ended, and the end of every pipe the tool was given comes
    at once."""

    def start(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        process = subprocess.Popen(
            tool(ENDING), env=ending_env("adopted-child", TMPDIR=tmp),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)
        self.addCleanup(process.kill)
        child = int(process.stdout.readline())
        self.addCleanup(end_stopped, child)
        return process, child, tmp

    def test_the_tool_killed(self):
        # Nothing of the tool is left: gdb's warden ends the child.
        process, child, tmp = self.start()
        process.kill()
        self.assertEqual(process.communicate(timeout=60), (b"", b""))
        # The pipes end as the child's descriptors close, a moment before
        # the child has ended.
        deadline = time.monotonic() + 30
        while (Stopped.lives(child) or holders(tmp)) and \
                time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertFalse(Stopped.lives(child), "the child is still there")
        self.assertEqual(holders(tmp), [])

    def test_gdb_killed(self):
        # The tool ends the child itself before it exits.
        process, child, tmp = self.start()
        gdb = parent_of(parent_of(child))
        with open(f"/proc/{gdb}/comm", "rb") as f:
            self.assertEqual(f.read(), b"gdb\n")
        os.kill(gdb, signal.SIGKILL)
        _, err = process.communicate(timeout=60)
        self.assertEqual((process.returncode, err),
                         (2, b"qrtemp-table: gdb running ending was killed by "
                          b"SIGKILL\n"))
        self.assertFalse(Stopped.lives(child), "the child is still there")
        self.assertEqual(holders(tmp), [])


def end_stopped(pid):
    # Where the test fails, the child is not left stopped for ever.
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            if b"ENDING=adopted-child" in f.read():
                os.kill(pid, signal.SIGKILL)
    except OSError:
        pass


class Interruptions(unittest.TestCase):
    """The tool's handling of a signal, in-process."""

    def setUp(self):
        for number in processes.INTERRUPTIONS:
            self.addCleanup(signal.signal, number, signal.getsignal(number))
        self.catch()

    @staticmethod
    def catch():
        # One ignored from the start would be left so.
        for number in processes.INTERRUPTIONS:
            signal.signal(number, signal.default_int_handler)
        processes.catch_interruptions()

    def test_a_second_signal_waits_for_the_clean_up(self):
        with self.assertRaises(processes.Interrupted) as caught:
            os.kill(os.getpid(), signal.SIGINT)
            time.sleep(10)
        self.assertEqual(caught.exception.number, signal.SIGINT)
        self.assertEqual(
            {number: signal.getsignal(number)
             for number in processes.INTERRUPTIONS},
            dict.fromkeys(processes.INTERRUPTIONS, signal.SIG_IGN))

    def test_a_signal_while_gdb_starts(self):
        # The signal lands once gdb is forked, before Popen has returned it:
        # gdb must still be stopped.
        job = session.Job(program=ENDING, runs=[{}], role="ENDING")
        cases = [
            ("one", lambda: session.drive([job], capture=False)),
            ("all at once", lambda: session.drive([job, job])),
        ]
        spawn = os.posix_spawnp
        for name, drive in cases:
            with self.subTest(name):
                self.catch()
                started = []

                def start_and_interrupt(path, args, env, **options):
                    env[b"ENDING"] = b"sleep"
                    started.append(spawn(path, args, env, **options))
                    # Runs the handler here and now.
                    signal.raise_signal(signal.SIGINT)
                    return started[-1]

                self.addCleanup(self.end, started)
                with mock.patch.object(processes.os, "posix_spawnp",
                                       start_and_interrupt), \
                        self.assertRaises(processes.Interrupted):
                    drive()
                self.assertEqual(len(started), 1)
                # Stopped and reaped: no such child any more.
                for pid in started:
                    with self.assertRaises(ChildProcessError):
                        os.waitpid(pid, os.WNOHANG)

    @staticmethod
    def end(started):
        for pid in started:
            try:
                os.killpg(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            except OSError:
                pass


class EndedInTheSameRound(unittest.TestCase):
    """A gdb found ended by one of a round's handlers has closed its pipes;
    its other handlers of that round, for a request or a run still to be
    written, find nothing to do rather than fail on them."""

    def test_handlers_after_the_close(self):
        request_in, request_out = os.pipe()
        outcome_in, outcome_out = os.pipe()
        for fd in (request_in, outcome_out):
            self.addCleanup(os.close, fd)
        job = session.Job(program=QTEMP, runs=[{}])
        gdb = debugger.Gdb(job, request_out, outcome_in, None)
        gdb.close()
        gdb.send(b"{}\n")
        gdb.write_request()
        gdb.read_output()
        self.assertEqual(gdb.read_outcome(), ([], False))


class CleanUp(unittest.TestCase):
    """gdb's children, when gdb is still running, and what it left in its
    process group are stopped while gdb is still unreaped, when its number
    cannot yet name another process."""

    def test_group_stopped_before_gdb_is_reaped(self):
        cases = [
            # A stand-in for gdb that ends and leaves a process in its
            # group, or that goes on, with a child in a group of its own, as
            # gdb's program is.
            ("ended", "sleep 60 & echo $!"),
            ("running", "setsid sleep 60 & echo $!; wait"),
        ]
        for name, script in cases:
            with self.subTest(name):
                gdb = subprocess.Popen(["sh", "-c", script],
                                       stdout=subprocess.PIPE,
                                       start_new_session=True)
                self.addCleanup(gdb.kill)
                left = int(gdb.stdout.readline())
                gdb.stdout.close()
                self.addCleanup(self.end, left)
                # Once it runs sleep, it is in the group or session it
                # will stay in.
                deadline = time.monotonic() + 5
                while time.monotonic() < deadline and not self.sleeps(left):
                    time.sleep(0.01)
                unreaped = []
                killpg = os.killpg

                def watched(group, number):
                    unreaped.append(os.path.exists(f"/proc/{gdb.pid}"))
                    killpg(group, number)

                os.killpg = watched
                try:
                    processes.stop_everything(gdb)
                finally:
                    os.killpg = killpg
                self.assertEqual(unreaped, [True])
                self.assertIsNotNone(gdb.returncode)
                deadline = time.monotonic() + 5
                while time.monotonic() < deadline and Stopped.lives(left):
                    time.sleep(0.02)
                self.assertFalse(Stopped.lives(left))

    @staticmethod
    def sleeps(pid):
        try:
            with open(f"/proc/{pid}/comm", "rb") as f:
                return f.read() == b"sleep\n"
        except OSError:
            return False

    def end(self, pid):
        if self.sleeps(pid):
            os.kill(pid, signal.SIGKILL)


if __name__ == "__main__":
    unittest.main()

"""qrtemp-table --compare on many tables: split over several gdbs, written
as it comes, never cut short in silence, and leaving nothing behind."""

import errno
import fcntl
import io
import os
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(__file__))
from programs import (CONFIG, QTEMP, RTEMP, TABLE_TOOL,  # noqa: E402
                      holders, import_tool, state)


def tables_file(folder, count):
    path = os.path.join(folder, f"tables-{count}")
    with open(path, "w", encoding="ascii") as f:
        f.write("# a sweep\n\n" + "".join(
            f"tc={16 * n},-640,{n * 100003} k1={n % 5} k0=512\n"
            for n in range(count)))
    return path


def children(parent):
    """The processes whose parent is the given one: their numbers, command
    names and command lines."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                line = f.read()
        except OSError:
            continue
        name = stat[stat.index(b"(") + 1:stat.rindex(b")")]
        if int(stat[stat.rindex(b")") + 2:].split()[1]) == parent:
            found.append((int(entry), name.decode(errors="replace"), line))
    return found


def gdbs_of(tool, program):
    """The gdbs a tool runs on a program (gdb's command line ends with
    it)."""
    return [pid for pid, name, line in children(tool)
            if name == "gdb" and line.endswith(os.fsencode(program) + b"\0")]


def gone(mark, seconds=30):
    """Waits until no process holds mark in its environment; a loaded
    machine may take a while to end a killed gdb."""
    deadline = time.monotonic() + seconds
    while holders(mark) and time.monotonic() < deadline:
        time.sleep(0.05)
    return holders(mark)


def compare(*args, env=None, stdout=subprocess.PIPE):
    done = subprocess.run([TABLE_TOOL, "--compare", *args, QTEMP, RTEMP],
                          stdin=subprocess.DEVNULL, stdout=stdout,
                          stderr=subprocess.PIPE, env=env, check=False,
                          timeout=120)
    return done.returncode, done.stdout, done.stderr


class Split(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)

    def test_same_bytes_whatever_the_sessions(self):
        # Ten tables over three gdbs a program: four, three and three.  No
        # temporary file is needed, so a TMPDIR that cannot take one changes
        # nothing.
        tables = tables_file(self.tmp, 10)
        env = dict(os.environ, TMPDIR="/dev/null")
        for layout in ("text", "csv"):
            with self.subTest(layout=layout):
                alone = compare(f"--format={layout}", "--jobs=1",
                                f"--tables={tables}")
                split = compare(f"--format={layout}", "--jobs=3",
                                f"--tables={tables}", env=env)
                self.assertEqual(alone[0], 0)
                self.assertEqual(split, alone)
                if layout == "text":
                    self.assertEqual(alone[1].count(b"\nline "), 9)
                    self.assertEqual(alone[2], b"")
                else:
                    # The three rows each table gives.
                    self.assertEqual(alone[1].count(b"\r\n"), 1 + 30)
                    # Each line's summary, then the run's.
                    self.assertTrue(alone[2].startswith(
                        b"summary of line 3: 3 inputs in 1 table\n"))
                    self.assertIn(b"\nsummary: 30 inputs in 10 tables\n",
                                  alone[2])

    def test_a_tables_file_that_never_ends_a_line(self):
        # Read whole, /dev/zero would take every byte of memory there is.
        cases = [(["--tables=/dev/zero"], "/dev/zero"),
                 (["--tables=-"], "standard input")]
        for args, name in cases:
            with self.subTest(name):
                command = shlex.join([TABLE_TOOL, "--compare", *args, QTEMP,
                                      RTEMP])
                done = subprocess.run(
                    ["sh", "-c", f"ulimit -v 300000; exec {command} "
                     "</dev/zero"], capture_output=True, timeout=60,
                    check=False)
                self.assertEqual(
                    (done.returncode, done.stdout, done.stderr.decode()),
                    (2, b"", f"qrtemp-table: {name}:1: the line is longer "
                     "than 1048576 bytes\n"))


# The tool in-process, under the interpreter its launcher names: the
# highest its memory has been (VmHWM, in kB) is written to the file the
# first argument names once main has returned.  Where the second is
# "without gdb", each table's runs come back at once, as a program that
# reports zeros gives them, so that the tool's side of a long run is seen
# without waiting for gdb.
IN_PROCESS = """\
import sys
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[3])
from qrtemp_table import cli, session

def drive_tables(jobs, *_, **__):
    qtemp = {"status": 0, "shown": {"tf": [0] * 9}, "rows": [{"tmp": [0]}] * 9}
    rtemp = {"status": 0, "shown": {"tf": [0.0] * 9}}
    report = b"   0.0000 degres C  --->    0.0000 degres F\\n" * 9
    for _ in zip(*(job.runs for job in jobs)):
        yield [(qtemp, report), (rtemp, report)]

if sys.argv[2] == "without gdb":
    session.drive_tables = drive_tables
status = cli.main(sys.argv[4:])
with open("/proc/self/status", encoding="ascii") as f:
    high = [line.split()[1] for line in f if line.startswith("VmHWM:")]
with open(sys.argv[1], "w", encoding="ascii") as f:
    f.write(f"{status} {high[0]}")
"""


class Memory(unittest.TestCase):
    """The tool holds a tables file's lines as text, and its tables only
    while they run: its memory does not follow the length of the file."""

    # 60 MB, in kB.
    LIMIT = 60_000

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)

    def high_water(self, how, *args):
        """The tool's status and the most memory it held, in kB."""
        mark = os.path.join(self.tmp, "mark")
        subprocess.run(["/usr/bin/python3", "-IS", "-c", IN_PROCESS, mark,
                        how, os.path.join(CONFIG["source_dir"], "tools"),
                        *args], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=False, timeout=300)
        with open(mark, encoding="ascii") as f:
            status, high = f.read().split()
        return int(status), int(high)

    def tables(self, count):
        path = os.path.join(self.tmp, f"tables-{count}")
        with open(path, "w", encoding="ascii") as f:
            f.write("".join(f"tc={n % 5000},-640,592 k1={n % 5} k0=512\n"
                            for n in range(count)))
        return path

    def test_reading_300000_lines(self):
        # Read and checked whole before the programs are looked for.
        status, high = self.high_water(
            "with gdb", "--compare", f"--tables={self.tables(300_000)}",
            "/nonexistent/q", "/nonexistent/r")
        self.assertEqual(status, 2)
        self.assertLess(high, self.LIMIT)

    def test_running_30000_tables(self):
        path = self.tables(30_000)
        status, high = self.high_water("without gdb", "--compare",
                                       "--format=csv", f"--tables={path}",
                                       QTEMP, RTEMP)
        self.assertEqual(status, 0)
        self.assertLess(high, self.LIMIT)


class CutShort(unittest.TestCase):
    """Every byte of the comparison is written, or the run ends with one
    line and status 1."""

    def test_standard_output_on_a_small_file_system(self):
        if shutil.which("unshare") is None:
            self.skipTest("no unshare, to mount a file system of its own")
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        tables = tables_file(tmp, 60)
        status, whole, err = compare(f"--tables={tables}")
        self.assertEqual((status, err), (0, b""))
        self.assertGreater(len(whole), 16 * 1024)
        # A file system of 16 KiB, mounted in a namespace of the test's own.
        small = os.path.join(tmp, "small")
        kept = os.path.join(tmp, "kept")
        os.mkdir(small)
        script = ('mount -t tmpfs -o size=16k none "$SMALL" || exit 99; '
                  '"$@" >"$SMALL/out"; status=$?; cp "$SMALL/out" "$KEPT"; '
                  'exit $status')
        done = subprocess.run(
            ["unshare", "-rm", "sh", "-c", script, "sh", TABLE_TOOL,
             "--compare", f"--tables={tables}", QTEMP, RTEMP],
            env=dict(os.environ, SMALL=small, KEPT=kept),
            stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
            check=False)
        if not os.path.exists(kept):
            self.skipTest("cannot mount a file system here: " +
                          done.stderr.decode(errors="replace"))
        self.assertEqual((done.returncode, done.stderr), (
            1, b"qrtemp-table: write error on standard output: No space "
            b"left on device\n"))
        with open(kept, "rb") as f:
            kept = f.read()
        self.assertTrue(whole.startswith(kept) and 0 < len(kept) < len(whole))

    def test_a_pipe_that_takes_less_than_is_written(self):
        # Non-blocking, a pipe takes what it has room for in each write,
        # here at most a page.
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        tables = tables_file(tmp, 30)
        _, whole, _ = compare(f"--tables={tables}")
        reader, writer = os.pipe()
        fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, 4096)
        os.set_blocking(writer, False)
        process = subprocess.Popen(
            [TABLE_TOOL, "--compare", f"--tables={tables}", QTEMP, RTEMP],
            stdin=subprocess.DEVNULL, stdout=writer, stderr=subprocess.PIPE)
        os.close(writer)
        with os.fdopen(reader, "rb", buffering=0) as pipe:
            taken = b""
            while True:
                time.sleep(0.002)
                data = pipe.read(4096)
                if not data:
                    break
                taken += data
        self.assertEqual((process.wait(timeout=60), process.stderr.read()),
                         (0, b""))
        process.stderr.close()
        self.assertEqual(taken, whole)

    def test_full_disk(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        with open("/dev/full", "wb") as full:
            status, _, err = compare(f"--tables={tables_file(tmp, 3)}",
                                     stdout=full)
        self.assertEqual((status, err), (1, b"qrtemp-table: write error on "
                                         b"standard output: No space left on "
                                         b"device\n"))


class Processors(unittest.TestCase):
    def test_a_session_for_each_processor_the_tool_may_run_on(self):
        # The processors taskset leaves the tool, not the machine's: two of
        # those this test may run on, or the one there is.
        if shutil.which("taskset") is None:
            self.skipTest("no taskset")
        cpus = sorted(os.sched_getaffinity(0))[:2]
        cases = [([], len(cpus)), (["--jobs=3"], 3)]
        for args, sessions in cases:
            with self.subTest(args=args):
                tmp = tempfile.mkdtemp()
                self.addCleanup(shutil.rmtree, tmp)
                tables = tables_file(tmp, 3000)
                process = subprocess.Popen(
                    ["taskset", "-c", ",".join(map(str, cpus)), TABLE_TOOL,
                     "--compare", *args, f"--tables={tables}", QTEMP, RTEMP],
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                    stderr=subprocess.DEVNULL)
                self.addCleanup(process.stdout.close)
                self.addCleanup(process.kill)
                # Past the first table, every gdb starts; the output, unread
                # after a few tables, holds the run there.
                process.stdout.readline()
                deadline = time.monotonic() + 30
                counts = []
                while time.monotonic() < deadline and \
                        counts[-3:] != [2 * sessions] * 3:
                    counts.append(len(gdbs_of(process.pid, QTEMP)) +
                                  len(gdbs_of(process.pid, RTEMP)))
                    time.sleep(0.1)
                self.assertEqual(counts[-3:], [2 * sessions] * 3)
                self.assertLessEqual(max(counts), 2 * sessions)
                process.kill()
                process.wait()


def kill_one(tool, program):
    """Kills one of the tool's gdbs of program.  A gdb that has grown is
    replaced as the run goes on, so the one to kill is looked for again
    where it has just gone."""
    for _ in range(50):
        try:
            os.kill(gdbs_of(tool, program)[0], signal.SIGKILL)
            return
        except (IndexError, ProcessLookupError):
            time.sleep(0.02)
    raise AssertionError(f"no gdb of {program} to kill")


class Lost(unittest.TestCase):
    """A gdb or a program lost in the middle of a long run ends it at once,
    with one line that names the program and its table."""

    def start(self, jobs):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        tables = tables_file(tmp, 3000)
        out = os.path.join(tmp, "out")
        with open(out, "wb") as f:
            process = subprocess.Popen(
                [TABLE_TOOL, "--compare", f"--jobs={jobs}",
                 f"--tables={tables}", QTEMP, RTEMP],
                env=dict(os.environ, TMPDIR=tmp), stdin=subprocess.DEVNULL,
                stdout=f, stderr=subprocess.PIPE)
        self.addCleanup(process.kill)
        # Past the first table, every gdb has started.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and os.path.getsize(out) < 4000:
            time.sleep(0.02)
        return process, tmp

    def ended(self, process, tmp):
        _, err = process.communicate(timeout=60)
        self.assertEqual(gone(tmp), [])
        return process.returncode, err.decode(errors="replace")

    def test_a_gdb_killed(self):
        # Stopped, one gdb holds the run back: the others run ahead and wait
        # for their go-ahead, where the one killed is found.
        for stopped in (False, True):
            with self.subTest(another_stopped=stopped):
                process, tmp = self.start(2)
                qtemp = gdbs_of(process.pid, QTEMP)
                rtemp = gdbs_of(process.pid, RTEMP)
                self.assertEqual((len(qtemp), len(rtemp)), (2, 2))
                if stopped:
                    os.kill(rtemp[0], signal.SIGSTOP)
                    deadline = time.monotonic() + 30
                    while state(rtemp[0]) != b"T" and \
                            time.monotonic() < deadline:
                        time.sleep(0.01)
                kill_one(process.pid, QTEMP)
                status, err = self.ended(process, tmp)
                self.assertEqual(status, 2, err)
                self.assertRegex(err, r"\Aqrtemp-table: QTEMP: gdb running "
                                 r"qtemp was killed by SIGKILL on line [0-9]+ "
                                 r"of the tables\n\Z")

    def test_a_program_killed_under_gdb(self):
        # Killed as it stops, before gdb, held stopped, has seen the stop:
        # at its start, its first instruction of main, a row or its end,
        # gdb then fails on the process that has gone.  The program is
        # still named, with its signal.
        for attempt in range(4):
            with self.subTest(attempt=attempt):
                process, tmp = self.start(1)
                [gdb] = gdbs_of(process.pid, QTEMP)
                program = held_at_a_stop(gdb)
                os.kill(program, signal.SIGKILL)
                os.kill(gdb, signal.SIGCONT)
                status, err = self.ended(process, tmp)
                self.assertEqual(status, 2, err)
                self.assertRegex(err, r"\Aqrtemp-table: qtemp was killed by "
                                 r"SIGKILL on line [0-9]+ of the tables\n\Z")


def held_at_a_stop(gdb):
    """Stops gdb, and returns its program once that has stopped under its
    trace; gdb stopped between two runs, with no program, is let go on and
    stopped again."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        os.kill(gdb, signal.SIGSTOP)
        while state(gdb) != b"T" and time.monotonic() < deadline:
            time.sleep(0.002)
        programs = [pid for pid, name, _ in children(gdb) if name == "qtemp"]
        # Still running, it comes to a stop of its own.
        while programs and state(programs[0]) in (b"R", b"S", b"D") and \
                time.monotonic() < deadline:
            time.sleep(0.002)
        if programs and state(programs[0]) == b"t":
            return programs[0]
        os.kill(gdb, signal.SIGCONT)
    raise AssertionError("gdb's program never stopped")


class AsItComes(unittest.TestCase):
    def start(self):
        """A run of 3000 tables on two gdbs per program, its standard
        output a pipe, and the folder that marks its processes."""
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        tables = tables_file(tmp, 3000)
        process = subprocess.Popen(
            [TABLE_TOOL, "--compare", "--jobs=2", f"--tables={tables}",
             QTEMP, RTEMP], env=dict(os.environ, TMPDIR=tmp),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)
        self.addCleanup(process.kill)
        return process, tmp

    def test_first_table_before_the_end_and_a_reader_that_leaves(self):
        process, tmp = self.start()
        lines = [process.stdout.readline() for _ in range(7)]
        self.assertEqual(lines[0], b"line 3: tc=0,-640,0 k1=0 k0=512\n")
        self.assertTrue(lines[-1].startswith(b"3 "), lines)
        self.assertIsNone(process.poll(), "the run was over")
        started = time.monotonic()
        process.stdout.close()
        _, err = process.communicate(timeout=30)
        # 3000 tables take a minute: the run ends at the next table.
        self.assertLess(time.monotonic() - started, 5)
        self.assertEqual((process.returncode, err), (141, b""))
        self.assertEqual(holders(tmp), [])

    def test_a_reader_that_leaves_while_nothing_is_written(self):
        # Every gdb stopped, no table comes to be written: the run still
        # ends as soon as the reader has gone.
        process, tmp = self.start()
        process.stdout.readline()
        gdbs = gdbs_of(process.pid, QTEMP) + gdbs_of(process.pid, RTEMP)
        for pid in gdbs:
            os.kill(pid, signal.SIGSTOP)
        process.stdout.close()
        _, err = process.communicate(timeout=30)
        self.assertEqual((process.returncode, err), (141, b""))
        self.assertEqual(gone(tmp), [])

    def test_a_socket_reader_that_leaves_while_nothing_is_written(self):
        # A socket, as a pipe, says when its reader has gone.
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        tables = tables_file(tmp, 3000)
        mine, theirs = socket.socketpair()
        with mine, theirs:
            process = subprocess.Popen(
                [TABLE_TOOL, "--compare", "--jobs=2", f"--tables={tables}",
                 QTEMP, RTEMP], env=dict(os.environ, TMPDIR=tmp),
                stdin=subprocess.DEVNULL, stdout=theirs.fileno(),
                stderr=subprocess.PIPE)
            self.addCleanup(process.kill)
            theirs.close()
            with mine.makefile("rb") as reader:
                reader.readline()
                for pid in gdbs_of(process.pid, QTEMP) + \
                        gdbs_of(process.pid, RTEMP):
                    os.kill(pid, signal.SIGSTOP)
        _, err = process.communicate(timeout=30)
        self.assertEqual((process.returncode, err), (141, b""))
        self.assertEqual(gone(tmp), [])

class Killed(unittest.TestCase):
    def test_no_gdb_outlives_the_tool(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        tables = tables_file(tmp, 3000)
        process = subprocess.Popen(
            [TABLE_TOOL, "--compare", "--jobs=3", f"--tables={tables}",
             QTEMP, RTEMP], env=dict(os.environ, TMPDIR=tmp),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        self.addCleanup(process.kill)
        # Past the first table, every gdb has started.
        for _ in range(30):
            process.stdout.readline()
        process.kill()
        process.wait()
        process.stdout.close()
        # gdb forks the program, which asks to be traced by its parent before
        # it starts.  Killed in between, as the kernel kills it with the
        # tool, gdb leaves the program to init, which becomes its tracer,
        # and the program would stay stopped before its first instruction:
        # gdb's warden ends it.
        self.assertEqual(gone(tmp), [])
        self.assertEqual(os.listdir(tmp), ["tables-3000"])


class ClosedEarly(unittest.TestCase):
    def test_no_pipe_to_a_gdb_stays_open(self):
        # Four tables dealt to two gdbs, the run closed once the first is
        # out: the first gdb still owes its second table.
        import_tool()
        # pylint: disable=import-outside-toplevel
        from qrtemp_table import session
        from qrtemp_table.protocol import inputs_of
        job = session.Job(program=QTEMP, kind="qtemp", role="QTEMP",
                          show=["tf"],
                          runs=[inputs_of("qtemp", {"tc": [16 * n] + [0] * 8,
                                                    "k1": [2], "k0": [512]})
                                for n in range(1, 5)])
        before = sorted(os.listdir("/proc/self/fd"))
        results = session.drive_tables([job], 2)
        [(run, _)] = next(results)
        self.assertEqual(run["shown"]["tf"], [544] + [512] * 8)
        results.close()
        self.assertEqual(sorted(os.listdir("/proc/self/fd")), before)


def qtemp_runs(numbers):
    """qtemp's settings for tc=16n (n degrees) in its first row, k1=2 and
    k0=512, for each n: tf is 32n + 512 there and 512 in the other rows."""
    for n in numbers:
        yield {"tc": [16 * n] + [0] * 8, "k1": [2], "k0": [512]}


class Dealt(unittest.TestCase):
    """The scheduler in-process, on one qtemp job."""

    def setUp(self):
        import_tool()
        # pylint: disable=import-outside-toplevel
        from qrtemp_table import processes, scheduler, session
        from qrtemp_table.messages import Refusal
        self.processes, self.scheduler, self.session = (
            processes, scheduler, session)
        self.refusal = Refusal
        self.before = sorted(os.listdir("/proc/self/fd"))

    def job(self, runs):
        return self.session.Job(program=QTEMP, kind="qtemp", role="QTEMP",
                                show=["tf"], runs=runs)

    def tfs(self, results):
        return [run["shown"]["tf"][0] for [(run, _)] in results]

    def tearDown(self):
        self.assertEqual(sorted(os.listdir("/proc/self/fd")), self.before)

    def test_runs_taken_as_they_are_dealt(self):
        # Ten thousand, the runs are taken only a few tables ahead of the one
        # yielded.
        taken = []

        def endless():
            n = 0
            while n < 10000:
                n += 1
                taken.append(n)
                yield from qtemp_runs([n])

        results = self.session.drive_tables([self.job(endless())], 2)
        first = [next(results) for _ in range(3)]
        results.close()
        self.assertEqual(self.tfs(first), [544, 576, 608])
        self.assertLess(len(taken), 20)

    def test_a_grown_gdb_replaced(self):
        # Every gdb counts as grown once it has run two tables.
        started = []
        spawn = os.posix_spawnp

        def counted(*args, **options):
            started.append(spawn(*args, **options))
            return started[-1]

        with mock.patch.object(self.scheduler, "GROWTH", -1), \
                mock.patch.object(self.processes.os, "posix_spawnp", counted):
            results = list(self.session.drive_tables(
                [self.job(qtemp_runs(range(1, 9)))], 2))
        self.assertEqual(self.tfs(results),
                         [32 * n + 512 for n in range(1, 9)])
        self.assertGreaterEqual(len(started), 4)
        for pid in started:
            with self.assertRaises(ChildProcessError):
                os.waitpid(pid, os.WNOHANG)

    def test_a_failed_start_blamed_on_its_table(self):
        # The second gdb cannot start, its process or its second pipe
        # refused; by then the first has been dealt the second table, and
        # the one the second gdb was for is the third.  No descriptor made
        # for it stays open.
        cases = [("posix_spawnp", 2, errno.EAGAIN), ("pipe", 5, errno.EMFILE)]
        for name, failing, number in cases:
            with self.subTest(name):
                made = getattr(os, name)
                calls = []

                def fails(*args, made=made, failing=failing, number=number,
                          **options):
                    calls.append(args)
                    if len(calls) == failing:
                        raise OSError(number, os.strerror(number))
                    return made(*args, **options)

                places = [f" in table {n}" for n in range(1, 5)]
                with mock.patch.object(self.processes.os, name, fails):
                    results = self.session.drive_tables(
                        [self.job(qtemp_runs(range(1, 5)))], 2,
                        places=places)
                    self.assertEqual(self.tfs([next(results)]), [544])
                    with self.assertRaises(self.refusal) as caught:
                        next(results)
                self.assertEqual(str(caught.exception), "QTEMP: cannot run "
                                 f"gdb: {os.strerror(number)} in table 3")
                self.assertEqual(sorted(os.listdir("/proc/self/fd")),
                                 self.before)


class TypedTables(unittest.TestCase):
    """--tables=- read from a terminal says so, once; read from a pipe, it
    says nothing."""

    def test_a_terminal_is_told(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        socket, out, err, done = (os.path.join(tmp, name) for name in
                                  ("tmux", "out", "err", "done"))

        def tmux(*args):
            subprocess.run([CONFIG["tmux"], "-S", socket, *args], check=True,
                           capture_output=True, timeout=30)

        command = shlex.join([TABLE_TOOL, "--compare", "--tables=-", QTEMP,
                              RTEMP])
        tmux("-f", os.devnull, "new-session", "-d", "-s", "run", "-x", "100",
             "-y", "10", f"{command} >{out} 2>{err}; echo $? >{done}.0; "
             f"mv {done}.0 {done}; exec sleep 60")
        self.addCleanup(tmux, "kill-server")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not (
                os.path.exists(err) and os.path.getsize(err)):
            time.sleep(0.02)
        tmux("send-keys", "-t", "run", "tc=16 k1=2 k0=512", "Enter", "C-d")
        while time.monotonic() < deadline and not os.path.exists(done):
            time.sleep(0.02)
        with open(done, encoding="ascii") as f:
            self.assertEqual(f.read(), "0\n")
        with open(err, "rb") as f:
            self.assertEqual(f.read(), b"qrtemp-table: reading tables from "
                             b"standard input, one a line, until Ctrl-D\n")
        with open(out, "rb") as f:
            self.assertIn(b"\nline 1: tc=16 k1=2 k0=512\n", b"\n" + f.read())

    def test_a_pipe_is_not(self):
        done = subprocess.run([TABLE_TOOL, "--compare", "--tables=-", QTEMP,
                               RTEMP], input=b"tc=16 k1=2 k0=512\n",
                              capture_output=True, check=False, timeout=60)
        self.assertEqual(done.returncode, 0)
        self.assertTrue(done.stderr == b"", done.stderr)


class Progress(unittest.TestCase):
    """The progress line, in a tmux terminal of its own server, and
    in-process where only a clock of its own can say when it shows."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.socket = os.path.join(self.tmp, "tmux")

    def tmux(self, *args):
        return subprocess.run([CONFIG["tmux"], "-S", self.socket, *args],
                              capture_output=True, check=True,
                              timeout=30).stdout.decode(errors="replace")

    def watch(self, count, *options, more="", interrupt=False, columns=100):
        """What the terminal showed while the tool ran on count tables (and
        the lines more) with its standard output to a file, and what it
        shows at the end, where a line is written after the tool's: on a
        line of its own if the tool left the cursor at the start of a blank
        one.  With interrupt, the tool gets SIGINT once its progress line
        shows, and ends by it."""
        tables = tables_file(self.tmp, count)
        with open(tables, "a", encoding="ascii") as f:
            f.write(more)
        out, done, pid = (os.path.join(self.tmp, name)
                          for name in ("out", "done", "pid"))
        command = shlex.join([TABLE_TOOL, "--compare", "--jobs=1", *options,
                              f"--tables={tables}", QTEMP, RTEMP])
        # The tool alone is interrupted, by its number, not the shell that
        # waits for it.
        command = shlex.join(["sh", "-c", f'echo $$ >{pid}; exec {command}'])
        config = os.path.join(self.tmp, "tmux.conf")
        with open(config, "w", encoding="ascii") as f:
            f.write("set -g status off\n")
        self.tmux("-f", config, "new-session", "-d", "-s", "run", "-x",
                  str(columns),
                  "-y", "10", f"{command} >{out}; echo $? >{done}.0; echo ended; "
                  f"mv {done}.0 {done}; exec sleep 60")
        self.addCleanup(self.tmux, "kill-server")
        seen = set()
        # A safety net only: a sanitized build under load takes minutes.
        deadline = time.monotonic() + 600
        while not os.path.exists(done) and time.monotonic() < deadline:
            screen = self.screen()
            seen.update(screen)
            if interrupt and any(line.endswith(" left") for line in screen):
                with open(pid, encoding="ascii") as f:
                    os.kill(int(f.read()), signal.SIGINT)
                interrupt = False
            time.sleep(0.05)
        time.sleep(0.2)
        with open(done, encoding="ascii") as f:
            self.assertEqual(f.read(), f"{128 + signal.SIGINT}\n"
                             if "interrupt" in self._testMethodName else "0\n")
        end = self.screen()
        return seen | end, end

    def screen(self, *history):
        return {line.rstrip() for line in self.tmux(
            "capture-pane", "-p", *history, "-t", "run").splitlines()
            if line.strip()}

    def test_seen_at_a_terminal_and_erased(self):
        seen, end = self.watch(150)
        progress = [line for line in seen if line.endswith(" left")]
        self.assertTrue(progress, seen)
        for line in progress:
            self.assertRegex(line, r"\A1?[0-9]?[0-9] of 150 tables done, "
                             r"[0-9]+:[0-5][0-9] left\Z")
        self.assertEqual(end, {"ended"})

    def test_cut_to_a_narrow_terminal(self):
        # Whole, the line would wrap at 20 columns, and the erase take back
        # only its last row.
        seen, end = self.watch(150, columns=20)
        progress = [line for line in seen if line != "ended"]
        self.assertTrue(progress, seen)
        for line in progress:
            self.assertRegex(line, r"\A1?[0-9]?[0-9] of 150 tables")
            self.assertLessEqual(len(line), 19, line)
        self.assertEqual(end, {"ended"})

    def test_erased_before_a_table_at_the_same_terminal(self):
        # In-process, on a clock that says a second has passed: the line is
        # put, then erased before a table only where the tables go to the
        # terminal too.
        import_tool()
        # pylint: disable=import-outside-toplevel
        from qrtemp_table import output
        shown = "\r1 of 10 tables done\x1b[K"
        for tables_at_terminal, written in ((True, shown + "\r\x1b[K"),
                                            (False, shown)):
            with self.subTest(tables_at_terminal=tables_at_terminal), \
                    mock.patch.object(output, "terminal",
                                      side_effect=[True, tables_at_terminal]), \
                    mock.patch.object(output.time, "monotonic",
                                      side_effect=[0.0, 1.0]), \
                    mock.patch.object(sys, "stderr", io.StringIO()) as err:
                progress = output.Progress(10, False)
                progress.done(1)
                progress.before_output()
                self.assertEqual(err.getvalue(), written)

    def test_erased_before_a_csv_fit_line(self):
        # The fit's line goes to the terminal the progress line is on,
        # where it stands on a line of its own: -40 to 100 degrees, see the
        # run's test of --fit.
        # The line's summary and the run's follow it there, so it is
        # looked for in the terminal's history.
        self.watch(100, "--format=csv", more="--celsius=-40:100 --fit\n")
        self.assertIn("line 103: k1=2 k0=416: largest error 14.0000 F",
                      self.screen("-S", "-"))

    def test_erased_when_interrupted(self):
        seen, end = self.watch(3000, interrupt=True)
        self.assertTrue([line for line in seen if line.endswith(" left")])
        self.assertEqual(end, {"ended"})

    def test_shown_from_five_tables_on(self):
        # In-process, on a clock that says a second has passed after the
        # first table: of four, three are left, of five, four.
        import_tool()
        # pylint: disable=import-outside-toplevel
        from qrtemp_table import output
        for total, written in ((4, ""), (5, "\r1 of 5 tables done\x1b[K")):
            with self.subTest(total=total), \
                    mock.patch.object(output, "terminal", return_value=True), \
                    mock.patch.object(output.time, "monotonic",
                                      side_effect=[0.0, 1.0]), \
                    mock.patch.object(sys, "stderr", io.StringIO()) as err:
                progress = output.Progress(total, False)
                progress.done(1)
                self.assertEqual(err.getvalue(), written)

    def test_time_left_from_the_pace_after_the_first(self):
        # In-process: the first of 100 tables done at 25 s, the gdbs'
        # start, then one a second.  Four done, 96 are left at one a
        # second: 1:36, not the 96 x 28 / 4 s, 11:12, of the whole time.
        import_tool()
        # pylint: disable=import-outside-toplevel
        from qrtemp_table import output
        with mock.patch.object(output, "terminal", return_value=True), \
                mock.patch.object(output.time, "monotonic",
                                  side_effect=[0.0, 25.0, 26.0, 27.0, 28.0]), \
                mock.patch.object(sys, "stderr", io.StringIO()) as err:
            progress = output.Progress(100, False)
            for count in range(1, 5):
                progress.done(count)
        self.assertEqual(err.getvalue().split("\x1b[K"), [
            "\r1 of 100 tables done", "\r2 of 100 tables done",
            "\r3 of 100 tables done", "\r4 of 100 tables done, 1:36 left",
            ""])

    def test_quiet(self):
        self.assertEqual(self.watch(40, "--quiet"), ({"ended"}, {"ended"}))

    def test_absent_from_a_file(self):
        status, _, err = compare("--jobs=1",
                                 f"--tables={tables_file(self.tmp, 60)}")
        self.assertEqual((status, err), (0, b""))


if __name__ == "__main__":
    unittest.main()

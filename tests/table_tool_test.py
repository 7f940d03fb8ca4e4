"""qrtemp-table: what it accepts, refuses and passes through."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from programs import (FLOAT_TABLE, QTEMP, RTEMP, SHORT_TABLE,  # noqa: E402
                      SOURCE_DIR, TABLE_TOOL, THREADED, run, table)


class Refusals(unittest.TestCase):
    def assert_refused(self, args, reason, cwd=None):
        status, out, err = table(*args, cwd=cwd)
        self.assertEqual((status, out), (2, b""))
        self.assertRegex(err.decode(), r"\Aqrtemp-table: [^\n]+\n\Z")
        self.assertIn(reason, err.decode())

    def test_bare_name_in_working_directory(self):
        # Only a program there is named as the one meant; a folder of the
        # name (the source folder at the top of the tree) or a file that
        # cannot run is not.
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copy(QTEMP, os.path.join(tmp, "qtemp-copy"))
            os.mkdir(os.path.join(tmp, "qtemp-folder"))
            with open(os.path.join(tmp, "qtemp-text"), "w",
                      encoding="ascii") as f:
                f.write("tc=16\n")
            cases = [
                ("qtemp-copy", "no program 'qtemp-copy' on PATH; for the one "
                 "in this directory, say './qtemp-copy'"),
                ("qtemp-folder", "no such program: 'qtemp-folder'"),
                ("qtemp-text", "no such program: 'qtemp-text'"),
            ]
            for name, reason in cases:
                with self.subTest(name):
                    self.assertEqual(table(name, cwd=tmp), (
                        2, b"", f"qrtemp-table: {reason}\n".encode()))

    def test_refused_in_one_line_before_anything_runs(self):
        # The reasons are judged in-process (table_arguments_test); here,
        # what a refusal looks like from outside, and what needs files.
        cases = [
            ([QTEMP, "k1=1.5"], "not a decimal or hexadecimal integer"),
            (["--frob", QTEMP], "unknown option"),
            ([], "no program given"),
            (["--", "--show=tf"], "no such program: '--show=tf'"),
            ([""], "empty program name"),
            ([b"/nonexistent/\xff"], "no such program: '/nonexistent/\\xff'"),
            (["/nonexistent/qtemp"], "no such program"),
            ([os.path.dirname(QTEMP)], "not an executable file"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                self.assert_refused(args, reason)

    def test_deleted_working_directory(self):
        tmp = tempfile.mkdtemp()
        status, out, err = run("sh", "-c", 'cd "$1" && rmdir "$1" && shift && '
                               'exec "$@"', "sh", tmp, TABLE_TOOL, QTEMP)
        # One line, the tool's: the launcher's shell says nothing of it.
        self.assertEqual(
            (status, out, err),
            (2, b"", b"qrtemp-table: the working directory has been "
             b"deleted; change to one that exists\n"))

    def test_program_on_a_noexec_mount(self):
        # A mount of its own, in a mount namespace of its own, needs root.
        # Under /tmp, the path is short enough to be shown whole.  The
        # mount table writes a blank in a mount point as an escape.
        for folder in ("", "a b"):
            with self.subTest(folder=folder), \
                    tempfile.TemporaryDirectory(dir="/tmp") as tmp:
                point = os.path.join(tmp, folder)
                os.makedirs(point, exist_ok=True)
                status, out, err = run(
                    "unshare", "-m", "sh", "-c",
                    'mount -t tmpfs -o noexec none "$1" && cp "$2" "$1" && '
                    'shift 2 && exec "$@"', "sh", point, QTEMP, TABLE_TOOL,
                    os.path.join(point, "qtemp"))
                if b"qrtemp-table" not in err:
                    self.skipTest(f"cannot mount a file system here: {err!r}")
                point = point.rstrip("/")
                self.assertEqual((status, out, err.decode()), (
                    2, b"", f"qrtemp-table: cannot run '{point}/qtemp': "
                    f"'{point}' is mounted noexec\n"))

    def test_program_without_its_run_bit(self):
        # Refused before gdb starts, whose shell could not run it either;
        # root may run a file with any run bit, but not one with none.
        with tempfile.TemporaryDirectory() as tmp:
            copy = os.path.join(tmp, "qtemp")
            shutil.copy(QTEMP, copy)
            os.chmod(copy, 0o644)
            self.assertEqual(table(copy), (
                2, b"", f"qrtemp-table: not an executable file: '{copy}'\n"
                .encode()))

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


class Descriptors(unittest.TestCase):
    """As many sessions as the limit of open files allows, or one line that
    says why none can start."""

    @staticmethod
    def limited(limit, *args):
        return run("sh", "-c", f'ulimit -n {limit} && exec "$@"', "sh",
                   TABLE_TOOL, *args)

    def test_counted_before_gdb_starts(self):
        tables = ["--compare", "--jobs=40", QTEMP, RTEMP, "tc=16:1600:16",
                  "k1=2", "k0=512"]
        whole = run(TABLE_TOOL, *tables)
        self.assertEqual(whole[0], 0)
        self.assertEqual(self.limited(64, *tables), whole)
        # Each gdb needs 28 of its own.
        cases = [(20, ["--show=tf", QTEMP, "tc=16", "k1=2", "k0=512"]),
                 (20, tables), (16, tables)]
        for limit, args in cases:
            with self.subTest(limit=limit, args=args[0]):
                self.assertEqual(self.limited(limit, *args), (
                    2, b"", b"qrtemp-table: too few open files allowed to "
                    b"start gdb: the limit (ulimit -n) is %d, and a run needs "
                    b"28\n" % limit))

    def test_inherited_descriptors_counted_exactly(self):
        # With 30 more open, the tool holds 33, and needs 8 to spare and 2
        # for each gdb (its request and outcome), 3 where it takes the
        # program's output, as each program of a comparison.
        inherited = [os.open(os.devnull, os.O_RDONLY) for _ in range(30)]
        try:
            cases = [(42, 43, ["--show=tf", QTEMP, "tc=16"]),
                     (46, 47, ["--compare", QTEMP, RTEMP, "tc=16", "k1=2"])]
            for limit, need, args in cases:
                with self.subTest(args=args[0]):
                    done = subprocess.run(
                        ["sh", "-c", f'ulimit -n {limit} && exec "$@"', "sh",
                         TABLE_TOOL, *args], pass_fds=inherited,
                        stdin=subprocess.DEVNULL, capture_output=True,
                        check=False, timeout=60)
                    self.assertEqual(
                        (done.returncode, done.stdout, done.stderr),
                        (2, b"", b"qrtemp-table: too few open files allowed "
                         b"to start gdb: the limit (ulimit -n) is %d, and a "
                         b"run needs %d\n" % (limit, need)))
        finally:
            for fd in inherited:
                os.close(fd)

    def test_descriptors_the_caller_left_open(self):
        # gdb and the programs inherit none of them, and the tool counts
        # those it holds: the output is whole, or the one line that says
        # the limit is too low.  Nine of them at a limit of 28 leave room
        # for a run.
        tables = ["--compare", "--jobs=4", QTEMP, RTEMP, "tc=16,-640",
                  "k1=2", "k0=512"]
        whole = run(TABLE_TOOL, *tables)
        self.assertEqual(whole[0], 0)
        refusal = (rb"\Aqrtemp-table: too few open files allowed to start "
                   rb"gdb: the limit \(ulimit -n\) is %d, and a run needs "
                   rb"[0-9]+\n\Z")
        for count in (0, 9, 20):
            fds = [os.open(os.devnull, os.O_RDONLY) for _ in range(count)]
            for fd in fds:
                self.addCleanup(os.close, fd)
            for limit in (24, 28, 29, 32, 40, 64):
                with self.subTest(inherited=count, limit=limit):
                    done = subprocess.run(
                        ["sh", "-c", f'ulimit -n {limit} && exec "$@"', "sh",
                         TABLE_TOOL, *tables], pass_fds=fds,
                        stdin=subprocess.DEVNULL, capture_output=True,
                        timeout=120, check=False)
                    got = (done.returncode, done.stdout, done.stderr)
                    if (count, limit) == (9, 28) or got[0] == 0:
                        self.assertEqual(got, whole)
                    else:
                        self.assertEqual(got[:2], (2, b""))
                        self.assertRegex(got[2], refusal % limit)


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
                ([SHORT_TABLE, "tc=1"],
                 "short_table's tc is not of the expected type"),
                ([FLOAT_TABLE, "tc=1"],
                 "float_table's tc is not of the expected type"),
            ]
            for args, reason in cases:
                with self.subTest(program=os.path.basename(args[0])):
                    status, out, err = table(*args)
                    self.assertEqual((status, out, err),
                                     (2, b"", f"qrtemp-table: {reason}\n"
                                      .encode()))


class Gdb(unittest.TestCase):
    def test_without_python(self):
        with tempfile.TemporaryDirectory() as tmp:
            # As a gdb built without Python fails: on the tool's gdb half
            # with its messages in gdb's log, on a Python command aloud.
            fake = os.path.join(tmp, "gdb")
            with open(fake, "w", encoding="ascii") as f:
                f.write('#!/bin/sh\nfor arg; do\n'
                        '\t[ "$arg" = "set logging enabled on" ] && exit 1\n'
                        'done\n'
                        'echo "Python scripting is not supported in this copy '
                        'of GDB." >&2\nexit 1\n')
            os.chmod(fake, 0o755)
            # Told which debugger to drive the program with, as for a
            # program of another machine, the tool asks that one, not the
            # gdb on PATH.
            tools = os.path.join(SOURCE_DIR, "tools")
            named = (f"import sys\nsys.path.insert(0, {tools!r})\n"
                     "from qrtemp_table.cli import main\n"
                     f"sys.exit(main([{QTEMP!r}], debugger={fake!r}))\n")
            cases = [
                ("gdb on PATH", [TABLE_TOOL, QTEMP], dict(
                    os.environ, PATH=tmp + os.pathsep + os.environ["PATH"])),
                ("debugger named", [sys.executable, "-B", "-c", named], None),
            ]
            for name, command, env in cases:
                with self.subTest(name):
                    self.assertEqual(run(*command, env=env), (
                        2, b"", b"qrtemp-table: gdb has no Python, which "
                        b"qrtemp-table needs (Debian: install gdb, not "
                        b"gdb-minimal)\n"))


class OwnOutput(unittest.TestCase):
    """The tool's own lines go to standard error or nowhere; when it cannot
    write its output, it says so in one line."""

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
            self.assertEqual(run(TABLE_TOOL, "--help", stdout=full), (
                1, None, b"qrtemp-table: write error on standard output: No "
                b"space left on device\n"))
        # The tool writes no file of its own: where no file may grow, the
        # program still runs.
        self.assertEqual(run("sh", "-c", 'ulimit -f 0; exec "$@"', "sh",
                             TABLE_TOOL, QTEMP), (0, self.REPORT, b""))


class Help(unittest.TestCase):
    def test_usages_and_statuses_as_they_are(self):
        status, out, err = run(TABLE_TOOL, "--help")
        self.assertEqual((status, err), (0, b""))
        help_text = out.decode("ascii")
        # Each later usage under the first's command, each part of one
        # under its first part.
        self.assertEqual(help_text.split("\n\n")[1] + "\n", """\
usage: qrtemp-table [-h] [--show=NAME,...] [--celsius=D,...] PROGRAM
                    [tc=V,V,...] [k1=V] [k0=V]
       qrtemp-table --compare [--format=text|csv|html] [--nearest] [--fit]
                    [--plot=FILE] [--jobs=N] [--quiet] [--celsius=D,...]
                    QTEMP RTEMP [tc=V,...] [k1=V] [k0=V]
       qrtemp-table --compare [--format=text|csv|html] [--nearest] [--fit]
                    [--plot=FILE] [--jobs=N] [--quiet] --tables=FILE
                    QTEMP RTEMP
""")
        # The statuses it names, against those it ends with.
        found = re.search(
            r"or ([0-9]+) once a comparison is written, ([0-9]+) when its "
            r"own output cannot be written whole; refuses bad input, or a "
            r"program it cannot drive, with status ([0-9]+)\.",
            " ".join(help_text.split()))
        self.assertIsNotNone(found)
        with open("/dev/full", "wb") as full:
            unwritten = run(TABLE_TOOL, "--compare", QTEMP, RTEMP, "tc=16",
                            "k1=2", stdout=full)[0]
        self.assertEqual(
            [int(number) for number in found.groups()],
            [run(TABLE_TOOL, "--compare", QTEMP, RTEMP, "tc=16", "k1=2")[0],
             unwritten, run(TABLE_TOOL, "--frob")[0]])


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
            # json is imported by both of the tool's interpreters, its own
            # and gdb's; sitecustomize by any that reads its site.
            for module in ("sitecustomize", "json"):
                with open(os.path.join(tmp, module + ".py"), "w",
                          encoding="ascii") as f:
                    f.write(f"open({marker!r}, 'w').close()\n")
            with open(os.path.join(tmp, ".gdbinit"), "w",
                      encoding="ascii") as f:
                f.write(f"shell touch {marker}\n")
            env = dict(os.environ, PYTHONPATH=tmp, HOME=tmp)
            for args in ([QTEMP, "k1=2"], ["--compare", QTEMP, RTEMP]):
                with self.subTest(args=args[0]):
                    done = subprocess.run(
                        [TABLE_TOOL, *args], cwd=tmp, env=env,
                        stdin=subprocess.DEVNULL, capture_output=True,
                        check=False, timeout=60)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertFalse(os.path.exists(marker))


def copy_of_tools(tmp):
    """A copy of the source tree's tools folder: the launcher and its
    package, without byte-code."""
    tools = os.path.join(tmp, "tools")
    shutil.copytree(os.path.join(SOURCE_DIR, "tools"), tools,
                    ignore=shutil.ignore_patterns("__pycache__"))
    return tools


def files_in(folder):
    return sorted(os.path.relpath(os.path.join(place, name), folder)
                  for place, folders, names in os.walk(folder)
                  for name in folders + names)


class Launcher(unittest.TestCase):
    def test_writes_no_byte_code(self):
        # Neither the tool's Python nor gdb's writes any beside the modules,
        # though the environment does not forbid it.
        env = {k: v for k, v in os.environ.items()
               if k != "PYTHONDONTWRITEBYTECODE"}
        with tempfile.TemporaryDirectory() as tmp:
            tools = copy_of_tools(tmp)
            before = files_in(tools)
            tool = os.path.join(tools, "qrtemp-table")
            for args in ([QTEMP, "tc=16", "--show=tf"],
                         ["--compare", QTEMP, RTEMP, "tc=16"]):
                with self.subTest(args=args[0]):
                    status, _, err = run(tool, *args, env=env)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(files_in(tools), before)

    def test_through_a_symbolic_link(self):
        # As from a folder on PATH such as ~/bin, by an absolute link and by
        # a relative one.
        with tempfile.TemporaryDirectory() as tmp:
            bin_folder = os.path.join(tmp, "bin")
            os.mkdir(bin_folder)
            links = {"absolute": TABLE_TOOL,
                     "relative": os.path.relpath(TABLE_TOOL, bin_folder)}
            for kind, target in links.items():
                with self.subTest(link=kind):
                    link = os.path.join(bin_folder, "qrtemp-table-" + kind)
                    os.symlink(target, link)
                    status, _, err = run(link, QTEMP, "tc=16", "k1=2",
                                         "--show=tf", cwd=tmp)
                    self.assertEqual((status, err), (0, (
                        b"tf = {32, 0, 0, 0, 0, 0, 0, 0, 0}\n")))

    def test_a_folder_for_standard_input(self):
        # The interpreter would not start; only --tables=- reads it, and
        # refuses it.
        cases = [(["--help"], None),
                 ([QTEMP, "tc=16", "k1=2", "--show=tf"], None),
                 (["--compare", "--tables=-", QTEMP, RTEMP],
                  (2, b"", b"qrtemp-table: cannot read standard input: Is a "
                   b"directory\n"))]
        for args, expected in cases:
            with self.subTest(args=args[0]):
                folder = os.open("/", os.O_RDONLY | os.O_DIRECTORY)
                try:
                    done = subprocess.run([TABLE_TOOL, *args], stdin=folder,
                                          capture_output=True, check=False,
                                          timeout=60)
                finally:
                    os.close(folder)
                if expected is None:
                    expected = run(TABLE_TOOL, *args)
                    self.assertEqual(expected[0], 0)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 expected)

    def test_interrupted_during_the_imports(self):
        # The package's first import is held up, as on a slow disk, until
        # the tool is interrupted: it ends by the signal, with nothing said.
        with tempfile.TemporaryDirectory() as tmp:
            tools = copy_of_tools(tmp)
            cli = os.path.join(tools, "qrtemp_table", "cli.py")
            with open(cli, encoding="utf-8") as f:
                code = f.read()
            with open(cli, "w", encoding="utf-8") as f:
                f.write("import os, time\nos.write(2, b'importing\\n')\n"
                        "time.sleep(60)\n" + code)
            tool = subprocess.Popen(
                [os.path.join(tools, "qrtemp-table"), QTEMP],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.PIPE)
            try:
                self.assertEqual(tool.stderr.readline(), b"importing\n")
                tool.send_signal(signal.SIGINT)
                out, err = tool.communicate(timeout=30)
            finally:
                tool.kill()
                tool.wait()
            self.assertEqual((tool.returncode, out, err),
                             (-signal.SIGINT, b"", b""))


class Values(unittest.TestCase):
    def test_every_variable_shown_as_set(self):
        status, _, err = table(
            "--show=tc,k1,k0,tf,tmp", QTEMP,
            "tc=0xffffffff,0x80000000,-2147483648,0X7FFFFFFF,2147483647,007,"
            "-" + "0" * 5000 + "1,0x" + "0" * 5000 + "2",
            "k1=1", "k0=0x0")
        self.assertEqual((status, err.decode()), (0, (
            "tc = {-1, -2147483648, -2147483648, 2147483647, 2147483647, 7, "
            "-1, 2, 0}\n"
            "k1 = 1\n"
            "k0 = 0\n"
            "tf = {-1, -2147483648, -2147483648, 2147483647, 2147483647, 7, "
            "-1, 2, 0}\n"
            "tmp = 0\n")))


    def test_a_program_with_a_thread(self):
        self.assertEqual(table("--show=tc", THREADED, "tc=7,8"), (
            5, b"thread\nstatus 5\n", b"tc = {7, 8, 0, 0, 0, 0, 0, 0, 0}\n"))


if __name__ == "__main__":
    unittest.main()

"""qrtemp-table's command line: main(argv) returns the exit status."""

import contextlib
import errno
import os
import select
import signal
import sys
import time

from . import session
from .arguments import HELP, Comparison, Help, parse_args, parse_tables
from .messages import PROG, Refusal, quoted, readable, signal_name
from .protocol import inputs_of


def say(line):
    """Writes one of the tool's own lines to standard error, never to
    standard output: with standard error closed, or failing, it is lost."""
    if sys.stderr is None:
        return
    try:
        sys.stderr.write(line + "\n")
        sys.stderr.flush()
    except (OSError, ValueError):
        pass


def shown(values):
    # Nine significant digits tell any two single-precision values apart.
    texts = ["%.9g" % v if isinstance(v, float) else "%d" % v
             for v in values]
    return texts[0] if len(texts) == 1 else "{" + ", ".join(texts) + "}"


def ending_status(name, run):
    """The tool's status for a run of its program, with the line that says
    how the program ended where that is news."""
    if "signal" in run:
        number = run["signal"]
        # A pipeline's reader that leaves early is no news, as in a shell.
        if number != signal.SIGPIPE:
            say(f"{PROG}: {name} was killed by "
                f"{signal_name(number)}")
        return 128 + number
    return run["status"]


def run_one(program, show, settings, emulator, debugger):
    path = session.find_program(program)
    job = session.Job(program=path, runs=[settings], show=show)
    [([run], _)] = session.drive([job], capture=False, emulator=emulator,
                                 debugger=debugger)
    name = readable(os.path.basename(path))
    if run.get("never_set"):
        say(f"{PROG}: {name} ended before main; its table was never set")
    for variable in show:
        if variable in run.get("shown", {}):
            say(f"{variable} = {shown(run['shown'][variable])}")
    return ending_status(name, run)


class OutputEnded(Exception):
    """Standard output took no more: the run ends with this status, and the
    reason, if any, is said on standard error."""

    def __init__(self, status, reason=None):
        super().__init__(status, reason)
        self.status, self.reason = status, reason


def write_out(text):
    """Writes the tool's own output (the help, a comparison) whole, or
    raises OutputEnded: a single write may take less than it is given."""
    data = memoryview(text.encode("ascii"))
    try:
        if sys.stdout is None:
            raise OSError(errno.EBADF, os.strerror(errno.EBADF))
        fd = sys.stdout.fileno()
        while data:
            try:
                written = os.write(fd, data)
            except BlockingIOError:
                # A descriptor left non-blocking by whoever opened it takes
                # what it has room for; the rest waits until it has more.
                select.select([], [fd], [])
                continue
            if written == 0:
                raise OSError(errno.EIO, os.strerror(errno.EIO))
            data = data[written:]
    except BrokenPipeError:
        # A reader that left is no news, as for the program's own output:
        # the status is the one a shell shows for SIGPIPE.
        raise OutputEnded(128 + signal.SIGPIPE) from None
    except (OSError, ValueError) as error:
        reason = getattr(error, "strerror", None) or str(error)
        raise OutputEnded(1, "write error on standard output: "
                          f"{reason}") from None


# A line of a tables file longer than this is refused rather than read.
LINE_LIMIT = 2**20


def table_lines(stream, name):
    """The lines of a tables file, read one at a time."""
    number = 0
    while True:
        line = stream.readline(LINE_LIMIT + 1)
        if not line:
            return
        number += 1
        if len(line) > LINE_LIMIT and not line.endswith(b"\n"):
            raise Refusal(f"{name}:{number}: the line is longer than "
                          f"{LINE_LIMIT} bytes")
        if number == 1:
            # Some editors begin a UTF-8 file with a byte-order mark.
            line = line.removeprefix(b"\xef\xbb\xbf")
        yield line.rstrip(b"\n").decode("utf-8", "surrogateescape")


def read_tables(path):
    """The tables of the file that --tables names, - for standard input."""
    source = "standard input" if path == "-" else quoted(path)
    name = "standard input" if path == "-" else readable(path)
    try:
        if path == "-":
            if sys.stdin is None:
                raise OSError(errno.EBADF, os.strerror(errno.EBADF))
            return parse_tables(table_lines(sys.stdin.buffer, name), name)
        with open(path, "rb") as f:
            return parse_tables(table_lines(f, name), name)
    except OSError as error:
        raise Refusal(f"cannot read {source}: {error.strerror}") from None


class Progress:
    """The line on standard error, at a terminal, that says how many tables
    are done and the time left.  It is rewritten in place, at most a few
    times a second, and erased at the end, and before each table where the
    tables go to a terminal too, so that nothing of it stays."""

    EVERY = 0.25
    # A run of a few tables is over before the line could say anything.
    FROM = 5

    def __init__(self, total, quiet):
        self.total = total
        self.shown = False
        self.on = not quiet and total >= self.FROM and terminal(sys.stderr)
        self.in_the_way = terminal(sys.stdout)
        self.start = self.last = time.monotonic()

    def done(self, count):
        now = time.monotonic()
        if not self.on or now - self.last < self.EVERY or count >= self.total:
            return
        self.last = now
        left = round((now - self.start) / count * (self.total - count))
        self.put(f"\r{count} of {self.total} tables done, "
                 f"{left // 60}:{left % 60:02d} left\x1b[K")
        self.shown = True

    def before_output(self):
        if self.in_the_way:
            self.erase()

    def erase(self):
        if self.shown:
            self.put("\r\x1b[K")
            self.shown = False

    def put(self, text):
        try:
            sys.stderr.write(text)
            sys.stderr.flush()
        except (OSError, ValueError):
            self.on = False


def terminal(stream):
    try:
        return stream is not None and stream.isatty()
    except (OSError, ValueError):
        return False


def run_comparison(command, emulator, debugger):
    # Imported here, so that a run of one program does not pay for it.
    from . import compare  # pylint: disable=import-outside-toplevel

    from_file = command.tables_file is not None
    tables = read_tables(command.tables_file) if from_file \
        else command.tables
    qtemp = session.find_program(command.qtemp)
    rtemp = session.find_program(command.rtemp)
    jobs = [session.Job(program=qtemp, kind="qtemp", role="QTEMP",
                        runs=[inputs_of("qtemp", t.settings) for t in tables],
                        show=["tf"], rows=["tmp"]),
            session.Job(program=rtemp, kind="rtemp", role="RTEMP",
                        runs=[inputs_of("rtemp", t.settings) for t in tables],
                        show=["tf"])]
    names = [readable(os.path.basename(job.program)) for job in jobs]
    progress = Progress(len(tables), command.quiet)
    results = session.drive_tables(
        jobs, command.jobs or session.default_sessions(), emulator=emulator,
        debugger=debugger)
    try:
        with contextlib.closing(results):
            if command.format == "csv":
                write_out(compare.csv_header())
            for count, (table, found) in enumerate(zip(tables, results), 1):
                place = f" on line {table.number} of the tables" \
                    if from_file else ""
                for name, job, (run, report) in zip(names, jobs, found):
                    compare.check_run(name, run, report, place, job.rows)
                (qtemp_run, qtemp_report), (rtemp_run, _) = found
                rows = compare.table_rows(
                    table, qtemp_run, compare.report_rows(qtemp_report),
                    rtemp_run)
                if command.format == "csv":
                    text = compare.csv_rows(rows)
                else:
                    text = ("\n" if count > 1 else "") + \
                        compare.block(table, rows, headed=from_file)
                progress.before_output()
                write_out(text)
                progress.done(count)
    finally:
        progress.erase()
    return 0


def main(argv, emulator=(), debugger="gdb"):
    """Runs the tool on its arguments.  A program built for another machine
    is run under its emulator, driven by a debugger that knows the machine
    (see session.drive); the command line is the same."""
    session.catch_interruptions()
    try:
        try:
            command = parse_args(argv)
        except Help:
            write_out(HELP)
            return 0
        if isinstance(command, Comparison):
            return run_comparison(command, emulator, debugger)
        return run_one(*command, emulator, debugger)
    except Refusal as refusal:
        say(f"{PROG}: {refusal}")
        return 2
    except OutputEnded as ended:
        if ended.reason:
            say(f"{PROG}: {ended.reason}")
        return ended.status
    except session.Interrupted as interruption:
        return session.die_of(interruption.number)

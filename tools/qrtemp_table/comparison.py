"""--compare: both programs run on the tables of a command line or a
tables file, each table written as it comes, then the summary and the
chart."""

import contextlib
import errno
import os
import sys
import time

from . import compare, session, summary, sweep
from .arguments import line_inputs, parse_tables
from .messages import PROG, Refusal, quoted, readable
from .output import say, write_out
from .protocol import PROGRAMS, ROWS, inputs_of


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


def read_tables(command):
    """The lines of the file that --tables names, - for standard input;
    --nearest and --fit on the command line hold for each of them."""
    path = command.tables_file
    source = "standard input" if path == "-" else quoted(path)
    name = "standard input" if path == "-" else readable(path)
    try:
        if path == "-":
            if sys.stdin is None:
                raise OSError(errno.EBADF, os.strerror(errno.EBADF))
            if terminal(sys.stdin):
                # Someone is to type them, and may not know it.
                say(f"{PROG}: reading tables from standard input, one a "
                    "line, until Ctrl-D")
            return parse_tables(table_lines(sys.stdin.buffer, name), name,
                                command.nearest, command.fit)
        with open(path, "rb") as f:
            return parse_tables(table_lines(f, name), name, command.nearest,
                                command.fit)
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


def fitted(line, inputs, from_file):
    """A line with --fit, given the constants that fit its inputs best, and
    the line that says them."""
    # Imported here, so that only a fit pays for it.
    from . import fit  # pylint: disable=import-outside-toplevel

    tcs = [0] * ROWS if inputs is None else [tc for tc, _ in inputs]
    k1, k0, error = fit.best_constants(tcs)
    said = fit.fit_line(k1, k0, error)
    if from_file:
        said = f"line {line.number}: {said}"
    return line._replace(k1=[k1], k0=[k0]), said


def line_tables(lines, from_file):
    """Each line's tables, in order, with what a fit says before them."""
    for line in lines:
        inputs = line_inputs(line)
        said = None
        if line.fit:
            line, said = fitted(line, inputs, from_file)
        first = None if from_file else 1
        for n, table in enumerate(sweep.tables(line.number, line.words,
                                               inputs, line.k1, line.k0,
                                               first)):
            yield table, said if n == 0 else None


def series_of(rows, series):
    """Adds rows to the chart's series, {(k1, k0): series}, one for each
    pair of constants."""
    for row in rows:
        target = series.setdefault((row["k1"], row["k0"]), {
            "k1": row["k1"], "k0": row["k0"], "celsius": [],
            "qtemp_error": [], "rtemp_error_f": [], "rtemp_error_ulp": []})
        target["celsius"].append(row.get("given", row["celsius"]))
        for name in ("qtemp_error", "rtemp_error_f", "rtemp_error_ulp"):
            target[name].append(row[name])


def in_order(first, second):
    """The two programs as qtemp and rtemp, told apart by their variables,
    whichever order they were given in.  Where the symbols of one cannot be
    read, the order stands, and gdb says what is wrong with it."""
    from . import symbols  # pylint: disable=import-outside-toplevel

    kinds = [symbols.kind_of(path, PROGRAMS) for path in (first, second)]
    if None in kinds:
        return first, second
    missing = [kind for kind in PROGRAMS if kind not in kinds]
    if not missing:
        return (first, second) if kinds[0] == "qtemp" else (second, first)
    if "neither" in kinds:
        path = (first, second)[kinds.index("neither")]
        what = (f"{quoted(os.path.basename(path))} is neither qtemp nor "
                "rtemp: it lacks their variables")
    else:
        what = f"both programs are {kinds[0]}"
    raise Refusal(f"{what}; --compare takes a qtemp and an rtemp, and "
                  f"{' and '.join('the ' + kind for kind in missing)} "
                  f"{'is' if len(missing) == 1 else 'are'} missing")


def run(command, emulator, debugger):
    from_file = command.tables_file is not None
    lines = read_tables(command) if from_file else [command.line]
    if command.plot is not None:
        from . import plot  # pylint: disable=import-outside-toplevel
        plot.check(command.plot)
    tables, said = zip(*line_tables(lines, from_file))
    qtemp, rtemp = in_order(session.find_program(command.qtemp),
                            session.find_program(command.rtemp))
    jobs = [session.Job(program=qtemp, kind="qtemp", role="QTEMP",
                        runs=[inputs_of("qtemp", t.settings) for t in tables],
                        show=["tf"], rows=["tmp"]),
            session.Job(program=rtemp, kind="rtemp", role="RTEMP",
                        runs=[inputs_of("rtemp", t.settings) for t in tables],
                        show=["tf"])]
    names = [readable(os.path.basename(job.program)) for job in jobs]
    numbered = not from_file and len(tables) > 1
    csv = command.format == "csv"
    nearest = any(t.given is not None for t in tables)
    gathered, series = summary.start(), {}
    progress = Progress(len(tables), command.quiet)
    results = session.drive_tables(
        jobs, command.jobs or session.default_sessions(), emulator=emulator,
        debugger=debugger)
    try:
        with contextlib.closing(results):
            for count, (table, fit_said, found) in enumerate(
                    zip(tables, said, results), 1):
                place = f" on line {table.number} of the tables" \
                    if from_file else f" in table {table.number}" \
                    if numbered else ""
                for name, job, (run, report) in zip(names, jobs, found):
                    compare.check_run(name, run, report, place, job.rows)
                (qtemp_run, qtemp_report), (rtemp_run, _) = found
                rows = compare.table_rows(
                    table, qtemp_run, compare.report_rows(qtemp_report),
                    rtemp_run)
                summary.add(gathered, rows)
                if command.plot is not None:
                    series_of(rows, series)
                if csv:
                    if fit_said is not None:
                        progress.erase()
                        say(fit_said)
                    # The header goes with the first table, so that a run
                    # that fails there writes nothing.
                    text = ("" if count > 1 else compare.csv_header(nearest)) \
                        + compare.csv_lines(rows, compare.columns(nearest))
                else:
                    heading = f"line {table.number}: {table.words}" \
                        if from_file else f"table {table.number}" \
                        if numbered else None
                    text = ("\n" if count > 1 else "") + \
                        ("" if fit_said is None else fit_said + "\n") + \
                        compare.block(table, rows, heading)
                progress.before_output()
                write_out(text)
                progress.done(count)
    finally:
        progress.erase()
    if command.plot is not None:
        drawn = list(series.values())
        plot.draw(command.plot, drawn, chart_title(drawn))
    if csv:
        for line in summary.lines(gathered):
            say(line)
    else:
        write_out("\n" + "\n".join(summary.lines(gathered)) + "\n")
    return 0


def chart_title(series):
    if len(series) == 1:
        return (f"qtemp with k1={series[0]['k1']} k0={series[0]['k0']}, "
                "and rtemp, against C x 9/5 + 32")
    return (f"qtemp with {len(series)} pairs of k1 and k0, and rtemp, "
            "against C x 9/5 + 32")

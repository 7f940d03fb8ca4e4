"""--compare: both programs run on the tables of a command line or a
tables file, each table written as it comes, then the summary and the
chart."""

import contextlib
import errno
import os
import sys

from . import measured, programs, session, summary, sweep
from .arguments import line_inputs, parse_tables
from .messages import PROG, Refusal, quoted, readable
from .output import Progress, say, terminal, write_out
from .protocol import ROWS, inputs_of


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


def place_of(table, from_file, numbered):
    """Where a table stands, as a message about it ends."""
    return f" on line {table.number} of the tables" if from_file else \
        f" in table {table.number}" if numbered else ""


def run(command, emulator, debugger):
    from_file = command.tables_file is not None
    lines = read_tables(command) if from_file else [command.line]
    if command.plot is not None:
        from . import plot  # pylint: disable=import-outside-toplevel
        plot.check(command.plot)
    tables, said = zip(*line_tables(lines, from_file))
    qtemp, rtemp = programs.in_order(programs.find_program(command.qtemp),
                                     programs.find_program(command.rtemp))
    jobs = [session.Job(program=qtemp, kind="qtemp", role="QTEMP",
                        runs=[inputs_of("qtemp", t.settings) for t in tables],
                        show=["tf"], rows=["tmp"]),
            session.Job(program=rtemp, kind="rtemp", role="RTEMP",
                        runs=[inputs_of("rtemp", t.settings) for t in tables],
                        show=["tf"])]
    names = [readable(os.path.basename(job.program)) for job in jobs]
    numbered = not from_file and len(tables) > 1
    places = [place_of(t, from_file, numbered) for t in tables]
    csv = command.format == "csv"
    nearest = any(t.given is not None for t in tables)
    gathered, series = summary.start(), {}
    progress = Progress(len(tables), command.quiet)
    results = session.drive_tables(
        jobs, command.jobs or session.default_sessions(), emulator=emulator,
        debugger=debugger, places=places)
    try:
        with contextlib.closing(results):
            for count, (table, fit_said, found) in enumerate(
                    zip(tables, said, results), 1):
                place = place_of(table, from_file, numbered)
                for name, job, (run, report) in zip(names, jobs, found):
                    measured.check_run(name, run, report, place, job.rows)
                (qtemp_run, qtemp_report), (rtemp_run, _) = found
                rows = measured.table_rows(
                    table, qtemp_run, measured.report_rows(qtemp_report),
                    rtemp_run)
                summary.add(gathered, rows)
                if command.plot is not None:
                    plot.series_of(rows, series)
                if csv:
                    if fit_said is not None:
                        progress.erase()
                        say(fit_said)
                    # The header goes with the first table, so that a run
                    # that fails there writes nothing.
                    text = ("" if count > 1 else measured.csv_header(nearest)) \
                        + measured.csv_lines(rows, measured.columns(nearest))
                else:
                    heading = f"line {table.number}: {table.words}" \
                        if from_file else f"table {table.number}" \
                        if numbered else None
                    text = ("\n" if count > 1 else "") + \
                        ("" if fit_said is None else fit_said + "\n") + \
                        measured.block(table, rows, heading)
                progress.before_output()
                write_out(text)
                progress.done(count)
    finally:
        progress.erase()
    if command.plot is not None:
        drawn = list(series.values())
        plot.draw(command.plot, drawn, plot.chart_title(drawn))
    if csv:
        for line in summary.lines(gathered):
            say(line)
    else:
        write_out("\n" + "\n".join(summary.lines(gathered)) + "\n")
    return 0

"""--compare: both programs run on the tables of a command line or a
tables file, each table written as it comes, then the summary and the
chart."""

import contextlib
import os

from . import measured, session, summary, sweep, tables_file
from .arguments import Facts, add_facts, line_inputs, unset_constants
from .messages import PROG, readable
from .output import Progress, say, write_out
from .protocol import ROWS, inputs_of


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


def run_lines(command):
    """The lines of a run, as a function that gives them afresh, one at a
    time, and their Facts."""
    if command.tables_file is None:
        return (lambda: iter([command.line])), add_facts(Facts(), command.line)
    kept = tables_file.read_tables(command)
    return (lambda: tables_file.lines(kept)), kept.facts


def program_runs(lines, from_file, kind):
    """One program's runs, a table each, made as they are taken."""
    return (inputs_of(kind, table.settings)
            for table, _ in line_tables(lines(), from_file))


def run(command, emulator, debugger):
    from_file = command.tables_file is not None
    lines, facts = run_lines(command)
    if command.plot is not None:
        from . import plot  # pylint: disable=import-outside-toplevel
        plot.check(command.plot)
    qtemp, rtemp = session.in_order(session.find_program(command.qtemp),
                            session.find_program(command.rtemp))
    if not facts.constants:
        say(f"{PROG}: {unset_constants(from_file)}")
    # Each program's runs are lists for as long as the scheduler takes
    # them so.
    jobs = [session.Job(program=qtemp, kind="qtemp", role="QTEMP",
                        runs=list(program_runs(lines, from_file, "qtemp")),
                        show=["tf"], rows=["tmp"]),
            session.Job(program=rtemp, kind="rtemp", role="RTEMP",
                        runs=list(program_runs(lines, from_file, "rtemp")),
                        show=["tf"])]
    names = [readable(os.path.basename(job.program)) for job in jobs]
    numbered = not from_file and facts.tables > 1
    csv = command.format == "csv"
    nearest = facts.rounded
    gathered, series = summary.start(), {}
    # With CSV, the fits and the summary are the part of the result on
    # standard error: a run that loses any of it has failed.
    lost = False
    progress = Progress(facts.tables, command.quiet)
    results = session.drive_tables(
        jobs, command.jobs or session.default_sessions(), emulator=emulator,
        debugger=debugger)
    try:
        with contextlib.closing(results):
            for count, ((table, fit_said), found) in enumerate(
                    zip(line_tables(lines(), from_file), results), 1):
                place = f" on line {table.number} of the tables" \
                    if from_file else f" in table {table.number}" \
                    if numbered else ""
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
                        lost |= not say(fit_said)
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
        lost |= not all([say(line) for line in summary.lines(gathered)])
    else:
        write_out("\n" + "\n".join(summary.lines(gathered)) + "\n")
    return 1 if lost else 0

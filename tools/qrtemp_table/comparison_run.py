"""--compare as one pipeline: the lines of a run, their tables, each table
run on the scheduler by both programs, and its rows measured, each once.
What takes the rows (a writer of the command line, or a caller from
Python) is told, in order, that a line begins, that rows come, that a line
ends, and that the run is done."""

import collections
import itertools
import os

from . import measured, programs, session, summary, sweep, tables_file
from .arguments import Facts, add_facts, line_inputs
from .messages import readable
from .protocol import ROWS, inputs_of

# What a line's first table comes with: the line's number in a tables file
# (None for the command line) and its words, what its fit said (or None),
# and the inputs and constants its layout is made from.
Opening = collections.namedtuple("Opening", "number words said inputs k1 k0")

# A run's lines, as an iterator, whether they come from a tables file, and
# what they come to.
Plan = collections.namedtuple("Plan", "lines from_file facts")


def fitted(line, inputs, from_file):
    """A line with --fit, given the constants that fit its inputs best, and
    the line that says them."""
    # Imported here, so that only a fit pays for it.
    from . import fit  # pylint: disable=import-outside-toplevel

    tcs = [0] * ROWS if inputs is None else [tc for tc, _ in inputs]
    # With --nearest, fitted to the degrees given, as the rows measure.
    degrees = None if inputs is None or inputs[0][1] is None \
        else [given for _, given in inputs]
    k1, k0, error = fit.best_constants(tcs, degrees)
    said = fit.fit_line(k1, k0, error)
    if from_file:
        said = f"line {line.number}: {said}"
    return line._replace(k1=[k1], k0=[k0]), said


def line_tables(lines, from_file):
    """Each line's tables, in order, as (table, what its line's fit said,
    its line's Opening), the last two for the line's first table alone,
    None for the others."""
    for line in lines:
        inputs = line_inputs(line)
        said = None
        if line.fit:
            line, said = fitted(line, inputs, from_file)
        opening = Opening(line.number if from_file else None, line.words,
                          said, inputs, line.k1, line.k0)
        first = None if from_file else 1
        for n, table in enumerate(sweep.tables(line.number, line.words,
                                               inputs, line.k1, line.k0,
                                               first)):
            yield (table, said, opening) if n == 0 else (table, None, None)


def plan(command):
    """The lines of a comparison, read and checked before anything runs."""
    if command.tables_file is None:
        return Plan(iter([command.line]), False,
                    add_facts(Facts(), command.line))
    kept = tables_file.read_tables(command)
    return Plan(tables_file.lines(kept), True, kept.facts)


def place_of(table, from_file, numbered):
    """Where a table stands, as a message about it ends."""
    return f" on line {table.number} of the tables" if from_file else \
        f" in table {table.number}" if numbered else ""


def found_programs(command):
    """The two programs, found and told apart."""
    return programs.in_order(programs.find_program(command.qtemp),
                             programs.find_program(command.rtemp))


def events(plan_, qtemp, rtemp, jobs=None, emulator=(), debugger="gdb",
           library=False):
    """Runs the plan's tables and yields what a taker of the rows is told:
    ("begin", Opening), ("rows", table, rows, tables done so far), ("end",
    the line's summary, None for the command line), and last ("done", the
    run's summary).  Closed early, it stops every gdb."""
    from_file = plan_.from_file
    # The tables are made once: the scheduler takes them for each program
    # and for their places a few ahead of the rows, which take them last.
    for_qtemp, for_rtemp, for_places, for_rows = itertools.tee(
        line_tables(plan_.lines, from_file), 4)
    programs_ = jobs_of(qtemp, rtemp,
                        (table for table, _, _ in for_qtemp),
                        (table for table, _, _ in for_rtemp))
    names = [readable(os.path.basename(job.program)) for job in programs_]
    numbered = not from_file and plan_.facts.tables > 1
    results = session.drive_tables(
        programs_, jobs or session.default_sessions(), emulator=emulator,
        debugger=debugger, library=library,
        places=(place_of(table, from_file, numbered)
                for table, _, _ in for_places))
    gathered, line = summary.start(), None
    try:
        for count, ((table, _, opening), found) in enumerate(
                zip(for_rows, results), 1):
            rows = table_rows(table, found, names, programs_,
                              place_of(table, from_file, numbered))
            if opening is not None:
                if line is not None:
                    yield "end", line
                line = summary.start(table.number) if from_file else None
                yield "begin", opening
            summary.add(gathered, rows)
            if line is not None:
                summary.add(line, rows)
            yield "rows", table, rows, count
    finally:
        results.close()
    yield "end", line
    yield "done", gathered


def jobs_of(qtemp, rtemp, qtemp_tables, rtemp_tables):
    """Both programs' parts in a run, each its tables' runs: qtemp read at
    each row for tmp, both at the end for tf."""
    return [session.Job(program=qtemp, kind="qtemp", role="QTEMP",
                        runs=(inputs_of("qtemp", table.settings)
                              for table in qtemp_tables),
                        show=["tf"], rows=["tmp"]),
            session.Job(program=rtemp, kind="rtemp", role="RTEMP",
                        runs=(inputs_of("rtemp", table.settings)
                              for table in rtemp_tables),
                        show=["tf"])]


def table_rows(table, found, names, jobs, place):
    """The rows of one table, from both programs' runs, once each run is
    checked."""
    for name, job, (run, report) in zip(names, jobs, found):
        measured.check_run(name, run, report, place, job.rows)
    (qtemp_run, qtemp_report), (rtemp_run, _) = found
    return measured.table_rows(table, qtemp_run,
                               measured.report_rows(qtemp_report), rtemp_run)

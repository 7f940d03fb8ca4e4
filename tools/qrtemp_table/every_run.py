"""--compare --every: every Q4 input of one range scanned, the summary of
what the scan found, and the inputs it names run on the real programs under
gdb, with a sample of the range, each result held to the scan's."""

import collections
import itertools
import os

from . import comparison_run, every_scan, every_summary, layout, measured, \
    session, sweep
from .arguments import gives_constants, unset_constants
from .messages import PROG, Refusal, readable, single
from .output import say, write_out
from .protocol import ROWS

# The count of inputs past which the scan takes long enough for the programs
# to run on the sample meanwhile.
LONG = 2**26
# The tables each gdb that checks the programs is dealt, about.
TABLES = 3


def constants(line):
    """The line's k1 and k0 (values and ranges, None where not given), and
    what a fit says of them, or None."""
    if not line.fit:
        return line.k1, line.k0, None
    # Imported here, so that only a fit pays for it.
    from . import fit  # pylint: disable=import-outside-toplevel

    k1, k0, error = fit.best_constants(
        every_summary.fit_inputs(*line.every))
    return [k1], [k0], fit.fit_line(k1, k0, error)


def pairs_of(k1, k0):
    """Each (k1, k0) of a grid in the order of its tables, k1 slowest."""
    return [(a, b) for a in ([0] if k1 is None else sweep.values(k1))
            for b in ([0] if k0 is None else sweep.values(k0))]


def run_programs(command, paths, parts, grid, drivers, library):
    """The rows of both programs (their paths, qtemp's first) run under gdb,
    for each pair of the line's k1 and k0 (grid), on the inputs of parts:
    functions that each give a list of inputs, called once, in order, as
    the gdbs are ready for them, so that a later one may wait for the scan
    while the gdbs that ran the earlier stay.  drivers: the emulator and
    the debugger."""
    k1, k0 = grid
    emulator, debugger = drivers

    def tables():
        first = 1
        for part in parts:
            made = list(sweep.tables(None, "", [(tc, None) for tc in part()],
                                     k1, k0, first))
            first += len(made)
            yield from made

    # The tables are made once, for each program, their places and the
    # rows.
    for_qtemp, for_rtemp, for_places, for_rows = itertools.tee(tables(), 4)
    jobs = comparison_run.jobs_of(*paths, for_qtemp, for_rtemp)
    names = [readable(os.path.basename(job.program)) for job in jobs]
    # A gdb starts in about the time it takes to run a few tables, so a few
    # tables of the sample go to each.
    gdbs = min(command.jobs or session.default_sessions(),
               -(-every_summary.SAMPLE * len(pairs_of(k1, k0)) //
                 (ROWS * TABLES)))
    results = session.drive_tables(
        jobs, max(1, gdbs), emulator=emulator, debugger=debugger,
        library=library, at_once=True,
        places=(f" in table {t.number}" for t in for_places))
    rows = []
    for table, found in zip(for_rows, results):
        rows += comparison_run.table_rows(table, found, names, jobs,
                                          f" in table {table.number}")
    return rows


def disagreement(found, rows, pairs):
    """The line that says where a program's result is not the scan's, or
    None where every one is."""
    index = {pair: n for n, pair in enumerate(pairs)}
    for row in rows:
        stored, results = found["values"][row["tc"]]
        tf = results[index[row["k1"], row["k0"]]][0]
        if row["tf"] != tf:
            return (f"at tc={row['tc']}, qtemp with "
                    f"k1={row['k1']} k0={row['k0']} gives tf={row['tf']} "
                    f"where the scan computed tf={tf}")
        if row["rtemp_f"] != stored:
            return (f"at tc={row['tc']}, rtemp gives "
                    f"tf={single(row['rtemp_f'])} where the scan computed "
                    f"tf={single(stored)}")
    return None


def numbered(rows, count):
    """The named inputs' rows, each pair's, numbered as the tables of nine
    that the named inputs alone would make."""
    per_pair = -(-count // ROWS)
    return [dict(row, table=n // count * per_pair + n % count // ROWS + 1,
                 row=n % count % ROWS) for n, row in enumerate(rows)]


def write_handout(command, argv, found, shown, said, checks):
    """The page: the summary, the chart of the envelope, the named rows."""
    # pylint: disable=import-outside-toplevel
    from . import every_chart, explanation, page, plot, summary

    drawn = every_chart.series(found)
    low, high = command.line.every
    section = page.Section(page.columns(False, len(found["pairs"]) > 1))
    section.add(shown)
    write_out(page.page(
        plot.chart_title(drawn),
        page.shown_arguments(argv, (command.qtemp, command.rtemp)),
        every_summary.lines(found, low, high, False, summary.READER) +
        [checks], every_summary.matrix(found), plot.svg_text(drawn, None),
        [section], explanation.fit_said(said)))


def scanned_and_checked(command, paths, pairs, grid, drivers,
                        library=False):
    """The scan's findings, the rows of the programs at every input it
    names and at the sample, and those inputs; grid is the line's (k1, k0),
    drivers the scan's path, the emulator and the debugger."""
    low, high = command.line.every
    k1, k0 = grid
    path, emulator, debugger = drivers
    checked = every_summary.sample(low, high, pairs)
    # Under an emulator threads may never run, as under qemu's user mode:
    # the scan then runs on one.
    threads = 1 if emulator else command.jobs or session.default_sessions()
    process = every_scan.start(path, low, high, threads, pairs, checked,
                               emulator)
    # Over a long range the sample runs on the programs while the scan
    # works, and the inputs the scan names then go to the same gdbs; over a
    # short one the scan is done at once, and the programs take the sample
    # and the named inputs together.
    early = checked if high - low >= LONG else []
    found = {}

    def rest():
        found["scan"] = every_scan.finish(
            process, pairs,
            library or command.plot is not None or command.format == "html")
        found["inputs"] = sorted(set(every_summary.named(found["scan"])) |
                                 set(checked))
        return sorted(set(found["inputs"]) - set(early))

    try:
        rows = run_programs(command, paths, [lambda: early, rest],
                            (k1, k0), drivers[1:], library)
    finally:
        every_scan.stop(process)
    return found["scan"], rows, found["inputs"]


def write_text(lines, checks, named, k1, k0, shown):
    """The text: the summary, the named rows in the usual layout, and the
    line that says they were checked."""
    form = layout.shape([(tc, None) for tc in named], k1, k0)
    settings = {"k1": [shown[0]["k1"]], "k0": [shown[0]["k0"]]}
    write_out("\n".join(lines) + "\n\n" + layout.opening(form, settings) +
              layout.rows_text(form, shown, 1) + "\n" + checks + "\n")


class Disagreement(Refusal):
    """A program's result is not the scan's: nothing of the scan stands."""


# What a scan of every input comes to: the scan's findings, the rows of the
# inputs it names, numbered, its summary lines (with what a fit said first,
# where it said something), what the fit said, the line that says they were
# checked on the programs, the inputs named, the line's k1 and k0, and the
# range's first and last inputs.
Scanned = collections.namedtuple(
    "Scanned", "found shown lines said checks named k1 k0 span")


def outcome(command, emulator=(), debugger="gdb", scan=None, library=False):
    """Scans every input of command's range and checks the programs on the
    inputs it names and a sample; raises Disagreement where a program's
    result is not the scan's.  scan: the scan's path where the tool is not
    to look for it; library: for a caller from Python."""
    low, high = command.line.every
    k1, k0, said = constants(command.line)
    pairs = pairs_of(k1, k0)
    paths = comparison_run.found_programs(command)
    scanned, rows, inputs = scanned_and_checked(
        command, paths, pairs, (k1, k0),
        (every_scan.locate(scan, paths[0]), emulator, debugger), library)
    wrong = disagreement(scanned, rows, pairs)
    if wrong is not None:
        raise Disagreement(wrong)
    named = every_summary.named(scanned)
    order = {pair: n for n, pair in enumerate(pairs)}
    kept = set(named)
    shown = numbered(sorted((row for row in rows if row["tc"] in kept),
                            key=lambda row: (order[row["k1"], row["k0"]],
                                             row["tc"])), len(named))
    lines = ([] if said is None else [said]) + \
        every_summary.lines(scanned, low, high)
    return Scanned(scanned, shown, lines, said,
                   f"checked on the programs: {len(inputs)} inputs, as "
                   "computed", named, k1, k0, (low, high))


def run(command, emulator=(), debugger="gdb", scan=None, argv=()):
    """Runs the comparison of every input of command's range, the tool's
    arguments argv, which a page shows; scan, the scan's path where the
    tool is not to look for it."""
    if command.plot is not None or command.format == "html":
        from . import plot  # pylint: disable=import-outside-toplevel
    if command.plot is not None:
        plot.check(command.plot)
    if command.format == "html":
        plot.usable("--format=html")
    if not gives_constants(command.line):
        say(f"{PROG}: {unset_constants(False)}")
    try:
        done = outcome(command, emulator, debugger, scan)
    except Disagreement as wrong:
        say(f"{PROG}: {wrong}")
        return 1
    if command.plot is not None:
        from . import every_chart  # pylint: disable=import-outside-toplevel
        drawn = every_chart.series(done.found)
        plot.draw(command.plot, drawn, plot.chart_title(drawn))
    if command.format == "html":
        write_handout(command, argv, done.found, done.shown, done.said,
                      done.checks)
        return 0
    if command.format == "csv":
        write_out(measured.csv_header(False) +
                  measured.csv_lines(done.shown, measured.columns(False)))
        lost = not all([say(text) for text in done.lines + [done.checks]])
        return 1 if lost else 0
    write_text(done.lines, done.checks, done.named, done.k1, done.k0,
               done.shown)
    return 0

"""--compare: both programs run on the tables of a command line or a
tables file, each table written as it comes, then the summary and the
chart; or, as a page, all of it at the end."""

import contextlib
import os

from . import layout, measured, programs, session, summary, sweep, \
    tables_file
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
    # With --nearest, fitted to the degrees given, as the rows measure.
    degrees = None if inputs is None or inputs[0][1] is None \
        else [given for _, given in inputs]
    k1, k0, error = fit.best_constants(tcs, degrees)
    said = fit.fit_line(k1, k0, error)
    if from_file:
        said = f"line {line.number}: {said}"
    return line._replace(k1=[k1], k0=[k0]), said


def line_tables(lines, from_file):
    """Each line's tables, in order, with what a fit says before them, and,
    with its first, the inputs and constants its layout is made from."""
    for line in lines:
        inputs = line_inputs(line)
        said = None
        if line.fit:
            line, said = fitted(line, inputs, from_file)
        first = None if from_file else 1
        for n, table in enumerate(sweep.tables(line.number, line.words,
                                               inputs, line.k1, line.k0,
                                               first)):
            yield (table, said if n == 0 else None,
                   (inputs, line.k1, line.k0) if n == 0 else None)


def handout_sections(tables, from_file):
    """The page's sections, one for each line of a tables file or one for
    the command line, all with the same columns, before any row comes;
    where the run has too many rows to list, each with a selection of
    those that matter."""
    # pylint: disable=import-outside-toplevel
    from . import page, row_selection

    sections, pairs, given, total = {}, False, False, 0
    for table in tables:
        section = sections.setdefault(
            table.number if from_file else None,
            {"heading": f"line {table.number}: {table.words}"
             if from_file else None, "said": None, "pairs": set(),
             "state": summary.start(table.number if from_file else None),
             "rows": [], "widths": {}, "total": 0})
        section["pairs"].add((measured.value(table.settings, "k1"),
                              measured.value(table.settings, "k0")))
        section["total"] += table.rows
        total += table.rows
        pairs = pairs or len(section["pairs"]) > 1
        given = given or table.given is not None
    shown = page.columns(given, pairs)
    for section in sections.values():
        section["columns"] = shown
        if total > row_selection.LIMIT:
            section["selection"] = row_selection.start()
        else:
            section["total"] = None
    return sections


def handout_rows(sections, table, rows, said, from_file):
    """Lays out one table's rows in its section of the page, as they come,
    so that only their text is kept until the end; or, of a run too long
    to list, keeps those that matter."""
    # pylint: disable=import-outside-toplevel
    from . import page, row_selection

    section = sections[table.number if from_file else None]
    if said is not None:
        section["said"] = said
    first = section["state"]["rows"] + 1
    summary.add(section["state"], rows)
    if "selection" in section:
        row_selection.add(section["selection"], enumerate(rows, first))
        return
    for number, row in enumerate(rows, first):
        section["rows"].append(page.row(row, number, section["columns"],
                                        section["widths"]))


def write_handout(command, argv, sections, gathered, series, from_file):
    """The page, once every row is in: the explanation, the run's summary,
    the chart, and each section with its own summary where it is a
    line's, and only the rows that matter where there are too many."""
    # pylint: disable=import-outside-toplevel
    from . import explanation, page, plot, row_selection

    drawn = list(series.values())
    title = plot.chart_title(drawn)
    parts = list(sections.values())
    for section in parts:
        grid = summary.matrix(section["state"])
        if from_file:
            section["summary"] = explanation.summary_lines(section["state"],
                                                           grid)
            section["matrix"] = grid
            section["said"] = explanation.fit_said(section["said"])
        if "selection" in section:
            section["rows"] = [
                page.row(row, number, section["columns"], section["widths"],
                         why)
                for number, row, why in row_selection.chosen(
                    section["selection"])]
    said = None if from_file else explanation.fit_said(parts[0]["said"])
    grid = summary.matrix(gathered)
    write_out(page.page(
        title, page.shown_arguments(argv, (command.qtemp, command.rtemp)),
        explanation.summary_lines(gathered, grid), grid,
        plot.svg_text(drawn, None), parts, said,
        explanation.explanation(gathered, grid)))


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
            for table, _, _ in line_tables(lines(), from_file))


def write_summary(state, csv, progress):
    """Writes a summary's lines: on standard error beside CSV, which stays
    data; after a blank line in the text.  Says whether they got there."""
    if csv:
        progress.erase()
        return all([say(line) for line in summary.lines(state)])
    progress.before_output()
    write_out("\n" + "\n".join(summary.lines(state)) + "\n")
    return True


def place_of(table, from_file, numbered):
    """Where a table stands, as a message about it ends."""
    return f" on line {table.number} of the tables" if from_file else \
        f" in table {table.number}" if numbered else ""


def run(command, emulator, debugger, argv=()):
    """Runs the comparison of command, the tool's arguments argv, which a
    page shows."""
    from_file = command.tables_file is not None
    lines, facts = run_lines(command)
    if command.plot is not None or command.format == "html":
        from . import plot  # pylint: disable=import-outside-toplevel
    if command.plot is not None:
        plot.check(command.plot)
    if command.format == "html":
        plot.usable("--format=html")
    handout = handout_sections(
        (table for table, _, _ in line_tables(lines(), from_file)),
        from_file) if command.format == "html" else None
    qtemp, rtemp = programs.in_order(programs.find_program(command.qtemp),
                                     programs.find_program(command.rtemp))
    if not facts.constants:
        say(f"{PROG}: {unset_constants(from_file)}")
    # Each program's runs, and the places of the tables, are made afresh
    # from the lines as the scheduler takes them.
    jobs = [session.Job(program=qtemp, kind="qtemp", role="QTEMP",
                        runs=program_runs(lines, from_file, "qtemp"),
                        show=["tf"], rows=["tmp"]),
            session.Job(program=rtemp, kind="rtemp", role="RTEMP",
                        runs=program_runs(lines, from_file, "rtemp"),
                        show=["tf"])]
    names = [readable(os.path.basename(job.program)) for job in jobs]
    numbered = not from_file and facts.tables > 1
    places = (place_of(table, from_file, numbered)
              for table, _, _ in line_tables(lines(), from_file))
    csv = command.format == "csv"
    nearest = facts.rounded
    gathered, series = summary.start(), {}
    # With CSV, the fits and the summary are the part of the result on
    # standard error: a run that loses any of it has failed.
    lost = False
    # A tables file's line has a summary of its own, once its last table
    # is written.
    line_summary = None
    progress = Progress(facts.tables, command.quiet)
    results = session.drive_tables(
        jobs, command.jobs or session.default_sessions(), emulator=emulator,
        debugger=debugger, places=places)
    try:
        with contextlib.closing(results):
            for count, ((table, fit_said, start), found) in enumerate(
                    zip(line_tables(lines(), from_file), results), 1):
                place = place_of(table, from_file, numbered)
                for name, job, (run, report) in zip(names, jobs, found):
                    measured.check_run(name, run, report, place, job.rows)
                (qtemp_run, qtemp_report), (rtemp_run, _) = found
                rows = measured.table_rows(
                    table, qtemp_run, measured.report_rows(qtemp_report),
                    rtemp_run)
                summary.add(gathered, rows)
                if from_file and handout is None:
                    if line_summary is not None and \
                            line_summary["line"] != table.number:
                        lost |= not write_summary(line_summary, csv, progress)
                        line_summary = None
                    if line_summary is None:
                        line_summary = summary.start(table.number)
                    summary.add(line_summary, rows)
                if command.plot is not None or handout is not None:
                    plot.series_of(rows, series)
                if handout is not None:
                    handout_rows(handout, table, rows, fit_said, from_file)
                    progress.done(count)
                    continue
                if csv:
                    if fit_said is not None:
                        progress.erase()
                        lost |= not say(fit_said)
                    # The header goes with the first table, so that a run
                    # that fails there writes nothing.
                    text = ("" if count > 1 else measured.csv_header(nearest)) \
                        + measured.csv_lines(rows, measured.columns(nearest))
                else:
                    text = ""
                    if start is not None:
                        # Each line's table, the command line's the run's:
                        # its columns fixed before its first row.
                        form, number = layout.shape(*start), 1
                        text = ("\n" if count > 1 else "") + \
                            ("" if fit_said is None else fit_said + "\n") + \
                            (f"line {table.number}: {table.words}\n"
                             if from_file else "") + \
                            layout.opening(form, table.settings)
                    text += layout.rows_text(form, rows, number)
                    number += len(rows)
                progress.before_output()
                write_out(text)
                progress.done(count)
    finally:
        progress.erase()
    if handout is None:
        if line_summary is not None:
            lost |= not write_summary(line_summary, csv, progress)
        lost |= not write_summary(gathered, csv, progress)
    if command.plot is not None:
        drawn = list(series.values())
        plot.draw(command.plot, drawn, plot.chart_title(drawn))
    if handout is not None:
        write_handout(command, argv, handout, gathered, series, from_file)
    return 1 if lost else 0

"""--compare on the command line: the comparison's rows written as they
come, as text, CSV or a page, each by a writer of the same steps (a line
begins, rows come, a line ends, the run is done), then the chart."""

import contextlib

from . import comparison_run, layout, measured, summary
from .arguments import unset_constants
from .messages import PROG
from .output import Progress, say, write_out


class Writer:
    """What every format does: the progress line, and the chart of --plot,
    drawn once the rest is written."""

    def __init__(self, command, plan):
        self.command = command
        self.from_file = plan.from_file
        self.progress = Progress(plan.facts.tables, command.quiet)
        self.series = None
        if command.plot is not None:
            self.plot = plot_module()
            self.plot.check(command.plot)
            self.series = {}
        # With CSV, the fits and the summary are the part of the result on
        # standard error: a run that loses any of it has failed.
        self.lost = False

    def begin(self, opening):
        pass

    def rows(self, table, rows, count):
        if self.series is not None:
            self.plot.series_of(rows, self.series)
        self.lay_out(table, rows)
        self.progress.done(count)

    def lay_out(self, table, rows):
        raise NotImplementedError

    def end(self, line):
        if line is not None:
            self.write_summary(line)

    def done(self, gathered):
        self.progress.erase()
        self.write_summary(gathered)
        self.draw()
        return 1 if self.lost else 0

    def write_summary(self, state):
        raise NotImplementedError

    def draw(self):
        if self.command.plot is not None:
            drawn = list(self.series.values())
            self.plot.draw(self.command.plot, drawn,
                           self.plot.chart_title(drawn))


def plot_module():
    # Imported only where a chart is drawn.
    from . import plot  # pylint: disable=import-outside-toplevel
    return plot


class TextWriter(Writer):
    """Each line's table, the command line's the run's, its columns fixed
    before its first row; a summary after a blank line."""

    form = opening = None
    number = 1
    started = False

    def begin(self, opening):
        self.form = layout.shape(opening.inputs, opening.k1, opening.k0)
        self.opening, self.number = opening, 1

    def lay_out(self, table, rows):
        text = ""
        if self.opening is not None:
            said = self.opening.said
            text = ("\n" if self.started else "") + \
                ("" if said is None else said + "\n") + \
                (f"line {table.number}: {table.words}\n"
                 if self.from_file else "") + \
                layout.opening(self.form, table.settings)
            self.opening = None
        text += layout.rows_text(self.form, rows, self.number)
        self.number += len(rows)
        self.started = True
        self.progress.before_output()
        write_out(text)

    def write_summary(self, state):
        self.progress.before_output()
        write_out("\n" + "\n".join(summary.lines(state)) + "\n")


class CsvWriter(Writer):
    """The rows as data on standard output, what a fit says and the
    summaries on standard error."""

    said = None
    started = False

    def __init__(self, command, plan):
        super().__init__(command, plan)
        self.names = measured.columns(plan.facts.rounded)
        self.header = measured.csv_header(plan.facts.rounded)

    def begin(self, opening):
        self.said = opening.said

    def lay_out(self, table, rows):
        if self.said is not None:
            self.progress.erase()
            self.lost |= not say(self.said)
            self.said = None
        # The header goes with the first table, so that a run that fails
        # there writes nothing.
        text = ("" if self.started else self.header) + \
            measured.csv_lines(rows, self.names)
        self.started = True
        self.progress.before_output()
        write_out(text)

    def write_summary(self, state):
        self.progress.erase()
        self.lost |= not all([say(line) for line in summary.lines(state)])


class PageWriter(Writer):
    """The page, once every row is in: the run's summary, the chart, and a
    section for the command line or for each line of a tables file, each
    row laid out in its section as it comes."""

    def __init__(self, command, plan, argv):
        super().__init__(command, plan)
        self.plot = plot_module()
        self.plot.usable("--format=html")
        # Imported only for a page.
        # pylint: disable=import-outside-toplevel
        from . import explanation, page, row_selection
        self.page, self.explanation, self.argv = page, explanation, argv
        self.programs = (command.qtemp, command.rtemp)
        self.series = {} if self.series is None else self.series
        self.sections = []
        # Of a run too long to list, the page lists the rows that matter.
        self.chosen = plan.facts.rows > row_selection.LIMIT

    def begin(self, opening):
        form = layout.shape(opening.inputs, opening.k1, opening.k0)
        self.sections.append(self.page.Section(
            self.page.columns(form["given"], form["grid"]),
            None if opening.number is None
            else f"line {opening.number}: {opening.words}",
            self.explanation.fit_said(opening.said), self.chosen))

    def lay_out(self, table, rows):
        self.sections[-1].add(rows)

    def end(self, line):
        if line is not None:
            grid = summary.matrix(line)
            self.sections[-1].summary = self.explanation.summary_lines(line,
                                                                       grid)
            self.sections[-1].matrix = grid

    def done(self, gathered):
        self.progress.erase()
        self.draw()
        drawn = list(self.series.values())
        title = self.plot.chart_title(drawn)
        said = None if self.from_file else self.sections[0].said
        grid = summary.matrix(gathered)
        # The page's title is its heading; the chart does not say it again.
        write_out(self.page.page(
            title, self.page.shown_arguments(self.argv, self.programs),
            self.explanation.summary_lines(gathered, grid), grid,
            self.plot.svg_text(drawn, None), self.sections, said,
            self.explanation.explanation(gathered, grid)))
        return 0


def writer(command, plan, argv):
    """The writer of the command's format, once what it needs is checked."""
    if command.format == "html":
        return PageWriter(command, plan, argv)
    if command.format == "csv":
        return CsvWriter(command, plan)
    return TextWriter(command, plan)


def run(command, emulator, debugger, argv=()):
    """Runs the comparison of command, the tool's arguments argv, which a
    page shows, and returns the tool's status."""
    plan = comparison_run.plan(command)
    out = writer(command, plan, argv)
    qtemp, rtemp = comparison_run.found_programs(command)
    if not plan.facts.constants:
        say(f"{PROG}: {unset_constants(plan.from_file)}")
    status = 0
    try:
        with contextlib.closing(comparison_run.events(
                plan, qtemp, rtemp, command.jobs, emulator,
                debugger)) as steps:
            for step, *what in steps:
                status = getattr(out, step)(*what)
    finally:
        out.progress.erase()
    return status

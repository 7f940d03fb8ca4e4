"""qrtemp-table's command line: main(argv) returns the exit status."""

import os
import signal
import sys

from . import session
from . import sweep, symbols
from .arguments import (HELP, Comparison, Help, line_inputs, parse_args,
                        parse_tables)
from .messages import PROG, Refusal, quoted, readable, signal_name
from .protocol import PROGRAMS, ROWS, inputs_of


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


def write_out(text):
    """Writes the tool's own output (the help, a comparison), and returns
    the status."""
    try:
        if sys.stdout is None:
            raise OSError(9, os.strerror(9))
        sys.stdout.buffer.write(text.encode("ascii"))
        sys.stdout.flush()
    except BrokenPipeError:
        # A reader that left is no news, as for the program's own output:
        # the status is the one a shell shows for SIGPIPE.  What is left
        # unwritten goes nowhere, rather than fail again at exit.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 128 + signal.SIGPIPE
    except OSError as error:
        # Left in the buffer, the text would fail again at exit, aloud.
        if sys.stdout is not None:
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        raise Refusal(f"write error: {error.strerror}") from None
    return 0


def read_tables(command):
    """The lines of the file that --tables names, - for standard input."""
    path = command.tables_file
    try:
        if path == "-":
            if sys.stdin is None:
                raise OSError(9, os.strerror(9))
            data = sys.stdin.buffer.read()
        else:
            with open(path, "rb") as f:
                data = f.read()
    except OSError as error:
        source = "standard input" if path == "-" else quoted(path)
        raise Refusal(f"cannot read {source}: {error.strerror}") from None
    name = "standard input" if path == "-" else readable(path)
    # Some editors begin a UTF-8 file with a byte-order mark.
    data = data.removeprefix(b"\xef\xbb\xbf")
    return parse_tables(data.decode("utf-8", "surrogateescape"), name,
                        command.nearest, command.fit)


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
    """Adds rows to the chart's series, one for each pair of constants."""
    for row in rows:
        pair = (row["k1"], row["k0"])
        if not series or (series[-1]["k1"], series[-1]["k0"]) != pair:
            match = [s for s in series if (s["k1"], s["k0"]) == pair]
            if match:
                series.append(series.pop(series.index(match[0])))
            else:
                series.append({"k1": pair[0], "k0": pair[1], "celsius": [],
                               "qtemp_error": [], "rtemp_error_f": [],
                               "rtemp_error_ulp": []})
        target = series[-1]
        target["celsius"].append(row.get("given", row["celsius"]))
        for name in ("qtemp_error", "rtemp_error_f", "rtemp_error_ulp"):
            target[name].append(row[name])


def in_order(first, second):
    """The two programs as qtemp and rtemp, told apart by their variables,
    whichever order they were given in.  Where the symbols of one cannot be
    read, the order stands, and gdb says what is wrong with it."""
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


def run_comparison(command, emulator, debugger):
    # Imported here, so that a run of one program does not pay for them.
    # pylint: disable=import-outside-toplevel
    from . import compare, summary

    from_file = command.tables_file is not None
    lines = read_tables(command) if from_file else [command.line]
    if command.plot is not None:
        from . import plot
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
    results = session.drive(jobs, emulator=emulator, debugger=debugger)
    numbered = not from_file and len(tables) > 1
    where = [f" on line {t.number} of the tables" if from_file
             else f" in table {t.number}" if numbered else ""
             for t in tables]
    reports = []
    for job, (runs, output) in zip(jobs, results):
        name = readable(os.path.basename(job.program))
        reports.append(compare.cut(output, runs))
        for run, report, place in zip(runs, reports[-1], where):
            compare.check_run(name, run, report, place, job.rows)
    (qtemp_runs, _), (rtemp_runs, _) = results
    csv = command.format == "csv"
    nearest = any(t.given is not None for t in tables)
    out = [compare.csv_header(nearest)] if csv else []
    gathered, series = summary.start(), []
    for table, fit_said, qtemp_run, report, rtemp_run in zip(
            tables, said, qtemp_runs, reports[0], rtemp_runs):
        rows = compare.table_rows(table, qtemp_run,
                                  compare.report_rows(report), rtemp_run)
        summary.add(gathered, rows)
        if command.plot is not None:
            series_of(rows, series)
        if csv:
            if fit_said is not None:
                say(fit_said)
            out.append(compare.csv_lines(rows, compare.columns(nearest)))
            continue
        heading = f"line {table.number}: {table.words}" if from_file \
            else f"table {table.number}" if numbered else None
        text = compare.block(table, rows, heading)
        if fit_said is not None:
            text = fit_said + "\n" + text
        out.append(text if not out else "\n" + text)
    if command.plot is not None:
        plot.draw(command.plot, series, chart_title(series))
    status = write_out("".join(out))
    if csv:
        for line in summary.lines(gathered):
            say(line)
        return status
    if status == 0:
        status = write_out("\n" + "\n".join(summary.lines(gathered)) + "\n")
    return status


def chart_title(series):
    if len(series) == 1:
        return (f"qtemp with k1={series[0]['k1']} k0={series[0]['k0']}, "
                "and rtemp, against C x 9/5 + 32")
    return (f"qtemp with {len(series)} pairs of k1 and k0, and rtemp, "
            "against C x 9/5 + 32")


def main(argv, emulator=(), debugger="gdb"):
    """Runs the tool on its arguments.  A program built for another machine
    is run under its emulator, driven by a debugger that knows the machine
    (see session.drive); the command line is the same."""
    session.catch_interruptions()
    try:
        try:
            command = parse_args(argv)
        except Help:
            return write_out(HELP)
        if isinstance(command, Comparison):
            return run_comparison(command, emulator, debugger)
        return run_one(*command, emulator, debugger)
    except Refusal as refusal:
        say(f"{PROG}: {refusal}")
        return 2
    except session.Interrupted as interruption:
        return session.die_of(interruption.number)

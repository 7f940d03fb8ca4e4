"""qrtemp-table's command line: main(argv) returns the exit status."""

import os
import signal
import sys

from . import session
from .arguments import (HELP, PROG, Comparison, Help, Refusal, parse_args,
                        readable)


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
                f"{session.signal_name(number)}")
        return 128 + number
    return run["status"]


def run_one(program, show, settings, emulator, debugger):
    path = session.find_program(program)
    run, = session.drive(path, [settings], show=show, emulator=emulator,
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


def run_comparison(command, emulator, debugger):
    # Imported here, so that a run of one program does not pay for it.
    from . import compare  # pylint: disable=import-outside-toplevel

    qtemp = session.find_program(command.qtemp)
    rtemp = session.find_program(command.rtemp)
    tables = command.tables
    # k1 and k0 are qtemp's alone.
    jobs = [session.Job(qtemp, [t.settings for t in tables], ["tf"], ["tmp"],
                        {"tf": "int"}, "QTEMP"),
            session.Job(rtemp, [{name: values for name, values
                                 in t.settings.items() if name == "tc"}
                                for t in tables], ["tf"], [],
                        {"tf": "float"}, "RTEMP")]
    (qtemp_runs, qtemp_output), (rtemp_runs, rtemp_output) = \
        session.drive_all(jobs, emulator=emulator, debugger=debugger)
    where = [f" on line {t.number} of the tables" if command.from_file
             else "" for t in tables]
    qtemp_texts = compare.reports(readable(os.path.basename(qtemp)),
                                  qtemp_runs, qtemp_output, where,
                                  read_rows=True)
    compare.reports(readable(os.path.basename(rtemp)), rtemp_runs,
                    rtemp_output, where)
    compared = [(t, compare.table_rows(t, q, texts, r)) for t, q, texts, r
                in zip(tables, qtemp_runs, qtemp_texts, rtemp_runs)]
    if command.format == "csv":
        return write_out(compare.csv_text(compared))
    return write_out(compare.text(compared, headed=command.from_file))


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

"""qrtemp-table's command line: main(argv) returns the exit status."""

import os
import signal
import sys

from . import session
from .arguments import HELP, PROG, Help, Refusal, parse_args, readable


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


def print_help():
    """Returns the status of --help."""
    try:
        if sys.stdout is None:
            raise OSError(9, os.strerror(9))
        sys.stdout.write(HELP)
        sys.stdout.flush()
    except BrokenPipeError:
        # A reader that left is no news, as for the program's own output:
        # the status is the one a shell shows for SIGPIPE.  What is left
        # unwritten goes nowhere, rather than fail again at exit.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 128 + signal.SIGPIPE
    except OSError as error:
        raise Refusal(f"write error: {error.strerror}") from None
    return 0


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


def main(argv, emulator=(), debugger="gdb"):
    """Runs the tool on its arguments.  A program built for another machine
    is run under its emulator, driven by a debugger that knows the machine
    (see session.drive); the command line is the same."""
    session.catch_interruptions()
    try:
        try:
            program, show, settings = parse_args(argv)
        except Help:
            return print_help()
        return run_one(program, show, settings, emulator, debugger)
    except Refusal as refusal:
        say(f"{PROG}: {refusal}")
        return 2
    except session.Interrupted as interruption:
        return session.die_of(interruption.number)

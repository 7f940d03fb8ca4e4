"""qrtemp-table's command line: main(argv) returns the exit status."""

import os
import signal

from . import processes, programs, session
from .arguments import CompareCommand, Help, parse_args
from .help_text import HELP
from .messages import PROG, Refusal, readable, signal_name, single
from .output import OutputEnded, say, write_out
from .scheduler import ReaderLeft


def shown(values):
    texts = [single(v) if isinstance(v, float) else "%d" % v for v in values]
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
        return processes.signal_status(number)
    return run["status"]


def run_one(program, show, settings, emulator, debugger):
    path = programs.find_program(program)
    job = session.Job(program=path, runs=[settings], show=show)
    [([run], _)] = session.drive([job], capture=False, emulator=emulator,
                                 debugger=debugger)
    name = readable(os.path.basename(path))
    if run.get("never_set") and "signal" not in run:
        say(f"{PROG}: {name} ended before main; its table was never set")
    for variable in show:
        if variable in run.get("shown", {}):
            say(f"{variable} = {shown(run['shown'][variable])}")
    return ending_status(name, run)


def main(argv, emulator=(), debugger="gdb"):
    """Runs the tool on its arguments.  A program built for another machine
    is run under its emulator, driven by a debugger that knows the machine
    (see session.drive); the command line is the same."""
    processes.catch_interruptions()
    try:
        try:
            command = parse_args(argv)
        except Help:
            write_out(HELP)
            return 0
        if isinstance(command, CompareCommand):
            # Imported here, so that a run of one program does not pay for
            # it.
            from . import writers  # pylint: disable=import-outside-toplevel
            return writers.run(command, emulator, debugger, argv)
        return run_one(*command, emulator, debugger)
    except Refusal as refusal:
        say(f"{PROG}: {refusal}")
        return 2
    except OutputEnded as ended:
        if ended.reason:
            say(f"{PROG}: {ended.reason}")
        return ended.status
    except ReaderLeft:
        # No news, as for a write to a pipe whose reader has gone.
        return processes.signal_status(signal.SIGPIPE)
    except processes.Interrupted as interruption:
        return processes.die_of(interruption.number)

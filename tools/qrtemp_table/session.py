"""A run's programs driven under gdb: each job's runs, one a table, given
to the gdbs of a scheduler and their outcomes taken back in order, with
every gdb stopped however the run ends."""

import collections
import os

from .debugger import check_surroundings, sessions_allowed
from .scheduler import Scheduler

# One program's part in drive: the program (a path that find_program gave),
# its runs (any iterable of settings, one a table, taken as the tables are
# dealt), the names read at its end and at each row, its kind where that is
# known ("qtemp" or "rtemp", None for a program that may be either), and the
# name of its place on the command line, which says which of the programs
# could not be driven.
Job = collections.namedtuple("Job", "program runs show rows kind role",
                             defaults=((), (), None, None))


def default_sessions():
    """As many sessions per program as the processors the tool may use."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def drive_tables(jobs, sessions=1, capture=True, emulator=(),
                 debugger="gdb", places=None, library=False):
    """Runs each job's program on its runs, one run a table, every job with
    as many runs: the tables are dealt to up to sessions gdbs per job, all
    at once, as many as the limit of open files allows, and the runs are
    taken only a few tables ahead of the one yielded.  Yields, for each
    table in order, as soon as it and every table before it are done, each
    job's run and, with capture, the program's report on it (else the
    program writes to the tool's own output, and the report is None).

    When a job cannot be driven, or its gdb fails, the run ends at once
    with a Refusal that names the table where it failed by its place, a
    text from places (one a table, in step with the runs, such as " on line
    7 of the tables"; none without).  With capture the tool writes standard
    output itself, and a reader of it that leaves ends the run at once with
    ReaderLeft.  Ended however it ends (the last table yielded, the
    generator closed, an interruption), every gdb is stopped.

    A program built for another machine runs under that machine's emulator,
    a command such as ["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu"] that
    takes qemu's user-mode options, and debugger names a gdb that knows the
    machine (gdb-multiarch); gdb then drives the program through the
    emulator's gdb stub instead of running it itself.

    With library, a caller from Python owns the process: the programs get
    its os.environ as it is now, nothing of gdb's reaches its standard
    error, and its standard output is not the tool's to watch."""
    check_surroundings(emulator, debugger)
    sessions = sessions_allowed(max(1, sessions), len(jobs), capture)
    scheduler = Scheduler(jobs, sessions, capture, emulator, debugger,
                          places, library)
    try:
        yield from scheduler.tables()
    finally:
        scheduler.close()


def drive(jobs, capture=True, emulator=(), debugger="gdb"):
    """drive_tables in one gdb per job, at once: for each job, its runs and,
    with capture, the program's whole output, else None."""
    runs = [[] for _ in jobs]
    outputs = [b"" if capture else None for _ in jobs]
    for found in drive_tables(jobs, 1, capture, emulator, debugger):
        for number, (run, report) in enumerate(found):
            runs[number].append(run)
            if capture:
                outputs[number] += report
    return list(zip(runs, outputs))

"""qrtemp-table: runs qtemp or rtemp under gdb with its table set, and, as
a Python package, compares them: compare() returns a Comparison.

messages   the tool's name, refusals, and arguments and signals as shown
help_text  the usages and the help
values     integers, degrees and ranges, parsed from the command line
arguments  the command line, checked before anything runs, and a line's
           settings
tables_file  the file that --tables names, read a line at a time
protocol   the variables' shapes and the request and outcome that pass
           between the tool and its half inside gdb
programs   the programs found, checked and told apart
processes  processes started, ended with the tool, stopped and reaped;
           the interruptions that end the tool
debugger   gdb's command line, environment and pipes, and its failures
scheduler  the tables dealt to the gdbs and taken back in order
session    the entry: a run's programs driven under gdb
gdb_half   what runs inside gdb (loaded with -x, never imported here)
comparison_run  --compare's pipeline: lines, tables, runs, rows
writers    --compare's text, CSV and page, written as the rows come
calls      a call from Python that leaves the caller's process as it was
comparison compare() and its Comparison
cli        main(argv)
"""

__all__ = ["compare", "Comparison", "Refusal"]


def __getattr__(name):
    # Imported when asked for, so that the command line does not pay for
    # what only a caller from Python uses.
    # pylint: disable=import-outside-toplevel
    if name in ("compare", "Comparison"):
        from . import comparison
        return getattr(comparison, name)
    if name == "Refusal":
        from .messages import Refusal
        return Refusal
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")

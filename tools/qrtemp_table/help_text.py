"""The tool's own texts: its usages, one for each way of working, and the
help."""

from .messages import PROG

# Each usage in the parts that the help puts on lines of their own; on one
# line, as a refusal gives it, they are joined by blanks.
COMPARE_OPTIONS = ("--compare [--format=text|csv|html] [--nearest] [--fit]",
                   "[--plot=FILE] [--jobs=N] [--quiet]")
SINGLE_PARTS = ("[-h] [--show=NAME,...] [--celsius=D,...] PROGRAM",
                "[tc=V,V,...] [k1=V] [k0=V]")
COMPARE_PARTS = (COMPARE_OPTIONS[0], COMPARE_OPTIONS[1] + " [--celsius=D,...]",
                 "QTEMP RTEMP [tc=V,...] [k1=V] [k0=V]")
TABLES_PARTS = (COMPARE_OPTIONS[0], COMPARE_OPTIONS[1] + " --tables=FILE",
                "QTEMP RTEMP")


def usage(parts):
    return f"usage: {PROG} " + " ".join(parts)


USAGE = usage(SINGLE_PARTS)
COMPARE_USAGE = usage(COMPARE_PARTS)
TABLES_USAGE = usage(TABLES_PARTS)


def usage_lines(every):
    """The usages as the help shows them, the later ones under the first,
    each part after the first indented under its first."""
    lines = []
    for n, parts in enumerate(every):
        lead = ("usage: " if n == 0 else " " * len("usage: ")) + PROG + " "
        lines.append(lead + parts[0])
        lines += [" " * len(lead) + part for part in parts[1:]]
    return "\n".join(lines) + "\n"


HELP = ("Run qtemp or rtemp under gdb with its table set at the start of "
        "main.\n\n" + usage_lines((SINGLE_PARTS, COMPARE_PARTS, TABLES_PARTS))
        + """
The programs read no input: their tables are program-wide variables.  This
sets the named ones when main begins, lets the program run, and passes its
standard output through untouched.  With --show, each named variable is
printed on standard error as "name = value" once the program has done its
work.  Values are decimal (-2147483648..2147483647) or hexadecimal bit
patterns (0x0..0xffffffff); tc takes one to nine values, the rest stay zero.
--celsius=D,... gives tc in degrees instead, each a whole number of
sixteenths (--celsius=37.5 is tc=600).  A list may hold ranges FROM:TO or
FROM:TO:STEP (tc=0:128:16, --celsius=-40:100:0.5); TO is included where
the steps land on it.  -h, --help: this text.
Options may come before or after PROGRAM; "--" ends them.

--compare runs both programs on the same table (k1 and k0 go to QTEMP) and
prints, row by row, tc, qtemp's product tmp and result tf, the Fahrenheit
values both programs printed or stored, the exact C x 9/5 + 32, and each
program's error: qtemp's in degrees F, rtemp's in degrees F and in units in
the last place of its single-precision result; then a summary of the whole
run.  Only the rows given are compared.  A list of any length is a sweep,
nine inputs a table; ranges of k1 and k0 (k1=1:3 k0=0:1024:32) make a grid
of every pair.  --format=text (the default) lays the rows out in columns,
--format=csv writes them as CSV, the summary on standard error;
--format=html writes, once the run is over, one page of HTML to hand out,
with what the columns mean, the summary, the chart and the rows, of more
than 2,000 only those that matter (needs matplotlib as --plot does).
--nearest lets --celsius take any decimal, rounded to the nearest
sixteenth, and measures the errors in degrees against the degrees given,
rtemp's ULP against the Q4 entry it was given.  --fit finds the
whole-number k1 and k0 that make qtemp's largest error smallest without a
wrap, and compares with them.  --plot=FILE draws each program's
error against the degrees as a chart (.svg, .png or .pdf; needs Debian's
python3-matplotlib).
--tables=FILE (- for standard input) compares one table or sweep a line,
each in the command line's words (tc=16,-640 k1=2 k0=512, --celsius=...,
--nearest, --fit); blank lines and # comments are skipped, and every line is
checked before anything runs; each line gets a summary, then the run.
The tables are split over N gdbs per program (--jobs=N; by default one per
processor), and each is written as soon as it and those before it are done.
At a terminal, a line on standard error counts the tables done and the time
left; --quiet leaves it out.

Exits with the program's status, or 0 once a comparison is written, 1 when
its own output cannot be written whole; refuses bad input, or a program it
cannot drive, with status 2.
""")

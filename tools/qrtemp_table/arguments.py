"""The command line and its values, checked before anything runs."""

import collections
import os
import re

from .messages import PROG, Refusal, quoted
from .protocol import INPUTS, RESULTS, SHAPES

USAGE = (f"usage: {PROG} [--show=NAME,...] [--celsius=D,...] PROGRAM "
         "[tc=V,V,...] [k1=V] [k0=V]")
COMPARE_USAGE = (f"usage: {PROG} --compare [--format=csv] [--celsius=D,...] "
                 "QTEMP RTEMP [tc=V,V,...] [k1=V] [k0=V]")
TABLES_USAGE = (f"usage: {PROG} --compare [--format=csv] [--jobs=N] [--quiet] "
                "--tables=FILE QTEMP RTEMP")

HELP = f"""Run qtemp or rtemp under gdb with its table set at the start of main.

usage: {PROG} [--show=NAME,...] [--celsius=D,...] PROGRAM
                    [tc=V,V,...] [k1=V] [k0=V]
       {PROG} --compare [--format=csv] [--celsius=D,...] QTEMP RTEMP
                    [tc=V,V,...] [k1=V] [k0=V]
       {PROG} --compare [--format=csv] [--jobs=N] [--quiet]
                    --tables=FILE QTEMP RTEMP

The programs read no input: their tables are program-wide variables.  This
sets the named ones when main begins, lets the program run, and passes its
standard output through untouched.  With --show, each named variable is
printed on standard error as "name = value" once the program has done its
work.  Values are decimal (-2147483648..2147483647) or hexadecimal bit
patterns (0x0..0xffffffff); tc takes one to nine values, the rest stay zero.
--celsius=D,... gives tc in degrees instead, each a whole number of
sixteenths (--celsius=37.5 is tc=600).
Options may come before or after PROGRAM; "--" ends them.

--compare runs both programs on the same table (k1 and k0 go to QTEMP) and
prints, row by row, tc, qtemp's product tmp and result tf, the Fahrenheit
values both programs printed or stored, the exact C x 9/5 + 32, and each
program's error: qtemp's in degrees, rtemp's in units in the last place of
its single-precision result.  --format=csv writes the same as CSV.
--tables=FILE (- for standard input) compares one table a line, each in the
command line's words (tc=16,-640 k1=2 k0=512, or --celsius=...); blank lines
and # comments are skipped, and every line is checked before anything runs.
The tables are split over N gdbs per program (--jobs=N; by default one per
processor), and each is written as soon as it and those before it are done.
At a terminal, a line on standard error counts the tables done and the time
left; --quiet leaves it out.

Exits with the program's status, or 0 once a comparison is written, 1 when
its own output cannot be written whole; refuses bad input, or a program it
cannot drive, with status 2.
"""

# The table tool's two ways of working: one program run with its table set
# and its report passed through, or both programs compared on one table or
# many.
Run = collections.namedtuple("Run", "program show settings")
# tables_file: the file that --tables names, whose lines the command line
# reads into tables; None where the command line gives the one table.
# jobs: the gdbs per program, None for one per processor; quiet: no
# progress line.
Comparison = collections.namedtuple(
    "Comparison", "qtemp rtemp format tables tables_file jobs quiet")
# number: the line of a tables file, 1 for the command line's one table;
# words: the line as it was given; settings: the values it gives.
Table = collections.namedtuple("Table", "number words settings")

# The range of a Q4 entry, a signed 32-bit integer.
TC_MIN, TC_MAX = -2**31, 2**31 - 1


class Help(Exception):
    """-h or --help was given."""


def parse_value(name, text):
    if text == "":
        raise Refusal(f"{name}: empty value")
    # Leading zeros are dropped before the length is judged, so that no
    # value of any length reaches int().
    if re.fullmatch(r"-?[0-9]+", text, re.ASCII):
        digits = text.lstrip("-").lstrip("0") or "0"
        value = int(digits) if len(digits) <= 10 else 2**63
        value = -value if text.startswith("-") else value
        if not -2**31 <= value < 2**31:
            raise Refusal(f"{name}: {quoted(text)} is out of range "
                          "(-2147483648..2147483647)")
        return value
    if re.fullmatch(r"0[xX][0-9a-fA-F]+", text, re.ASCII):
        digits = text[2:].lstrip("0") or "0"
        value = int(digits, 16) if len(digits) <= 8 else 2**63
        if value > 0xFFFFFFFF:
            raise Refusal(f"{name}: {quoted(text)} is out of range "
                          "(0x0..0xffffffff)")
        # A hexadecimal value is a bit pattern: 0xffffffff is -1.
        return value - 2**32 if value >= 2**31 else value
    raise Refusal(f"{name}: {quoted(text)} is not a decimal or hexadecimal "
                  "integer" + hint(name, text))


def hint(name, text):
    """What to say to a value with a decimal point: every variable is an
    integer, and only rtemp works in real numbers."""
    if not re.fullmatch(r"-?([0-9]+\.[0-9]*|\.[0-9]+)", text, re.ASCII):
        return ""
    if name == "k1":
        return ("; k1 is a whole-number factor (k1=2 k0=512 stands in for "
                "x 1.8 + 32), and the real formula is rtemp's: --compare "
                "runs both")
    if name == "k0":
        return "; k0 counts sixteenths of a degree (k0=512 is 32 F)"
    return ("; tc counts sixteenths of a degree (tc=16 is 1 C); "
            "--celsius= takes degrees")


def degrees(tc):
    """A Q4 value as the shortest decimal of its degrees: a sixteenth is
    625 ten-thousandths."""
    whole, part = divmod(abs(tc) * 625, 10**4)
    text = f"{whole}.{part:04d}".rstrip("0").rstrip(".")
    return "-" + text if tc < 0 else text


def nearest(q4):
    return " and ".join(f"{degrees(v)} (tc={v})" for v in q4)


def parse_degrees(text):
    """One value of --celsius: degrees that are a whole number of
    sixteenths, within the range of a Q4 entry."""
    if text == "":
        raise Refusal("--celsius: empty value")
    match = re.fullmatch(r"(-?)([0-9]+)(?:\.([0-9]+))?", text, re.ASCII)
    if match is None:
        raise Refusal(f"--celsius: {quoted(text)} is not a number of degrees "
                      "(such as 37.5 or -40)")
    sign, whole, part = match.groups()
    negative = sign == "-"
    whole = whole.lstrip("0") or "0"
    part = (part or "").rstrip("0")
    out_of_range = Refusal(
        f"--celsius: {quoted(text)} is out of range ({degrees(TC_MIN)}.."
        f"{degrees(TC_MAX)}); the nearest is "
        f"{nearest([TC_MIN if negative else TC_MAX])}")
    # No Q4 entry has more than nine digits before the point, and five
    # places after it judge the rest: a multiple of 1/16 has at most four,
    # and the first five decide which two multiples a value lies between.
    if len(whole) > 9:
        raise out_of_range
    low, rest = divmod(int(whole + part[:5].ljust(5, "0")) * 16, 10**5)
    if len(part) <= 4 and rest == 0:
        value = -low if negative else low
        if not TC_MIN <= value <= TC_MAX:
            raise out_of_range
        return value
    around = [-v if negative else v for v in (low, low + 1)]
    around = sorted(v for v in around if TC_MIN <= v <= TC_MAX)
    if not around:
        raise out_of_range
    lead = "the nearest is" if len(around) == 1 else "the nearest are"
    raise Refusal(f"--celsius: {quoted(text)} is not a whole number of "
                  f"sixteenths of a degree; {lead} {nearest(around)}")


def parse_celsius(text):
    values = text.split(",")
    count = SHAPES["tc"][0]
    if len(values) > count:
        raise Refusal(f"--celsius takes at most {count} values, "
                      f"got {len(values)}")
    return [parse_degrees(t) for t in values]


def parse_name(name, what):
    if name in INPUTS:
        return name
    if name in RESULTS:
        if what == "set":
            raise Refusal(f"{name} is a result of the program, not an input")
        return name
    known = ", ".join(INPUTS + (RESULTS if what == "show" else []))
    raise Refusal(f"unknown variable {quoted(name)} (known: {known})")


def parse_show(arg, show):
    for name in arg[len("--show="):].split(","):
        if name == "":
            raise Refusal("--show: empty name")
        if parse_name(name, "show") not in show:
            show.append(name)


# The options that take a value after "=", with an example of each.
VALUED = {"--show": "its names after '=', as in --show=tf",
          "--celsius": "its degrees after '=', as in --celsius=1,-40,37.5",
          "--format": "its format after '=', as in --format=csv",
          "--tables": "its file after '=', as in --tables=sweep.txt",
          "--jobs": "its number after '=', as in --jobs=4"}
FORMATS = ("text", "csv")


def parse_option(arg, options):
    if arg in ("-h", "--help"):
        raise Help()
    name, sep, value = arg.partition("=")
    if arg in ("--compare", "--quiet"):
        options[arg[2:]] = True
    elif name in VALUED and not sep:
        raise Refusal(f"{name} takes {VALUED[name]}")
    elif name == "--show":
        parse_show(arg, options["show"])
    elif name in VALUED:
        key = name[2:]
        if options[key] is not None:
            raise Refusal(f"{name} is given twice")
        if name == "--celsius":
            value = parse_celsius(value)
        elif name == "--format" and value not in FORMATS:
            raise Refusal(f"--format: {quoted(value)} is not one of "
                          f"{', '.join(FORMATS)}")
        elif name == "--tables" and value == "":
            raise Refusal("--tables: empty file name (- is standard input)")
        elif name == "--jobs":
            value = parse_jobs(value)
        options[key] = value
    else:
        raise Refusal(f"unknown option {quoted(arg)} ({USAGE})")


def parse_jobs(text):
    if not re.fullmatch(r"[0-9]+", text, re.ASCII) or \
            int(text.lstrip("0")[:10] or "0") < 1:
        raise Refusal(f"--jobs: {quoted(text)} is not a whole number of 1 or "
                      "more")
    # No run has more tables than this, and no more gdbs than tables start.
    return int(text.lstrip("0")[:10])


def parse_setting(arg, settings):
    name, sep, text = arg.partition("=")
    if not sep:
        raise Refusal(f"expected NAME=VALUE, got {quoted(arg)}")
    parse_name(name, "set")
    if name in settings:
        raise Refusal(f"{name} is given twice")
    count = SHAPES[name][0]
    values = [parse_value(name, t) for t in text.split(",")]
    if len(values) > count:
        raise Refusal(f"{name} takes at most {count} "
                      f"value{'s' if count > 1 else ''}, got {len(values)}")
    settings[name] = values + [0] * (count - len(values))


def table_settings(args, celsius):
    """The values that settings and --celsius give one table."""
    settings = {}
    for arg in args:
        parse_setting(arg, settings)
    if celsius is not None:
        if "tc" in settings:
            raise Refusal("--celsius and tc= both give the table; give one "
                          "of them")
        settings["tc"] = celsius + [0] * (SHAPES["tc"][0] - len(celsius))
    return settings


def is_setting(arg):
    name, sep, _ = arg.partition("=")
    return bool(sep) and name in INPUTS and not os.path.exists(arg)


def parse_args(argv):
    """Returns a Run, or a Comparison when --compare is given.  Options may
    come anywhere, as GNU tools allow, until "--"."""
    options = {"show": [], "compare": False, "celsius": None, "format": None,
               "tables": None, "jobs": None, "quiet": False}
    positional = []
    args = iter(argv)
    for arg in args:
        if arg == "--":
            positional.extend(args)
        elif arg.startswith("-") and arg != "-":
            parse_option(arg, options)
        else:
            positional.append(arg)
    if options["compare"]:
        return parse_comparison(positional, options)
    for name in ("format", "tables", "jobs", "quiet"):
        if options[name] not in (None, False):
            usage = COMPARE_USAGE if name == "format" else TABLES_USAGE
            raise Refusal(f"--{name} is for --compare ({usage})")
    if not positional:
        raise Refusal(f"no program given ({USAGE})")
    program = positional[0]
    if is_setting(program):
        raise Refusal(f"{quoted(program)} is a setting, but the program comes "
                      f"first ({USAGE})")
    return Run(program, options["show"],
               table_settings(positional[1:], options["celsius"]))


def parse_comparison(positional, options):
    usage = TABLES_USAGE if options["tables"] is not None else COMPARE_USAGE
    if options["show"]:
        raise Refusal("--show is for one program; --compare shows every "
                      "variable")
    programs = positional[:2]
    for program in programs:
        if is_setting(program):
            raise Refusal(f"{quoted(program)} is a setting, but both programs "
                          f"come first ({usage})")
    if len(programs) < 2:
        raise Refusal(f"--compare takes two programs, QTEMP and RTEMP "
                      f"({usage})")
    rest = positional[2:]
    if options["tables"] is None:
        tables = [Table(1, " ".join(rest),
                        table_settings(rest, options["celsius"]))]
    elif rest or options["celsius"] is not None:
        raise Refusal("--tables gives every table; tc, k1, k0 and --celsius "
                      "go on its lines")
    else:
        tables = None
    return Comparison(programs[0], programs[1], options["format"] or "text",
                      tables, options["tables"], options["jobs"],
                      options["quiet"])


def table_words(words):
    """The settings of one line of a tables file."""
    settings, celsius = [], None
    for word in words:
        name, sep, value = word.partition("=")
        if word == "--celsius":
            raise Refusal(f"--celsius takes {VALUED['--celsius']}")
        if name == "--celsius" and sep:
            if celsius is not None:
                raise Refusal("--celsius is given twice")
            celsius = parse_celsius(value)
        elif word.startswith("-"):
            raise Refusal(f"{quoted(word)} does not belong on a line of "
                          "tables: a line holds tc=, k1=, k0= or --celsius=")
        else:
            settings.append(word)
    return table_settings(settings, celsius)


def parse_tables(lines, name):
    """The tables of a file's lines, one a line; blank lines and # comments
    are skipped.  A bad line is refused with its number."""
    tables = []
    for number, line in enumerate(lines, 1):
        words = line.partition("#")[0].split()
        if not words:
            continue
        try:
            settings = table_words(words)
        except Refusal as refusal:
            raise Refusal(f"{name}:{number}: {refusal}") from None
        tables.append(Table(number, " ".join(words), settings))
    if not tables:
        raise Refusal(f"{name}: no tables (every line is blank or a comment)")
    return tables

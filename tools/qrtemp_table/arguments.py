"""The command line and its values, checked before anything runs."""

import collections
import os
import re
import unicodedata

from .messages import PROG, Refusal, quoted
from .protocol import INPUTS, RESULTS, ROWS
from .sweep import Range, length, row_count, values

USAGE = (f"usage: {PROG} [-h] [--show=NAME,...] [--celsius=D,...] PROGRAM "
         "[tc=V,V,...] [k1=V] [k0=V]")
COMPARE_USAGE = (f"usage: {PROG} --compare [--format=text|csv|html] "
                 "[--nearest] [--fit] [--plot=FILE] [--jobs=N] [--quiet] "
                 "[--celsius=D,...] QTEMP RTEMP [tc=V,...] [k1=V] [k0=V]")
TABLES_USAGE = (f"usage: {PROG} --compare [--format=text|csv|html] "
                "[--nearest] [--fit] [--plot=FILE] [--jobs=N] [--quiet] "
                "--tables=FILE QTEMP RTEMP")

HELP = f"""Run qtemp or rtemp under gdb with its table set at the start of main.

usage: {PROG} [-h] [--show=NAME,...] [--celsius=D,...] PROGRAM
                    [tc=V,V,...] [k1=V] [k0=V]
       {PROG} --compare [--format=text|csv|html] [--nearest] [--fit]
                    [--plot=FILE] [--jobs=N] [--quiet] [--celsius=D,...]
                    QTEMP RTEMP [tc=V,...] [k1=V] [k0=V]
       {PROG} --compare [--format=text|csv|html] [--nearest] [--fit]
                    [--plot=FILE] [--jobs=N] [--quiet] --tables=FILE
                    QTEMP RTEMP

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
--format=html writes, once the run is over, one page of HTML with the
summary, the chart and the rows (needs matplotlib as --plot does).
--nearest lets --celsius take any decimal, rounded to the nearest
sixteenth, and measures both programs against the degrees given.  --fit
finds the whole-number k1 and k0 that make qtemp's largest error smallest
without a wrap, and compares with them.  --plot=FILE draws each program's
error against the degrees as a chart (.svg, .png or .pdf; needs Debian's
python3-matplotlib).
--tables=FILE (- for standard input) compares one table or sweep a line,
each in the command line's words (tc=16,-640 k1=2 k0=512, --celsius=...,
--nearest, --fit); blank lines and # comments are skipped, and every line is
checked before anything runs.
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
# line: the Line of the command line, or None where tables_file, the file
# that --tables names, gives the lines, which the command line reads;
# nearest and fit hold for each of them; plot: the chart's file, or None;
# jobs: the gdbs per program, None for one per processor; quiet: no
# progress line.
Comparison = collections.namedtuple(
    "Comparison",
    "qtemp rtemp format line tables_file nearest fit plot jobs quiet")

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


# More decimals than a float could tell apart are allowed, but not so many
# that the exact arithmetic on them would be slow.
MAX_PLACES = 1000


def parse_degrees(text, rounded=False):
    """One number of --celsius, as the exact decimal it is written as:
    37.5, -40, +5, .5, 5. all count.  Unless it is to be rounded, one that
    is not a whole number of sixteenths is refused at once."""
    if text == "":
        raise Refusal("--celsius: empty value")
    match = re.fullmatch(r"([-+]?)([0-9]*)(?:\.([0-9]*))?", text, re.ASCII)
    if match is None or not (match[2] or match[3]):
        raise Refusal(f"--celsius: {quoted(text)} is not a number of degrees "
                      "(such as 37.5 or -40)")
    # Imported here, where degrees are given, so that a run with tc= alone
    # does not pay for it.
    from fractions import Fraction  # pylint: disable=import-outside-toplevel

    sign, whole, part = match.groups()
    negative = sign == "-"
    whole = whole.lstrip("0") or "0"
    part = (part or "").rstrip("0")
    # No Q4 entry has more than nine digits before the point.
    if len(whole) > 9:
        raise out_of_range(text, negative)
    if not rounded and len(part) > 4:
        # A multiple of 1/16 has at most four places, and the first five
        # decide which two multiples a value lies between.
        low = int(whole + part[:5]) * 16 // 10**5
        not_sixteenths(text, -low - 1 if negative else low, negative)
    if len(part) > MAX_PLACES:
        raise Refusal(f"--celsius: {quoted(text)} has more than "
                      f"{MAX_PLACES} decimals")
    value = Fraction(int(whole + part), 10**len(part))
    return -value if negative else value


def out_of_range(text, negative):
    return Refusal(
        f"--celsius: {quoted(text)} is out of range ({degrees(TC_MIN)}.."
        f"{degrees(TC_MAX)}); the nearest is "
        f"{nearest([TC_MIN if negative else TC_MAX])}")


def q4_of(value, text, rounded=False):
    """The Q4 entry of a number of degrees: exactly, where it is a whole
    number of sixteenths, or, rounded, the nearest (ties to even)."""
    scaled = value * 16
    if rounded or scaled.denominator == 1:
        q4 = round(scaled)
        if not TC_MIN <= q4 <= TC_MAX:
            raise out_of_range(text, value < 0)
        return q4
    not_sixteenths(text, scaled.numerator // scaled.denominator, value < 0)


def not_sixteenths(text, low, negative):
    """Refuses degrees that lie between the Q4 entries low and low + 1,
    naming those of them within range."""
    around = [v for v in (low, low + 1) if TC_MIN <= v <= TC_MAX]
    if not around:
        raise out_of_range(text, negative)
    lead = "the nearest is" if len(around) == 1 else "the nearest are"
    raise Refusal(f"--celsius: {quoted(text)} is not a whole number of "
                  f"sixteenths of a degree; {lead} {nearest(around)}")


def parse_items(name, text, parse_one, unit):
    """A list of values and ranges FROM:TO or FROM:TO:STEP (the step unit
    by default), each value read by parse_one."""
    items = []
    for part in text.split(","):
        if ":" not in part:
            items.append(parse_one(part))
            continue
        bounds = part.split(":")
        if len(bounds) > 3:
            raise Refusal(f"{name}: {quoted(part)} is not a range FROM:TO "
                          "or FROM:TO:STEP")
        start, stop = parse_one(bounds[0]), parse_one(bounds[1])
        step = parse_one(bounds[2]) if len(bounds) == 3 else unit
        if step == 0:
            raise Refusal(f"{name}: {quoted(part)} has a step of zero")
        if (stop - start) * step < 0:
            raise Refusal(f"{name}: {quoted(part)} runs the wrong way: from "
                          f"{quoted(bounds[0])} to {quoted(bounds[1])} takes a "
                          f"{'negative' if stop < start else 'positive'} "
                          "step")
        items.append(Range(start, stop, step))
    return items


def parse_celsius(text, rounded):
    """--celsius's values and ranges, each value checked as the Q4 entry it
    becomes: a range's first, second and last stand for all of them, which
    lie between and step evenly."""
    from .exact import decimal  # pylint: disable=import-outside-toplevel

    items = parse_items("--celsius", text,
                        lambda t: parse_degrees(t, rounded), 1)
    for item in items:
        if isinstance(item, Range):
            count = length([item])
            for i in sorted({0, min(1, count - 1), count - 1}):
                value = item.start + i * item.step
                q4_of(value, decimal(value), rounded)
        else:
            q4_of(item, decimal(item), rounded)
    return items


def celsius_inputs(items, rounded):
    """The (Q4 entry, degrees given) of each value, the degrees only where
    they are rounded."""
    return [(q4_of(v, "", rounded), v if rounded else None)
            for v in values(items)]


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
          "--plot": "its file after '=', as in --plot=sweep.svg",
          "--jobs": "its number after '=', as in --jobs=4"}
FLAGS = ("--compare", "--nearest", "--fit", "--quiet")
FORMATS = ("text", "csv", "html")


def parse_option(arg, options):
    if arg in ("-h", "--help"):
        raise Help()
    name, sep, value = arg.partition("=")
    if arg in FLAGS:
        options[arg[2:]] = True
    elif name in VALUED and not sep:
        raise Refusal(f"{name} takes {VALUED[name]}")
    elif name == "--show":
        parse_show(arg, options["show"])
    elif name in VALUED:
        key = name[2:]
        if options[key] is not None:
            raise Refusal(f"{name} is given twice")
        if name == "--format" and value not in FORMATS:
            raise Refusal(f"--format: {quoted(value)} is not one of "
                          f"{', '.join(FORMATS)}")
        if name in ("--tables", "--plot") and value == "":
            raise Refusal(f"{name}: empty file name" +
                          (" (- is standard input)" if name == "--tables"
                           else ""))
        if name == "--jobs":
            value = parse_jobs(value)
        options[key] = value
    else:
        usage = COMPARE_USAGE if options["compare"] else USAGE
        raise Refusal(f"unknown option {quoted(arg)} ({usage})")


def parse_jobs(text):
    # No run has more tables than ten digits count, and no more gdbs than
    # tables start.
    jobs = int(text.lstrip("0")[:10] or "0") \
        if re.fullmatch(r"[0-9]+", text, re.ASCII) else 0
    if jobs < 1:
        raise Refusal(f"--jobs: {quoted(text)} is not a whole number of 1 or "
                      "more")
    return jobs


def parse_setting(arg, settings):
    name, sep, text = arg.partition("=")
    if not sep:
        raise Refusal(f"expected NAME=VALUE, got {quoted(arg)}")
    parse_name(name, "set")
    if name in settings:
        raise Refusal(f"{name} is given twice")
    items = parse_items(name, text, lambda t: parse_value(name, t), 1)
    if name != "tc" and len(items) > 1:
        raise Refusal(f"{name} takes one value, or one range FROM:TO[:STEP], "
                      f"got {len(items)} values")
    settings[name] = items


# What one table or sweep asks for: the command line's, or one line's of a
# tables file.  number is that line's, None for the command line; tc and
# celsius, k1 and k0 are lists of values and ranges, or None where not
# given; nearest rounds the degrees of celsius, and fit finds k1 and k0.
Line = collections.namedtuple("Line",
                              "number words tc celsius k1 k0 nearest fit")


def parse_line(number, words, args, celsius, nearest=False, fit=False):
    """The Line that settings and the texts of --celsius give."""
    settings = {}
    for arg in args:
        parse_setting(arg, settings)
    if celsius is not None:
        if "tc" in settings:
            raise Refusal("--celsius and tc= both give the table; give one "
                          "of them")
        celsius = parse_celsius(celsius, nearest)
    elif nearest and "tc" in settings:
        raise Refusal("--nearest rounds the degrees of --celsius; tc= gives "
                      "Q4 entries, which need no rounding")
    if fit and ("k1" in settings or "k0" in settings):
        raise Refusal("--fit finds k1 and k0; give neither")
    return Line(number, words, settings.get("tc"), celsius,
                settings.get("k1"), settings.get("k0"), nearest, fit)


def line_inputs(line):
    """The (Q4 entry, degrees given or None) of each input of a line, or
    None where it gives no table."""
    if line.celsius is not None:
        return celsius_inputs(line.celsius, line.nearest)
    if line.tc is not None:
        return [(v, None) for v in values(line.tc)]
    return None


def line_rows(line):
    return row_count(line.celsius if line.celsius is not None else line.tc,
                     line.k1, line.k0)


# The most rows one run compares: inputs times pairs of constants.
MAX_ROWS = 1_000_000


def check_rows(total):
    if total > MAX_ROWS:
        raise Refusal(f"the run would compare {total:,} rows (inputs times "
                      f"pairs of constants); at most {MAX_ROWS:,} are taken")


def single_settings(line):
    """The settings of one program's run: at most one table."""
    for name, items, limit in (("tc", line.tc, ROWS),
                               ("--celsius", line.celsius, ROWS),
                               ("k1", line.k1, 1), ("k0", line.k0, 1)):
        if items is not None and length(items) > limit:
            what = f"at most {limit} values" if limit > 1 else "one value"
            raise Refusal(f"{name} takes {what}, got {length(items)}; a "
                          "sweep of more is for --compare")
    settings = {name: list(values(items)) for name, items
                in (("k1", line.k1), ("k0", line.k0)) if items is not None}
    inputs = line_inputs(line)
    if inputs is not None:
        settings["tc"] = [tc for tc, _ in inputs] + [0] * (ROWS - len(inputs))
    return settings


def is_setting(arg):
    name, sep, _ = arg.partition("=")
    return bool(sep) and name in INPUTS and not os.path.exists(arg)


def parse_args(argv):
    """Returns a Run, or a Comparison when --compare is given.  Options may
    come anywhere, as GNU tools allow, until "--"."""
    options = {"show": [], "compare": False, "celsius": None, "format": None,
               "tables": None, "plot": None, "nearest": False, "fit": False,
               "jobs": None, "quiet": False}
    positional = []
    args = iter(argv)
    for arg in args:
        if arg == "--":
            positional.extend(args)
        elif arg.startswith("-") and arg != "-" and \
                not re.fullmatch(r"-[0-9.].*", arg):
            parse_option(arg, options)
        else:
            positional.append(arg)
    if options["compare"]:
        return parse_comparison(positional, options)
    for name in ("format", "tables", "plot", "nearest", "fit", "jobs",
                 "quiet"):
        if options[name] not in (None, False):
            usage = TABLES_USAGE if name == "tables" else COMPARE_USAGE
            raise Refusal(f"--{name} is for --compare ({usage})")
    if not positional:
        raise Refusal(f"no program given ({USAGE})")
    program = positional[0]
    if is_setting(program):
        raise Refusal(f"{quoted(program)} is a setting, but the program comes "
                      f"first ({USAGE})")
    check_lone_values(positional[1:], USAGE)
    line = parse_line(None, "", positional[1:], options["celsius"])
    return Run(program, options["show"], single_settings(line))


def check_lone_values(args, usage):
    """Refuses a word that is not NAME=VALUE after a setting: a value given
    on its own, as if the blank were a comma."""
    for before, arg in zip(args, args[1:]):
        if "=" in arg or "=" not in before or \
                not re.fullmatch(r"[-+.0-9][-+.:,0-9a-fA-FxX]*", arg):
            continue
        name = before.partition("=")[0]
        if name == "tc":
            fix = f"a list takes commas: {quoted(before + ',' + arg)}"
        elif name in ("k1", "k0"):
            fix = f"{name} takes one value"
        else:
            continue
        raise Refusal(f"{quoted(arg)} stands on its own after "
                      f"{quoted(before)}; {fix} ({usage})")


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
    line = None
    if options["tables"] is None:
        check_lone_values(rest, usage)
        line = parse_line(None, " ".join(rest), rest, options["celsius"],
                          options["nearest"], options["fit"])
        check_rows(line_rows(line))
    elif rest or options["celsius"] is not None:
        raise Refusal("--tables gives every table; tc, k1, k0 and --celsius "
                      "go on its lines")
    return Comparison(programs[0], programs[1], options["format"] or "text",
                      line, options["tables"], options["nearest"],
                      options["fit"], options["plot"], options["jobs"],
                      options["quiet"])


def table_words(number, words, nearest=False, fit=False):
    """The Line of one line of a tables file; --nearest and --fit on the
    command line hold for each line, --nearest for those that give
    degrees."""
    settings, celsius, own = [], None, False
    for word in words:
        name, sep, value = word.partition("=")
        if word == "--celsius":
            raise Refusal(f"--celsius takes {VALUED['--celsius']}")
        if name == "--celsius" and sep:
            if celsius is not None:
                raise Refusal("--celsius is given twice")
            celsius = value
        elif word in ("--nearest", "--fit"):
            if word == "--nearest":
                own = True
            else:
                fit = True
        elif word.startswith("-"):
            raise Refusal(f"{quoted(word)} does not belong on a line of "
                          "tables: a line holds tc=, k1=, k0=, --celsius=, "
                          "--nearest or --fit")
        else:
            settings.append(word)
    check_lone_values(settings, TABLES_USAGE)
    rounded = own or (nearest and celsius is not None)
    return parse_line(number, " ".join(words), settings, celsius, rounded,
                      fit)


# Blank, tab, form feed and vertical tab.
BLANKS = " \t\f\v"


def parse_tables(texts, name, nearest=False, fit=False):
    """The lines of a tables file (their texts, without the newline), one
    table or sweep a line; blank lines and # comments are skipped.  A bad
    line is refused with its number."""
    lines = []
    for number, line in enumerate(texts, 1):
        line = line.removesuffix("\r")
        if "\r" in line:
            raise Refusal(f"{name}:{number}: a carriage return without a "
                          "newline: the file has old Mac line endings (CR "
                          "alone), and only a newline ends a line")
        line = line.partition("#")[0]
        # Only ASCII white space separates words, as a shell splits them.
        for c in line:
            if c.isspace() and c not in BLANKS:
                what = unicodedata.name(c, "").lower()
                raise Refusal(f"{name}:{number}: U+{ord(c):04X}"
                              f"{f' ({what})' if what else ''} is not a "
                              "blank; blanks and tabs separate the words")
        words = [word for word in re.split(f"[{BLANKS}]+", line) if word]
        if not words:
            continue
        try:
            lines.append(table_words(number, words, nearest, fit))
        except Refusal as refusal:
            raise Refusal(f"{name}:{number}: {refusal}") from None
    if not lines:
        raise Refusal(f"{name}: no tables (every line is blank or a comment)")
    check_rows(sum(line_rows(line) for line in lines))
    return lines

"""The command line, checked before anything runs, and what one table or
sweep asks for: a line's settings, from the command line or a tables
file."""

import collections
import os
import re

from .help_text import COMPARE_USAGE, TABLES_USAGE, USAGE
from .messages import Refusal, meant, quoted
from .protocol import INPUTS, RESULTS, ROWS
from .sweep import length, row_count, table_count, values
from .values import (STAND_IN, BetweenSixteenths, celsius_inputs,
                     parse_celsius, parse_items, parse_value)

# The table tool's two ways of working: one program run with its table set
# and its report passed through, or both programs compared on one table or
# many.
Run = collections.namedtuple("Run", "program show settings")
# line: the Line of the command line, or None where tables_file, the file
# that --tables names, gives the lines, which the command line reads;
# nearest and fit hold for each of them; plot: the chart's file, or None;
# jobs: the gdbs per program, None for one per processor; quiet: no
# progress line.
CompareCommand = collections.namedtuple(
    "CompareCommand",
    "qtemp rtemp format line tables_file nearest fit plot jobs quiet")

class Help(Exception):
    """-h or --help was given."""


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
    elif name in FLAGS:
        raise Refusal(f"{name} takes no value")
    else:
        usage = COMPARE_USAGE if options["compare"] else USAGE
        known = [*FLAGS, *VALUED, "--help"]
        raise Refusal(f"unknown option {quoted(arg)}{meant(arg, known)} "
                      f"({usage})")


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


# What to do with degrees between two sixteenths, in a comparison and in
# a run of one program.
ROUNDING = "--nearest rounds each value to the nearest sixteenth"
SINGLE_ROUNDING = "with --compare, " + ROUNDING


def parse_line(number, words, args, celsius, nearest=False, fit=False,
               rounding=ROUNDING):
    """The Line that settings and the texts of --celsius give."""
    settings = {}
    for arg in args:
        parse_setting(arg, settings)
    if celsius is not None:
        if "tc" in settings:
            raise Refusal("--celsius and tc= both give the table; give one "
                          "of them")
        try:
            celsius = parse_celsius(celsius, nearest)
        except BetweenSixteenths as refusal:
            raise Refusal(f"{refusal}; {rounding}") from None
    elif nearest and "tc" in settings:
        raise Refusal("--nearest rounds the degrees of --celsius; tc= gives "
                      "Q4 entries, which need no rounding")
    if fit and ("k1" in settings or "k0" in settings):
        raise Refusal("--fit finds k1 and k0; give neither")
    return Line(number, words, settings.get("tc"), celsius,
                settings.get("k1"), settings.get("k0"), nearest, fit)


def gives_constants(line):
    """Whether a line gives qtemp constants of its own, or finds them."""
    return line.k1 is not None or line.k0 is not None or line.fit


def unset_constants(from_file):
    """What is said where no line gives k1 or k0."""
    where = "on any line of the tables" if from_file else "on the command line"
    return (f"neither k1 nor k0 is given {where}: both are zero, and qtemp "
            f"prints zeros ({STAND_IN})")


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


# What a run's lines come to: their rows and tables in all, whether the
# degrees of any are rounded (its rows then say what was given), and
# whether any gives or finds k1 or k0.
Facts = collections.namedtuple("Facts", "rows tables rounded constants",
                               defaults=(0, 0, False, False))


def add_facts(facts, line):
    inputs = line.celsius if line.celsius is not None else line.tc
    return Facts(facts.rows + line_rows(line),
                 facts.tables + table_count(inputs, line.k1, line.k0),
                 facts.rounded or (line.nearest and line.celsius is not None),
                 facts.constants or gives_constants(line))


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
    """Returns a Run, or a CompareCommand when --compare is given.  Options may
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
    check_second_program(positional[1:2])
    line = parse_line(None, "", positional[1:], options["celsius"],
                      rounding=SINGLE_ROUNDING)
    return Run(program, options["show"], single_settings(line))


def check_second_program(args):
    """Refuses a word after the program that reads as a second program, not
    a setting, with the option that compares two."""
    for arg in args:
        if "=" not in arg and arg not in INPUTS + RESULTS and \
                not re.fullmatch(r"[-+.:,0-9a-fA-FxX]*", arg):
            raise Refusal(f"expected NAME=VALUE, got {quoted(arg)}; two "
                          f"programs are compared with --compare "
                          f"({COMPARE_USAGE})")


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
    return CompareCommand(programs[0], programs[1], options["format"] or "text",
                      line, options["tables"], options["nearest"],
                      options["fit"], options["plot"], options["jobs"],
                      options["quiet"])

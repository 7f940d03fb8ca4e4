"""The command line and its values, checked before anything runs."""

import os
import re

from .protocol import INPUTS, RESULTS, SHAPES

PROG = "qrtemp-table"
USAGE = f"usage: {PROG} [--show=NAME,...] PROGRAM [tc=V,V,...] [k1=V] [k0=V]"

HELP = f"""Run qtemp or rtemp under gdb with its table set at the start of main.

{USAGE}

The programs read no input: their tables are program-wide variables.  This
sets the named ones when main begins, lets the program run, and passes its
standard output through untouched.  With --show, each named variable is
printed on standard error as "name = value" once the program has done its
work.  Values are decimal (-2147483648..2147483647) or hexadecimal bit
patterns (0x0..0xffffffff); tc takes one to nine values, the rest stay zero.
Options may come before or after PROGRAM; "--" ends them.

Exits with the program's status; refuses bad input with status 2.
"""


class Refusal(Exception):
    """Input the tool will not act on, or a program it cannot drive."""


class Help(Exception):
    """-h or --help was given."""


def readable(text):
    """An argument as it can be shown on one line: bytes that are not UTF-8
    as \\xNN, other characters that do not print as Python escapes."""
    decoded = os.fsencode(text).decode("utf-8", "backslashreplace")
    return "".join(c if c.isprintable() else repr(c)[1:-1] for c in decoded)


def quoted(text, limit=40):
    shown = readable(text)
    if len(shown) > limit:
        shown = shown[:limit] + "..."
    return f"'{shown}'"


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
                  "integer")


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


def parse_option(arg, show):
    if arg in ("-h", "--help"):
        raise Help()
    if arg.startswith("--show="):
        parse_show(arg, show)
    elif arg == "--show":
        raise Refusal("--show takes its names after '=', as in --show=tf")
    else:
        raise Refusal(f"unknown option {quoted(arg)} ({USAGE})")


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


def parse_args(argv):
    """Returns (program, show, settings).  Options may come anywhere, as GNU
    tools allow, until "--"."""
    show, positional = [], []
    args = iter(argv)
    for arg in args:
        if arg == "--":
            positional.extend(args)
        elif arg.startswith("-") and arg != "-":
            parse_option(arg, show)
        else:
            positional.append(arg)
    if not positional:
        raise Refusal(f"no program given ({USAGE})")
    program, settings = positional[0], {}
    name, sep, _ = program.partition("=")
    if sep and name in INPUTS and not os.path.exists(program):
        raise Refusal(f"{quoted(program)} is a setting, but the program comes "
                      f"first ({USAGE})")
    for arg in positional[1:]:
        parse_setting(arg, settings)
    return program, show, settings

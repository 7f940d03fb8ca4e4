"""The file that --tables names: its lines, read one at a time, each one
table or sweep in the command line's words, checked before anything runs
and kept as text, to be read again, a line at a time, as the tables run."""

import array
import collections
import errno
import os
import re
import sys
import unicodedata

from .arguments import (VALUED, Facts, add_facts, check_lone_values,
                        check_rows, parse_line)
from .help_text import TABLES_USAGE
from .messages import PROG, Refusal, meant, quoted, readable
from .output import say, terminal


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
            close = meant(word, ("--celsius", "--nearest", "--fit"))
            raise Refusal(f"{quoted(word)} does not belong on a line of "
                          "tables: a line holds tc=, k1=, k0=, --celsius=, "
                          f"--nearest or --fit{close}")
        else:
            settings.append(word)
    check_lone_values(settings, TABLES_USAGE)
    rounded = own or (nearest and celsius is not None)
    return parse_line(number, " ".join(words), settings, celsius, rounded,
                      fit)


# Blank, tab, form feed and vertical tab.
BLANKS = " \t\f\v"


# The lines of a tables file that hold tables, once checked: their words,
# a line of text each, and their numbers; --nearest and --fit as the
# command line gives them, and the Facts of all of them.  A parsed line
# takes many times the room of its text, and a file may hold a million.
Kept = collections.namedtuple("Kept", "text numbers nearest fit facts")


def check_tables(texts, name, nearest=False, fit=False):
    """The Kept lines of a tables file (their texts, without the newline),
    one table or sweep a line; blank lines and # comments are skipped.  A
    bad line is refused with its number."""
    text, numbers, facts = bytearray(), array.array("Q"), Facts()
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
            facts = add_facts(facts, table_words(number, words, nearest, fit))
        except Refusal as refusal:
            raise Refusal(f"{name}:{number}: {refusal}") from None
        text += " ".join(words).encode("utf-8", "surrogateescape") + b"\n"
        numbers.append(number)
    if not numbers:
        raise Refusal(f"{name}: no tables (every line is blank or a comment)")
    check_rows(facts.rows)
    return Kept(text, numbers, nearest, fit, facts)


def lines(kept):
    """The Line of each line kept, in order, read again from its text."""
    start = 0
    for number in kept.numbers:
        end = kept.text.index(b"\n", start)
        words = kept.text[start:end].decode("utf-8",
                                            "surrogateescape").split(" ")
        start = end + 1
        yield table_words(number, words, kept.nearest, kept.fit)


def parse_tables(texts, name, nearest=False, fit=False):
    """The Line of each line of a tables file, checked."""
    return list(lines(check_tables(texts, name, nearest, fit)))


# A line of a tables file longer than this is refused rather than read.
LINE_LIMIT = 2**20


def table_lines(stream, name):
    """The lines of a tables file, read one at a time."""
    number = 0
    while True:
        line = stream.readline(LINE_LIMIT + 1)
        if not line:
            return
        number += 1
        if len(line) > LINE_LIMIT and not line.endswith(b"\n"):
            raise Refusal(f"{name}:{number}: the line is longer than "
                          f"{LINE_LIMIT} bytes")
        if number == 1:
            # Some editors begin a UTF-8 file with a byte-order mark.
            line = line.removeprefix(b"\xef\xbb\xbf")
        yield line.rstrip(b"\n").decode("utf-8", "surrogateescape")


def read_tables(command):
    """The Kept lines of the file that --tables names, - for standard
    input; --nearest and --fit on the command line hold for each of them."""
    path = command.tables_file
    source = "standard input" if path == "-" else quoted(path)
    name = "standard input" if path == "-" else readable(path)
    try:
        if path == "-":
            if sys.stdin is None:
                raise OSError(errno.EBADF, os.strerror(errno.EBADF))
            if terminal(sys.stdin):
                # Someone is to type them, and may not know it.
                say(f"{PROG}: reading tables from standard input, one a "
                    "line, until Ctrl-D")
            return check_tables(table_lines(sys.stdin.buffer, name), name,
                                command.nearest, command.fit)
        with open(path, "rb") as f:
            return check_tables(table_lines(f, name), name, command.nearest,
                                command.fit)
    except OSError as error:
        raise Refusal(f"cannot read {source}: {error.strerror}") from None

"""Sweeps: ranges of values, counted without being listed, and the tables
of nine that a line's inputs and constants fill."""

import collections

from .protocol import ROWS

# FROM:TO:STEP, TO included where the steps land on it.  The bounds are Q4
# integers for tc, k1 and k0, exact degrees for --celsius.
Range = collections.namedtuple("Range", "start stop step")

# One table the programs run: number is the line of a tables file, or the
# table's place on the command line; words, the line as it was given;
# settings, the values it sets ({name: [value, ...]}, tc padded to nine);
# rows, how many of its rows were given (nine for a table without tc);
# given, with --nearest, the degrees given for each of those rows.
Table = collections.namedtuple("Table", "number words settings rows given",
                               defaults=(ROWS, None))


def length(items):
    """The count of values that a list of values and ranges yields."""
    return sum((item.stop - item.start) // item.step + 1
               if isinstance(item, Range) else 1 for item in items)


def values(items):
    for item in items:
        if isinstance(item, Range):
            for i in range(length([item])):
                yield item.start + i * item.step
        else:
            yield item


def row_count(inputs, k1, k0):
    """The rows a line makes: its inputs, nine where it gives none, for
    each pair of constants."""
    given = ROWS if inputs is None else length(inputs)
    return given * (1 if k1 is None else length(k1)) * \
        (1 if k0 is None else length(k0))


def table_count(inputs, k1, k0):
    """The tables a line makes: its inputs nine at a time, one table where
    it gives none, for each pair of constants."""
    chunks = 1 if inputs is None else -(-length(inputs) // ROWS)
    return chunks * (1 if k1 is None else length(k1)) * \
        (1 if k0 is None else length(k0))


def tables(number, words, inputs, k1=None, k0=None, first=None):
    """The tables of one line, in order: for each pair of constants (k1
    slowest), its inputs (tc, degrees given or None) nine at a time.  A
    line without inputs makes one table of nine zeros a pair.  Each table
    has the line's number, or, from first on, numbers of its own."""
    pairs = [(a, b) for a in ([None] if k1 is None else values(k1))
             for b in ([None] if k0 is None else values(k0))]
    count = 0
    for a, b in pairs:
        constants = {name: [value] for name, value in (("k1", a), ("k0", b))
                     if value is not None}
        if inputs is None:
            chunks = [None]
        else:
            chunks = (inputs[i:i + ROWS] for i in range(0, len(inputs), ROWS))
        for chunk in chunks:
            table_number = number if first is None else first + count
            count += 1
            if chunk is None:
                yield Table(table_number, words, constants)
                continue
            tc = [value for value, _ in chunk]
            given = [degrees for _, degrees in chunk]
            yield Table(table_number, words,
                        {"tc": tc + [0] * (ROWS - len(tc)), **constants},
                        len(chunk), None if given[0] is None else given)

"""What every layer says: the tool's name, a refusal, and the forms in
which an argument, a signal, a single-precision value and a pair of
constants are shown on one line."""

import os
import signal

PROG = "qrtemp-table"


class Refusal(ValueError):
    """Input the tool will not act on, or a program it cannot drive: the
    one exception a caller of the package's functions has to expect."""


# A caller knows it by the package's name.
Refusal.__module__ = "qrtemp_table"


def readable(text):
    """An argument as it can be shown on one line: bytes that are not UTF-8
    as \\xNN, other characters that do not print as Python escapes."""
    decoded = os.fsencode(text).decode("utf-8", "backslashreplace")
    return "".join(c if c.isprintable() else repr(c)[1:-1] for c in decoded)


def shell_word(text):
    """An argument as a shell reads it back as it was: quoted where it
    must be, and in bash's $'...' form where it is not printable UTF-8,
    each byte of what does not print as \\xNN, whatever the locale."""
    # pylint: disable=import-outside-toplevel
    import shlex
    decoded = os.fsencode(text).decode("utf-8", "surrogateescape")
    if decoded.isprintable():
        return shlex.quote(decoded)
    escapes = {"\\": "\\\\", "'": "\\'", "\n": "\\n", "\t": "\\t"}
    return "$'" + "".join(
        escapes.get(c) or (c if c.isprintable() else "".join(
            f"\\x{byte:02x}"
            for byte in c.encode("utf-8", "surrogateescape")))
        for c in decoded) + "'"


def quoted(text, limit=40):
    shown = readable(text)
    if len(shown) > limit:
        shown = shown[:limit] + "..."
    return f"'{shown}'"


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        pass
    if signal.SIGRTMIN <= number <= signal.SIGRTMAX:
        return f"SIGRTMIN+{number - signal.SIGRTMIN}"
    return f"signal {number}"


def meant(word, known):
    """What to add to the refusal of an unknown option: the known one it
    comes close to, if any, judged on the names without their dashes, as
    Python's own argument parser judges them."""
    # Only a refusal pays for the import.
    import difflib  # pylint: disable=import-outside-toplevel

    name = word.partition("=")[0].lstrip("-")
    if len(name) > 40:
        return ""
    names = {option.lstrip("-"): option for option in known}
    close = difflib.get_close_matches(name, list(names), n=1)
    return f"; did you mean {names[close[0]]}?" if close else ""


def single(value, zeros=False):
    # Nine significant digits tell any two single-precision values apart;
    # with zeros, those that are trailing zeros are written too.
    return ("%#.9g" if zeros else "%.9g") % value


def pair(k1, k0, equals="=", between=" "):
    """qtemp's constants on one line, as a command line gives them, or as
    the texts given, joined as given."""
    return f"k1{equals}{k1}{between}k0{equals}{k0}"

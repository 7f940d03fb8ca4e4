"""The programs the tool is given: found as a shell would find them,
refused where they could not run, and told apart as qtemp and rtemp."""

import os
import re

from . import protocol
from .messages import Refusal, quoted


def which(name):
    """The file that a command name runs, from PATH, or None."""
    if os.sep in name:
        places = [name]
    else:
        places = [os.path.join(folder, name) for folder in os.get_exec_path()]
    for path in places:
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return None


def mount_point(path):
    """The mount point that holds a file, from the mount table: the longest
    one that contains it."""
    best = "/"
    try:
        path = os.path.realpath(path)
        with open("/proc/self/mountinfo", "rb") as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    for line in lines:
        fields = line.split(b" ")
        if len(fields) < 5:
            continue
        # Blanks, tabs, newlines and backslashes stand as octal escapes.
        point = os.fsdecode(re.sub(
            rb"\\([0-7]{3})", lambda m: bytes([int(m[1], 8)]), fields[4]))
        if (path == point or path.startswith(point.rstrip("/") + "/")) \
                and len(point) > len(best):
            best = point
    return best


def find_program(program):
    """The path to run: the file as named, a symbolic link as itself, so
    that the program sees the name it was given."""
    if program == "":
        raise Refusal("empty program name")
    path = program if os.sep in program else which(program)
    if path is None and which(os.path.join(os.curdir, program)):
        raise Refusal(f"no program {quoted(program)} on PATH; for the one in "
                      f"this directory, say {quoted('./' + program)}")
    if path is None or not os.path.exists(path):
        raise Refusal(f"no such program: {quoted(program)}")
    if not os.path.isfile(path):
        raise Refusal(f"not an executable file: {quoted(program)}")
    # On a noexec mount the file may well be executable: the mount forbids
    # running it.
    if os.statvfs(path).f_flag & os.ST_NOEXEC:
        where = mount_point(path)
        mount = quoted(where) if where else "its file system"
        raise Refusal(f"cannot run {quoted(program)}: {mount} is mounted "
                      "noexec")
    if not os.access(path, os.X_OK):
        raise Refusal(f"not an executable file: {quoted(program)}")
    return path


def in_order(first, second):
    """The two programs as qtemp and rtemp, told apart by their variables,
    whichever order they were given in.  Where the symbols of one cannot be
    read, the order stands, and gdb says what is wrong with it."""
    # Only a comparison needs the symbols.
    from . import symbols  # pylint: disable=import-outside-toplevel

    kinds = [symbols.kind_of(path, protocol.PROGRAMS) for path in (first, second)]
    if None in kinds:
        return first, second
    missing = [kind for kind in protocol.PROGRAMS if kind not in kinds]
    if not missing:
        return (first, second) if kinds[0] == "qtemp" else (second, first)
    if "neither" in kinds:
        path = (first, second)[kinds.index("neither")]
        what = (f"{quoted(os.path.basename(path))} is neither qtemp nor "
                "rtemp: it lacks their variables")
    else:
        what = f"both programs are {kinds[0]}"
    raise Refusal(f"{what}; --compare takes a qtemp and an rtemp, and "
                  f"{' and '.join('the ' + kind for kind in missing)} "
                  f"{'is' if len(missing) == 1 else 'are'} missing")

"""What passes between the tool and its half inside gdb.

Both travel through pipes that gdb inherits, never through named files, so
that nothing is left behind whatever ends the tool.  gdb's environment
names in QRTEMP_TABLE_REQUEST the descriptor from which the gdb half reads
the request, one line of JSON, and then the runs, one line each; it writes
the outcome of each run, as soon as the run is over, as one line of JSON to
the descriptor that the request names.  Both halves are this package's, so
the format is private to it; it is written down here, once.

Request:
    program   the program's name, as the user gave it, for messages
    shapes    {name: [count, kind]} for every variable the program may be
              asked for: count is its number of 4-byte elements, kind "int",
              "float", or null where either will do (tf is int in qtemp,
              float in rtemp); only the variables named are looked for
    unset     environment variables that gdb adds and the program must not
              see
    show      [name, ...]: read once the program has done its work
    rows      [name, ...]: read at each call of the report's row writer
    result    the descriptor that takes the outcome's lines
    emulator  the command of the emulator that runs the program, with
              qemu's user-mode options, or null where gdb runs it itself
    folder    with an emulator, the folder for its gdb stub's sockets,
              which the tool names, the gdb half makes once its warden is
              there, and the tool removes once gdb has ended (or the
              warden, should the tool end first)

Runs, after the request, one line each, {"settings": {name: [int, ...]}}:
the program is run once per line, with these values written at the first
instruction of main (count values each).  The tool writes a run once it
has taken the whole outcome and report of the one before, and when it is
ready for it; the end of the pipe means that no run is to come.

Outcome: first {"warden": pid}, the process the gdb half forks to end
what gdb leaves should the tool end first; then one line a run, in order,
each {"run": run}, where run is
        status     the exit status, or
        signal     the number of the signal that killed the program
        never_set  true when the program ended before main
        shown      {name: [number, ...]} of the show names; floats as
                   doubles, which hold a float exactly
        rows       [{name: [number, ...]}, ...], one per row written
    or, once, {"error": reason} when the program cannot be driven (before
    its first run or after some of them), after which nothing comes.
"""

import json

# The rows of a table, which both programs convert and report.
ROWS = 9

# The range of the programs' integers, signed 32-bit ones: a Q4 entry, the
# constants, and qtemp's product and sum.
INT_MIN, INT_MAX = -2**31, 2**31 - 1

# What each program is made of: its inputs, which the tool may set, and its
# results, each {name: (element count, element kind)}.  k1 and k0 are
# qtemp's alone, and tf is an integer in qtemp, a float in rtemp.
PROGRAMS = {
    "qtemp": {"inputs": {"tc": (ROWS, "int"), "k1": (1, "int"),
                         "k0": (1, "int")},
              "results": {"tf": (ROWS, "int"), "tmp": (1, "int")}},
    "rtemp": {"inputs": {"tc": (ROWS, "int")},
              "results": {"tf": (ROWS, "float")}},
}


def _names(part):
    return list(dict.fromkeys(name for made in PROGRAMS.values()
                              for name in made[part]))


def _shape(name):
    """A name's shape in whichever program has it: the kind is None where
    the two programs differ."""
    shapes = {made[part][name] for made in PROGRAMS.values()
              for part in ("inputs", "results") if name in made[part]}
    (count,) = {count for count, _ in shapes}
    kinds = {kind for _, kind in shapes}
    return count, kinds.pop() if len(kinds) == 1 else None


INPUTS = _names("inputs")
RESULTS = _names("results")
SHAPES = {name: _shape(name) for name in INPUTS + RESULTS}


def shapes_of(kind):
    """Every variable's shape in one program, or, for a program that may be
    either (kind None), in whichever has it."""
    if kind is None:
        return SHAPES
    made = PROGRAMS[kind]
    return {**made["inputs"], **made["results"]}


def inputs_of(kind, settings):
    """The settings that a program of this kind takes."""
    return {name: values for name, values in settings.items()
            if name in PROGRAMS[kind]["inputs"]}


REQUEST_VARIABLE = "QRTEMP_TABLE_REQUEST"

# Where gdb is sent to look for what it must not find: no one can make a
# folder here.
NOWHERE = "/proc/self/nonexistent"


def request(program, *, show=(), rows=(), kind=None, unset=(), result,
            emulator=(), folder=None):
    """The request for one gdb: program is the name for messages, kind the
    program's kind where it is known."""
    shapes = shapes_of(kind)
    return {"program": program,
            "shapes": {name: list(shapes[name]) for name in sorted(shapes)},
            "unset": list(unset),
            "show": list(show), "rows": list(rows), "result": result,
            "emulator": list(emulator) or None, "folder": folder}


def run(settings):
    """One run's line, which follows the request."""
    return line({"settings": settings})


def line(document):
    return json.dumps(document).encode("utf-8") + b"\n"


def parsed(text):
    return json.loads(text.decode("utf-8"))


def started_environment():
    """The environment this process was started with, as the kernel keeps
    it.  Python may add to its own copy (LC_CTYPE, where it coerces the C
    locale), and the program must not see that.  Raises OSError without
    /proc."""
    with open("/proc/self/environ", "rb") as f:
        entries = f.read().split(b"\0")
    env = {}
    for entry in entries:
        name, sep, value = entry.partition(b"=")
        if sep and name:
            env.setdefault(name, value)
    given_pwd(env)
    return env


# The PWD the launcher was given, a dot after it, where the launcher's
# shell was given another.
GIVEN_PWD = b"QRTEMP_TABLE_PWD"


def given_pwd(env):
    """Puts back in env, a dict of bytes, the PWD the launcher was given."""
    saved = env.pop(GIVEN_PWD, None)
    if saved is None:
        return
    if saved == b".":
        env.pop(b"PWD", None)
    else:
        env[b"PWD"] = saved[:-1]

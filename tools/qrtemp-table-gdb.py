"""gdb's side of qrtemp-table: loaded into gdb with -x, never run on its own
(it needs gdb's own Python module, which exists only inside gdb).

Reads the request that qrtemp-table wrote, sets the variables at the first
instruction of main, lets the program run, reads the shown variables as it
exits, and writes the outcome back as JSON.
"""

import json
import os
import struct
import sys
import traceback

try:
    import gdb  # pylint: disable=import-error
except ImportError:
    sys.exit("qrtemp-table-gdb.py is loaded into gdb by qrtemp-table; "
             "it cannot be run by itself")

# The expected shape of each variable: element count and element kind.
SHAPES = {"tc": (9, "int"), "tf": (9, None), "k1": (1, "int"),
          "k0": (1, "int"), "tmp": (1, "int")}


class Refusal(Exception):
    pass


def check_program(program):
    """Refuses a file gdb could not load, and one with no symbols."""
    if gdb.current_progspace().filename is None:
        raise Refusal(f"{program} is not a program gdb can run")
    if gdb.lookup_global_symbol("main") is None:
        raise Refusal(f"{program} has no debugging information or symbol "
                      "table (stripped?)")


def layout(program, name):
    """Returns the symbol, element count and struct code of a variable."""
    symbol = gdb.lookup_global_symbol(name)
    if symbol is None or not symbol.is_variable:
        raise Refusal(f"{program} has no variable {name}")
    kind = symbol.type.strip_typedefs()
    count = 1
    if kind.code == gdb.TYPE_CODE_ARRAY:
        low, high = kind.range()
        count = high - low + 1
        kind = kind.target().strip_typedefs()
    codes = {gdb.TYPE_CODE_INT: "int", gdb.TYPE_CODE_FLT: "float"}
    element = codes.get(kind.code) if kind.sizeof == 4 else None
    want_count, want_element = SHAPES[name]
    if element is None or count != want_count or \
            want_element not in (None, element):
        raise Refusal(f"{program}'s {name} is not of the expected type")
    return symbol, count, "<%d%s" % (count, "i" if element == "int" else "f")


def address(symbol):
    # Taken once the program runs, when a position-independent program has
    # its final addresses.
    return int(symbol.value().address)


def show(value, code):
    # Nine significant digits tell any two single-precision values apart.
    return "%.9g" % value if code.endswith("f") else "%d" % value


def read_shown(inferior, names, layouts):
    shown = {}
    for name in names:
        symbol, count, code = layouts[name]
        memory = inferior.read_memory(address(symbol), 4 * count)
        texts = [show(v, code) for v in struct.unpack(code, bytes(memory))]
        shown[name] = texts[0] if count == 1 else "{" + ", ".join(texts) + "}"
    return shown


def ending():
    """How the program ended: its exit status, or the signal that killed
    it, as gdb's convenience variables hold them."""
    killed = gdb.parse_and_eval("$_exitsignal")
    if killed.type.code != gdb.TYPE_CODE_VOID:
        return {"signal": int(killed)}
    status = gdb.parse_and_eval("$_exitcode")
    return {"status": int(status) if status.type.code != gdb.TYPE_CODE_VOID
            else 0}


def prepare(request):
    # The program gets the environment the tool was given: what gdb itself
    # added (its terminal size, the request's name) is taken out again.
    for name in request["unset"]:
        gdb.execute(f"unset environment {name}")
    gdb.execute("set startup-with-shell off")
    gdb.execute("set pagination off")
    gdb.execute("set confirm off")
    # Signals reach the program as they would without a debugger, SIGINT
    # among them; gdb keeps only SIGTRAP, which it needs for breakpoints.
    gdb.execute("handle all nostop noprint pass")
    gdb.execute("handle SIGINT nostop noprint pass")


def run(request):
    program = request["program"]
    check_program(program)
    names = list(request["settings"]) + request["show"]
    layouts = {name: layout(program, name) for name in names}
    prepare(request)
    gdb.Breakpoint("*main", internal=True, temporary=True)

    exits = []
    gdb.events.exited.connect(exits.append)
    inferior = gdb.selected_inferior()

    # First stop: the first instruction of main, before it reads anything.
    gdb.execute("run")
    if exits:
        return dict(ending(), never_set=True)
    # The shown values are read where the C library ends the process.  A
    # breakpoint, not a catchpoint on the exit system call: catching system
    # calls stops the program at every one of them, and a program killed
    # during such a stop leaves gdb unable to go on.
    gdb.Breakpoint("_exit", internal=True)
    for name, values in request["settings"].items():
        symbol, _, code = layouts[name]
        inferior.write_memory(address(symbol), struct.pack(code, *values))

    outcome = {}
    while True:
        gdb.execute("continue")
        if exits:
            break
        # Stopped in _exit: the work is done, the memory still there.
        outcome["shown"] = read_shown(inferior, request["show"], layouts)
    outcome.update(ending())
    return outcome


def main():
    request_path = os.environ["QRTEMP_TABLE_REQUEST"]
    with open(request_path, encoding="utf-8") as f:
        request = json.load(f)
    try:
        outcome = run(request)
    except Refusal as refusal:
        outcome = {"error": str(refusal)}
    except Exception:  # pylint: disable=broad-except
        outcome = {"error": "gdb failed: " +
                   traceback.format_exc().strip().splitlines()[-1]}
    with open(request["result"], "w", encoding="utf-8") as f:
        json.dump(outcome, f)


main()

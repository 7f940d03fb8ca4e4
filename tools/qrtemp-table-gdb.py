"""gdb's side of qrtemp-table: loaded into gdb with -x, never run on its own.

Reads the request that qrtemp-table wrote, sets the variables at the first
instruction of main, lets the program run, reads the shown variables as it
exits, and writes the outcome back as JSON.
"""

import json
import os
import signal
import struct
import traceback

import gdb  # pylint: disable=import-error

# The expected shape of each variable: element count and element kind.
SHAPES = {"tc": (9, "int"), "tf": (9, None), "k1": (1, "int"),
          "k0": (1, "int"), "tmp": (1, "int")}


class Refusal(Exception):
    pass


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


def run(request):
    program = request["program"]
    names = list(request["settings"]) + request["show"]
    layouts = {name: layout(program, name) for name in names}

    gdb.execute("set startup-with-shell off")
    gdb.execute("set pagination off")
    gdb.execute("set confirm off")
    try:
        gdb.Breakpoint("*main", internal=True, temporary=True)
    except gdb.error:
        raise Refusal(f"{program} has no function main") from None
    gdb.execute("catch syscall exit_group")

    stops = []
    exits = []
    gdb.events.stop.connect(stops.append)
    gdb.events.exited.connect(exits.append)
    inferior = gdb.selected_inferior()

    # First stop: the first instruction of main, before it reads anything.
    gdb.execute("run")
    for name, values in request["settings"].items():
        symbol, _, code = layouts[name]
        inferior.write_memory(address(symbol), struct.pack(code, *values))

    outcome = {}
    while not exits:
        gdb.execute("continue")
        if exits:
            break
        event = stops[-1]
        if isinstance(event, gdb.SignalEvent):
            outcome["signal"] = event.stop_signal
            continue
        # Stopped at exit_group: the work is done, the memory still there.
        shown = {}
        for name in request["show"]:
            symbol, count, code = layouts[name]
            memory = inferior.read_memory(address(symbol), 4 * count)
            values = struct.unpack(code, bytes(memory))
            texts = [show(v, code) for v in values]
            shown[name] = texts[0] if count == 1 else \
                "{" + ", ".join(texts) + "}"
        outcome["shown"] = shown

    if "signal" in outcome:
        outcome["signal_number"] = signal.Signals[outcome["signal"]].value
    else:
        outcome["status"] = exits[-1].exit_code
    return outcome


def main():
    request_path = os.environ["QRTEMP_TABLE_REQUEST"]
    gdb.execute("unset environment QRTEMP_TABLE_REQUEST")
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

"""Loaded into gdb by stepping_test.py: steps a program through its loop.

The request, in JSON in the file that STEPPING_REQUEST names, gives the
commands that set the table at main, the source line to break on and the
line whose call to step into, and the emulator that runs a program of
another machine, if any.  What each stop shows is written back as JSON.
"""

import json
import os
import subprocess
import time

import gdb  # pylint: disable=import-error


def value(expression):
    """The value of an expression in the selected frame, or its error."""
    try:
        return float(gdb.parse_and_eval(expression))
    except gdb.error as error:
        return str(error)


def stop_at(names):
    frame = gdb.selected_frame()
    return {"function": frame.name(), "line": frame.find_sal().line,
            "values": {name: value(name) for name in names}}


def start_under_emulator(emulator, folder):
    """Starts the program under qemu's gdb stub and connects to it there,
    before its first instruction; the stub's socket is made in folder."""
    socket = os.path.join(folder, f"stub-{len(STUBS)}")
    STUBS.append(subprocess.Popen(
        [*emulator, "-g", socket, gdb.current_progspace().filename]))
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if os.path.exists(socket):
            try:
                gdb.execute(f"target remote {socket}")
                return
            except gdb.error:
                pass
        time.sleep(0.01)
    raise RuntimeError("the emulator did not start the program")


STUBS = []


def start(request):
    """Runs the program to main and sets its table there."""
    gdb.execute("break main")
    if request["emulator"]:
        start_under_emulator(request["emulator"],
                             os.path.dirname(request["result"]))
        gdb.execute("continue")
    else:
        gdb.execute("run")
    for command in request["set"]:
        gdb.execute(command)
    gdb.execute("delete")


def main():
    with open(os.environ["STEPPING_REQUEST"], encoding="utf-8") as f:
        request = json.load(f)
    gdb.execute("set pagination off")
    gdb.execute("set startup-with-shell off")
    gdb.execute("set confirm off")
    emulator = request["emulator"]
    if emulator and "-L" in emulator:
        # The dynamic loader comes from where the emulator takes it.
        gdb.execute(f"set sysroot {emulator[emulator.index('-L') + 1]}")
    start(request)
    source = request["source"]
    stops = []
    loop = gdb.Breakpoint(f"{source}:{request['break']}")
    while True:
        gdb.execute("continue")
        if not gdb.selected_inferior().pid:
            break
        stops.append(stop_at(request["watch"]))
        if len(stops) > 20:
            break
    loop.delete()

    # A second run, to step into the conversion from the line that calls it.
    start(request)
    gdb.Breakpoint(f"{source}:{request['call']}")
    gdb.execute("continue")
    gdb.execute("step")
    stepped = stop_at(["a", "n_q"])
    gdb.execute("kill")
    for stub in STUBS:
        stub.wait(timeout=10)

    with open(request["result"], "w", encoding="utf-8") as f:
        json.dump({"stops": stops, "stepped": stepped}, f)


main()

"""The table tool's half inside gdb: loaded with -x, never run on its own
(it needs gdb's own Python module, which exists only inside gdb).

Reads the request that the tool wrote (its format is in protocol.py), runs
the program once per run the tool sends, with the values written at the
first instruction of main, reads the variables asked for, and writes the
outcome back.
"""

import os
import re
import signal
import struct
import sys
import time
import traceback

try:
    import gdb  # pylint: disable=import-error
except ImportError:
    sys.exit("gdb_half.py is loaded into gdb by qrtemp-table; it cannot be "
             "run by itself")

# The request's format, and what else both halves share, stand in the
# package's protocol module, beside this file, where no byte-code is to be
# written, whatever gdb was told.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))
from qrtemp_table import protocol  # noqa: E402
from qrtemp_table.leftovers import keep_watch  # noqa: E402


class Refusal(Exception):
    pass


def check_program(program):
    """Refuses a file gdb could not load, and one with no symbols."""
    if gdb.current_progspace().filename is None:
        raise Refusal(f"{program} is not a program gdb can run")
    if gdb.lookup_global_symbol("main") is None:
        raise Refusal(f"{program} has no debugging information or symbol "
                      "table (stripped?)")


class Layouts:
    """The layout of each variable, looked up, and refused where it is
    not as the request says, the first time it is named."""

    def __init__(self, program, shapes):
        self.program, self.shapes, self.known = program, shapes, {}

    def __getitem__(self, name):
        if name not in self.known:
            self.known[name] = layout(self.program, name,
                                      self.shapes.get(name))
        return self.known[name]

    def check(self, names):
        for name in sorted(names):
            _ = self[name]


def layout(program, name, shape):
    """Returns the symbol of a variable and the struct code of its bytes,
    once it is known to have the shape the request gives."""
    symbol = gdb.lookup_global_symbol(name)
    if symbol is None or not symbol.is_variable or shape is None:
        raise Refusal(f"{program} has no variable {name}")
    kind = symbol.type.strip_typedefs()
    count = 1
    if kind.code == gdb.TYPE_CODE_ARRAY:
        low, high = kind.range()
        count = high - low + 1
        kind = kind.target().strip_typedefs()
    codes = {gdb.TYPE_CODE_INT: "int", gdb.TYPE_CODE_FLT: "float"}
    element = codes.get(kind.code) if kind.sizeof == 4 else None
    want_count, want_element = shape
    if element is None or count != want_count or \
            want_element not in (None, element):
        raise Refusal(f"{program}'s {name} is not of the expected type")
    return symbol, "<%d%s" % (count, "i" if element == "int" else "f")


def address(symbol):
    # Taken once the program runs, when a position-independent program has
    # its final addresses.
    return int(symbol.value().address)


def read(inferior, names, layouts):
    values = {}
    for name in names:
        symbol, code = layouts[name]
        memory = inferior.read_memory(address(symbol), struct.calcsize(code))
        values[name] = list(struct.unpack(code, bytes(memory)))
    return values


def ending():
    """How the program ended: its exit status, or the signal that killed
    it, as gdb's convenience variables hold them."""
    killed = gdb.parse_and_eval("$_exitsignal")
    if killed.type.code != gdb.TYPE_CODE_VOID:
        return {"signal": int(killed)}
    status = gdb.parse_and_eval("$_exitcode")
    return {"status": int(status) if status.type.code != gdb.TYPE_CODE_VOID
            else 0}


class Stub:
    """A program built for another machine, run by its emulator's gdb stub
    once per run.  The emulator takes qemu's user-mode options: -g the
    socket its stub listens on, -L the folder where the target's files are
    looked for first, before this machine's own."""

    def __init__(self, request, folder):
        # Only an emulated run starts a process of its own: a native one
        # does not pay for the import.
        # pylint: disable=import-outside-toplevel
        import subprocess
        self.subprocess = subprocess
        self.command = request["emulator"]
        # The stub's sockets, in a folder that the tool removes once gdb
        # has ended, or the warden if the tool has gone.
        self.folder = folder
        self.unset = request["unset"]
        self.prefix = None
        for option, value in zip(self.command, self.command[1:]):
            if option == "-L":
                self.prefix = value
        self.runs = 0
        self.process = None

    def prepare(self):
        # The dynamic loader and the libraries come from where the emulator
        # takes them.
        if self.prefix is not None:
            gdb.execute(f"set sysroot {self.prefix}")

    def start(self):
        """Starts the program under the emulator, stopped before its first
        instruction, and connects to it."""
        self.runs += 1
        socket = os.path.join(self.folder, f"stub-{self.runs}")
        # gdb's environment as the tool started it, which gdb gives a
        # program it runs itself.
        env = {name: value
               for name, value in protocol.started_environment().items()
               if name.decode(errors="replace") not in self.unset}
        self.process = self.subprocess.Popen(
            [*self.command, "-g", socket, gdb.current_progspace().filename],
            env=env)
        deadline = time.monotonic() + 30
        while True:
            if os.path.exists(socket):
                try:
                    gdb.execute(f"target remote {socket}")
                    # Connected, the socket needs no name.
                    os.unlink(socket)
                    return
                except gdb.error:
                    pass
            if self.process.poll() is not None:
                raise Refusal(f"{self.command[0]} ended with status "
                              f"{self.process.returncode} before the program "
                              "started")
            if time.monotonic() > deadline:
                raise Refusal(f"{self.command[0]} did not start the program")
            time.sleep(0.01)

    @staticmethod
    def find_libraries():
        """Where a library is not under the emulator's folder, the emulator
        took this machine's own file of that name, and so must gdb."""
        listing = gdb.execute("info sharedlibrary", to_string=True)
        missing = re.findall(r"^\s+No\s+(/.*?)\s*$", listing, re.M)
        folders = list(dict.fromkeys(os.path.dirname(m) for m in missing))
        if folders:
            gdb.execute("set solib-search-path " + ":".join(folders))

    def finish(self, ended=True):
        """Waits for the emulator once the program has ended, or stops it
        when the run went wrong."""
        if self.process is None:
            return
        try:
            self.process.wait(timeout=10 if ended else 0)
        except self.subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process = None

    def killed(self):
        """The signal that killed the emulator, and so the program it ran,
        while gdb drove it, or None."""
        if self.process is None:
            return None
        try:
            status = self.process.wait(timeout=2)
        except self.subprocess.TimeoutExpired:
            return None
        return -status if status < 0 else None


def prepare(request):
    # The program gets the environment the tool was given: what gdb itself
    # added (its terminal size, the request's name) is taken out again.
    for name in request["unset"]:
        gdb.execute(f"unset environment {name}")
    # The program's own debugging information, detached or not, is read by
    # now.  What else the directory holds (the C library's, where it is
    # installed) would be read again at every run, and nothing needs it.
    gdb.execute("set debug-file-directory")
    # The programs start no threads, and gdb follows those of a program
    # that does without the C library's thread debugging, which it would
    # otherwise look for and load at every run.  An empty path would mean
    # the default one.
    gdb.execute(f"set libthread-db-search-path {protocol.NOWHERE}")
    gdb.execute("set startup-with-shell off")
    gdb.execute("set pagination off")
    gdb.execute("set confirm off")
    # Signals reach the program as they would without a debugger, SIGINT
    # among them; gdb keeps only SIGTRAP, which it needs for breakpoints.
    gdb.execute("handle all nostop noprint pass")
    gdb.execute("handle SIGINT nostop noprint pass")


class Stops:
    """The breakpoints of one run, and which of them the program is at."""

    def __init__(self, rows):
        self.exits = []
        gdb.events.exited.connect(self.exits.append)
        self.row = None
        if rows:
            # The report's row writer is called once per row, after the
            # row's values are computed and before the next row begins.
            self.row = gdb.Breakpoint("print_row", internal=True)
        self.end = None
        # The program's process, once it has started.
        self.pid = None

    def at_end(self):
        """Where the C library ends the process: the work is done, the
        memory still there.  A breakpoint, not a catchpoint on the exit
        system call: catching system calls stops the program at every one
        of them, and a program killed during such a stop leaves gdb unable
        to go on."""
        if self.end is None:
            self.end = gdb.Breakpoint("_exit", internal=True)

    def where(self):
        if self.exits:
            return "exited"
        pc = gdb.selected_frame().pc()
        if self.row is not None and any(
                int(location.address) == pc
                for location in self.row.locations):
            return "row"
        return "end"


def killed(pid):
    """The signal that killed the program, from outside, while gdb was
    handling one of its stops, or None.  gdb then fails on the process that
    is gone before it has seen it end; the program, gdb's child, is left
    unreaped for gdb."""
    deadline = time.monotonic() + 2
    while True:
        try:
            ended = os.waitid(os.P_PID, pid,
                              os.WEXITED | os.WNOWAIT | os.WNOHANG)
        except OSError:
            return None
        if ended is not None:
            if ended.si_code in (os.CLD_KILLED, os.CLD_DUMPED):
                return ended.si_status
            return None
        if time.monotonic() > deadline:
            return None
        time.sleep(0.01)


def startup_signal(error):
    """The signal that killed the program while gdb started it, which gdb
    names in its error once it has forgotten the process, or None."""
    found = re.search(r"During startup program terminated with signal "
                      r"(SIG[A-Z0-9]+)", str(error))
    try:
        return signal.Signals[found[1]].value if found else None
    except KeyError:
        return None


def run_once(request, settings, layouts, stops, stub):
    try:
        outcome = run_to_end(request, settings, layouts, stops, stub)
    except (gdb.error, gdb.MemoryError) as error:
        # The program may have gone as gdb started it, before main.
        pid = stops.pid or gdb.selected_inferior().pid
        if stub is not None:
            number = stub.killed()
        else:
            number = killed(pid) if pid else startup_signal(error)
        if number is None:
            if stub is not None:
                stub.finish(ended=False)
            raise
        # gdb forgets the process, and is ready for the next run.
        try:
            gdb.execute("kill")
        except gdb.error:
            pass
        if stub is not None:
            stub.finish(ended=False)
        return {"signal": number, "rows": []}
    except BaseException:
        if stub is not None:
            stub.finish(ended=False)
        raise
    if stub is not None:
        stub.finish()
    return outcome


def run_to_end(request, settings, layouts, stops, stub):
    inferior = gdb.selected_inferior()
    del stops.exits[:]
    stops.pid = None
    layouts.check(settings)
    gdb.Breakpoint("*main", internal=True, temporary=True)
    # First stop: the first instruction of main, before it reads anything.
    if stub is None:
        gdb.execute("run")
    else:
        stub.start()
        gdb.execute("continue")
    stops.pid = inferior.pid
    if stops.exits:
        return dict(ending(), never_set=True, rows=[])
    if stub is not None:
        stub.find_libraries()
    stops.at_end()
    if stops.end.pending:
        # Its work would go unread, and the run seem whole.
        raise Refusal(f"gdb finds no _exit in {request['program']}, where "
                      "its results are read")
    for name, values in settings.items():
        symbol, code = layouts[name]
        inferior.write_memory(address(symbol), struct.pack(code, *values))

    outcome = {"rows": []}
    while True:
        gdb.execute("continue")
        place = stops.where()
        if place == "exited":
            break
        if place == "row":
            outcome["rows"].append(read(inferior, request["rows"], layouts))
        else:
            outcome["shown"] = read(inferior, request["show"], layouts)
    outcome.update(ending())
    return outcome


def run(request, channel, send, folder):
    program = request["program"]
    check_program(program)
    layouts = Layouts(program, request["shapes"])
    layouts.check(request["show"] + request["rows"])
    prepare(request)
    stub = Stub(request, folder) if request.get("emulator") else None
    if stub is not None:
        stub.prepare()
    stops = Stops(request["rows"])
    # The end of the pipe: no run is to come, or the tool has gone.
    for line in channel:
        entry = protocol.parsed(line)
        send({"run": run_once(request, entry["settings"], layouts, stops,
                              stub)})


def make_folder(folder):
    """Makes the folder of an emulated run's stub sockets, which the tool
    has named, and which no one else may enter."""
    try:
        os.mkdir(folder, 0o700)
    except OSError as error:
        raise Refusal(f"cannot make {folder}, for the emulator's sockets: "
                      f"{error.strerror}") from None


def sender(fd):
    def send(document):
        data = memoryview(protocol.line(document))
        while data:
            data = data[os.write(fd, data):]
    return send


def end_by_signals():
    """gdb catches SIGTERM and SIGHUP to quit with status 0, as if it had
    been done; by default they end it, and the tool names the signal.  One
    ignored from the start stays so."""
    for number in (signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(number) != signal.SIG_IGN:
            signal.signal(number, signal.SIG_DFL)


def main():
    end_by_signals()
    fd = int(os.environ[protocol.REQUEST_VARIABLE])
    # The program must not hold the tool's pipes: a child of it that
    # outlived it would keep them open.
    os.set_inheritable(fd, False)
    channel = os.fdopen(fd, "rb")
    request = protocol.parsed(channel.readline())
    os.set_inheritable(request["result"], False)
    send = sender(request["result"])
    try:
        folder = request.get("folder")
        # Before gdb starts anything, or makes the folder, something that
        # outlives the tool is there to end it and remove the folder.
        send({"warden": keep_watch(fd, folder)})
        if folder is not None:
            make_folder(folder)
        run(request, channel, send, folder)
    except Refusal as refusal:
        send({"error": str(refusal)})
    except Exception:  # pylint: disable=broad-except
        send({"error": "gdb failed: " +
              traceback.format_exc().strip().splitlines()[-1]})


main()

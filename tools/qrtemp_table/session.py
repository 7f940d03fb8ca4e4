"""gdb and the process around it: the program found, gdb started in a
session of its own with the request, signals passed on, and gdb and the
program stopped and cleaned up whatever happens."""

import collections
import contextlib
import os
import re
import select
import signal

from . import protocol
from .messages import PROG, Refusal, quoted, readable, signal_name

GDB_HALF = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                        "gdb_half.py")

GDB_OPTIONS = [
    "-nx", "-batch", "-q",
    # Python's search path, the history file and auto-loaded scripts could
    # otherwise come from the environment or the working directory.  gdb
    # starts Python after the early commands alone, so what Python is to do
    # must be said among them; nor may byte-code be written where the
    # package's modules stand, in a source tree or an installed prefix.
    "-eiex", "set python ignore-environment on",
    "-eiex", "set python dont-write-bytecode on",
    "-iex", "set history filename /dev/null",
    "-iex", "set auto-load off",
    # gdb's own messages go to its log, so that the program, which inherits
    # gdb's descriptors, is all that reaches stdout and stderr.
    "-iex", "set logging file /dev/null",
    "-iex", "set logging redirect on",
    "-iex", "set logging enabled on",
]

INTERRUPTIONS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Interrupted(Exception):
    def __init__(self, number):
        super().__init__(number)
        self.number = number


# Set while a gdb is being started: an interruption then is held back until
# the caller holds the process, and can stop it.
_holding = {"on": False, "number": None}


def interrupted(number, _frame):
    # A second signal must not cut the clean-up short.
    for other in INTERRUPTIONS:
        signal.signal(other, signal.SIG_IGN)
    if _holding["on"]:
        _holding["number"] = number
        return
    raise Interrupted(number)


@contextlib.contextmanager
def interruptions_held():
    """Holds back an interruption while a process is started, and raises it
    once the start is over.  Raised from inside the start, after the fork,
    it would lose the process that was never returned.  Blocking the
    signals instead would leave them blocked in gdb, and in the program that
    inherits gdb's signal mask."""
    _holding["on"] = True
    try:
        yield
    finally:
        _holding["on"] = False
        number, _holding["number"] = _holding["number"], None
        if number is not None:
            raise Interrupted(number)


def catch_interruptions():
    # A signal ignored from the start (nohup, a background job) stays so.
    for number in INTERRUPTIONS:
        if signal.getsignal(number) != signal.SIG_IGN:
            signal.signal(number, interrupted)


def die_of(number):
    """Ends the tool as an interrupted command ends: by the same signal,
    which a shell reports as 128 plus its number."""
    signal.signal(number, signal.SIG_DFL)
    os.kill(os.getpid(), number)
    return 128 + number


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
    if path is None and os.path.exists(program):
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


def keep_standard_fds():
    # A closed standard descriptor would be taken by the first file gdb
    # opens, and the program would write there.  A read-only /dev/null in
    # its place makes every write to it fail as on a closed descriptor.
    # Python opens files to be closed on exec, and this one must reach gdb.
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            os.set_inheritable(os.open(os.devnull, os.O_RDONLY), True)


def given_environment():
    """The environment as the tool was started with it."""
    try:
        return protocol.started_environment()
    except OSError:
        return dict(os.environb)


def children_of(parent):
    """The processes whose parent is the given one, found in /proc."""
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name, in parentheses, may hold anything but the last
        # closing parenthesis.
        fields = stat[stat.rindex(b")") + 2:].split()
        if int(fields[1]) == parent:
            children.append(int(entry))
    return children


def send(pid, number):
    try:
        os.kill(pid, number)
    except OSError:
        pass


def ended_process(gdb, block=True):
    """Whether gdb has ended, leaving it unreaped: until it is reaped, its
    pid, which is also its process group's, cannot name another process."""
    flags = os.WEXITED | os.WNOWAIT | (0 if block else os.WNOHANG)
    return os.waitid(os.P_PID, gdb.pid, flags) is not None


def stop_everything(gdb):
    """Stops gdb and the program, if gdb has not ended by itself, and
    whatever gdb left in its process group, then reaps gdb.  The program's
    own children are left to go on, as after a direct run: they are its
    children, not gdb's, and none of them is in gdb's group."""
    if not ended_process(gdb, block=False):
        # Stopped, gdb starts nothing more while its children are killed:
        # the program among them, even before gdb has taken hold of it.
        send(gdb.pid, signal.SIGSTOP)
        for pid in children_of(gdb.pid):
            send(pid, signal.SIGKILL)
        send(gdb.pid, signal.SIGKILL)
        ended_process(gdb)
    # gdb traces the program so that the system kills it when gdb dies; what
    # else gdb started stays in its group.
    try:
        os.killpg(gdb.pid, signal.SIGKILL)
    except OSError:
        pass
    gdb.wait()


def give_cache_folder(env, folder):
    """With neither XDG_CACHE_HOME nor HOME, gdb warns at start-up that it
    has no folder for its index cache.  It gets folder under the first of
    the two names that is not set; returns the names added, for the program
    not to see."""
    if env.get(b"XDG_CACHE_HOME") or env.get(b"HOME"):
        return []
    for name in ("XDG_CACHE_HOME", "HOME"):
        if name.encode() not in env:
            env[name.encode()] = os.fsencode(folder)
            return [name]
    return []


def gdb_environment(given, request, cache):
    """gdb's environment, made from the one the tool was given, and the
    names that gdb's half takes out again so that the program gets the
    given one: gdb itself adds LINES and COLUMNS, the tool the request's
    descriptor and, where needed, the cache folder.  ASAN_OPTIONS alone is
    changed on purpose."""
    env = dict(given)
    unset = [name for name in ("LINES", "COLUMNS") if name.encode() not in env]
    unset.append(protocol.REQUEST_VARIABLE)
    unset.extend(give_cache_folder(env, cache))
    # LeakSanitizer stops the world through ptrace, which a process already
    # under a debugger cannot allow.
    asan = env.get(b"ASAN_OPTIONS")
    env[b"ASAN_OPTIONS"] = (asan + b":" if asan else b"") + b"detect_leaks=0"
    env[protocol.REQUEST_VARIABLE.encode()] = os.fsencode(request)
    return env, unset


# Where gdb looks for what it must not find: no one can make a folder here.
NOWHERE = "/proc/self/nonexistent"

# gdb is started by setpriv, which asks the kernel to kill it when the tool
# ends, however it ends: even after a SIGKILL of the tool, no gdb goes on.
# (A preexec_fn could ask the same, at the cost of a fork of the whole tool.)
SETPRIV = "/usr/bin/setpriv"


def gdb_command(debugger, program):
    # Only fixed commands and file names are on gdb's command line; the
    # values travel in the request.
    command = [debugger, *GDB_OPTIONS, "-x", GDB_HALF, "--", program]
    if os.access(SETPRIV, os.X_OK):
        command[:0] = [SETPRIV, "--pdeathsig", "KILL"]
    return command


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


class Process:
    """A started process, as far as the tool needs one: its number, and its
    status once reaped, negative for the signal that killed it."""

    def __init__(self, pid):
        self.pid = pid
        self.returncode = None

    def wait(self):
        if self.returncode is None:
            _, status = os.waitpid(self.pid, 0)
            self.returncode = os.waitstatus_to_exitcode(status)
        return self.returncode


def spawn(command, stdout, env, keep):
    """Starts a command in a session of its own, with standard input empty,
    standard output on stdout where it is given, and the descriptors of keep
    as they are.  posix_spawn spares the tool subprocess's import, which a
    single run would feel; the signals that Python ignores are given back
    their default, as subprocess does."""
    for fd in keep:
        os.set_inheritable(fd, True)
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0)]
    if stdout is not None:
        actions.append((os.POSIX_SPAWN_DUP2, stdout, 1))
    return Process(os.posix_spawnp(
        command[0], command, env, file_actions=actions, setsid=True,
        setsigdef=(signal.SIGPIPE, signal.SIGXFSZ)))


def start_gdb(job, runs, capture, emulator, debugger):
    """Starts gdb on the job's runs, with the pipes of its request and its
    outcome, and with capture one that takes the program's output.  gdb
    leads a session of its own, so that a terminal's signals reach the tool
    alone, and a process group, which the tool stops once gdb has ended."""
    request_in, request_out = os.pipe()
    outcome_in, outcome_out = os.pipe()
    output_in, output_out = os.pipe() if capture else (None, None)
    env, unset = gdb_environment(given_environment(), str(request_in),
                                 NOWHERE)
    request = protocol.request(
        readable(os.path.basename(job.program)), runs, show=job.show,
        rows=job.rows, kind=job.kind, unset=unset, result=outcome_out,
        wait=capture, emulator=emulator)
    gdb = Gdb(job, request_out, outcome_in, output_in,
              protocol.line(request))
    try:
        gdb.process = spawn(gdb_command(debugger, job.program), output_out,
                            env, (request_in, outcome_out))
    except OSError as error:
        gdb.close()
        raise Refusal(f"cannot run {debugger}: {error.strerror}") from None
    finally:
        for fd in (request_in, outcome_out, output_out):
            if fd is not None:
                os.close(fd)
    return gdb


class Gdb:
    """One gdb of a run, with the tool's ends of its pipes, the request
    still to be written, the outcome's line being read and the report of
    the run under way."""

    def __init__(self, job, request, outcome, output, pending):
        self.job = job
        self.process = None
        self.request, self.outcome, self.output = request, outcome, output
        self.pending = memoryview(pending)
        self.line = bytearray()
        self.report = bytearray()
        self.number, self.tables, self.owed = None, [], False
        for fd in (request, outcome, output):
            if fd is not None:
                os.set_blocking(fd, False)

    def write_request(self):
        if self.request is None:
            return
        try:
            self.pending = self.pending[os.write(self.request,
                                                 self.pending):]
        except BlockingIOError:
            pass
        except OSError:
            # gdb has gone: its outcome says how.
            self.pending = self.pending[:0]

    def read_output(self):
        while self.output is not None:
            try:
                data = os.read(self.output, 65536)
            except BlockingIOError:
                return
            if not data:
                # The program and gdb have gone: the outcome's end says how.
                os.close(self.output)
                self.output = None
                return
            self.report += data

    def read_outcome(self):
        """The documents of the lines that have come whole, and whether the
        pipe has ended."""
        if self.outcome is None:
            return [], False
        try:
            data = os.read(self.outcome, 65536)
        except BlockingIOError:
            return [], False
        self.line += data
        *lines, rest = self.line.split(b"\n")
        self.line = bytearray(rest)
        return [protocol.parsed(bytes(line)) for line in lines], not data

    def go_on(self):
        # The byte that lets the gdb half start its next run.
        if self.request is None:
            return
        try:
            os.write(self.request, b"1")
        except OSError:
            pass

    def close(self):
        for fd in (self.request, self.outcome, self.output):
            if fd is not None:
                os.close(fd)
        self.request = self.outcome = self.output = None


_has_python = {}


def has_python(debugger):
    """Whether the debugger runs Python.  Asked only once it has failed, so
    that a run that works starts it once."""
    if debugger not in _has_python:
        _has_python[debugger] = asks_python(debugger)
    return _has_python[debugger]


def asks_python(debugger):
    # Only a failed run gets here, and it alone pays for the import.
    import subprocess  # pylint: disable=import-outside-toplevel

    try:
        done = subprocess.run(
            [debugger, "-nx", "-batch", "-ex", "python print(1)"],
            stdin=subprocess.DEVNULL, capture_output=True, check=False,
            timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return True
    return done.stdout.strip() == b"1"


def gdb_failure(status, debugger):
    if status < 0:
        return f"gdb was killed by {signal_name(-status)}"
    if not has_python(debugger):
        return (f"gdb has no Python, which {PROG} needs (Debian: install "
                "gdb, not gdb-minimal)")
    return f"gdb failed (status {status})"


def check_working_directory():
    # gdb cannot run in a working directory that has been removed.
    try:
        os.getcwd()
    except FileNotFoundError:
        raise Refusal("the working directory has been deleted; change to "
                      "one that exists") from None


def check_surroundings(emulator, debugger):
    """Refuses to start where gdb or the emulator is missing, or could not
    run; keeps the standard descriptors for gdb."""
    if which(debugger) is None:
        raise Refusal(f"{debugger} is not installed")
    if emulator and which(emulator[0]) is None:
        raise Refusal(f"{emulator[0]} is not installed")
    check_working_directory()
    keep_standard_fds()


# One program's part in drive: the program (a path that find_program gave),
# its runs, the names read at its end and at each row, its kind where that
# is known ("qtemp" or "rtemp", None for a program that may be either), and
# the name of its place on the command line, which says which of the
# programs could not be driven.
Job = collections.namedtuple("Job", "program runs show rows kind role",
                             defaults=((), (), None, None))


def default_sessions():
    """As many sessions per program as the processors the tool may use."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def drive_tables(jobs, sessions=1, capture=True, emulator=(),
                 debugger="gdb"):
    """Runs each job's program on its runs, one run a table, every job with
    as many runs: the tables are dealt in turn to up to sessions gdbs per
    job, all at once.  Yields, for each table in order, as soon as it and
    every table before it are done, each job's run and, with capture, the
    program's report on it (else the program writes to the tool's own
    output, and the report is None).  When a job cannot be driven, the
    Refusal comes in the place of the first table it could not run.  Ended
    however it ends (the last table yielded, the generator closed, an
    interruption), every gdb is stopped.

    A program built for another machine runs under that machine's emulator,
    a command such as ["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu"] that
    takes qemu's user-mode options, and debugger names a gdb that knows the
    machine (gdb-multiarch); gdb then drives the program through the
    emulator's gdb stub instead of running it itself."""
    check_surroundings(emulator, debugger)
    count = len(jobs[0].runs)
    sessions = max(1, min(sessions, count))
    # Table t goes to gdb t % sessions of each job, so that each gdb's
    # tables are as far along as the others'.  A gdb runs a table only once
    # the tool holds fewer than this many tables ahead of the next to be
    # yielded, so that what the tool holds does not grow with a long run.
    ahead = 4 * sessions
    results = {}
    gdbs = []

    def start(share):
        for number, job in enumerate(jobs):
            # Held until the gdb is in the list, where it is stopped.
            with interruptions_held():
                gdb = start_gdb(job, job.runs[share::sessions], capture,
                                emulator, debugger)
                gdb.number = number
                gdb.tables = list(range(count))[share::sessions]
                gdbs.append(gdb)

    def deliver(gdb, found):
        table = gdb.tables.pop(0)
        results.setdefault(table, {})[gdb.number] = found
        return table

    def ended(gdb, refusal=None, exiting=False):
        if exiting:
            # Its pipe closed as gdb ended: its status is on the way.
            ended_process(gdb.process)
        stop_everything(gdb.process)
        if gdb.tables and refusal is None:
            refusal = Refusal(gdb_failure(gdb.process.returncode, debugger))
        if gdb.tables:
            role = gdb.job.role
            deliver(gdb, Refusal(f"{role}: {refusal}" if role
                                 else str(refusal)))
            # Whatever the rest would have been, the run ends there.
            gdb.tables = []
        gdb.close()

    def take(gdb):
        documents, finished = gdb.read_outcome()
        for document in documents:
            if "error" in document:
                ended(gdb, document["error"])
                return
            gdb.read_output()
            deliver(gdb, (document["run"],
                          bytes(gdb.report) if capture else None))
            gdb.report.clear()
            gdb.owed = capture and bool(gdb.tables)
            if not gdb.tables:
                # The result is in: gdb need not be waited for.
                ended(gdb)
                return
        if finished:
            ended(gdb, exiting=True)

    def wait(following):
        for gdb in gdbs:
            if gdb.owed and gdb.tables[0] < following + ahead:
                gdb.owed = False
                gdb.go_on()
        poll = select.poll()
        handlers = {}
        for gdb in gdbs:
            if gdb.outcome is None:
                continue
            poll.register(gdb.outcome, select.POLLIN)
            handlers[gdb.outcome] = lambda gdb=gdb: take(gdb)
            if gdb.output is not None:
                poll.register(gdb.output, select.POLLIN)
                handlers[gdb.output] = gdb.read_output
            if gdb.pending:
                poll.register(gdb.request, select.POLLOUT)
                handlers[gdb.request] = gdb.write_request
        for fd, _ in poll.poll():
            # A gdb that an earlier handler of this round found ended has
            # closed its descriptors, and its other handlers have no work.
            handlers[fd]()

    try:
        start(0)
        for following in range(count):
            while len(results.get(following, ())) < len(jobs):
                refused = [found for _, found in sorted(
                    results.get(following, {}).items())
                    if isinstance(found, Refusal)]
                if refused:
                    raise refused[0]
                wait(following)
            found = results.pop(following)
            for number in range(len(jobs)):
                if isinstance(found[number], Refusal):
                    raise found[number]
            yield [found[number] for number in range(len(jobs))]
            # The others start once the first table is out, so that it
            # comes as soon as from a run of one table.
            if following == 0:
                for share in range(1, sessions):
                    start(share)
    finally:
        for gdb in gdbs:
            if gdb.process is not None and gdb.process.returncode is None:
                stop_everything(gdb.process)
            if gdb.outcome is not None:
                gdb.close()


def drive(jobs, capture=True, emulator=(), debugger="gdb"):
    """drive_tables in one gdb per job, at once: for each job, its runs and,
    with capture, the program's whole output, else None."""
    runs = [[] for _ in jobs]
    outputs = [b"" if capture else None for _ in jobs]
    for found in drive_tables(jobs, 1, capture, emulator, debugger):
        for number, (run, report) in enumerate(found):
            runs[number].append(run)
            if capture:
                outputs[number] += report
    return list(zip(runs, outputs))

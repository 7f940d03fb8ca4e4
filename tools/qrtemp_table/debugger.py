"""gdb as the tool runs it: its command line and environment, started on a
program with the pipes of its request, its outcome and the program's
output, and, where it fails, what is wrong with it."""

import os

from . import protocol
from .messages import PROG, Refusal, readable, signal_name
from .processes import (descriptors, ended_with_the_tool, halt,
                        keep_standard_fds, spawn, stop_everything)
from .programs import which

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


def given_environment():
    """The environment as the tool was started with it."""
    try:
        return protocol.started_environment()
    except OSError:
        return dict(os.environb)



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


def gdb_command(debugger, program, emulator=()):
    # Only fixed commands and file names are on gdb's command line; the
    # values travel in the request.  gdb is named by its file, found once,
    # so that what starts it does not look for it again along PATH.
    command = [which(debugger) or debugger, *GDB_OPTIONS, "-x", GDB_HALF,
               "--", program]
    # An emulated run's gdb is ended by its warden alone, after the
    # emulator: gone first, gdb would leave the emulator to run the program
    # on into a breakpoint, and to say so on the tool's standard error.
    return command if emulator else ended_with_the_tool(command)


# The descriptors the tool holds for each gdb: its request, its outcome and,
# where the tool takes it, the program's output; and those it holds for a
# moment as gdb starts, the other ends of the same pipes.
PIPES = 3

# The descriptors a gdb needs of its own, its program's and the emulator's
# among them: it ran, on the machine it was measured on, within 22.
GDB_DESCRIPTORS = 28


# Room for what the tool opens for a moment while its gdbs run: the other
# ends of a starting gdb's pipes, /proc read as a gdb is stopped, a file of
# tables read again.
SPARE = 8


def sessions_allowed(wanted, programs, capture):
    """As many of the sessions wanted, each a gdb for each of the programs,
    as the limit of open files allows; refuses a run where none can
    start."""
    limit, now = descriptors()
    if limit is None or now is None:
        return wanted
    each = programs * (PIPES if capture else PIPES - 1)
    need = max(GDB_DESCRIPTORS, now + SPARE + each)
    if limit < need:
        raise Refusal(f"too few open files allowed to start gdb: the limit "
                      f"(ulimit -n) is {limit}, and a run needs {need}")
    return max(1, min(wanted, (limit - now - SPARE) // each))


def start_gdb(job, capture, emulator, debugger, library=False):
    """Starts gdb on the job's program, with the pipes of its request and
    its outcome, and with capture one that takes the program's output.  gdb
    leads a session of its own, so that a terminal's signals reach the tool
    alone, and a process group, which the tool stops once gdb has ended.
    With library, the caller's os.environ is the program's, and gdb's
    standard error goes nowhere."""
    made = []
    try:
        for _ in range(PIPES if capture else PIPES - 1):
            made.append(os.pipe())
    except OSError as error:
        for pair in made:
            for fd in pair:
                os.close(fd)
        raise Refusal(f"cannot run {debugger}: {error.strerror}") from None
    (request_in, request_out), (outcome_in, outcome_out) = made[:2]
    output_in, output_out = made[2] if capture else (None, None)
    gdb = Gdb(job, request_out, outcome_in, output_in)
    try:
        if emulator:
            gdb.folder = stub_folder()
        given = dict(os.environb) if library else given_environment()
        env, unset = gdb_environment(given, str(request_in), protocol.NOWHERE)
        gdb.send(protocol.line(protocol.request(
            readable(os.path.basename(job.program)), show=job.show,
            rows=job.rows, kind=job.kind, unset=unset, result=outcome_out,
            emulator=emulator, folder=gdb.folder)))
        gdb.process = spawn(gdb_command(debugger, job.program, emulator),
                            output_out, env, (request_in, outcome_out),
                            quiet=library)
    except OSError as error:
        gdb.close()
        raise Refusal(f"cannot run {debugger}: {error.strerror}") from None
    finally:
        for fd in (request_in, outcome_out, output_out):
            if fd is not None:
                os.close(fd)
    return gdb


def stub_folder():
    """A name for the folder of an emulated gdb's stub sockets, which gdb's
    half makes once its warden is there to remove it, whatever ends the
    tool.  It cannot be guessed, and what already stands there is
    refused."""
    # Only an emulated run pays for the import.
    import tempfile  # pylint: disable=import-outside-toplevel

    return os.path.join(tempfile.gettempdir(),
                        f"qrtemp-table-{os.urandom(8).hex()}")


class Gdb:
    """One gdb of a run, with the tool's ends of its pipes, what is still to
    be written to its request, the outcome's line being read, the report
    of the run under way, and the folder of its emulator's sockets."""

    def __init__(self, job, request, outcome, output):
        self.job = job
        self.process = None
        self.folder = None
        self.warden = None
        self.request, self.outcome, self.output = request, outcome, output
        self.pending = bytearray()
        self.line = bytearray()
        self.report = bytearray()
        for fd in (request, outcome, output):
            if fd is not None:
                os.set_blocking(fd, False)

    def send(self, data):
        self.pending += data
        self.write_request()

    def write_request(self):
        if self.request is None:
            return
        try:
            del self.pending[:os.write(self.request, self.pending)]
        except BlockingIOError:
            pass
        except OSError:
            # gdb has gone: its outcome says how.
            self.pending.clear()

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

    def size(self):
        """gdb's resident memory, in bytes, or None once it has gone."""
        try:
            with open(f"/proc/{self.process.pid}/statm", "rb") as f:
                return int(f.read().split()[1]) * PAGE
        except (OSError, IndexError, ValueError):
            return None

    def stop(self):
        """Stops gdb and whatever it started, and closes the pipes.  The
        emulator's folder is removed once gdb is halted, before its warden,
        which would remove it should the tool end meanwhile, is stopped."""
        halt(self.process)
        # Halted, gdb has written all it will.
        while self.warden is None:
            documents, finished = self.read_outcome()
            for document in documents:
                self.warden = document.get("warden", self.warden)
            if finished or not documents:
                break
        self.remove_folder()
        stop_everything(self.process, last=self.warden)
        self.close()

    def remove_folder(self):
        if self.folder is not None:
            # Only an emulated run pays for the import.
            # pylint: disable-next=import-outside-toplevel
            from .leftovers import remove_folder

            remove_folder(self.folder)
            self.folder = None

    def close(self):
        """Closes the tool's ends of the pipes, and removes the emulator's
        folder: gdb has ended by now."""
        for fd in (self.request, self.outcome, self.output):
            if fd is not None:
                os.close(fd)
        self.request = self.outcome = self.output = None
        self.remove_folder()


PAGE = os.sysconf("SC_PAGE_SIZE")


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


def gdb_failure(status, debugger, name, place):
    """What is wrong with a gdb that ended while it ran the named program,
    on the table that place names."""
    if status < 0:
        return f"gdb running {name} was killed by {signal_name(-status)}" \
            f"{place}"
    if not has_python(debugger):
        return (f"gdb has no Python, which {PROG} needs (Debian: install "
                "gdb, not gdb-minimal)")
    return f"gdb running {name} failed (status {status}){place}"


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


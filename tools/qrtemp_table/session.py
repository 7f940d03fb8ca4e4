"""gdb and the process around it: the program found, gdb started in a
session of its own with the request, signals passed on, and gdb and the
program stopped and cleaned up whatever happens."""

import collections
import contextlib
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile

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
    once the start is over.  Raised from inside subprocess.Popen, after the
    fork, it would lose the process that Popen never returned.  Blocking the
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
    path = program if os.sep in program else shutil.which(program)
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


def ended(gdb, block=True):
    """Whether gdb has ended, leaving it unreaped: until it is reaped, its
    pid, which is also its process group's, cannot name another process."""
    flags = os.WEXITED | os.WNOWAIT | (0 if block else os.WNOHANG)
    return os.waitid(os.P_PID, gdb.pid, flags) is not None


def stop_everything(gdb):
    """Stops gdb and the program, if gdb has not ended by itself, and
    whatever gdb left in its process group, then reaps gdb.  The program's
    own children are left to go on, as after a direct run: they are its
    children, not gdb's, and none of them is in gdb's group."""
    if not ended(gdb, block=False):
        # Stopped, gdb starts nothing more while its children are killed:
        # the program among them, even before gdb has taken hold of it.
        send(gdb.pid, signal.SIGSTOP)
        for pid in children_of(gdb.pid):
            send(pid, signal.SIGKILL)
        send(gdb.pid, signal.SIGKILL)
        ended(gdb)
    # gdb traces the program so that the system kills it when gdb dies; what
    # else gdb started stays in its group.
    try:
        os.killpg(gdb.pid, signal.SIGKILL)
    except OSError:
        pass
    gdb.wait()


def give_cache_folder(env, tmp):
    """With neither XDG_CACHE_HOME nor HOME, gdb warns at start-up that it
    has no folder for its index cache.  It gets the temporary folder under
    the first of the two names that is not set; returns the names added, for
    the program not to see."""
    if env.get(b"XDG_CACHE_HOME") or env.get(b"HOME"):
        return []
    for name in ("XDG_CACHE_HOME", "HOME"):
        if name.encode() not in env:
            env[name.encode()] = os.fsencode(tmp)
            return [name]
    return []


def gdb_environment(given, request_path, tmp):
    """gdb's environment, made from the one the tool was given, and the
    names that gdb's half takes out again so that the program gets the
    given one: gdb itself adds LINES and COLUMNS, the tool the request's
    name and, where needed, a cache folder.  ASAN_OPTIONS alone is changed
    on purpose."""
    env = dict(given)
    unset = [name for name in ("LINES", "COLUMNS") if name.encode() not in env]
    unset.append(protocol.REQUEST_VARIABLE)
    unset.extend(give_cache_folder(env, tmp))
    # LeakSanitizer stops the world through ptrace, which a process already
    # under a debugger cannot allow.
    asan = env.get(b"ASAN_OPTIONS")
    env[b"ASAN_OPTIONS"] = (asan + b":" if asan else b"") + b"detect_leaks=0"
    env[protocol.REQUEST_VARIABLE.encode()] = os.fsencode(request_path)
    return env, unset


def start_gdb(job, folder, stdout, emulator, debugger):
    """Writes the job's request and starts gdb on it; returns the gdb
    process and the path of its outcome."""
    path = os.path.join(folder, "request.json")
    env, unset = gdb_environment(given_environment(), path, folder)
    result = os.path.join(folder, "outcome.json")
    request = protocol.request(
        readable(os.path.basename(job.program)), job.runs, show=job.show,
        rows=job.rows, kind=job.kind, unset=unset, result=result,
        emulator=emulator)
    try:
        protocol.write(path, request)
    except OSError as error:
        raise Refusal(f"cannot write a temporary file: {error.strerror}") \
            from None
    # Only fixed commands and file names are on gdb's command line; the
    # values travel in the request file.  gdb leads a session of its own, so
    # that a terminal's signals reach the tool alone, and a process group,
    # which the tool stops once gdb has ended.
    try:
        gdb = subprocess.Popen(
            [debugger, *GDB_OPTIONS, "-x", GDB_HALF, "--", job.program],
            stdin=subprocess.DEVNULL, stdout=stdout, env=env,
            start_new_session=True)
    except OSError as error:
        raise Refusal(f"cannot run {debugger}: {error.strerror}") from None
    return gdb, result


def has_python(debugger):
    """Whether the debugger runs Python.  Asked only once it has failed, so
    that a run that works starts it once."""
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


def outcome_of(gdb, result, debugger):
    try:
        outcome = protocol.read(result)
    except (OSError, ValueError):
        raise Refusal(gdb_failure(gdb.returncode, debugger)) from None
    if "error" in outcome:
        raise Refusal(outcome["error"])
    return outcome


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
    if shutil.which(debugger) is None:
        raise Refusal(f"{debugger} is not installed")
    if emulator and shutil.which(emulator[0]) is None:
        raise Refusal(f"{emulator[0]} is not installed")
    check_working_directory()
    keep_standard_fds()


def temporary_folder():
    try:
        return tempfile.mkdtemp(prefix=f"{PROG}-")
    except OSError as error:
        raise Refusal(f"cannot make a temporary folder: {error.strerror}") \
            from None


# One program's part in drive: the program (a path that find_program gave),
# its runs, the names read at its end and at each row, its kind where that
# is known ("qtemp" or "rtemp", None for a program that may be either), and
# the name of its place on the command line, which says which of the
# programs could not be driven.
Job = collections.namedtuple("Job", "program runs show rows kind role",
                             defaults=((), (), None, None))


def wait_for_first(gdbs):
    """Waits until one of the gdbs ends, and returns it, left unreaped as
    ended leaves it."""
    for gdb in gdbs:
        if ended(gdb, block=False):
            return gdb
    try:
        handles = {os.pidfd_open(gdb.pid): gdb for gdb in gdbs}
    except (AttributeError, OSError):
        ended(gdbs[0])
        return gdbs[0]
    try:
        # A process's descriptor reads as ready once it has ended.
        ready, _, _ = select.select(list(handles), [], [])
        return handles[ready[0]]
    finally:
        for handle in handles:
            os.close(handle)


def drive(jobs, capture=True, emulator=(), debugger="gdb"):
    """Runs each job's program under a gdb of its own, all at once, and
    returns, for each job, the outcome's runs and the program's standard
    output: kept in a file with capture, else the tool's own, and None.
    When one cannot be driven, the others are stopped.

    A program built for another machine runs under that machine's emulator,
    a command such as ["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu"] that
    takes qemu's user-mode options, and debugger names a gdb that knows the
    machine (gdb-multiarch); gdb then drives the program through the
    emulator's gdb stub instead of running it itself."""
    check_surroundings(emulator, debugger)
    tmp = temporary_folder()
    gdbs, outputs, outcomes = [], [], {}
    try:
        try:
            for number, job in enumerate(jobs):
                folder = os.path.join(tmp, str(number))
                outputs.append(os.path.join(folder, "output") if capture
                               else None)
                try:
                    os.mkdir(folder)
                    output = open(outputs[-1], "wb") if capture \
                        else contextlib.nullcontext()
                except OSError as error:
                    raise Refusal("cannot make a temporary file: "
                                  f"{error.strerror}") from None
                with output as stream, interruptions_held():
                    gdbs.append(start_gdb(job, folder, stream, emulator,
                                          debugger))
            while len(outcomes) < len(gdbs):
                gdb = wait_for_first([g for g, _ in gdbs if g not in outcomes])
                number = [g for g, _ in gdbs].index(gdb)
                stop_everything(gdb)
                try:
                    outcome = outcome_of(gdb, gdbs[number][1], debugger)
                except Refusal as refusal:
                    role = jobs[number].role
                    raise Refusal(f"{role}: {refusal}" if role
                                  else str(refusal)) from None
                outcomes[gdb] = outcome["runs"]
        finally:
            # The others, when one could not be driven or the tool was
            # interrupted.
            for gdb, _ in gdbs:
                if gdb.returncode is None:
                    stop_everything(gdb)
        results = []
        try:
            for (gdb, _), output in zip(gdbs, outputs):
                if output is None:
                    results.append((outcomes[gdb], None))
                    continue
                with open(output, "rb") as f:
                    results.append((outcomes[gdb], f.read()))
        except OSError as error:
            raise Refusal("cannot read a temporary file: "
                          f"{error.strerror}") from None
        return results
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

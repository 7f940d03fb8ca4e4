"""The processes the tool starts: spawned in a session of their own, ended
with the tool, stopped with whatever they started and reaped; and the
interruptions that end the tool itself."""

import contextlib
import os
import signal

INTERRUPTIONS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def signal_status(number):
    """The status a shell shows for a command killed by a signal."""
    return 128 + number


class Interrupted(Exception):
    def __init__(self, number):
        super().__init__(number)
        self.number = number


# Set while a process is being started: an interruption then is held back
# until the caller holds the process, and can stop it.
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
    """Ends the tool as an interrupted command ends: by the same signal."""
    signal.signal(number, signal.SIG_DFL)
    os.kill(os.getpid(), number)
    return signal_status(number)


def keep_standard_fds():
    # A closed standard descriptor would be taken by the first file a child
    # opens, and the program would write there.  A read-only /dev/null in
    # its place makes every write to it fail as on a closed descriptor.
    # Python opens files to be closed on exec, and this one must be
    # inherited.
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            os.set_inheritable(os.open(os.devnull, os.O_RDONLY), True)


def descriptors():
    """The number of descriptors a process may have open (the soft limit),
    and how many of the tool's are open below it; None for either that
    /proc does not give."""
    limit = None
    try:
        with open("/proc/self/limits", "rb") as f:
            for line in f:
                if line.startswith(b"Max open files "):
                    soft = line[len(b"Max open files "):].split()[0]
                    limit = int(soft) if soft.isdigit() else None
        # The listing's own descriptor is among those it lists.
        numbers = [int(fd) for fd in os.listdir("/proc/self/fd")]
    except OSError:
        return limit, None
    return limit, len([fd for fd in numbers
                       if limit is None or fd < limit]) - 1


def children_of(parent):
    """The processes whose parent is the given one.  Each of its threads
    lists those it started, which is quick to read; where the system keeps
    no such list, every process in /proc is looked at."""
    try:
        children = []
        for task in os.listdir(f"/proc/{parent}/task"):
            with open(f"/proc/{parent}/task/{task}/children", "rb") as f:
                children += [int(pid) for pid in f.read().split()]
        return children
    except (OSError, ValueError):
        pass
    # pylint: disable-next=import-outside-toplevel
    from .leftovers import every_process

    return [pid for pid, fields in every_process()
            if int(fields[1]) == parent]


def send(pid, number):
    try:
        os.kill(pid, number)
    except OSError:
        pass


def ended_process(process, block=True):
    """Whether a process has ended, leaving it unreaped: until it is reaped,
    its pid, which is also its process group's, cannot name another
    process."""
    flags = os.WEXITED | os.WNOWAIT | (0 if block else os.WNOHANG)
    return os.waitid(os.P_PID, process.pid, flags) is not None


def halt(process):
    """Stops a process that has not ended, and returns once it has stopped
    or ended: it starts nothing more."""
    if not ended_process(process, block=False):
        send(process.pid, signal.SIGSTOP)
        os.waitid(os.P_PID, process.pid,
                  os.WSTOPPED | os.WEXITED | os.WNOWAIT)


def stop_everything(process, last=None):
    """Stops a process and its children, if it has not ended by itself,
    and whatever it left in its process group, then reaps it.  Its
    children's own children are left to go on: they are not its, and none
    of them is in its group.  A process that ended by itself may have left
    what it had just forked to whoever adopts it: the rest of its session
    is ended, before it is reaped."""
    halt(process)
    if not ended_process(process, block=False):
        # Stopped, the process starts nothing more while its children are
        # killed: gdb's program among them, even before gdb has taken hold
        # of it.  The child named last, gdb's warden, goes after gdb: should
        # the tool end on the way, it ends what is left.
        for pid in children_of(process.pid):
            if pid != last:
                send(pid, signal.SIGKILL)
        send(process.pid, signal.SIGKILL)
        if last is not None:
            send(last, signal.SIGKILL)
        ended_process(process)
    else:
        # Only a process that failed gets here, and it alone pays for the
        # import.
        # pylint: disable-next=import-outside-toplevel
        from .leftovers import end_session

        end_session(process.pid)
    # gdb traces the program so that the system kills it when gdb dies; what
    # else gdb started stays in its group.
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except OSError:
        pass
    process.wait()


# A process is started by setpriv, which asks the kernel to kill it when the
# tool ends, however it ends: even after a SIGKILL of the tool, none goes
# on.  (A preexec_fn could ask the same, at the cost of a fork of the whole
# tool.)
SETPRIV = "/usr/bin/setpriv"


def ended_with_the_tool(command):
    if os.access(SETPRIV, os.X_OK):
        return [SETPRIV, "--pdeathsig", "KILL", *command]
    return command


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


def inherited():
    """The caller's descriptors that a process it starts would inherit, and
    that it can be told to close: closed there, never changed here, for a
    caller that holds them open on purpose.  Those from the limit of open
    files up cannot be named to posix_spawn; they take no number from those
    a process may open."""
    try:
        numbers = [int(fd) for fd in os.listdir("/proc/self/fd")]
    except OSError:
        return []
    limit = os.sysconf("SC_OPEN_MAX")
    found = []
    for fd in numbers:
        if fd >= limit:
            continue
        try:
            if os.get_inheritable(fd):
                found.append(fd)
        except OSError:
            # The listing's own descriptor, closed by now.
            pass
    return found


def spawn(command, stdout, env, keep, quiet=False):
    """Starts a command in a session of its own, with standard input empty,
    standard output on stdout where it is given, standard error on
    /dev/null where quiet, the descriptors of keep as they are, and no
    other of the caller's.  posix_spawn spares the tool subprocess's
    import, which a single run would feel; the signals that Python ignores
    are given back their default, as subprocess does."""
    for fd in keep:
        os.set_inheritable(fd, True)
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0)]
    if stdout is not None:
        actions.append((os.POSIX_SPAWN_DUP2, stdout, 1))
    if quiet:
        actions.append((os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0))
    actions += [(os.POSIX_SPAWN_CLOSE, fd) for fd in inherited()
                if fd > 2 and fd not in keep]
    return Process(os.posix_spawnp(
        command[0], command, env, file_actions=actions, setsid=True,
        setsigdef=(signal.SIGPIPE, signal.SIGXFSZ)))

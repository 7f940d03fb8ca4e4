"""What a gdb may leave behind, ended: every process of its session, found
by the session's number, both by the tool and by a warden that the gdb half
forks to end them when the tool cannot.

gdb puts each process it forks in a process group of its own, in gdb's
session; one forked as gdb dies, before it has asked to be traced, is then
traced by whoever adopts it, and stops for ever at its first instruction,
holding what gdb gave it.  Only its session still names it.  The kernel
gives no new process a number that is still some process's session, so the
number names the leftovers and nothing else while any of them is there.
"""

import os
import select
import signal


def every_process():
    """Each process's number, and the fields of its /proc stat after its
    command name: its state, parent, process group, session..."""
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
        yield int(entry), stat[stat.rindex(b")") + 2:].split()


def members(session, spare=None):
    """The processes of a session that have not ended, but spare."""
    return [pid for pid, fields in every_process()
            if pid != spare and int(fields[3]) == session and
            fields[0] not in (b"Z", b"X")]


def end_session(session, spare=None):
    """Kills every process of a session but spare, and returns once each
    has ended: none of them holds a descriptor any more.  A process forked
    meanwhile is found by the next look.  The session's leader, gdb, goes
    last, once what it drives can no longer see it go."""
    while True:
        found = members(session, spare)
        if not found:
            return
        if len(found) > 1 and session in found:
            # Stopped, it starts nothing more, and holds its end of what
            # the others are driven through.
            found.remove(session)
            kill(session, signal.SIGSTOP)
        handles = []
        for pid in found:
            try:
                # Held by its handle, the process cannot be mistaken for
                # another given its number once it has been reaped.
                handle = os.pidfd_open(pid)
            except OSError:
                kill(pid, signal.SIGKILL)
                continue
            try:
                signal.pidfd_send_signal(handle, signal.SIGKILL)
            except OSError:
                pass
            handles.append(handle)
        wait_for(handles)


def kill(pid, number):
    try:
        os.kill(pid, number)
    except OSError:
        pass


def wait_for(handles):
    # A process's handle reads as ready once the process has ended.
    try:
        for handle in handles:
            poll = select.poll()
            poll.register(handle, select.POLLIN)
            poll.poll()
    finally:
        for handle in handles:
            os.close(handle)


def remove_folder(folder):
    """Removes the folder of a stub's sockets, if it is there and this
    user's: what a stub left in it is the socket of a run that never
    connected.  Entered without following a link, it cannot be another
    folder put in its place."""
    try:
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
    except OSError:
        return
    try:
        if os.fstat(fd).st_uid == os.getuid():
            for name in os.listdir(fd):
                os.unlink(name, dir_fd=fd)
            os.rmdir(folder)
    except OSError:
        pass
    finally:
        os.close(fd)


def keep_watch(lifeline, folder):
    """Forks the warden of the calling gdb, and returns its number in gdb.
    The warden waits until the tool has gone, which closes the only writer
    of the lifeline pipe, whatever ends the tool, a SIGKILL included; then
    it ends the rest of gdb's session, removes the folder of the emulator's
    sockets if there is one, and exits.  While the tool runs, it stops the
    warden itself, after everything else of gdb's.  gdb runs threads of its
    own: the warden makes only plain system calls, everything it needs
    made before the fork."""
    session = os.getsid(0)
    poll = select.poll()
    # Only the pipe's end is waited for, never what is written to it.
    poll.register(lifeline, 0)
    null = os.open(os.devnull, os.O_RDWR)
    keep = sorted({lifeline, null})
    warden = os.fork()
    if warden == 0:
        try:
            watch(poll, null, keep, session, folder)
        finally:
            os._exit(0)
    os.close(null)
    return warden


def watch(poll, null, keep, session, folder):
    # The warden holds none of the pipes gdb was given, the tool's output
    # among them, so that their readers see their end when the rest has
    # gone.
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    low = 3
    for fd in keep:
        os.closerange(low, fd)
        low = fd + 1
    os.closerange(low, os.sysconf("SC_OPEN_MAX"))
    poll.poll()
    end_session(session, spare=os.getpid())
    if folder is not None:
        remove_folder(folder)

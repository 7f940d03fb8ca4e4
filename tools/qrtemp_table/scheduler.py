"""The tables of a run dealt to the gdbs of each program and taken back in
order: one loop that waits on every gdb's pipes, and a state for each gdb
that says what it may be asked."""

import collections
import os
import select
import stat

from . import protocol
from .debugger import gdb_failure, start_gdb
from .messages import Refusal, readable
from .processes import ended_process, interruptions_held

# What a gdb is doing: running its table; holding the next table dealt to
# it until the tool is ready for it; or nothing more, stopped and reaped.
RUNNING, WAITING, ENDED = "running", "waiting", "ended"

# gdb grows a little with each table it runs: one that has grown this much
# since its first table is replaced by a new one.
GROWTH = 4 * 2**20


class ReaderLeft(Exception):
    """The reader of the tool's standard output has gone."""


class Session:
    """One gdb of a job, the table dealt to it (None once it has given
    back its last), the settings of that table until they are sent, its
    state, and its size after its first table."""

    def __init__(self, gdb, number, table, run):
        self.gdb, self.number = gdb, number
        self.table, self.run = table, run
        self.state = WAITING
        self.size = None


def reader_may_leave(fd):
    # A pipe or a socket says when its reader has gone; a file never does.
    try:
        mode = os.fstat(fd).st_mode
    except OSError:
        return False
    return stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode)


class Scheduler:
    """Each job's runs, taken in step one table at a time, dealt to up to
    sessions gdbs of that job, each the next table as it is free, and their
    outcomes given back table by table, in order."""

    def __init__(self, jobs, sessions, capture, emulator, debugger, places,
                 library=False):
        self.jobs, self.capture = jobs, capture
        self.emulator, self.debugger = emulator, debugger
        self.names = [readable(os.path.basename(job.program)) for job in jobs]
        self.runs = [iter(job.runs) for job in jobs]
        self.places = None if places is None else iter(places)
        self.sessions = max(1, sessions)
        # A gdb starts a table only once the tool holds fewer than this
        # many tables ahead of the next to be yielded, so that what the
        # tool holds does not grow with a long run.
        self.ahead = 4 * self.sessions
        # The tables taken from the runs and not yet dealt, for each job.
        self.undealt = [collections.deque() for _ in jobs]
        self.taken = 0
        self.exhausted = False
        self.place = {}
        self.results = {}
        self.following = 0
        self.live = []
        # With capture the tool writes standard output itself, unless it is
        # a caller's.
        self.library = library
        self.watch = 1 if capture and not library and reader_may_leave(1) \
            else None

    def take_table(self):
        """Takes the next table from the runs, or says there is none."""
        if self.exhausted:
            return False
        try:
            runs = [next(each) for each in self.runs]
        except StopIteration:
            self.exhausted = True
            return False
        table = self.taken
        self.taken += 1
        self.place[table] = "" if self.places is None else next(self.places)
        for undealt, run in zip(self.undealt, runs):
            undealt.append((table, run))
        return True

    def next_for(self, number):
        if not self.undealt[number] and not self.take_table():
            return None
        return self.undealt[number].popleft()

    def refused(self, number, reason):
        role = self.jobs[number].role
        return Refusal(f"{role}: {reason}" if role else str(reason))

    def start(self, number, table, run):
        # Held until the session is in the list, where it is stopped.
        with interruptions_held():
            try:
                gdb = start_gdb(self.jobs[number], self.capture,
                                self.emulator, self.debugger, self.library)
            except Refusal as refusal:
                raise self.refused(
                    number, f"{refusal}{self.place[table]}") from None
            session = Session(gdb, number, table, run)
            self.live.append(session)
        self.release(session)

    def release(self, session):
        """Sends a waiting gdb its table, once the tool is ready for it."""
        if session.state == WAITING and \
                session.table < self.following + self.ahead:
            session.gdb.send(protocol.run(session.run))
            session.run = None
            session.state = RUNNING

    def deal(self, session):
        """Gives a gdb that is done with its table the next, or ends it."""
        item = self.next_for(session.number)
        if item is None:
            # The result is in: gdb need not be waited for.
            self.end(session)
            return
        session.table, session.run = item
        session.state = WAITING
        self.release(session)

    def end(self, session, reason=None, exiting=False):
        """Stops a gdb and closes its pipes.  One that had a table to give
        back ends the run, with what went wrong."""
        gdb = session.gdb
        if exiting:
            # Its pipe closed as gdb ended: its status is on the way.
            ended_process(gdb.process)
        gdb.stop()
        session.state = ENDED
        self.live.remove(session)
        if session.table is None:
            return
        if reason is None:
            reason = gdb_failure(gdb.process.returncode, self.debugger,
                                 self.names[session.number],
                                 self.place[session.table])
        raise self.refused(session.number, reason)

    def take(self, session):
        gdb = session.gdb
        documents, finished = gdb.read_outcome()
        for document in documents:
            if "warden" in document:
                gdb.warden = document["warden"]
                continue
            if "error" in document:
                self.end(session, document["error"])
                return
            gdb.read_output()
            self.results.setdefault(session.table, {})[session.number] = (
                document["run"], bytes(gdb.report) if self.capture else None)
            gdb.report.clear()
            session.table = None
            size = gdb.size()
            if session.size is None:
                session.size = size
            elif size is not None and size > session.size + GROWTH:
                # Another takes its place.
                self.end(session)
                return
            self.deal(session)
            if session.state == ENDED:
                return
        if finished:
            self.end(session, exiting=True)

    def handle(self, session, fd):
        gdb = session.gdb
        if fd == gdb.outcome:
            self.take(session)
        elif fd == gdb.output:
            gdb.read_output()
        else:
            gdb.write_request()

    def reader_left(self):
        return self.watch is not None and bool(poll_now(self.watch))

    def top_up(self):
        """Starts gdbs for the tables to come, up to sessions a job: the
        others once the first table is out, so that it comes as soon as
        from a run of one table, and one in the place of each that ended
        for its size."""
        for number in range(len(self.jobs)):
            count = sum(1 for session in self.live if session.number == number)
            while count < self.sessions:
                item = self.next_for(number)
                if item is None:
                    break
                if self.reader_left():
                    raise ReaderLeft()
                self.start(number, *item)
                count += 1

    def wait(self):
        for session in self.live:
            self.release(session)
        poll = select.poll()
        handlers = {}
        for session in self.live:
            gdb = session.gdb
            poll.register(gdb.outcome, select.POLLIN)
            handlers[gdb.outcome] = session
            if gdb.output is not None:
                poll.register(gdb.output, select.POLLIN)
                handlers[gdb.output] = session
            if gdb.pending:
                poll.register(gdb.request, select.POLLOUT)
                handlers[gdb.request] = session
        if self.watch is not None:
            # Only its reader's leaving is reported.
            poll.register(self.watch, 0)
        for fd, _ in poll.poll():
            if fd == self.watch:
                raise ReaderLeft()
            session = handlers[fd]
            # An earlier handler of this round may have ended it, and its
            # descriptors may now be another's.
            if session.state != ENDED:
                self.handle(session, fd)

    def tables(self):
        """For each table in order, each job's run and report."""
        for number in range(len(self.jobs)):
            item = self.next_for(number)
            if item is None:
                return
            self.start(number, *item)
        while True:
            found = self.results.get(self.following, {})
            if len(found) == len(self.jobs):
                del self.results[self.following]
                del self.place[self.following]
                self.following += 1
                yield [found[number] for number in range(len(self.jobs))]
                continue
            if self.exhausted and self.following >= self.taken:
                return
            if self.following > 0:
                self.top_up()
            self.wait()

    def close(self):
        """Stops every gdb that has not ended."""
        for session in self.live:
            gdb = session.gdb
            if gdb.process.returncode is None:
                gdb.stop()
            else:
                gdb.close()
            session.state = ENDED
        self.live = []


def poll_now(fd):
    poll = select.poll()
    poll.register(fd, 0)
    return poll.poll(0)

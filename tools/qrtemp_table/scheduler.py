"""The tables of a run dealt to the gdbs of each program and taken back in
order: one loop that waits on every gdb's pipes, and a state for each gdb
that says what it may be asked."""

import select

from .debugger import gdb_failure, start_gdb
from .messages import Refusal
from .processes import ended_process, interruptions_held, stop_everything

# What a gdb is doing: a table under way, its last report taken and the
# go-ahead for its next table not yet given, or nothing more.
RUNNING, WAITING, ENDED = "running", "waiting", "ended"


class Session:
    """One gdb of a job, the tables dealt to it that it has still to give
    back, and its state."""

    def __init__(self, gdb, number, tables):
        self.gdb, self.number, self.tables = gdb, number, tables
        self.state = RUNNING


class Scheduler:
    """Each job's runs dealt in turn to up to sessions gdbs of its own, and
    their outcomes given back table by table, in order."""

    def __init__(self, jobs, sessions, capture, emulator, debugger):
        self.jobs, self.capture = jobs, capture
        self.emulator, self.debugger = emulator, debugger
        self.count = len(jobs[0].runs)
        self.sessions = max(1, min(sessions, self.count))
        # Table t goes to gdb t % sessions of each job, so that each gdb's
        # tables are as far along as the others'.  A gdb runs a table only
        # once the tool holds fewer than this many tables ahead of the next
        # to be yielded, so that what the tool holds does not grow with a
        # long run.
        self.ahead = 4 * self.sessions
        self.results = {}
        self.running = []

    def start(self, share):
        for number, job in enumerate(self.jobs):
            # Held until the session is in the list, where it is stopped.
            with interruptions_held():
                gdb = start_gdb(job, job.runs[share::self.sessions],
                                self.capture, self.emulator, self.debugger)
                self.running.append(Session(
                    gdb, number, list(range(self.count))[share::self.sessions]))

    def deliver(self, session, found):
        table = session.tables.pop(0)
        self.results.setdefault(table, {})[session.number] = found

    def end(self, session, refusal=None, exiting=False):
        gdb = session.gdb
        if exiting:
            # Its pipe closed as gdb ended: its status is on the way.
            ended_process(gdb.process)
        stop_everything(gdb.process)
        if session.tables and refusal is None:
            refusal = Refusal(gdb_failure(gdb.process.returncode,
                                          self.debugger))
        if session.tables:
            role = gdb.job.role
            self.deliver(session, Refusal(f"{role}: {refusal}" if role
                                          else str(refusal)))
            # Whatever the rest would have been, the run ends there.
            session.tables = []
        gdb.close()
        session.state = ENDED

    def take(self, session):
        if session.state == ENDED:
            # An earlier handler of this round found it ended.
            return
        gdb = session.gdb
        documents, finished = gdb.read_outcome()
        for document in documents:
            if "error" in document:
                self.end(session, document["error"])
                return
            gdb.read_output()
            self.deliver(session, (document["run"], bytes(gdb.report)
                                   if self.capture else None))
            gdb.report.clear()
            if not session.tables:
                # The result is in: gdb need not be waited for.
                self.end(session)
                return
            if self.capture:
                session.state = WAITING
        if finished:
            self.end(session, exiting=True)

    def read_output(self, session):
        if session.state != ENDED:
            session.gdb.read_output()

    def write_request(self, session):
        if session.state != ENDED:
            session.gdb.write_request()

    def wait(self, following):
        for session in self.running:
            if session.state == WAITING and \
                    session.tables[0] < following + self.ahead:
                session.state = RUNNING
                session.gdb.go_on()
        poll = select.poll()
        handlers = {}
        for session in self.running:
            if session.state == ENDED:
                continue
            gdb = session.gdb
            poll.register(gdb.outcome, select.POLLIN)
            handlers[gdb.outcome] = (self.take, session)
            if gdb.output is not None:
                poll.register(gdb.output, select.POLLIN)
                handlers[gdb.output] = (self.read_output, session)
            if gdb.pending:
                poll.register(gdb.request, select.POLLOUT)
                handlers[gdb.request] = (self.write_request, session)
        for fd, _ in poll.poll():
            handle, session = handlers[fd]
            handle(session)

    def tables(self):
        """For each table in order, each job's run and report."""
        self.start(0)
        for following in range(self.count):
            while len(self.results.get(following, ())) < len(self.jobs):
                refused = [found for _, found in sorted(
                    self.results.get(following, {}).items())
                    if isinstance(found, Refusal)]
                if refused:
                    raise refused[0]
                self.wait(following)
            found = self.results.pop(following)
            for number in range(len(self.jobs)):
                if isinstance(found[number], Refusal):
                    raise found[number]
            yield [found[number] for number in range(len(self.jobs))]
            # The others start once the first table is out, so that it
            # comes as soon as from a run of one table.
            if following == 0:
                for share in range(1, self.sessions):
                    self.start(share)

    def close(self):
        """Stops every gdb that has not ended."""
        for session in self.running:
            gdb = session.gdb
            if gdb.process is not None and gdb.process.returncode is None:
                stop_everything(gdb.process)
            if gdb.outcome is not None:
                gdb.close()
            session.state = ENDED

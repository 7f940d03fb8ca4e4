"""The tool's own output: its lines on standard error, what it writes to
standard output (the help, a comparison), written whole, and the progress
line of a long run."""

import errno
import os
import select
import signal
import sys
import time

from .processes import signal_status


def say(line):
    """Writes one of the tool's own lines to standard error, never to
    standard output, and returns whether it got there whole: with standard
    error closed, or failing, it is lost.  It is written past Python's
    buffer, where a line that failed would fail again at the exit, and
    change the tool's status."""
    try:
        if sys.stderr is None:
            return False
        sys.stderr.flush()
        write_whole(sys.stderr.fileno(),
                    (line + "\n").encode(sys.stderr.encoding or "utf-8",
                                         "backslashreplace"))
        return True
    except (OSError, ValueError):
        return False


class OutputEnded(Exception):
    """Standard output took no more: the run ends with this status, and the
    reason, if any, is said on standard error."""

    def __init__(self, status, reason=None):
        super().__init__(status, reason)
        self.status, self.reason = status, reason


def write_out(text):
    """Writes the tool's own output (the help, a comparison) whole, or
    raises OutputEnded: a single write may take less than it is given."""
    try:
        if sys.stdout is None:
            raise OSError(errno.EBADF, os.strerror(errno.EBADF))
        write_whole(sys.stdout.fileno(), text.encode("ascii"))
    except BrokenPipeError:
        # A reader that left is no news, as for the program's own output:
        # the status is the one a shell shows for SIGPIPE.
        raise OutputEnded(signal_status(signal.SIGPIPE)) from None
    except (OSError, ValueError) as error:
        reason = getattr(error, "strerror", None) or str(error)
        raise OutputEnded(1, "write error on standard output: "
                          f"{reason}") from None


def write_whole(fd, data):
    data = memoryview(data)
    while data:
        try:
            written = os.write(fd, data)
        except BlockingIOError:
            # A descriptor left non-blocking by whoever opened it takes
            # what it has room for; the rest waits until it has more.
            select.select([], [fd], [])
            continue
        if written == 0:
            raise OSError(errno.EIO, os.strerror(errno.EIO))
        data = data[written:]


class Progress:
    """The line on standard error, at a terminal, that says how many tables
    are done and the time left.  It is rewritten in place, at most a few
    times a second, and erased at the end, and before each table where the
    tables go to a terminal too, so that nothing of it stays."""

    EVERY = 0.25
    # A run of a few tables is over before the line could say anything.
    FROM = 5
    # The time left is estimated once this many tables are done, from the
    # pace since the first: the first pays for the start of the gdbs.
    ESTIMATE = 4

    def __init__(self, total, quiet):
        self.total = total
        self.shown = False
        self.on = not quiet and total >= self.FROM and terminal(sys.stderr)
        self.in_the_way = terminal(sys.stdout)
        self.start = self.last = time.monotonic()
        self.first = None

    def done(self, count):
        now = time.monotonic()
        if self.first is None:
            self.first = (now, count)
        if not self.on or now - self.last < self.EVERY or count >= self.total:
            return
        self.last = now
        line = f"{count} of {self.total} tables done"
        since, then = self.first
        if count >= self.ESTIMATE and count > then:
            left = round((now - since) / (count - then) * (self.total - count))
            line += f", {left // 60}:{left % 60:02d} left"
        self.put(f"\r{line[:self.room()]}\x1b[K")
        self.shown = True

    @staticmethod
    def room():
        """The most the line may hold: one column short of the terminal's
        width, where a terminal that wraps at once has not wrapped yet, so
        that the erase takes it all; None where the width is not known."""
        try:
            columns = os.get_terminal_size(sys.stderr.fileno()).columns
        except (OSError, ValueError, AttributeError):
            return None
        return columns - 1 if columns else None

    def before_output(self):
        if self.in_the_way:
            self.erase()

    def erase(self):
        if self.shown:
            self.put("\r\x1b[K")
            self.shown = False

    def put(self, text):
        try:
            sys.stderr.write(text)
            sys.stderr.flush()
        except (OSError, ValueError):
            self.on = False


def terminal(stream):
    try:
        return stream is not None and stream.isatty()
    except (OSError, ValueError):
        return False

"""The tool's own output: its lines on standard error, and what it writes
to standard output (the help, a comparison), written whole."""

import errno
import os
import select
import signal
import sys


def say(line):
    """Writes one of the tool's own lines to standard error, never to
    standard output: with standard error closed, or failing, it is lost."""
    if sys.stderr is None:
        return
    try:
        sys.stderr.write(line + "\n")
        sys.stderr.flush()
    except (OSError, ValueError):
        pass


class OutputEnded(Exception):
    """Standard output took no more: the run ends with this status, and the
    reason, if any, is said on standard error."""

    def __init__(self, status, reason=None):
        super().__init__(status, reason)
        self.status, self.reason = status, reason


def write_out(text):
    """Writes the tool's own output (the help, a comparison) whole, or
    raises OutputEnded: a single write may take less than it is given."""
    data = memoryview(text.encode("ascii"))
    try:
        if sys.stdout is None:
            raise OSError(errno.EBADF, os.strerror(errno.EBADF))
        fd = sys.stdout.fileno()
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
    except BrokenPipeError:
        # A reader that left is no news, as for the program's own output:
        # the status is the one a shell shows for SIGPIPE.
        raise OutputEnded(128 + signal.SIGPIPE) from None
    except (OSError, ValueError) as error:
        reason = getattr(error, "strerror", None) or str(error)
        raise OutputEnded(1, "write error on standard output: "
                          f"{reason}") from None

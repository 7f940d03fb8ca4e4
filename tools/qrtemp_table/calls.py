"""A call from Python into the tool, which leaves the caller's process as
it found it: its handlers of the interruptions, put back after the call,
and its standard descriptors, closed again where they were closed.  An
interruption during the call stops it, gdbs and all, and then goes on to
the caller's own handler."""

import os
import signal
import threading

from . import processes
from .messages import signal_name


def is_open(fd):
    try:
        os.fstat(fd)
        return True
    except OSError:
        return False


def handlers():
    """The caller's handlers of the interruptions, or None where they
    cannot be taken and given back: outside the main thread, where Python
    sets none, or where one was set from outside Python."""
    if threading.current_thread() is not threading.main_thread():
        return None
    saved = {number: signal.getsignal(number)
             for number in processes.INTERRUPTIONS}
    return None if None in saved.values() else saved


def guarded(work):
    """work() run as a call from Python: its value, or what it raised."""
    saved = handlers()
    closed = [fd for fd in (0, 1, 2) if not is_open(fd)]
    try:
        if saved is not None:
            processes.catch_interruptions()
        return work()
    except processes.Interrupted as interruption:
        number = interruption.number
    finally:
        for each, handler in (saved or {}).items():
            signal.signal(each, handler)
        # gdb was given /dev/null where one was closed.
        for fd in closed:
            if is_open(fd):
                os.close(fd)
    return handed_on(number, saved[number])


def handed_on(number, handler):
    """The interruption given to the caller's handler, now the call has
    ended: Python's own for SIGINT raises KeyboardInterrupt, the system's
    default ends the process as the signal does."""
    if number == signal.SIGINT and handler is signal.default_int_handler:
        raise KeyboardInterrupt
    signal.raise_signal(number)
    # The caller's handler returned: the call is still cut short.
    raise InterruptedError(f"the comparison was ended by "
                           f"{signal_name(number)}")

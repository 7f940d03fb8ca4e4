"""A report that cannot be written is an error, not a success."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from programs import (EMULATOR, QTEMP, RTEMP, command, run,  # noqa: E402
                      run_closed_stdout, table_command)


# stdbuf works by preloading a library, which the address sanitizer would
# otherwise refuse to start behind; and LeakSanitizer cannot run under
# strace, which traces the program as a debugger does.
os.environ["ASAN_OPTIONS"] = ":".join(
    filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0",
                  "detect_leaks=0"]))


def run_to_full_disk(*args):
    with open("/dev/full", "wb") as full:
        status, _, err = run(*args, stdout=full)
    return status, err


def run_with_failing_close(*args, output=os.devnull):
    """Runs a program whose close of standard output, written to output,
    fails with EIO, as on a file system that reports a lost write only then.
    strace counts the program's close calls first, to fail the one that
    closes descriptor 1."""
    # Both runs write to the same kind of file: a sanitizer's runtime may
    # close more or fewer descriptors for another.
    with open(output, "wb") as out:
        _, _, trace = run("strace", "-qq", "-e", "trace=close", *args,
                          stdout=out)
    calls = [line for line in trace.decode().splitlines()
             if line.startswith("close(")]
    closes_stdout = [n for n, line in enumerate(calls, 1)
                     if line.startswith("close(1)")]
    if len(closes_stdout) != 1:
        return "standard output is not closed once", closes_stdout
    with open(output, "wb") as out:
        status, _, err = run("strace", "-qq", "-o", os.devnull, "-e",
                             "trace=close", "-e",
                             f"inject=close:error=EIO:when={closes_stdout[0]}",
                             *args, stdout=out)
    return status, err


# What only a program run by this machine itself can show.
NATIVE_ONLY = {
    "failing close": "strace would trace the emulator's system calls, "
                     "not the program's",
    "full disk, unbuffered": "stdbuf preloads a library built for this "
                             "machine, which the program cannot load",
    "full disk, unbuffered, failing close": "strace and stdbuf need a "
                                            "program of this machine",
}


class LostWrites(unittest.TestCase):
    def test_lost_write_is_reported(self):
        for name, program in (("qtemp", QTEMP), ("rtemp", RTEMP)):
            full = f"{name}: write error: No space left on device\n".encode()
            closed = f"{name}: write error: Bad file descriptor\n".encode()
            eio = f"{name}: write error: Input/output error\n".encode()
            built = command(program)
            unknown = f"{name}: write error\n".encode()
            cases = [
                # Only the close reports this one.
                ("failing close", lambda: run_with_failing_close(program),
                 (1, eio)),
                ("full disk", lambda: run_to_full_disk(*built), (1, full)),
                ("closed stdout", lambda: run_closed_stdout(*built),
                 (1, b"", closed)),
                # Unbuffered, every write fails at once and the final close
                # has nothing left to flush: it succeeds, and the reason of
                # the writes is no longer known.
                ("full disk, unbuffered",
                 lambda: run_to_full_disk("stdbuf", "-o0", *built),
                 (1, unknown)),
                # Where the close fails too, its reason is the one known.
                ("full disk, unbuffered, failing close",
                 lambda: run_with_failing_close("stdbuf", "-o0", program,
                                                output="/dev/full"),
                 (1, eio)),
                ("full disk, under the table tool",
                 lambda: run_to_full_disk(*table_command(program, "tc=16")),
                 (1, full)),
                ("closed stdout, under the table tool",
                 lambda: run_closed_stdout(*table_command(program, "tc=16")),
                 (1, b"", closed)),
            ]
            for case, outcome, expected in cases:
                with self.subTest(program=name, case=case):
                    if EMULATOR and case in NATIVE_ONLY:
                        self.skipTest(NATIVE_ONLY[case])
                    self.assertEqual(outcome(), expected)


def run_with_stderr(how, *args):
    """Runs a command whose standard error is full, closed, or a pipe whose
    reader has left; returns its status and its standard output."""
    if how == "closed":
        status, out, _ = run("sh", "-c", 'exec "$@" 2>&-', "sh", *args)
        return status, out
    if how == "full":
        with open("/dev/full", "wb") as full:
            done = subprocess.run(args, stdout=subprocess.PIPE, stderr=full,
                                  stdin=subprocess.DEVNULL, check=False,
                                  timeout=120)
        return done.returncode, done.stdout
    reader, writer = os.pipe()
    os.close(reader)
    try:
        done = subprocess.run(args, stdout=subprocess.PIPE, stderr=writer,
                              stdin=subprocess.DEVNULL, check=False,
                              timeout=120)
    finally:
        os.close(writer)
    return done.returncode, done.stdout


class FailingStandardError(unittest.TestCase):
    """The table tool's standard error takes nothing: only a run whose
    result goes there (a comparison's CSV summary) has failed; a refusal
    is still a refusal, and any other run keeps its status."""

    def test_status_whatever_standard_error_does(self):
        csv = table_command("--compare", "--format=csv", QTEMP, RTEMP,
                            "tc=16", "k1=2", "k0=512")
        text = table_command("--compare", QTEMP, RTEMP, "tc=16")
        cases = [
            (csv, 1, b"table,row,tc,"),
            # A warning lost; the summary is on standard output.
            (text, 0, b""),
            (table_command("--show=tf", QTEMP, "tc=16", "k1=2"), 0,
             b"\nk1 = 0x0002"),
            (table_command(QTEMP, "k1=1.8"), 2, b""),
        ]
        for how in ("full", "closed", "pipe"):
            for args, expected, out in cases:
                with self.subTest(how=how, args=args[-3:]):
                    status, written = run_with_stderr(how, *args)
                    self.assertEqual((status, written[:len(out)]),
                                     (expected, out))


if __name__ == "__main__":
    unittest.main()

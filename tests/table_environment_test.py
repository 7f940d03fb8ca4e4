"""The environment qrtemp-table gives gdb, judged in-process: the user's
own, with what must reach gdb alone and the names gdb's half takes out
again, so that the program sees the user's; and the folder an emulated
run's gdb stub listens in, which the tool leaves nowhere."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from programs import (EMULATOR, QTEMP, RTEMP, holders,  # noqa: E402
                      import_tool, table_command)

import_tool()
from qrtemp_table.debugger import gdb_environment  # noqa: E402

REQUEST = b"QRTEMP_TABLE_REQUEST"
PATH = "/tmp/q/request.json"


class GdbEnvironment(unittest.TestCase):
    def test_given_environment_and_what_is_taken_out(self):
        request = {REQUEST: PATH.encode()}
        no_leaks = {b"ASAN_OPTIONS": b"detect_leaks=0"}
        cases = [
            # given, added for gdb, taken out again for the program
            ({b"HOME": b"/h"}, {**no_leaks, **request},
             ["LINES", "COLUMNS", "QRTEMP_TABLE_REQUEST"]),
            # The user's own terminal size and sanitizer options stay.
            ({b"HOME": b"/h", b"LINES": b"40", b"COLUMNS": b"100",
              b"ASAN_OPTIONS": b"halt_on_error=1"},
             {b"ASAN_OPTIONS": b"halt_on_error=1:detect_leaks=0", **request},
             ["QRTEMP_TABLE_REQUEST"]),
            ({b"HOME": b"/h", b"ASAN_OPTIONS": b""}, {**no_leaks, **request},
             ["LINES", "COLUMNS", "QRTEMP_TABLE_REQUEST"]),
            # Without a home, gdb gets a cache folder that the program
            # never sees.
            ({}, {b"XDG_CACHE_HOME": b"/tmp/q", **no_leaks, **request},
             ["LINES", "COLUMNS", "QRTEMP_TABLE_REQUEST", "XDG_CACHE_HOME"]),
            ({b"HOME": b""},
             {b"XDG_CACHE_HOME": b"/tmp/q", **no_leaks, **request},
             ["LINES", "COLUMNS", "QRTEMP_TABLE_REQUEST", "XDG_CACHE_HOME"]),
            ({b"XDG_CACHE_HOME": b""},
             {b"HOME": b"/tmp/q", **no_leaks, **request},
             ["LINES", "COLUMNS", "QRTEMP_TABLE_REQUEST", "HOME"]),
            ({b"XDG_CACHE_HOME": b"/c"}, {**no_leaks, **request},
             ["LINES", "COLUMNS", "QRTEMP_TABLE_REQUEST"]),
            # Names and values of any bytes pass as they are.
            ({b"HOME": b"/h", b"ODD": b"a b\nc =d", b"\xff": b"\xfe",
              b"EMPTY": b""}, {**no_leaks, **request},
             ["LINES", "COLUMNS", "QRTEMP_TABLE_REQUEST"]),
        ]
        for given, added, unset in cases:
            with self.subTest(given=given):
                before = dict(given)
                env, taken_out = gdb_environment(given, PATH, "/tmp/q")
                self.assertEqual(env, {**given, **added})
                self.assertEqual(taken_out, unset)
                self.assertEqual(given, before)


class StubFolder(unittest.TestCase):
    def test_gone_however_gdb_ends(self):
        # The tool ends gdb with SIGKILL once it has the last outcome, once
        # its reader has gone, or once it is interrupted; killed, the tool
        # leaves it to each gdb's warden, which ends the emulator too.
        if not EMULATOR:
            self.skipTest("the programs run here without an emulator")
        lists = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, lists)
        tables = os.path.join(lists, "tables")
        with open(tables, "w", encoding="ascii") as f:
            f.write("".join(f"tc={16 * n} k1=2 k0=512\n" for n in range(20)))
        cases = [("the last table", None, 0),
                 ("a reader that leaves", "close", 141),
                 ("an interruption", signal.SIGINT, -signal.SIGINT),
                 ("a SIGKILL", signal.SIGKILL, -signal.SIGKILL)]
        for name, end, status in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                process = subprocess.Popen(
                    table_command("--compare", "--jobs=2", f"--tables={tables}",
                                  QTEMP, RTEMP),
                    env=dict(os.environ, TMPDIR=tmp),
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE)
                self.addCleanup(process.kill)
                process.stdout.readline()
                if end == "close":
                    process.stdout.close()
                elif end is not None:
                    process.send_signal(end)
                if end != "close":
                    process.stdout.read()
                    process.stdout.close()
                err = process.stderr.read()
                process.stderr.close()
                self.assertEqual((process.wait(timeout=120), err),
                                 (status, b""))
                deadline = time.monotonic() + 30
                while holders(tmp) and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertEqual(holders(tmp), [])
                self.assertEqual(os.listdir(tmp), [])


if __name__ == "__main__":
    unittest.main()

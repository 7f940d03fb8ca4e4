"""The built programs and tools, as the build wrote them down.

CTest names the generated file in TEMP_TEST_CONFIG; a test run by hand from
the build folder (python3 ../tests/qtemp_test.py) finds it there.
"""

import json
import os
import subprocess
import sys


def _config():
    path = os.environ.get("TEMP_TEST_CONFIG",
                          os.path.join("tests", "test_config.json"))
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except OSError as error:
        raise SystemExit(f"{path}: {error.strerror}; run the tests from the "
                         "build folder, or through ctest") from None


CONFIG = _config()
QTEMP = CONFIG["qtemp"]
RTEMP = CONFIG["rtemp"]
ENDING = CONFIG["ending"]
SHORT_TABLE = CONFIG["short_table"]
TABLE_TOOL = CONFIG["table_tool"]
SOURCE_DIR = CONFIG["source_dir"]
BUILD_DIR = CONFIG["build_dir"]
SANITIZE = CONFIG["sanitize"]
GDB = CONFIG["gdb"]
# Set when the programs are built for another machine and run here under
# its emulator.
EMULATOR = CONFIG["emulator"]


def command(program, *args):
    """The command line that runs a built program here."""
    return [*EMULATOR, program, *args]


def import_tool():
    """Makes the table tool's package importable, for in-process tests."""
    folder = os.path.join(SOURCE_DIR, "tools")
    if folder not in sys.path:
        sys.path.insert(0, folder)


def run(*args, stdout=subprocess.PIPE, cwd=None, env=None, timeout=120):
    """Runs a command and returns (status, stdout, stderr) as bytes."""
    done = subprocess.run(list(args), stdout=stdout, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, cwd=cwd, env=env,
                          check=False, timeout=timeout)
    return done.returncode, done.stdout, done.stderr


def table_command(*args):
    """The command line that runs the table tool on the built programs: the
    tool itself, or, for programs of another machine, its main() told the
    emulator and the gdb to drive them with."""
    if not EMULATOR:
        return [TABLE_TOOL, *args]
    code = ("import sys\n"
            f"sys.path.insert(0, {os.path.join(SOURCE_DIR, 'tools')!r})\n"
            "from qrtemp_table.cli import main\n"
            f"sys.exit(main(sys.argv[1:], emulator={EMULATOR!r}, "
            f"debugger={GDB!r}))\n")
    return [sys.executable, "-B", "-c", code, *args]


def table(*args, cwd=None):
    return run(*table_command(*args), cwd=cwd)


def run_closed_stdout(*args):
    """Runs a command with its standard output closed."""
    return run("sh", "-c", 'exec "$@" >&-', "sh", *args)

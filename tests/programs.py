"""The built programs and tools, as the build wrote them down.

CTest names the generated file in TEMP_TEST_CONFIG; a test run by hand from
the build folder (python3 ../tests/qtemp_test.py) finds it there.
"""

import email.utils
import json
import os
import re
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
SCAN = CONFIG["scan"]
ENDING = CONFIG["ending"]
SHORT_TABLE = CONFIG["short_table"]
FLOAT_TABLE = CONFIG["float_table"]
THREADED = CONFIG["threaded"]
# Empty where the machine has no such program.
OVERSIZED = CONFIG["oversized"]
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


# The sources the programs are built from, which are installed with them.
SOURCES = (
    "common/close_stdout.cpp", "common/close_stdout.h",
    "common/fixed_to_float.cpp", "common/fixed_to_float.h",
    "common/report.cpp", "common/report.h",
    "qtemp/qtemp.cpp", "rtemp/rtemp.cpp",
)
SOURCES_INSTALLED = "share/temperatures/src"
# Where the table tool's package is installed, as a public Python module.
MODULES_INSTALLED = "lib/python3/dist-packages/qrtemp_table"

# Everything cmake --install puts in its prefix.  The package holds the same
# under /usr, and its lintian overrides.
INSTALLED = {
    "bin/qtemp", "bin/rtemp", "bin/qrtemp-table",
    "libexec/temperatures/qrtemp-scan",
    *(f"{MODULES_INSTALLED}/{module}.py" for module in (
        "__init__",
        "arguments",
        "calls",
        "cli",
        "comparison",
        "comparison_run",
        "writers",
        "debugger",
        "every_chart",
        "every_range",
        "every_run",
        "every_scan",
        "every_summary",
        "exact",
        "explanation",
        "fit",
        "gdb_half",
        "help_text",
        "layout",
        "leftovers",
        "measured",
        "messages",
        "output",
        "page",
        "plot",
        "processes",
        "programs",
        "protocol",
        "row_selection",
        "scheduler",
        "session",
        "summary",
        "sweep",
        "symbols",
        "tables_file",
        "values",
    )),
    "share/man/man1/qtemp.1.gz", "share/man/man1/rtemp.1.gz",
    "share/man/man1/qrtemp-table.1.gz",
    "share/doc/temperatures/copyright",
    "share/doc/temperatures/changelog.gz",
} | {f"{SOURCES_INSTALLED}/{name}" for name in SOURCES}


def release():
    """The version and the date (a datetime) of the changelog's latest
    entry: its first line and its first trailer line."""
    with open(os.path.join(SOURCE_DIR, "packaging", "changelog"),
              encoding="utf-8") as f:
        lines = f.read().splitlines()
    version = re.fullmatch(r"temperatures \((\S+)\) .*", lines[0])[1]
    trailer = next(line for line in lines if line.startswith(" -- "))
    return version, email.utils.parsedate_to_datetime(trailer.split("  ")[-1])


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


def holders(mark):
    """The processes whose environment holds mark: the tool, its gdbs and
    their programs inherit it."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if mark.encode() in f.read():
                    found.append(entry)
        except OSError:
            pass
    return found


def state(pid):
    """A process's state as /proc gives it (b"Z" for one that has ended and
    is not reaped yet), or None for one that is not there."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read()
    except OSError:
        return None
    return stat[stat.rindex(b")") + 2:][:1]


def run_closed_stdout(*args):
    """Runs a command with its standard output closed."""
    return run("sh", "-c", 'exec "$@" >&-', "sh", *args)

"""The built programs and tools, as the test driver passes them in."""

import os
import subprocess

QTEMP = os.path.abspath(os.environ["QTEMP"])
RTEMP = os.path.abspath(os.environ["RTEMP"])
TABLE_TOOL = os.path.abspath(os.environ["TABLE_TOOL"])


def run(*args, stdout=subprocess.PIPE, cwd=None, env=None, timeout=120):
    """Runs a command and returns (status, stdout, stderr) as bytes."""
    done = subprocess.run(list(args), stdout=stdout, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, cwd=cwd, env=env,
                          check=False, timeout=timeout)
    return done.returncode, done.stdout, done.stderr


def table(*args, cwd=None):
    return run(TABLE_TOOL, *args, cwd=cwd)


def run_closed_stdout(*args):
    """Runs a command with its standard output closed."""
    return run("sh", "-c", 'exec "$@" >&-', "sh", *args)

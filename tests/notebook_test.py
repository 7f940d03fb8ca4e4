"""The lesson's notebook, docs/lesson.ipynb, run from the build folder in
an IPython kernel: every cell without an error, and each cell's streams,
errors and plain text as the notebook holds them, its images and HTML by
their kinds alone, since their bytes depend on the fonts and on numpy's
vector unit.  The cell tagged "setup" is given this build's paths.

    python3 ../tests/notebook_test.py --refresh

run from the build folder, rewrites the notebook's outputs with those of
the run, for their diff to be checked."""

import copy
import os
import subprocess
import sys
import tempfile
import unittest

import nbclient
import nbformat

sys.path.insert(0, os.path.dirname(__file__))
from programs import BUILD_DIR, QTEMP, RTEMP, SOURCE_DIR  # noqa: E402

NOTEBOOK = os.path.join(SOURCE_DIR, "docs", "lesson.ipynb")


def setup_source():
    return ("import os\nimport sys\n\n"
            f"TREE = {SOURCE_DIR!r}\nQTEMP = {QTEMP!r}\nRTEMP = {RTEMP!r}\n"
            "sys.dont_write_bytecode = True\n"
            "sys.path.insert(0, os.path.join(TREE, 'tools'))\n")


def executed(notebook):
    """A copy of the notebook, run with this build's paths, in a kernel
    whose settings and caches are kept in a folder of its own."""
    ran = copy.deepcopy(notebook)
    [setup] = [cell for cell in ran.cells
               if "setup" in cell.metadata.get("tags", [])]
    setup.source = setup_source()
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, PYTHONDONTWRITEBYTECODE="1",
                   IPYTHONDIR=os.path.join(home, "ipython"),
                   JUPYTER_CONFIG_DIR=os.path.join(home, "config"),
                   JUPYTER_DATA_DIR=os.path.join(home, "data"),
                   JUPYTER_RUNTIME_DIR=os.path.join(home, "runtime"),
                   MPLCONFIGDIR=os.path.join(home, "matplotlib"))
        env.pop("MPLBACKEND", None)
        client = nbclient.NotebookClient(
            ran, kernel_name="python3", timeout=600,
            resources={"metadata": {"path": BUILD_DIR}})
        # The kernel's own output, its warnings, is no cell's.
        client.execute(env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    return ran


def seen(cell):
    """What a cell's outputs show a reader, as far as it is compared: the
    text of each stream (a stream's pieces joined), each error, and each
    result's plain text with the kinds of data it has."""
    found = []
    for output in cell.get("outputs", []):
        kind = output.output_type
        if kind == "stream":
            if found and found[-1][:2] == ("stream", output.name):
                found[-1] = ("stream", output.name,
                             found[-1][2] + output.text)
            else:
                found.append(("stream", output.name, output.text))
        elif kind == "error":
            found.append(("error", output.ename, output.evalue))
        else:
            found.append((kind, output.data.get("text/plain"),
                          sorted(output.data)))
    return found


def refresh():
    notebook = nbformat.read(NOTEBOOK, as_version=4)
    ran = executed(notebook)
    for cell, fresh in zip(notebook.cells, ran.cells):
        if cell.cell_type == "code":
            cell.outputs = fresh.outputs
            cell.execution_count = fresh.execution_count
    nbformat.write(notebook, NOTEBOOK)


class Lesson(unittest.TestCase):
    def test_every_cell_shows_what_the_notebook_holds(self):
        notebook = nbformat.read(NOTEBOOK, as_version=4)
        ran = executed(notebook)
        cells = [(cell, fresh) for cell, fresh in zip(notebook.cells,
                                                      ran.cells)
                 if cell.cell_type == "code"]
        self.assertTrue(any(seen(cell) for cell, _ in cells))
        for number, (cell, fresh) in enumerate(cells, 1):
            with self.subTest(cell=number, source=cell.source[:60]):
                self.assertEqual(seen(fresh), seen(cell))


if __name__ == "__main__":
    if sys.argv[1:] == ["--refresh"]:
        refresh()
    else:
        unittest.main()

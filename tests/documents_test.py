"""Every example of the README, the guides and the manual pages, run as it
is written.

What the test reads, for whoever writes a document:

- Where examples stand.  In README.md and the guides in docs/*.md, inside
  ``` blocks; in man/*.1,
  between .EX and .EE, with the groff escapes undone (\\- \\& \\e \\(de ...;
  one the test does not know fails it).  In such a block a line that starts
  with "$ " is a command, and the lines after it, up to the next "$ " line
  or the end of the block, are all that it shows.  A block with no "$ "
  line is not run: write builds, installs and synopses there.  Every
  document holds at least one example, but for the design note, which
  shows none.
- How a command runs.  Through sh, from the source root, with standard
  input empty.  "build/" at the start of a path, in the command and in what
  it shows, stands for the build folder under test, so the README's
  build/qtemp/qtemp is the build's program under every preset; the build's
  qtemp and rtemp and the source tree's qrtemp-table are first on PATH, so
  the manual pages name them bare.
- What it shows is its standard output, then its standard error: the tool's
  --show lines, which it writes after the report, come last.  It must end
  with status 0; an example of a failure shows its status by its own means
  (`2>&1 ... ; echo $?` puts everything on standard output, in order).
- Elisions.  A line "..." stands for any number of lines, none included;
  "..." inside a line for any text within it; "(six more rows like this
  one)" or "(seven more rows like these)" for that many more copies of the
  line above it, the count a word from one to twelve.  Blanks at the end of
  a line are ignored.
- Debugger sessions.  An example whose command is gdb or lldb and which
  shows that debugger's prompt, "(gdb) " or "(lldb) ", is typed into the
  debugger in a real terminal (tmux, 200 columns): each command after the
  prompt once the debugger asks for it.  What the terminal shows, up to the
  prompt after the last command, must be what the example shows, elisions
  read as above; so the source line and the breakpoint lines gdb prints
  belong in the document.  A command that asks a question (`delete` asks
  whether to delete all breakpoints) never gets its prompt back and fails
  the session: write the form that does not ask (`delete 2`).  A prompt
  line the debugger prints itself (lldb's for a program named on its
  command line) would be typed again, so an lldb session loads its program
  with `file`.  Lines that come in no fixed order (lldb prints
  "Process ... resuming" while the program writes its own) are elided with
  a "..." line.  The debugger reads no init file from the home folder.
- Package names.  Every temperatures_VERSION_ARCH.deb named anywhere in a
  document carries the version of the changelog's latest entry, and one of
  Debian's names for x86-64 and AArch64 (amd64, arm64).
- The lesson's block that writes sweep.txt is no "$ " example, since it
  leaves a file behind: it is run as written, in a folder of its own; so
  are the README's blocks that draw its chart and take its page's picture
  in a temporary folder, and they must leave nothing in the tree.
- Usage.  The README's block of qrtemp-table lines and the manual page's
  SYNOPSIS are the help's usage lines, word for word.
- Refreshing.  Where the tool's output changes, run from the build folder
  python3 ../tests/documents_test.py --refresh: each example that prints
  something else than it shows, and shows no elision, gets what it prints
  (escaped for groff in a manual page); those with elisions are listed, to
  be mended by hand.  Then read the diff: the prose beside an example may
  speak of what it showed.
- Builds.  Every example runs under every preset, except that under clang's
  sanitizers a session that steps into a function is skipped, with the
  reason: there the arguments read as zero on entry.
"""

import concurrent.futures
import difflib
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from fractions import Fraction

sys.path.insert(0, os.path.dirname(__file__))
from programs import (BUILD_DIR, CONFIG, QTEMP, RTEMP, SANITIZE,  # noqa: E402
                      SOURCE_DIR, TABLE_TOOL, import_tool, release)
import svg_chart  # noqa: E402

import_tool()
from qrtemp_table.help_text import HELP  # noqa: E402

DEBUGGERS = {"gdb": "(gdb) ", "lldb": "(lldb) "}
PROG = "qrtemp-table"
GROFF = {"-": "-", "&": "", "e": "\\", "\\": "\\", "|": "", "^": "",
         "~": " ", " ": " ", "(de": "\u00b0", "(mu": "\u00d7", "(ha": "^",
         "(dq": '"', "(aq": "'"}
COUNTS = {word: n for n, word in enumerate(
    "one two three four five six seven eight nine ten eleven twelve".split(),
    1)}
ELISION = re.compile(r"\((\w+) more rows? like (?:this one|these)\)")
# A stalled session is seen by the prompt that never comes back.
PROMPT_TIMEOUT = 30
# How the tool is built, which shows no command.
DESIGN = "docs/design.md"


class Example:
    def __init__(self, path, number, command):
        self.path = path
        self.where = f"{os.path.relpath(path, SOURCE_DIR)}:{number}"
        self.command = command
        # The numbers of the document's lines that show its output.
        self.numbers = []
        self.shown = []

    def debugger(self):
        name = self.command.split()[0]
        prompt = DEBUGGERS.get(name)
        if prompt and any(line.startswith(prompt) for line in self.shown):
            return name, prompt
        return None, None


def blocks(path):
    """(line number, text) lists of the document's example blocks."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    found, block = [], None
    readme = path.endswith(".md")
    for number, line in enumerate(lines, 1):
        if readme and line.startswith("```"):
            if block is None:
                block = []
            else:
                found.append(block)
                block = None
        elif not readme and line in (".EX", ".EE"):
            if line == ".EX":
                block = []
            else:
                found.append(block)
                block = None
        elif block is not None:
            block.append((number, line if readme else unescape(line, path,
                                                                number)))
    return found


def unescape(line, path, number):
    def replace(match):
        escape = match.group(1)
        if escape not in GROFF:
            raise ValueError(f"{path}:{number}: unknown escape \\{escape}")
        return GROFF[escape]
    return re.sub(r"\\(\(..|.)", replace, line)


def examples(path):
    found = []
    for block in blocks(path):
        example = None
        for number, line in block:
            if line.startswith("$ "):
                example = Example(path, number, line[2:])
                found.append(example)
            elif example:
                example.numbers.append(number)
                example.shown.append(line)
    return found


def in_build(text):
    """The text with build/ standing for the build folder under test."""
    text = text.replace(".../build/", "..." + BUILD_DIR + "/")
    return re.sub(r"(?<![\w./-])build/", BUILD_DIR + "/", text)


def pattern(shown):
    parts = []
    for line in shown:
        line = in_build(line.rstrip())
        elision = ELISION.fullmatch(line.strip())
        if elision:
            if elision.group(1) not in COUNTS or not parts or \
                    parts[-1] == r"(?:.*\n)*?":
                raise ValueError(f"cannot read {line.strip()!r}")
            parts += [parts[-1]] * COUNTS[elision.group(1)]
        elif line.strip() == "...":
            parts.append(r"(?:.*\n)*?")
        else:
            parts.append(".*?".join(map(re.escape, line.split("..."))) + r"\n")
    return re.compile("".join(parts))


def lines_of(text):
    return "".join(line.rstrip() + "\n" for line in text.splitlines())


def environment(home=None):
    env = dict(os.environ)
    env["PATH"] = os.pathsep.join(
        [os.path.dirname(QTEMP), os.path.dirname(RTEMP),
         os.path.dirname(TABLE_TOOL), env.get("PATH", os.defpath)])
    # A sanitized program's leak checker cannot run under a debugger.
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    # Where debuginfod is on, gdb asks first whether to use it.
    env.pop("DEBUGINFOD_URLS", None)
    env.pop("TMUX", None)
    if home:
        env["HOME"] = home
        env.pop("XDG_CONFIG_HOME", None)
    return env


def run_command(example):
    done = subprocess.run(["sh", "-c", in_build(example.command)],
                          cwd=SOURCE_DIR, env=environment(),
                          stdin=subprocess.DEVNULL, capture_output=True,
                          check=False, timeout=120)
    if done.returncode != 0:
        raise AssertionError(f"status {done.returncode}:\n" +
                             done.stderr.decode(errors="replace"))
    return lines_of((done.stdout + done.stderr).decode(errors="replace"))


class Terminal:
    """A debugger in a tmux pane of its own server."""

    def __init__(self, folder, command, env):
        self.socket = os.path.join(folder, "tmux")
        config = os.path.join(folder, "tmux.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write("set -g history-limit 10000\nset -g status off\n"
                    "set -g remain-on-exit on\n")
        self.env = env
        self.tmux("-f", config, "new-session", "-d", "-s", "docs",
                  "-x", "200", "-y", "50", command)

    def tmux(self, *args):
        return subprocess.run([CONFIG["tmux"], "-S", self.socket, *args],
                              cwd=SOURCE_DIR, env=self.env,
                              capture_output=True, check=True,
                              timeout=30).stdout.decode(errors="replace")

    def screen(self):
        text = self.tmux("capture-pane", "-p", "-J", "-S", "-", "-E", "-",
                         "-t", "docs")
        return [line.rstrip() for line in text.rstrip().splitlines()]

    def wait_for_prompt(self, prompt, count, after):
        """Waits for the count-th prompt line, the last line and empty."""
        deadline = time.monotonic() + PROMPT_TIMEOUT
        bare = prompt.rstrip()
        while True:
            lines = self.screen()
            prompts = sum(line == bare or line.startswith(prompt)
                          for line in lines)
            if prompts >= count and lines and lines[-1] == bare:
                return lines
            if time.monotonic() > deadline:
                raise AssertionError(f"no prompt after {after}; the terminal "
                                     "shows:\n" + "\n".join(lines[-8:]))
            time.sleep(0.05)

    def type(self, text):
        self.tmux("send-keys", "-t", "docs", "-l", "--", text)
        self.tmux("send-keys", "-t", "docs", "Enter")

    def close(self):
        self.tmux("kill-server")


def run_session(example, name, prompt):
    words = in_build(example.command).split(maxsplit=1)
    command = " ".join([CONFIG[name]] + words[1:])
    typed = [line[len(prompt):] for line in example.shown
             if line.startswith(prompt)]
    with tempfile.TemporaryDirectory() as home:
        terminal = Terminal(home, command, environment(home))
        try:
            lines = terminal.wait_for_prompt(prompt, 1, "the start")
            for n, text in enumerate(typed, 2):
                terminal.type(in_build(text))
                lines = terminal.wait_for_prompt(prompt, n, f"{text!r}")
        finally:
            terminal.close()
    return lines_of("\n".join(lines[:-1]))


def run_example(example):
    name, prompt = example.debugger()
    if name:
        return run_session(example, name, prompt)
    return run_command(example)


def usages(text):
    """The usage lines of a text that gives them, each on one line, with
    the words of each line one blank apart."""
    words = " ".join(text.split()).removeprefix("usage: ")
    return [PROG + " " + usage.strip()
            for usage in words.split(PROG + " ")[1:]]


def synopsis(page):
    """A manual page's SYNOPSIS, as man shows it, on one line."""
    shown = subprocess.run(
        ["groff", "-man", "-Tascii", "-P-cbou", "-rLL=2000n", "-rHY=0"],
        input=read(page), capture_output=True, text=True, check=True).stdout
    return " ".join(shown.partition("\nSYNOPSIS\n")[2]
                    .partition("\nDESCRIPTION\n")[0].split())


def alternations(page):
    """(line number, arguments) of each macro of a manual page that sets its
    arguments in turn in two fonts, glued together."""
    for number, line in enumerate(read(page).splitlines(), 1):
        macro, _, rest = line.partition(" ")
        if macro in (".BR", ".RB", ".BI", ".IB", ".IR", ".RI"):
            yield number, re.findall(r'"((?:[^"]|"")*)"|(\S+)', rest)


def visible(argument):
    """An argument of a macro as the reader sees its ends: escapes that
    print nothing taken out, any other a sign that is no letter."""
    text = re.sub(r"\\[c&|^]", "", argument)
    return re.sub(r"\\(\(..|.)", "~", text)


def anchor_of(heading):
    """The anchor of a Markdown heading, as the forges make it."""
    return re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")


def documents():
    """The README first, then the guides and the manual pages."""
    return [os.path.join(SOURCE_DIR, "README.md")] + sorted(
        glob.glob(os.path.join(SOURCE_DIR, "docs", "*.md"))) + sorted(
        glob.glob(os.path.join(SOURCE_DIR, "man", "*.1")))


def document(name):
    return os.path.join(SOURCE_DIR, name)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class Documents(unittest.TestCase):
    def test_examples_show_what_they_print(self):
        found = []
        for path in documents():
            in_document = examples(path)
            if path != document(DESIGN):
                self.assertTrue(in_document, f"{path} shows no example")
            found += in_document
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            futures = [(example, pool.submit(run_example, example))
                       for example in found
                       if not self.stepping_differs(example)]
            for example in found:
                if self.stepping_differs(example):
                    with self.subTest(example=example.where):
                        self.skipTest(
                            "clang's address sanitizer stores a function's "
                            "arguments only after the point where a debugger "
                            "stops on entering it, so step shows them as 0")
            for example, future in futures:
                with self.subTest(example=example.where,
                                  command=example.command):
                    printed = future.result()
                    if not pattern(example.shown).fullmatch(printed):
                        self.fail("what it prints differs from what is "
                                  "shown:\n" + "\n".join(difflib.unified_diff(
                                      example.shown, printed.splitlines(),
                                      "shown", "printed", lineterm="")))

    def test_package_names_carry_the_version(self):
        version, _ = release()
        named = []
        for path in documents():
            with open(path, encoding="utf-8") as f:
                named += [(os.path.basename(path), found) for found in
                          re.findall(r"temperatures_([^_\s]+)_", f.read())]
        self.assertTrue(named)
        self.assertEqual([(name, found) for name, found in named
                          if found != version], [])

    def test_package_names_carry_debians_architectures(self):
        # Debian's names for the machines the build is for, as dpkg names
        # them, and the arm64 package named where the README makes it.
        version, _ = release()
        machines = {}
        for machine in ("x86_64", "aarch64"):
            machines[machine] = subprocess.run(
                ["dpkg-architecture", f"-t{machine}-linux-gnu",
                 "-qDEB_HOST_ARCH"], capture_output=True, text=True,
                check=True).stdout.strip()
        named = set()
        for path in documents():
            with open(path, encoding="utf-8") as f:
                named |= set(re.findall(r"temperatures_[^_\s]+_([^.\s]+)\.deb",
                                        f.read()))
        self.assertTrue(named)
        self.assertLessEqual(named, set(machines.values()))
        arm = read(document("docs/installing.md")).partition(
            "\n## On 64-bit ARM\n")[2]
        self.assertIn(f"cpack -G DEB)\ndpkg-deb -f build-aarch64/temperatures_"
                      f"{version}_{machines['aarch64']}.deb", arm)

    def test_sweep_written_then_compared(self):
        # The lesson's block that writes a tables file and compares it, run
        # as written in a folder of its own.
        found = [block for path in documents() for block in blocks(path)
                 if any(">sweep.txt" in line for _, line in block)]
        self.assertEqual(len(found), 1)
        script = "\n".join(line for _, line in found[0]) + "\n"
        with tempfile.TemporaryDirectory() as tmp:
            os.symlink(os.path.join(SOURCE_DIR, "tools"),
                       os.path.join(tmp, "tools"))
            os.symlink(BUILD_DIR, os.path.join(tmp, "build"))
            done = subprocess.run(["sh", "-e", "-c", script], cwd=tmp,
                                  env=environment(), capture_output=True,
                                  stdin=subprocess.DEVNULL, check=False,
                                  timeout=120)
            with open(os.path.join(tmp, "sweep.txt"), encoding="ascii") as f:
                written = f.read()
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(written, "".join(
            f"--celsius=-40,0,37,100 k1={k1} k0=512\n" for k1 in (1, 2, 3)))
        # 100 degrees is tc=1600: qtemp gives 1600 x k1 + 512 sixteenths
        # against 212 F exactly, 120 F too warm with k1=3 (-80 F with k1=1);
        # rtemp's 98.6 is stored as 98.59999847412109375, 2^-19 below it and
        # a fifth of a unit of 2^-17.  No product of up to 1600 x 3 wraps.
        # qtemp's error is tc x (5 k1 - 9)/80: 32 F at -40 degrees and -80
        # at 100 with k1=1, -8 and 20 with k1=2, -48 and 120 with k1=3.
        # Each line has its summary, then the run's, whose three pairs make
        # a grid of one column: k1=2 is the best.
        out = done.stdout.decode()
        rtemp = ["rtemp error: from -1.526e-06 F at tc=592 (37 C) to 0 F at "
                 "tc=-640 (-40 C)",
                 "rtemp error: from -0.20 ULP at tc=592 (37 C) to 0.00 ULP "
                 "at tc=-640 (-40 C)",
                 "rtemp more than 0.5 ULP off: nowhere",
                 "qtemp wraps: nowhere"]
        expected = []
        for k1, cold, hot in ((1, "32.0000", "-80.0000"),
                              (2, "-8.0000", "20.0000"),
                              (3, "-48.0000", "120.0000")):
            ends = [f"{cold} F at tc=-640 (-40 C)",
                    f"{hot} F at tc=1600 (100 C)"]
            low, high = ends if k1 > 1 else ends[::-1]
            expected += [f"line {k1}: --celsius=-40,0,37,100 k1={k1} k0=512",
                         f"summary of line {k1}: 4 inputs in 1 table",
                         f"qtemp error: from {low} to {high}"] + rtemp
        expected += [
            "summary: 12 inputs in 3 tables",
            "qtemp error: from -80.0000 F at tc=1600 (100 C) with k1=1 "
            "k0=512 to 120.0000 F at tc=1600 (100 C) with k1=3 k0=512"]
        expected += rtemp + [
            "qtemp largest error in F of each pair, k1 down, k0 across "
            "(* the best):",
            "k1=1 -80.0000", "k1=2  20.0000*", "k1=3 120.0000"]
        self.assertEqual([line for line in out.splitlines()
                          if line.startswith(("line ", "summary", "qtemp ",
                                              "rtemp ", "k1="))],
                         expected)

    def readme_block(self, words):
        """The README's one block (not an example) that holds words, run
        as written from a tree of its own, the build's and the tool's: the
        folder its mktemp made, and what it left in the tree."""
        found = [block for block in blocks(documents()[0])
                 if any(words in line for _, line in block)]
        self.assertEqual(len(found), 1)
        script = "\n".join(line for _, line in found[0]) + "\n"
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        tree, temporary = (os.path.join(tmp, name)
                           for name in ("tree", "temporary"))
        for folder in (tree, temporary):
            os.mkdir(folder)
        os.symlink(os.path.join(SOURCE_DIR, "tools"),
                   os.path.join(tree, "tools"))
        os.symlink(BUILD_DIR, os.path.join(tree, "build"))
        env = dict(environment(home=tmp), TMPDIR=temporary)
        done = subprocess.run(["sh", "-e", "-c", script], cwd=tree, env=env,
                              capture_output=True, stdin=subprocess.DEVNULL,
                              check=False, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        [made] = os.listdir(temporary)
        return done, os.path.join(temporary, made), sorted(os.listdir(tree))

    def test_chart_made_again(self):
        # The README's chart, made again by the command beside it, in a
        # folder of its own, shows what the committed one shows, and
        # nothing is written in the tree.
        done, made, tree = self.readme_block('--plot="$out/sweep.svg"')
        self.assertEqual((done.stderr, tree), (b"", ["build", "tools"]))
        with open(os.path.join(made, "sweep.svg"), "rb") as f:
            made = f.read()
        # Not the bytes: numpy's vector paths move their last digits.
        with open(os.path.join(SOURCE_DIR, "docs", "sweep.svg"), "rb") as f:
            self.assertEqual(svg_chart.differences(made, f.read()), [])

    def test_page_and_its_picture_made_again(self):
        # The README's page, and its picture taken by Chromium, as root
        # too; nothing written in the tree.
        if CONFIG["emulator"]:
            self.skipTest("Chromium is this machine's")
        _, made, tree = self.readme_block('>"$out/lesson.html"')
        self.assertEqual(tree, ["build", "tools"])
        with open(os.path.join(made, "lesson.html"), "rb") as f:
            self.assertTrue(f.read().startswith(b"<!DOCTYPE html>\n"))
        with open(os.path.join(made, "page.png"), "rb") as f:
            png = f.read(24)
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", png[16:24]), (1280, 1720))

    def test_usage_is_the_helps(self):
        # What the help says, the README and the manual page say word for
        # word; the help of a single run is the first of them.
        helped = usages(HELP.partition("\n\n")[2].partition("\n\n")[0])
        self.assertEqual(len(helped), 3)
        readme = [[line for _, line in block]
                  for block in blocks(document("README.md"))
                  if block and all(line.startswith(PROG + " ")
                                   for _, line in block)]
        self.assertEqual(readme, [helped])
        self.assertEqual(usages(synopsis(document("man/qrtemp-table.1"))),
                         helped)

    def test_csv_header_is_the_tools(self):
        # The header the manual page gives, and the columns it says
        # --nearest adds, are those of the first line the tool writes.
        page = read(document("man/qrtemp-table.1"))
        header = re.findall(r"^table,row,.*$", page, re.M)
        self.assertEqual(len(header), 1)
        after = page.partition(header[0])[2].partition(
            "then one line per row")[0]
        nearest = re.findall(r"^\.IR (\w+)", after, re.M)
        self.assertEqual(len(nearest), 2)
        cases = [(["tc=16"], header[0]),
                 (["--nearest", "--celsius=1"],
                  ",".join([header[0]] + nearest))]
        for args, expected in cases:
            with self.subTest(args=args):
                done = subprocess.run(
                    [TABLE_TOOL, "--compare", "--format=csv", QTEMP, RTEMP,
                     *args], env=environment(), capture_output=True,
                    check=True, timeout=120)
                self.assertEqual(done.stdout.split(b"\r\n")[0].decode(),
                                 expected)

    def test_manual_facts_are_the_codes(self):
        # The numbers the manual page gives in words, against those the
        # tool works by.
        # pylint: disable=import-outside-toplevel
        import signal
        from qrtemp_table import arguments, output, processes, protocol, \
            tables_file
        words = " ".join(read(document("man/qrtemp-table.1")).split())
        words = words.replace("\\-", "-")
        times = {"once": 1, "twice": 2, **COUNTS}
        cases = [
            (r"a line longer than ([0-9]+) bytes is refused",
             lambda found: int(found) == tables_file.LINE_LIMIT),
            (r"rewritten in place at most (\w+) times a second",
             lambda found: times.get(found, 0) * output.Progress.EVERY == 1),
            (r"\b([0-9]+), with nothing said, when the reader of",
             lambda found: int(found) ==
             processes.signal_status(signal.SIGPIPE)),
            (r"the row in that run, 0 to ([0-9]+)\.",
             lambda found: int(found) == protocol.ROWS - 1),
            (r"a run of more than ([0-9,]+) rows",
             lambda found: int(found.replace(",", "")) ==
             arguments.MAX_ROWS),
        ]
        for phrase, holds in cases:
            with self.subTest(phrase):
                found = re.findall(phrase, words)
                self.assertEqual(len(found), 1, found)
                self.assertTrue(holds(found[0]), found[0])

    def test_readme_sweep_grows_as_it_says(self):
        # The words after the sweep, against the rows it shows: qtemp's
        # error changes by the same amount at each step of degrees, and is
        # nought at 0 C.
        text = read(document("README.md"))
        found = re.findall(r"`qtemp`'s error grows by ([0-9.]+) °F every "
                           r"([0-9.]+) degrees, and is nought at 0 °C",
                           " ".join(text.split()))
        self.assertEqual(len(found), 1)
        growth, step = (Fraction(n) for n in found[0])
        [sweep] = [example for example in examples(document("README.md"))
                   if "--celsius=-40:100:20" in example.command]
        rows = [line.split() for line in sweep.shown
                if re.match(r"[0-9]+ ", line)]
        errors = {Fraction(row[2]): Fraction(row[8]) for row in rows}
        self.assertEqual(len(errors), 8)
        self.assertEqual(errors[Fraction(0)], 0)
        points = sorted(errors.items())
        for (before, was), (after, now) in zip(points, points[1:]):
            self.assertEqual((after - before, now - was), (step, growth))

    def test_manual_pages_glue_no_words(self):
        # An alternating macro sets its arguments without a blank between
        # them: two words there would read as one.
        glued = []
        for page in glob.glob(os.path.join(SOURCE_DIR, "man", "*.1")):
            for number, arguments in alternations(page):
                ends = [visible(quoted or bare) for quoted, bare in arguments]
                glued += [f"{os.path.basename(page)}:{number}: {a} {b}"
                          for a, b in zip(ends, ends[1:])
                          if a[-1:].isalnum() and b[:1].isalnum()]
        self.assertEqual(glued, [])

    def test_links_lead_somewhere(self):
        # Each link between the documents names a file of the tree, and a
        # heading of it where it names one, as the heading's anchor reads.
        broken = []
        for path in documents():
            if not path.endswith(".md"):
                continue
            for target in re.findall(r"\]\(([^)\s]+)\)", read(path)):
                if re.match(r"\w+:", target):
                    continue
                name, _, anchor = target.partition("#")
                linked = os.path.normpath(os.path.join(
                    os.path.dirname(path), name)) if name else path
                if not os.path.exists(linked) or anchor and anchor not in [
                        anchor_of(heading) for heading in re.findall(
                            r"^#+ (.*)$", read(linked), re.M)]:
                    broken.append(f"{os.path.relpath(path, SOURCE_DIR)}: "
                                  f"{target}")
        self.assertEqual(broken, [])

    @staticmethod
    def stepping_differs(example):
        name, prompt = example.debugger()
        if not (name and SANITIZE and CONFIG["cxx_id"] == "Clang"):
            return False
        return any(line.startswith(prompt) and
                   line[len(prompt):].split()[:1] in (["step"], ["s"])
                   for line in example.shown)


def elided(example):
    return any("..." in line or ELISION.fullmatch(line.strip())
               for line in example.shown)


def escape(line):
    """A line of output as a manual page's example writes it."""
    line = line.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + line if line.startswith((".", "'")) else line


def refresh():
    """Gives each example that shows no elision what it prints now; says
    which of the others print something else than they show."""
    for path in documents():
        lines = read(path).splitlines()
        for example in reversed(examples(path)):
            name, _ = example.debugger()
            printed = run_example(example)
            if pattern(example.shown).fullmatch(printed):
                continue
            if name or elided(example):
                print(f"{example.where}: differs; mend it by hand",
                      file=sys.stderr)
                continue
            new = [line if path.endswith(".md") else escape(line)
                   for line in printed.splitlines()]
            new = [line.replace(BUILD_DIR + "/", "build/") for line in new]
            first = example.numbers[0] if example.numbers else \
                int(example.where.rpartition(":")[2]) + 1
            lines[first - 1:first - 1 + len(example.numbers)] = new
            print(f"{example.where}: rewritten", file=sys.stderr)
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    if sys.argv[1:] == ["--refresh"]:
        refresh()
    else:
        unittest.main()

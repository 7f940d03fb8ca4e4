"""The Debian package: built the same in any folder, as lintian expects it,
holding the install, and its programs step with their packaged sources."""

import concurrent.futures
import datetime
import email.utils
import gzip
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from programs import (CONFIG, EMULATOR, INSTALLED,  # noqa: E402
                      MODULES_INSTALLED, SANITIZE, SOURCE_DIR, SOURCES,
                      SOURCES_INSTALLED, release, run)

CMAKE = CONFIG["cmake"]
CPACK = CONFIG["cpack"]
VERSION, DATE = release()
# Debian's names for the processors the programs are built for, and the
# machine numbers of their ELF files.
ARCHITECTURE, MACHINE = {"x86_64": ("amd64", 62),
                         "aarch64": ("arm64", 183)}[CONFIG["processor"]]
DEB = f"temperatures_{VERSION}_{ARCHITECTURE}.deb"
OVERRIDES = "usr/share/lintian/overrides/temperatures"
FILES = {"usr/" + name for name in INSTALLED} | {OVERRIDES}
MODULES = f"usr/{MODULES_INSTALLED}"
# What the README gives gdb for programs installed elsewhere than /usr.
SUBSTITUTE = "set substitute-path /usr/share/temperatures/src {}"


def output(*args, cwd=None):
    return subprocess.run(list(args), capture_output=True, check=True,
                          cwd=cwd).stdout.decode()


def clone(destination):
    """A copy of the source tree, without its build folders."""
    shutil.copytree(SOURCE_DIR, destination, ignore=shutil.ignore_patterns(
        ".git", "build", "build-*", "__pycache__"))
    return destination


def build(source, folder, env, configure=True):
    """Builds and packages a tree as the package preset does, in a build
    folder outside it, configuring it first or leaving that to the
    build."""
    # A cross build is packaged by the same toolchain.
    toolchain = CONFIG["toolchain_file"]
    commands = [([CMAKE, "--build", folder], source),
                ([CPACK, "-G", "DEB"], folder)]
    if configure:
        commands.insert(0, ([CMAKE, "--preset", "package", "-B", folder,
                             "-DCMAKE_CXX_COMPILER=" + CONFIG["cxx"]] +
                            (["-DCMAKE_TOOLCHAIN_FILE=" + toolchain]
                             if toolchain else []), source))
    for command, cwd in commands:
        done = subprocess.run(command, cwd=cwd, env=env,
                              capture_output=True, check=False)
        if done.returncode != 0:
            raise AssertionError(f"{command} failed:\n" +
                                 (done.stdout + done.stderr).decode())


def make_package(source, folder, into):
    """Makes the package of a tree in a build folder, and copies it into a
    folder.  The date is left to the changelog."""
    build(source, folder, {k: v for k, v in os.environ.items()
                           if k != "SOURCE_DATE_EPOCH"})
    os.makedirs(into)
    return shutil.copy(os.path.join(folder, DEB), into)


def ar_members(path):
    """The members of an ar archive, as (name, mtime, data)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data.startswith(b"!<arch>\n")
    members, at = [], 8
    while at < len(data):
        header = data[at:at + 60]
        size = int(header[48:58])
        members.append((header[:16].decode().strip().rstrip("/"),
                        int(header[16:28]), data[at + 60:at + 60 + size]))
        at += 60 + size + size % 2
    return members


def stamped_otherwise(deb, epoch):
    """The members of a package, and those of the archives in it, whose time
    stamp is not the given one."""
    found = []
    for name, mtime, data in ar_members(deb):
        if mtime != epoch:
            found.append(name)
        if name.endswith((".tar.gz", ".tar.xz", ".tar.zst")):
            with tarfile.open(fileobj=io.BytesIO(data)) as tar:
                found += [f"{name}: {m.name}" for m in tar if m.mtime != epoch]
    return found


def path_without(command, folder):
    """A PATH on which every command of this one is found but one: a
    folder of links to them."""
    os.makedirs(folder)
    for directory in os.environ["PATH"].split(os.pathsep):
        if not os.path.isdir(directory):
            continue
        for name in os.listdir(directory):
            link = os.path.join(folder, name)
            target = os.path.join(directory, name)
            if name != command and not os.path.lexists(link) and \
                    os.access(target, os.X_OK):
                os.symlink(target, link)
    return folder


def removed_paths(log):
    """The paths that an strace -y log of unlink, unlinkat and rmdir shows
    removed, each in full."""
    removed = []
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            found = re.search(r'(?:unlink|rmdir)\(()"([^"]*)"\) = 0$',
                              line) or \
                re.search(r'unlinkat\((?:AT_FDCWD|\d+)(?:<([^>]*)>)?, '
                          r'"([^"]*)", [^)]*\) = 0$', line)
            if found:
                folder, name = found.groups()
                removed.append(os.path.normpath(
                    os.path.join(folder, name) if folder and
                    not name.startswith("/") else name))
    return removed


def source_lines(name):
    with open(os.path.join(SOURCE_DIR, name), encoding="utf-8") as f:
        return f.read().splitlines()


def line_of(name, pattern):
    """The number of the one line of a source file that matches a pattern."""
    found = [n for n, line in enumerate(source_lines(name), 1)
             if re.search(pattern, line)]
    assert len(found) == 1, (name, pattern, found)
    return found[0]


# A sanitized build would only repeat the package's checks: the package is
# made by a build of its own, unsanitized.
@unittest.skipIf(SANITIZE, "the package is made from an unsanitized build")
class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.addClassCleanup(cls.tmp.cleanup)
        tmp = cls.tmp.name
        # Two clones in folders of different names and depths, each built
        # in a folder outside it, of another name and depth again.
        cls.first = clone(os.path.join(tmp, "a"))
        cls.second = clone(os.path.join(tmp, "second", "clone"))
        cls.second_build = os.path.join(tmp, "builds", "of", "second")
        with concurrent.futures.ThreadPoolExecutor() as pool:
            cls.deb, cls.second_deb = pool.map(
                make_package, (cls.first, cls.second),
                (os.path.join(tmp, "b"), cls.second_build),
                (os.path.join(tmp, "first-deb"),
                 os.path.join(tmp, "second-deb")))
        cls.root = os.path.join(tmp, "root")
        output("dpkg-deb", "-x", cls.deb, cls.root)

    def field(self, name):
        return output("dpkg-deb", "-f", self.deb, name).strip()

    def test_built_in_two_folders_the_same(self):
        with open(self.deb, "rb") as a, open(self.second_deb, "rb") as b:
            self.assertTrue(a.read() == b.read(), "the two packages differ")

    def test_time_stamps_are_the_changelogs(self):
        self.assertEqual(stamped_otherwise(self.deb, int(DATE.timestamp())),
                         [])

    def test_control_fields(self):
        cases = [("Package", "temperatures"), ("Version", VERSION),
                 ("Architecture", ARCHITECTURE), ("Section", "education"),
                 ("Priority", "optional"),
                 # gdb-minimal, without Python, provides an unversioned gdb.
                 ("Depends", "gdb (>= 12), python3, libc6 (>= 2.34)"),
                 ("Recommends", "python3-matplotlib")]
        for name, value in cases:
            with self.subTest(field=name):
                self.assertEqual(self.field(name), value)
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^@<>]+@[^<>]+>$")
        description = self.field("Description").splitlines()
        self.assertGreater(len(description[0]), 10)
        self.assertGreater(len(description), 3)

    def test_files(self):
        listed = set()
        for line in output("dpkg-deb", "-c", self.deb).splitlines():
            fields = line.split()
            self.assertEqual(fields[1], "root/root")
            if not fields[0].startswith("d"):
                listed.add(fields[-1].removeprefix("./"))
        self.assertEqual(listed, FILES)

    def test_lintian(self):
        # No error, warning or remark but those overridden, and each
        # override answers a tag that lintian raises (else it says
        # unused-override, a remark).  Overridden tags are not shown: shown,
        # an overridden warning would fail the run.
        done = subprocess.run(
            [CONFIG["lintian"], "--display-info", "--fail-on",
             "error,warning,info", self.deb],
            capture_output=True, text=True, check=False)
        tags = [line for line in done.stdout.splitlines()
                if not line.startswith("N: ")]
        self.assertEqual((done.returncode, tags), (0, []),
                         done.stdout + done.stderr)

    def test_programs_are_for_the_architecture(self):
        for name in ("qtemp", "rtemp"):
            with self.subTest(program=name):
                with open(os.path.join(self.root, "usr/bin", name), "rb") as f:
                    header = f.read(20)
                self.assertEqual((header[:4], int.from_bytes(header[18:20],
                                                              "little")),
                                 (b"\x7fELF", MACHINE))

    def test_copyright_follows_license(self):
        with open(os.path.join(SOURCE_DIR, "LICENSE"), encoding="utf-8") as f:
            title, holder, notice = f.read().rstrip("\n").split("\n\n", 2)
        self.assertEqual(title, "MIT License")
        with open(os.path.join(self.root, "usr/share/doc/temperatures/"
                               "copyright"), encoding="utf-8") as f:
            paragraphs = [p.splitlines() for p in f.read().split("\n\n")]
        self.assertEqual(paragraphs[:2], [
            ["Format: https://www.debian.org/doc/packaging-manuals/"
             "copyright-format/1.0/", "Upstream-Name: temperatures"],
            ["Files: *", "Copyright: " + holder.removeprefix("Copyright (c) "),
             "License: Expat"]])
        # Continuation lines start with a blank; " ." is an empty line, which
        # is never written blank, nor as blanks alone.
        body = [line[1:] for line in paragraphs[2][1:]]
        self.assertEqual(paragraphs[2][0], "License: Expat")
        self.assertEqual([line for line in paragraphs[2] if not line.strip()],
                         [])
        self.assertEqual("\n".join("" if line == "." else line
                                   for line in body), notice)
        self.assertEqual(len(paragraphs), 3)

    @unittest.skipIf(EMULATOR, "the packaged programs are for another machine")
    def test_packaged_tool_runs_both_programs(self):
        with open(os.path.join(self.root, "usr/bin/qrtemp-table"), "rb") as f:
            self.assertEqual(f.readline(), b"#!/usr/bin/env -S QRTEMP_TABLE_PWD="
                             b"${PWD}. PWD=/proc/self/cwd /bin/sh\n")
        env = dict(os.environ, PATH=os.path.join(self.root, "usr/bin") +
                   os.pathsep + os.environ["PATH"])
        cases = [
            (["qtemp", "tc=16", "k1=2", "k0=512", "--show=tf"],
             b"tf = {544, 512, 512, 512, 512, 512, 512, 512, 512}\n"),
            (["rtemp", "tc=16", "--show=tf"],
             b"tf = {33.7999992, 32, 32, 32, 32, 32, 32, 32, 32}\n"),
        ]
        for args, shown in cases:
            with self.subTest(program=args[0]):
                status, out, err = run(
                    os.path.join(self.root, "usr/bin/qrtemp-table"), *args,
                    env=env, cwd=self.root)
                self.assertEqual((status, err), (0, shown))
                self.assertEqual(len(out.splitlines()),
                                 13 if args[0] == "qtemp" else 10)

    def installed(self, name):
        """Installs the package in a root of its own, with its scripts run
        outside it, as dpkg runs them for a root whose scripts know
        DPKG_ROOT; returns the root and the dpkg command for it."""
        root = os.path.join(self.tmp.name, name)
        admin = os.path.join(root, "var/lib/dpkg")
        for folder in ("info", "updates"):
            os.makedirs(os.path.join(admin, folder))
        open(os.path.join(admin, "status"), "w", encoding="ascii").close()
        # A cross build's package is for another machine than this one.
        dpkg = ["dpkg", "--root=" + root, "--force-script-chrootless",
                "--force-depends", "--force-architecture"]
        output(*dpkg, "--install", self.deb)
        return root, dpkg

    def assertLeftNothing(self, root):
        left = [os.path.relpath(os.path.join(folder, name), root)
                for folder, folders, names in os.walk(root)
                for name in folders + names]
        self.assertEqual(sorted(name for name in left
                                if name != "var/lib/dpkg" and
                                not name.startswith("var/lib/dpkg/")),
                         ["var", "var/lib"])

    def test_installed_run_and_purged_leave_nothing(self):
        root, dpkg = self.installed("dpkg-root")
        modules = os.path.join(root, MODULES)
        compiled = sorted(name.split(".")[0] for name in
                          os.listdir(os.path.join(modules, "__pycache__")))
        self.assertEqual(compiled, sorted(
            name[:-3] for name in os.listdir(modules) if name.endswith(".py")))
        if not EMULATOR:
            # Run as root, which may write anywhere, and free to write
            # byte-code as far as the environment goes.
            installed = sorted(os.walk(root))
            env = {k: v for k, v in os.environ.items()
                   if k != "PYTHONDONTWRITEBYTECODE"}
            env["PATH"] = os.path.join(root, "usr/bin") + os.pathsep + \
                env["PATH"]
            tool = os.path.join(root, "usr/bin/qrtemp-table")
            for args in (["qtemp", "tc=16"],
                         ["--compare", "qtemp", "rtemp", "k1=2", "k0=512"]):
                with self.subTest(args=args[0]):
                    status, _, err = run(tool, *args, env=env, cwd=root)
                    self.assertEqual((status, err), (0, b""))
                    self.assertEqual(sorted(os.walk(root)), installed)
        output(*dpkg, "--purge", "temperatures")
        self.assertLeftNothing(root)

    def test_purged_without_py3clean_removes_its_byte_code_alone(self):
        # Where py3clean is not to be had, the removal takes the byte-code
        # out itself: that under the root dpkg installs into, and nothing
        # of the machine's own, as every file the purge removes shows.
        root, dpkg = self.installed("plain-root")
        cache = os.path.join(root, MODULES, "__pycache__")
        self.assertTrue(os.listdir(cache))
        folder = os.path.join(self.tmp.name, "no-py3clean")
        env = dict(os.environ, PATH=path_without("py3clean", folder))
        self.assertIsNone(shutil.which("py3clean", path=env["PATH"]))
        log = os.path.join(self.tmp.name, "purge.strace")
        done = subprocess.run(
            [CONFIG["strace"], "-f", "-y", "-qq", "-o", log,
             "-e", "trace=unlink,unlinkat,rmdir", *dpkg, "--purge",
             "temperatures"], env=env, capture_output=True, check=False)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertFalse(os.path.lexists(cache), "the byte-code is left")
        self.assertEqual([name for name in removed_paths(log)
                          if not name.startswith(root + "/")], [])
        self.assertLeftNothing(root)

    @unittest.skipIf(EMULATOR, "the packaged programs are for another machine")
    def test_packaged_sources_are_those_the_programs_name(self):
        named = set()
        for program in ("qtemp", "rtemp"):
            shown = output("gdb", "-nx", "-batch", "-ex", "info sources",
                           os.path.join(self.root, "usr/bin", program))
            named |= set(re.findall(f"/usr/{SOURCES_INSTALLED}/([^\\s,]+)",
                                    shown))
        # clang names no header that has no code.
        self.assertLessEqual({"qtemp/qtemp.cpp", "rtemp/rtemp.cpp"}, named)
        self.assertLessEqual(named, set(SOURCES))
        for name in SOURCES:
            with self.subTest(source=name):
                with open(os.path.join(SOURCE_DIR, name), "rb") as a, \
                        open(os.path.join(self.root, "usr", SOURCES_INSTALLED,
                                          name), "rb") as b:
                    self.assertEqual(b.read(), a.read())

    @unittest.skipIf(EMULATOR, "the packaged programs are for another machine")
    def test_programs_step_with_packaged_sources(self):
        # The breakpoints, then after each command the file and the line it
        # stops on, and for a stop in another function, its name.  qtemp's
        # first statement spans two lines, which clang's next stops on
        # apart, so qtemp reaches the common code by a breakpoint.
        sessions = [
            ("qtemp", ["main", "print_heading"],
             [("run", "qtemp/qtemp.cpp", r"std::printf\(", "main"),
              ("continue", "common/report.cpp", r"std::puts\(",
               "print_heading")]),
            ("rtemp", ["main"],
             [("run", "rtemp/rtemp.cpp", r"print_heading\(\);", "main"),
              ("next", "rtemp/rtemp.cpp", r"for \(", None),
              ("next", "rtemp/rtemp.cpp", r"celsius = ", None),
              ("step", "common/fixed_to_float.cpp", r"if \(n_q < 0",
               "fixed_to_float")]),
        ]
        installed = os.path.join(self.root, "usr", SOURCES_INSTALLED)
        for program, breakpoints, stops in sessions:
            with self.subTest(program=program):
                args = ["-ex", SUBSTITUTE.format(installed)]
                for location in breakpoints:
                    args += ["-ex", "break " + location]
                for command, *_ in stops:
                    args += ["-ex", "echo @@\\n", "-ex", command]
                args += ["-ex", "echo @@\\n", "-ex", "list"]
                shown = output("gdb", "-nx", "-batch", *args,
                               os.path.join(self.root, "usr/bin", program))
                chunks = shown.split("@@\n")[1:]
                for chunk, (command, name, pattern, function) in zip(
                        chunks, stops):
                    line = line_of(name, pattern)
                    text = source_lines(name)[line - 1]
                    self.assertIn(f"\n{line}\t{text}\n", "\n" + chunk, command)
                    if function:
                        self.assertRegex(
                            chunk, f"{function} \\(.*\\) at /usr/"
                            f"{SOURCES_INSTALLED}/{name}:{line}\n")
                # list shows the code around the last stop.
                name = stops[-1][1]
                listed = chunks[-1].splitlines()
                self.assertGreater(len(listed), 5)
                for row in listed:
                    number, text = row.split("\t", 1)
                    self.assertEqual(source_lines(name)[int(number) - 1], text)

    def test_edits_are_rebuilt_into_the_package(self):
        # The second clone is packaged already: the build and cpack alone
        # follow the edits, a new release in the changelog among them, and
        # a SOURCE_DATE_EPOCH set in the environment replaces its date.
        tree = self.second
        major, minor, patch = VERSION.split(".")
        version = f"{major}.{minor}.{int(patch) + 1}"
        entry = (f"temperatures ({version}) unstable; urgency=medium\n\n"
                 "  * An edited entry.\n\n -- Someone Else "
                 "<someone@qtemp.example.org>  " +
                 email.utils.format_datetime(DATE + datetime.timedelta(1)) +
                 "\n\n")
        epoch = 1700000000
        edits = [("man/qtemp.1", "A plain run", "An edited plain run"),
                 ("packaging/changelog", "temperatures (",
                  entry + "temperatures ("),
                 ("LICENSE", "The qtemp and rtemp developers",
                  "Someone Else")]
        for name, old, new in edits:
            path = os.path.join(tree, name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            self.assertIn(old, text)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace(old, new, 1))
        build(tree, self.second_build,
              dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)), configure=False)
        deb = os.path.join(self.second_build,
                           f"temperatures_{version}_{ARCHITECTURE}.deb")
        self.assertTrue(os.path.exists(deb), os.listdir(os.path.dirname(deb)))
        self.assertEqual(output("dpkg-deb", "-f", deb, "Version").strip(),
                         version)
        self.assertEqual(stamped_otherwise(deb, epoch), [])
        root = os.path.join(self.tmp.name, "edited-root")
        output("dpkg-deb", "-x", deb, root)
        doc = os.path.join(root, "usr/share/doc/temperatures")
        cases = [
            ("usr/share/man/man1/qtemp.1.gz", "man/qtemp.1"),
            ("usr/share/doc/temperatures/changelog.gz", "packaging/changelog"),
        ]
        for packaged, source in cases:
            with self.subTest(file=packaged):
                with gzip.open(os.path.join(root, packaged)) as a, \
                        open(os.path.join(tree, source), "rb") as b:
                    self.assertEqual(a.read(), b.read())
        with open(os.path.join(doc, "copyright"), encoding="utf-8") as f:
            self.assertIn("\nCopyright: 2026 Someone Else\n", f.read())


if __name__ == "__main__":
    unittest.main()

"""What cmake --install puts in a prefix works on its own, pages included."""

import gzip
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from programs import (BUILD_DIR, CONFIG, EMULATOR, INSTALLED,  # noqa: E402
                      MODULES_INSTALLED, SOURCE_DIR, release, run)

CMAKE = CONFIG["cmake"]
COMMANDS = ("qtemp", "rtemp", "qrtemp-table")
SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES",
            "SEE ALSO")


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        # Installed, then moved, so that nothing may lean on the build tree,
        # the source tree or the prefix it was installed for.
        staged = os.path.join(cls.tmp.name, "staged")
        subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", staged],
                       check=True, capture_output=True)
        cls.prefix = os.path.join(cls.tmp.name, "prefix")
        os.rename(staged, cls.prefix)
        cls.elsewhere = os.path.join(cls.tmp.name, "elsewhere")
        os.mkdir(cls.elsewhere)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_files(self):
        # The lintian overrides are the package's alone.
        found = set()
        for folder, _, names in os.walk(self.prefix):
            found |= {os.path.relpath(os.path.join(folder, name), self.prefix)
                      for name in names}
        self.assertEqual(found, INSTALLED)

    # A user's table tool runs the programs as this machine's own: a build
    # for another machine is run so on that machine.
    @unittest.skipIf(EMULATOR,
                     "the installed programs are for another machine")
    def test_tool_runs_by_name_from_path(self):
        env = dict(os.environ, PATH=os.path.join(self.prefix, "bin") +
                   os.pathsep + os.environ["PATH"])
        cases = [
            ("qtemp", ["--show=tf", "qtemp", "tc=16", "k1=2", "k0=512"],
             b"\nk1 = 0x0002, k0=0x00000200\n\nLes temperatures sont :\n"
             b"   1.0000 degres C  --->   34.0000 degres F\n"
             + b"   0.0000 degres C  --->   32.0000 degres F\n" * 8,
             b"tf = {544, 512, 512, 512, 512, 512, 512, 512, 512}\n"),
            ("rtemp", ["rtemp", "tc=592", "--show=tf"],
             b"Les temperatures sont :\n"
             b"  37.0000 degres C  --->   98.6000 degres F\n"
             + b"   0.0000 degres C  --->   32.0000 degres F\n" * 8,
             b"tf = {98.5999985, 32, 32, 32, 32, 32, 32, 32, 32}\n"),
        ]
        for program, args, out, err in cases:
            with self.subTest(program=program):
                self.assertEqual(run("qrtemp-table", *args, env=env,
                                     cwd=self.elsewhere), (0, out, err))

    @unittest.skipIf(EMULATOR,
                     "the installed programs are for another machine")
    def test_package_imported_from_where_it_is_installed(self):
        # The system's python3 has the prefix /usr's folder on its path; a
        # prefix of one's own is named.
        folder = os.path.dirname(os.path.join(self.prefix, MODULES_INSTALLED))
        code = ("import qrtemp_table as q\n"
                "c = q.compare('qtemp', 'rtemp', tc=16, k1=2, k0=512)\n"
                "print(q.__file__)\n"
                "print(c.rows[0].qtemp_f, c.rows[0].rtemp_f)\n")
        env = dict(os.environ, PYTHONPATH=folder,
                   PATH=os.path.join(self.prefix, "bin") + os.pathsep +
                   os.environ["PATH"])
        self.assertEqual(
            run("/usr/bin/python3", "-B", "-c", code, env=env,
                cwd=self.elsewhere),
            (0, os.path.join(self.prefix, MODULES_INSTALLED,
                             "__init__.py").encode() + b"\n34 33.79999923706055\n",
             b""))

    @unittest.skipIf(EMULATOR,
                     "the installed programs are for another machine")
    def test_tool_through_a_symbolic_link(self):
        # As a user links it into ~/bin: the package is found from where
        # the link leads, not from where it stands.
        bin_folder = os.path.join(self.tmp.name, "home", "bin")
        os.makedirs(bin_folder)
        link = os.path.join(bin_folder, "qrtemp-table")
        os.symlink(os.path.relpath(os.path.join(self.prefix, "bin",
                                                "qrtemp-table"), bin_folder),
                   link)
        self.assertEqual(
            run(link, "--show=tf", os.path.join(self.prefix, "bin", "qtemp"),
                "tc=16", "k0=1", cwd=self.elsewhere)[::2],
            (0, b"tf = {1, 1, 1, 1, 1, 1, 1, 1, 1}\n"))

    def test_tool_is_the_one_in_the_source_tree(self):
        package = os.path.join(SOURCE_DIR, "tools", "qrtemp_table")
        modules = sorted(f for f in os.listdir(package) if f.endswith(".py"))
        self.assertIn("gdb_half.py", modules)
        pairs = [("bin/qrtemp-table", "tools/qrtemp-table")] + [
            (f"{MODULES_INSTALLED}/{module}",
             f"tools/qrtemp_table/{module}") for module in modules]
        installed = os.listdir(os.path.join(self.prefix, MODULES_INSTALLED))
        self.assertEqual(sorted(installed), modules)
        for installed, source in pairs:
            with self.subTest(file=installed):
                with open(os.path.join(self.prefix, installed), "rb") as a, \
                        open(os.path.join(SOURCE_DIR, source), "rb") as b:
                    self.assertEqual(a.read(), b.read())
        self.assertTrue(os.access(os.path.join(self.prefix, "bin/qrtemp-table"),
                                  os.X_OK))

    def test_manual_pages(self):
        env = dict(os.environ, MANPATH=os.path.join(self.prefix, "share/man"))
        # The pages carry the version and the date of the latest release.
        version, date = release()
        for name in COMMANDS:
            with self.subTest(page=name):
                page = os.path.join(self.prefix, "share/man/man1",
                                    name + ".1.gz")
                status, out, _ = run("man", "-w", name, env=env,
                                     cwd=self.elsewhere)
                self.assertEqual((status, out), (0, page.encode() + b"\n"))
                with gzip.open(page) as f:
                    source = f.read()
                done = subprocess.run(["groff", "-man", "-ww", "-z"],
                                      input=source, capture_output=True,
                                      check=False)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                heading = name.upper().replace("-", "\\-")
                title = (f'.TH {heading} 1 {date:%Y-%m-%d} '
                         f'"temperatures {version}" "User Commands"')
                self.assertEqual(source.splitlines()[0].decode(), title)
                headings = [line[4:].strip(b'"').decode()
                            for line in source.splitlines()
                            if line.startswith(b".SH ")]
                for section in SECTIONS:
                    self.assertIn(section, headings)
                self.assertIn(name.replace("-", "\\-").encode() + b" \\- ",
                              source)


if __name__ == "__main__":
    unittest.main()

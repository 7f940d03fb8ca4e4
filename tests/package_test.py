"""The Debian package holds the install, and its tool works once unpacked."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from programs import (BUILD_DIR, CONFIG, EMULATOR, QTEMP, RTEMP,  # noqa: E402
                      SANITIZE, run)

CPACK = CONFIG["cpack"]
VERSION = CONFIG["version"]
# Debian's names for the processors the programs are built for.
ARCHITECTURE = {"x86_64": "amd64", "aarch64": "arm64"}[CONFIG["processor"]]

FILES = {
    "usr/bin/qtemp", "usr/bin/rtemp", "usr/bin/qrtemp-table",
    *(f"usr/share/temperatures/qrtemp_table/{module}.py" for module in (
        "__init__", "arguments", "cli", "gdb_half", "protocol", "session")),
    "usr/share/man/man1/qtemp.1.gz", "usr/share/man/man1/rtemp.1.gz",
    "usr/share/man/man1/qrtemp-table.1.gz",
    "usr/share/doc/temperatures/copyright",
    "usr/share/doc/temperatures/changelog.gz",
    "usr/share/lintian/overrides/temperatures",
}


def output(*args, cwd=None):
    return subprocess.run(list(args), capture_output=True, check=True,
                          cwd=cwd).stdout.decode()


# A sanitized build links the sanitizers' libraries, which a package made
# from it would depend on; the package is made from the default build.
@unittest.skipIf(SANITIZE,
                 "the package is made from an unsanitized build")
class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        subprocess.run([CPACK, "-G", "DEB", "-B", cls.tmp.name, "--config",
                        os.path.join(BUILD_DIR, "CPackConfig.cmake")],
                       check=True, capture_output=True)
        cls.deb = os.path.join(cls.tmp.name,
                               f"temperatures_{VERSION}_{ARCHITECTURE}.deb")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def field(self, name):
        return output("dpkg-deb", "-f", self.deb, name).strip()

    def test_control_fields(self):
        cases = [("Package", "temperatures"), ("Version", VERSION),
                 ("Architecture", ARCHITECTURE), ("Section", "education"),
                 ("Priority", "optional")]
        for name, value in cases:
            with self.subTest(field=name):
                self.assertEqual(self.field(name), value)
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^@<>]+@[^<>]+>$")
        description = self.field("Description").splitlines()
        self.assertGreater(len(description[0]), 10)
        self.assertGreater(len(description), 3)
        depends = [d.split()[0] for d in self.field("Depends").split(", ")]
        self.assertEqual(sorted(depends), ["gdb", "libc6", "python3"])

    def test_files(self):
        listed = set()
        for line in output("dpkg-deb", "-c", self.deb).splitlines():
            fields = line.split()
            self.assertEqual(fields[1], "root/root")
            if not fields[0].startswith("d"):
                listed.add(fields[-1].removeprefix("./"))
        self.assertEqual(listed, FILES)

    def test_pages_are_compressed_reproducibly(self):
        with tempfile.TemporaryDirectory() as root:
            output("dpkg-deb", "-x", self.deb, root)
            for name in sorted(FILES):
                if not name.endswith(".gz"):
                    continue
                with self.subTest(file=name):
                    with open(os.path.join(root, name), "rb") as f:
                        header = f.read(10)
                    # gzip -9n: no name, no time stamp, best compression.
                    self.assertEqual((header[:4], header[4:8], header[8]),
                                     (b"\x1f\x8b\x08\x00", b"\0\0\0\0", 2))

    def test_programs_are_the_built_ones(self):
        with tempfile.TemporaryDirectory() as root:
            output("dpkg-deb", "-x", self.deb, root)
            for program in (QTEMP, RTEMP):
                name = os.path.basename(program)
                with self.subTest(program=name):
                    with open(program, "rb") as built, \
                            open(os.path.join(root, "usr/bin", name),
                                 "rb") as packed:
                        self.assertEqual(packed.read(), built.read())

    @unittest.skipIf(EMULATOR,
                     "the packaged programs are for another machine")
    def test_unpacked_tool_runs_both_programs(self):
        with tempfile.TemporaryDirectory() as root:
            output("dpkg-deb", "-x", self.deb, root)
            env = dict(os.environ, PATH=os.path.join(root, "usr/bin") +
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
                        os.path.join(root, "usr/bin/qrtemp-table"), *args,
                        env=env, cwd=root)
                    self.assertEqual((status, err), (0, shown))
                    self.assertEqual(len(out.splitlines()),
                                     13 if args[0] == "qtemp" else 10)


if __name__ == "__main__":
    unittest.main()

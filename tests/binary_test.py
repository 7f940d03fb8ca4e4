"""What the built programs carry: their variables, libraries and symbols."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from programs import CONFIG, GDB, QTEMP, RTEMP, SANITIZE  # noqa: E402

TABLE_NAMES = {"tc", "tf", "k1", "k0", "tmp"}


def tool(*args):
    return subprocess.run(list(args), capture_output=True, text=True,
                          check=True).stdout


class Binaries(unittest.TestCase):
    def test_variables_are_zero_filled_and_external(self):
        # The sizes come from the debugging information: the address
        # sanitizer pads the symbols of globals with red zones.
        cases = [
            (QTEMP, {"tc": 36, "tf": 36, "k1": 4, "k0": 4, "tmp": 4}),
            (RTEMP, {"tc": 36, "tf": 36}),
        ]
        for program, sizes in cases:
            with self.subTest(program=os.path.basename(program)):
                kinds = {}
                for line in tool("nm", "-P", "--defined-only",
                                 program).splitlines():
                    fields = line.split()
                    if len(fields) >= 2 and fields[0] in TABLE_NAMES:
                        kinds[fields[0]] = fields[1]
                self.assertEqual(kinds, {name: "B" for name in sizes})
                commands = []
                for name in sizes:
                    commands += ["-ex", f"print (int) sizeof({name})"]
                printed = tool(GDB, "-nx", "-batch", *commands, program)
                self.assertEqual(printed.splitlines(),
                                 [f"${n} = {size}" for n, size
                                  in enumerate(sizes.values(), 1)])

    def test_debugging_information(self):
        for program in (QTEMP, RTEMP):
            with self.subTest(program=os.path.basename(program)):
                self.assertIn(".debug_info", tool("readelf", "-S", program))

    def test_hardened(self):
        # The loader binds every symbol at start, then makes the relocated
        # data read-only; each function starts with a branch-target marker,
        # on AArch64 the one that also signs the return address (after the
        # sanitizers' own prologue, where they are on).  Only g++ records
        # the stack checks, in its debugging information: code without
        # local arrays has nothing else to show.
        marker, flags = {
            "x86_64": ("endbr64", {"-fcf-protection=full"}),
            "aarch64": ("paciasp", {"-mbranch-protection=standard"}),
        }[CONFIG["processor"]]
        flags |= {"-fstack-protector-strong", "-fstack-clash-protection"}
        for program in (QTEMP, RTEMP):
            with self.subTest(program=os.path.basename(program)):
                self.assertRegex(tool("readelf", "-d", program),
                                 r"\(FLAGS_1\) +Flags: NOW")
                self.assertIn(" GNU_RELRO ", tool("readelf", "-lW", program))
                if not SANITIZE:
                    self.assertRegex(
                        tool(CONFIG["objdump"], "-d", "--no-show-raw-insn",
                             "--disassemble=main", program),
                        f"<main>:\n +[0-9a-f]+:\\s+{marker}\n")
                if CONFIG["cxx_id"] == "GNU":
                    # The project's units, not those the sanitizers link.
                    producers = set(re.findall(
                        r"DW_AT_producer +:.*: (GNU C\+\+20 .*)",
                        tool("readelf", "--debug-dump=info", program)))
                    self.assertTrue(producers)
                    for producer in producers:
                        self.assertLessEqual(flags, set(producer.split()),
                                             producer)

    @unittest.skipIf(SANITIZE,
                     "the sanitizers bring their own run-time libraries")
    def test_only_the_c_library_is_loaded(self):
        for program in (QTEMP, RTEMP):
            with self.subTest(program=os.path.basename(program)):
                needed = [line.split("[")[1].rstrip("]")
                          for line in tool("readelf", "-d",
                                           program).splitlines()
                          if "(NEEDED)" in line]
                self.assertEqual(needed, ["libc.so.6"])


if __name__ == "__main__":
    unittest.main()

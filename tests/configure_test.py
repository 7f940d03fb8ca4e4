"""Configurations other than the default one: without GoogleTest the
programs build and the tests fail, saying why; an optimised build can still
be driven by the table tool; the default preset resets what an earlier
configure chose; continuous integration runs every build the suite can
configure, with what the suite needs installed."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from programs import CONFIG, SOURCE_DIR, command, run, table  # noqa: E402

CMAKE = CONFIG["cmake"]
CTEST = CONFIG["ctest"]
# The compiler of the build under test, and for a cross build its toolchain.
COMPILER = ["-DCMAKE_CXX_COMPILER=" + CONFIG["cxx"]] + (
    ["-DCMAKE_TOOLCHAIN_FILE=" + CONFIG["toolchain_file"]]
    if CONFIG["toolchain_file"] else [])


class WithoutGoogleTest(unittest.TestCase):
    def test_programs_build_and_tests_fail(self):
        with tempfile.TemporaryDirectory() as build:
            done = subprocess.run(
                [CMAKE, "-S", SOURCE_DIR, "-B", build, *COMPILER,
                 "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"],
                capture_output=True, check=False)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn(b"missing: GoogleTest", done.stderr)
            done = subprocess.run(
                [CMAKE, "--build", build, "-j", "2", "--target", "qtemp",
                 "rtemp"], capture_output=True, check=False)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            for program, first in (("qtemp/qtemp", b"\nk1 = 000000"),
                                   ("rtemp/rtemp", b"Les temperatures")):
                status, out, err = run(*command(os.path.join(build, program)))
                self.assertEqual((status, err), (0, b""))
                self.assertTrue(out.startswith(first))
            status, out, _ = run(CTEST, "--test-dir", build,
                                 "--output-on-failure")
            self.assertNotEqual(status, 0)
            self.assertIn(b"the tests need what this machine lacks: "
                          b"GoogleTest (Debian: libgtest-dev)", out)


class BrokenPython(unittest.TestCase):
    def test_the_system_s_python_found_past_a_broken_one(self):
        # A python3 first on the PATH that fails whatever it is asked: the
        # suite takes the system's, as the table tool does.
        if CONFIG["toolchain_file"]:
            self.skipTest("a cross build's tests run no tool of their own")
        with tempfile.TemporaryDirectory() as tmp:
            folder = os.path.join(tmp, "bin")
            os.mkdir(folder)
            broken = os.path.join(folder, "python3")
            with open(broken, "w", encoding="ascii") as f:
                f.write("#!/bin/sh\nexit 1\n")
            os.chmod(broken, 0o755)
            build = os.path.join(tmp, "build")
            env = dict(os.environ,
                       PATH=folder + os.pathsep + os.environ["PATH"])
            done = subprocess.run(
                [CMAKE, "-S", SOURCE_DIR, "-B", build, *COMPILER],
                capture_output=True, env=env, check=False)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertNotIn(b"missing", done.stderr)
            # Every suite, the tool's own and the others, under it.
            with open(os.path.join(build, "tests", "CTestTestfile.cmake"),
                      encoding="utf-8") as f:
                tests = f.read()
            self.assertNotIn(broken, tests)
            for suite in ("qtemp_test", "table_plot_test"):
                self.assertIn(f'add_test([=[{suite}]=] "/usr/bin/python3" '
                              '"-B"', tests)


def configure(build, *options, cwd=None):
    done = subprocess.run([CMAKE, *options, "-B", build], cwd=cwd,
                          capture_output=True, check=False)
    if done.returncode != 0:
        raise AssertionError(done.stdout + done.stderr)


class Release(unittest.TestCase):
    def test_table_tool_drives_an_optimised_build(self):
        zero = "   0.0000 degres C  --->   32.0000 degres F\n"
        cases = [
            ("qtemp", ["tc=16,-640", "k1=2", "k0=512", "--show=tf,tmp"],
             "\nk1 = 0x0002, k0=0x00000200\n\nLes temperatures sont :\n"
             "   1.0000 degres C  --->   34.0000 degres F\n"
             " -40.0000 degres C  --->  -48.0000 degres F\n" + zero * 7,
             "tf = {544, -768, 512, 512, 512, 512, 512, 512, 512}\n"
             "tmp = 0\n"),
            ("rtemp", ["tc=16", "--show=tf"],
             "Les temperatures sont :\n"
             "   1.0000 degres C  --->   33.8000 degres F\n" + zero * 8,
             "tf = {33.7999992, 32, 32, 32, 32, 32, 32, 32, 32}\n"),
        ]
        with tempfile.TemporaryDirectory() as build:
            configure(build, "-S", SOURCE_DIR, "-DCMAKE_BUILD_TYPE=Release",
                      *COMPILER, "-DBUILD_TESTING=OFF")
            done = subprocess.run(
                [CMAKE, "--build", build, "-j", "2", "--target", "qtemp",
                 "rtemp"], capture_output=True, check=False)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            for program, args, out, err in cases:
                with self.subTest(program=program):
                    self.assertEqual(
                        table(os.path.join(build, program, program), *args),
                        (0, out.encode(), err.encode()))


class DefaultPreset(unittest.TestCase):
    def test_resets_the_options_of_an_earlier_configure(self):
        with tempfile.TemporaryDirectory() as build:
            configure(build, "-S", SOURCE_DIR, "-DTEMP_SANITIZE=ON",
                      "-DTEMP_INSTALLED_SOURCES=ON", "-DBUILD_TESTING=OFF",
                      "-DCMAKE_CXX_COMPILER=" + CONFIG["cxx"])
            configure(build, "--preset", "default", cwd=SOURCE_DIR)
            with open(os.path.join(build, "CMakeCache.txt"),
                      encoding="utf-8") as f:
                cache = f.read().splitlines()
            for option in ("TEMP_SANITIZE", "TEMP_INSTALLED_SOURCES"):
                with self.subTest(option=option):
                    self.assertIn(f"{option}:BOOL=OFF", cache)


def resolved(presets, name):
    """A configure preset with what it inherits: its binaryDir, toolchain
    file and cache variables, its own taking the place of its parents'."""
    preset = presets[name]
    parents = preset.get("inherits", [])
    merged = {"cacheVariables": {}}
    for parent in reversed([parents] if isinstance(parents, str)
                           else parents):
        inherited = resolved(presets, parent)
        merged["cacheVariables"].update(inherited.pop("cacheVariables"))
        merged.update(inherited)
    for key in ("binaryDir", "toolchainFile"):
        if key in preset:
            merged[key] = preset[key]
    merged["cacheVariables"].update(preset.get("cacheVariables", {}))
    return merged


class Presets(unittest.TestCase):
    def test_each_build_in_a_folder_of_its_own(self):
        # A preset that shared a folder would reuse another's build, and
        # quietly test it again; each is an unoptimised build, which steps
        # line by line, and the cross build is the default one for the
        # other machine.
        presets = {preset["name"]: preset for preset in json.loads(
            source_text("CMakePresets.json"))["configurePresets"]}
        builds = {name: resolved(presets, name) for name in presets}
        folders = [build.get("binaryDir") for build in builds.values()]
        self.assertNotIn(None, folders)
        self.assertEqual(len(set(folders)), len(folders), folders)
        for name, build in builds.items():
            with self.subTest(preset=name):
                self.assertEqual(build["cacheVariables"]["CMAKE_BUILD_TYPE"],
                                 "Debug")
        cross = builds["aarch64"]
        self.assertEqual(cross["toolchainFile"],
                         "${sourceDir}/cmake/aarch64-linux-gnu.cmake")
        self.assertEqual(cross["cacheVariables"],
                         builds["default"]["cacheVariables"])


def source_text(name):
    with open(os.path.join(SOURCE_DIR, name), encoding="utf-8") as f:
        return f.read()


class ContinuousIntegration(unittest.TestCase):
    """.ci/run installs what the suite needs, on a fresh machine, and runs
    every build the presets describe."""

    def test_installs_what_the_suite_needs(self):
        suite = source_text("tests/CMakeLists.txt")
        emulator = re.search(r"set\(CMAKE_CROSSCOMPILING_EMULATOR (\S+)",
                             source_text("cmake/aarch64-linux-gnu.cmake"))[1]
        # command:package pairs, and the packages of what is not a command.
        needed = {pair.replace("${emulator}", emulator)
                  for body in re.findall(
                      r"(?:set|list)\((?:APPEND )?tools\s([^)]*)\)", suite)
                  for pair in body.split()}
        packages = set(re.findall(r"\(Debian: ([\w.+-]+)\)", suite))
        ci = source_text(".ci/run")
        checked = {word for body in re.findall(r"for tool in (.*?); do", ci,
                                               re.S)
                   for word in body.split() if word != "\\"}
        installed = set(re.findall(r"missing\+=\(([\w.+:-]+)\)", ci)) | {
            pair.split(":", 1)[1] for pair in checked}
        cases = [("commands", needed, checked),
                 ("packages", packages, installed)]
        for name, wanted, there in cases:
            with self.subTest(name):
                self.assertTrue(wanted)
                self.assertEqual(wanted - there, set())

    def test_runs_every_workflow(self):
        presets = json.loads(source_text("CMakePresets.json"))
        # The package is built by the suite itself, in two clones.
        workflows = {preset["name"] for preset in presets["workflowPresets"]}
        self.assertEqual(
            set(re.findall(r"^workflow (\S+)$", source_text(".ci/run"),
                           re.M)),
            workflows - {"package"})


if __name__ == "__main__":
    unittest.main()

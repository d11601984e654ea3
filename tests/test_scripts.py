"""Usage: python3 tests/test_scripts.py [--row ROW] [UNITTEST-ARGUMENTS]

The scripts that a contributor runs, and what they take from the rows:
every script in .ci/, bench/, cmake/, fuzz/, packaging/, packaging/checks/
and tests/ answers --help and -h
with its usage on standard output, and does nothing else (nor starts any
emulator that a row names); .ci/run has a step for each workflow preset,
and one for the packages of each row that a release makes;
.ci/install-prerequisites has a group of each row's packages, and its
release group brings those of the rows that a release makes; tests/skips.py
lists the skips of each row that has a suite. The scripts
read the rows as JSON: written out by another JSON tool, they read the same.
"""

import argparse
import os
import json
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "cmake"))
import rows  # noqa: E402

import harness  # noqa: E402
import skips  # noqa: E402

ROOT = rows.ROOT
FOLDERS = [".ci", "bench", "cmake", "fuzz", "packaging", os.path.join("packaging", "checks"), "tests"]
INSTALL = os.path.join(".ci", "install-prerequisites")

# What a script asked for help must not start: installing, building,
# testing, checking out, emulating (as every row's emulator does).
ACTING = [
    "apt-get", "apt", "sudo", "dpkg", "dpkg-deb", "cmake", "ctest", "cpack", "ninja", "make", "git",
    "gcc", "g++", "clang", "clang++", "valgrind", "wine", "wineserver", "lintian", "chroot",
    "clang-tidy", "clang-format", "shellcheck", "mandoc",
]
EMULATORS = sorted({rows.emulator_program(each.emulator) for each in rows.rows()} - {None})


def scripts():
    """The scripts of the folders: executable files, shell scripts, and Python files that run as a program."""
    found = []
    for folder in FOLDERS:
        for name in sorted(os.listdir(os.path.join(ROOT, folder))):
            path = os.path.join(folder, name)
            full = os.path.join(ROOT, path)
            if not os.path.isfile(full):
                continue
            with open(full, errors="replace") as file:
                text = file.read()
            if os.access(full, os.X_OK) or name.endswith(".sh") or (name.endswith(".py") and '__name__ == "__main__"' in text):
                found.append(path)
    return found


def snapshot(tree):
    """Every file under the tree, with its size and time."""
    files = {}
    for folder, _, names in os.walk(tree):
        for name in names:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            files[os.path.relpath(path, tree)] = (info.st_size, info.st_mtime_ns)
    return files


class Help(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp()
        cls.tree = os.path.join(cls.scratch, "tree")
        shutil.copytree(ROOT, cls.tree, ignore=shutil.ignore_patterns("build", ".git", "__pycache__"), symlinks=True)
        stubs = os.path.join(cls.scratch, "stubs")
        os.mkdir(stubs)
        cls.log = os.path.join(cls.scratch, "started")
        for name in ACTING + EMULATORS:
            stub = os.path.join(stubs, name)
            with open(stub, "w") as file:
                file.write('#!/bin/sh\necho "%s $*" >> %s\nexit 1\n' % (name, cls.log))
            os.chmod(stub, stat.S_IRWXU)
        cls.environment = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"], PYTHONDONTWRITEBYTECODE="1")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def test_every_script_answers_help_and_does_nothing_else(self):
        found = scripts()
        self.assertIn(os.path.join(".ci", "run"), found)
        before = snapshot(self.tree)
        for path in found:
            for option in ("--help", "-h"):
                with self.subTest(path, option=option):
                    command = [os.path.join(self.tree, path), option]
                    if not os.access(command[0], os.X_OK):
                        command.insert(0, "sh" if path.endswith(".sh") else sys.executable)
                    result = subprocess.run(command, cwd=self.tree, env=self.environment, capture_output=True,
                                            text=True, timeout=60, stdin=subprocess.DEVNULL)
                    self.assertEqual((result.returncode, result.stderr), (0, ""), "%s %s" % (path, option))
                    self.assertRegex(result.stdout, r"^[Uu]sage: ", "%s %s shows no usage first" % (path, option))
                    started = open(self.log).read() if os.path.exists(self.log) else ""
                    self.assertEqual(started, "", "%s %s started other programs" % (path, option))
                    self.assertEqual(snapshot(self.tree), before, "%s %s changed files" % (path, option))


def listed(tree, *groups):
    """The packages that .ci/install-prerequisites --list gives for the groups, in the tree."""
    result = subprocess.run([os.path.join(tree, INSTALL), "--list"] + list(groups), capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("%s --list %s: %s" % (INSTALL, " ".join(groups), result.stderr))
    return result.stdout.split()


class Rows(unittest.TestCase):
    """What reads the rows of CMakePresets.json, or must agree with them."""

    def test_each_rows_packages_are_its_install_group(self):
        for each in rows.rows():
            if each.install:
                with self.subTest(each.name):
                    self.assertEqual(set(listed(ROOT, each.name)) - set(listed(ROOT)), set(each.install),
                                     "%s --list %s against the row of CMakePresets.json" % (INSTALL, each.name))

    def test_the_release_group_brings_each_released_rows_group(self):
        release = set(listed(ROOT, "release"))
        for each in rows.rows():
            if each.release:
                with self.subTest(each.name):
                    self.assertLessEqual(set(each.install), release, "%s's release group lacks the %s row's packages"
                                         % (INSTALL, each.name))
        self.assertLessEqual(set(listed(ROOT, "package")), release)

    def test_the_scripts_read_the_rows_as_json(self):
        # The same presets, as a JSON tool writes them: nothing may depend on
        # the lines' form.
        scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, scratch)
        tree = os.path.join(scratch, "tree")
        shutil.copytree(ROOT, tree, ignore=shutil.ignore_patterns("build", ".git", "__pycache__"), symlinks=True)
        with open(os.path.join(tree, "CMakePresets.json"), "w") as file:
            file.write(json.dumps(rows.presets(), indent=2) + "\n")
        usage = lambda root: subprocess.run([os.path.join(root, ".ci", "run"), "--help"], capture_output=True, text=True)
        rewritten, original = usage(tree), usage(ROOT)
        self.assertEqual((rewritten.returncode, rewritten.stderr, rewritten.stdout), (0, "", original.stdout),
                         ".ci/run --help with CMakePresets.json rewritten by json.dumps(indent=2)")
        for group in [each.name for each in rows.rows() if each.install] + ["release"]:
            with self.subTest(group):
                self.assertEqual(listed(tree, group), listed(ROOT, group),
                                 "%s --list %s with CMakePresets.json rewritten" % (INSTALL, group))
        workflows = subprocess.run([sys.executable, os.path.join(tree, "cmake", "rows.py"), "workflows"],
                                   capture_output=True, text=True).stdout.split()
        self.assertEqual(workflows, rows.workflows())

    def test_each_target_with_a_suite_has_a_workflow(self):
        presets = rows.presets()
        names = {kind: {preset["name"] for preset in presets[kind]} for kind in ("buildPresets", "testPresets")}
        workflows = rows.workflows()
        for preset in presets["configurePresets"]:
            if preset.get("hidden") or preset.get("cacheVariables", {}).get("BUILD_TESTING") == "OFF":
                continue
            with self.subTest(preset["name"]):
                for kind, found in list(names.items()) + [("workflowPresets", set(workflows))]:
                    self.assertIn(preset["name"], found, "CMakePresets.json has no %s entry %r" % (kind, preset["name"]))

    def test_each_target_with_a_suite_has_its_skips_listed(self):
        # tests/skips.py names each row's skips; a row without a list fails
        # its suite, and a list without a row is of nothing ("source" is the
        # release's check of the source tarball).
        suites = {preset["name"] for preset in rows.presets()["configurePresets"]
                  if not preset.get("hidden") and preset.get("cacheVariables", {}).get("BUILD_TESTING") != "OFF"}
        self.assertEqual(sorted(suites - set(skips.ROWS)), [], "rows of CMakePresets.json with a suite that tests/skips.py "
                         "does not list")
        self.assertEqual(sorted(set(skips.ROWS) - suites - {"source"}), [], "lists of tests/skips.py of no row")

    def test_ci_run_has_a_step_for_each_workflow_and_each_released_row(self):
        usage = subprocess.run([os.path.join(ROOT, ".ci", "run"), "--help"], capture_output=True, text=True).stdout
        for name in rows.workflows():
            with self.subTest(name):
                self.assertRegex(usage, r"\b%s\b" % re.escape(name), ".ci/run --help does not list the workflow")
        # The step that makes and tests one row's packages alone.
        for each in rows.rows():
            if each.release:
                with self.subTest(each.name):
                    self.assertRegex(usage, r"(?<![\w-])packages-%s(?![\w-])" % re.escape(each.name),
                                     ".ci/run --help does not list the step of the row's packages")


if __name__ == "__main__":
    if sys.argv[1:] in (["-h"], ["--help"]):
        print(__doc__.strip())
        sys.exit(0)
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--row")
    options, options.unittest_arguments = parser.parse_known_args()
    harness.main(options)

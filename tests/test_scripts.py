"""The scripts that a contributor runs, and what they take from the rows:
every script in .ci/, bench/, cmake/, fuzz/, packaging/, packaging/checks/
and tests/ answers --help and -h
with its usage on standard output, and does nothing else (nor starts any
emulator that a row names); .ci/run has a step for each workflow preset,
and one for the packages of each row that a release makes;
.ci/install-prerequisites has a group of each row's packages, and its
release group brings those of the rows that a release makes, and what one
row's packages need; tests/skips.py lists the skips of each row that has a
suite. The scripts read the rows as JSON: written out by another JSON
tool, they read the same. With --build, the build folder that CTest runs
this in: each Python test that it registers is given the build's row, as
--row, so that its skips are accounted.

    python3 tests/test_scripts.py --build build/release --row release
"""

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

SOURCE = rows.ROOT
FOLDERS = [".ci", "bench", "cmake", "fuzz", "packaging", os.path.join("packaging", "checks"), "tests"]
INSTALL = os.path.join(".ci", "install-prerequisites")

# What a script asked for help must not start: installing, building,
# testing, checking out, emulating (as every row's emulator does).
ACTING = [
    "apt-get", "apt", "sudo", "dpkg", "dpkg-deb", "cmake", "ctest", "cpack", "ninja", "make", "git",
    "gcc", "g++", "clang", "clang++", "valgrind", "wine", "wineserver", "lintian", "chroot",
    "clang-tidy", "clang-format", "shellcheck", "mandoc",
]
EMULATORS = sorted({each.emulator[0] for each in rows.rows() if each.emulator})

parser = harness.option_parser(__doc__, program=False)
parser.add_argument("--build", help="the build folder whose tests CTest runs this in, whose Python tests are checked")
OPTIONS = harness.command_line(parser)


def scripts():
    """The scripts of the folders: executable files, shell scripts, and Python files that run as a program."""
    found = []
    for folder in FOLDERS:
        for name in sorted(os.listdir(os.path.join(SOURCE, folder))):
            path = os.path.join(folder, name)
            full = os.path.join(SOURCE, path)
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
        shutil.copytree(SOURCE, cls.tree, ignore=shutil.ignore_patterns("build", ".git", "__pycache__"), symlinks=True)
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
                    self.assertEqual(set(listed(SOURCE, each.name)) - set(listed(SOURCE)), set(each.install),
                                     "%s --list %s against the row of CMakePresets.json" % (INSTALL, each.name))

    def test_the_release_group_brings_each_released_rows_group(self):
        release = set(listed(SOURCE, "release"))
        for each in rows.rows():
            if each.release:
                with self.subTest(each.name):
                    self.assertLessEqual(set(each.install), release, "%s's release group lacks the %s row's packages"
                                         % (INSTALL, each.name))
        self.assertLessEqual(set(listed(SOURCE, "maker")), release)
        self.assertLessEqual(set(listed(SOURCE, "package")), set(listed(SOURCE, "maker")))

    def test_the_scripts_read_the_rows_as_json(self):
        # The same presets, as a JSON tool writes them: nothing may depend on
        # the lines' form.
        scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, scratch)
        tree = os.path.join(scratch, "tree")
        shutil.copytree(SOURCE, tree, ignore=shutil.ignore_patterns("build", ".git", "__pycache__"), symlinks=True)
        with open(os.path.join(tree, "CMakePresets.json"), "w") as file:
            file.write(json.dumps(rows.presets(), indent=2) + "\n")
        usage = lambda source: subprocess.run([os.path.join(source, ".ci", "run"), "--help"], capture_output=True, text=True)
        rewritten, original = usage(tree), usage(SOURCE)
        self.assertEqual((rewritten.returncode, rewritten.stderr, rewritten.stdout), (0, "", original.stdout),
                         ".ci/run --help with CMakePresets.json rewritten by json.dumps(indent=2)")
        for group in [each.name for each in rows.rows() if each.install] + ["release"]:
            with self.subTest(group):
                self.assertEqual(listed(tree, group), listed(SOURCE, group),
                                 "%s --list %s with CMakePresets.json rewritten" % (INSTALL, group))
        workflows = subprocess.run([sys.executable, os.path.join(tree, "cmake", "rows.py"), "workflows"],
                                   capture_output=True, text=True).stdout.split()
        self.assertEqual(workflows, rows.workflows())

    def test_each_row_with_a_suite_has_a_workflow(self):
        presets = rows.presets()
        names = {kind: {preset["name"] for preset in presets[kind]} for kind in ("buildPresets", "testPresets")}
        workflows = rows.workflows()
        for each in rows.rows():
            if not each.suite:
                continue
            with self.subTest(each.name):
                for kind, found in list(names.items()) + [("workflowPresets", set(workflows))]:
                    self.assertIn(each.name, found, "CMakePresets.json has no %s entry %r" % (kind, each.name))

    def test_each_row_with_a_suite_has_its_skips_listed(self):
        # tests/skips.py names each row's skips; a row without a list fails
        # its suite, and a list without a row is of nothing but for the
        # release's check of the source tarball, which is no row.
        suites = {each.name for each in rows.rows() if each.suite}
        self.assertEqual(sorted(suites - set(skips.ROWS)), [], "rows of CMakePresets.json with a suite that tests/skips.py "
                         "does not list")
        self.assertEqual(sorted(set(skips.ROWS) - suites - {skips.SOURCE_TARBALL_CHECK}), [],
                         "lists of tests/skips.py of no row")
        self.assertNotIn(skips.SOURCE_TARBALL_CHECK, {each.name for each in rows.rows()},
                         "a row of CMakePresets.json has the name of the source tarball's check")

    def test_ci_run_has_a_step_for_each_workflow_and_each_released_row(self):
        usage = subprocess.run([os.path.join(SOURCE, ".ci", "run"), "--help"], capture_output=True, text=True).stdout
        for name in rows.workflows():
            with self.subTest(name):
                self.assertRegex(usage, r"\b%s\b" % re.escape(name), ".ci/run --help does not list the workflow")
        # The step that makes and tests one row's packages alone.
        for each in rows.rows():
            if each.release:
                with self.subTest(each.name):
                    self.assertRegex(usage, r"(?<![\w-])packages-%s(?![\w-])" % re.escape(each.name),
                                     ".ci/run --help does not list the step of the row's packages")


def cache_value(build, name):
    """A variable of the build's CMakeCache.txt (a line NAME:TYPE=VALUE each), or "" where it has none."""
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":", 1)[0] == name:
                return value
    return ""


@unittest.skipUnless(OPTIONS.build, skips.NO_BUILD)
class BuildTests(unittest.TestCase):
    """What the build registers with CTest, as CTest lists it."""

    def test_each_python_test_is_given_the_row(self):
        # A test without --row compares no skips, and says so only in its
        # output: a skip that its row does not expect would pass unseen.
        row = cache_value(OPTIONS.build, "REMOVE_ELEMENTS_PRESET")
        listed = subprocess.run(["ctest", "--test-dir", OPTIONS.build, "--show-only=json-v1"], capture_output=True,
                                text=True, check=True).stdout
        python_tests = [test for test in json.loads(listed)["tests"]
                        if any(word.endswith(".py") for word in test.get("command", []))]
        self.assertTrue(python_tests, "%s registers no Python test" % OPTIONS.build)
        for test in python_tests:
            with self.subTest(test["name"]):
                command = test["command"]
                given = [command[at + 1] for at, word in enumerate(command[:-1]) if word == "--row"]
                self.assertEqual(given, [row] if row else [],
                                 "the test %s of %s (REMOVE_ELEMENTS_PRESET=%s) is given --row %s: %s"
                                 % (test["name"], OPTIONS.build, row, " ".join(given) or "not at all", " ".join(command)))


if __name__ == "__main__":
    harness.main(OPTIONS)

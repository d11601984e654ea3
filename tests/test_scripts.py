"""Usage: python3 tests/test_scripts.py [UNITTEST-ARGUMENTS]

The scripts that a contributor runs, and what they take from the targets'
rows: every script in .ci/, bench/, fuzz/ and tests/ answers --help and -h
with its usage on standard output, and does nothing else; .ci/run has a
step for each workflow preset; .ci/install-prerequisites has the install
group that each row of CMakePresets.json names, and its release group
brings those of the rows that a release makes.
"""

import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

import targets

ROOT = targets.ROOT
FOLDERS = [".ci", "bench", "fuzz", "tests"]
INSTALL = os.path.join(".ci", "install-prerequisites")

# What a script asked for help must not start: installing, building,
# testing, checking out, emulating.
ACTING = [
    "apt-get", "apt", "sudo", "dpkg", "dpkg-deb", "cmake", "ctest", "cpack", "ninja", "make", "git",
    "gcc", "g++", "clang", "clang++", "valgrind", "wine", "wineserver", "lintian", "chroot",
    "qemu-aarch64", "qemu-arm", "qemu-riscv64", "clang-tidy", "clang-format", "shellcheck", "mandoc",
]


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
        for name in ACTING:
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


def install_groups():
    """The groups that .ci/install-prerequisites defines, and the ones that its release group brings."""
    with open(os.path.join(ROOT, INSTALL)) as file:
        text = file.read()
    table = re.search(r"^declare -A groups=\(\n(.*?)^\)$", text, re.M | re.S).group(1)
    defined = set(re.findall(r"^\s*\[([\w-]+)\]=", table, re.M))
    release = re.search(r"^release_groups=\((.*)\)$", text, re.M).group(1).split()
    return defined, release


class Rows(unittest.TestCase):
    """What reads the rows of CMakePresets.json, or must agree with them."""

    def test_each_row_names_an_install_group_that_exists(self):
        defined, _ = install_groups()
        for each in targets.targets():
            if each.install:
                with self.subTest(each.name):
                    self.assertIn(each.install, defined, "the %s row of CMakePresets.json names an install group"
                                  " that %s does not define" % (each.name, INSTALL))

    def test_the_release_group_brings_each_released_rows_group(self):
        _, release = install_groups()
        wanted = {"package"} | {each.install for each in targets.targets() if each.release and each.install}
        self.assertEqual(set(release), wanted, "%s's release_groups against the rows of CMakePresets.json" % INSTALL)

    def test_each_target_with_a_suite_has_a_workflow(self):
        presets = targets.presets()
        names = {kind: {preset["name"] for preset in presets[kind]} for kind in ("buildPresets", "testPresets")}
        workflows = targets.workflows()
        for preset in presets["configurePresets"]:
            if preset.get("hidden") or preset.get("cacheVariables", {}).get("BUILD_TESTING") == "OFF":
                continue
            with self.subTest(preset["name"]):
                for kind, found in list(names.items()) + [("workflowPresets", set(workflows))]:
                    self.assertIn(preset["name"], found, "CMakePresets.json has no %s entry %r" % (kind, preset["name"]))

    def test_ci_run_has_a_step_for_each_workflow(self):
        usage = subprocess.run([os.path.join(ROOT, ".ci", "run"), "--help"], capture_output=True, text=True).stdout
        for name in targets.workflows():
            with self.subTest(name):
                self.assertRegex(usage, r"\b%s\b" % re.escape(name), ".ci/run --help does not list the workflow")


if __name__ == "__main__":
    if sys.argv[1:] in (["-h"], ["--help"]):
        print(__doc__.strip())
        sys.exit(0)
    unittest.main(verbosity=2)

"""The source tarball of a release (remove-elements-VERSION.tar.gz, which
packaging/release makes with git archive), checked as distributions and users
take it:

- Its form: every member inside the folder that the file's name gives,
  nothing of .git, folders 0755 and files 0644 or 0755, owned by root; with
  --tree, a clone checked out at the commit, exactly the files of that
  commit, and every property of the tarball and its members, as tarfile,
  libarchive and its gzip header show them, compared whole with its
  description, packaging/checks/shipped/source.txt: each folder and file of
  the commit with git's mode, root's, at the commit's time, with the bytes
  that git has; the commit's id in the pax header; a gzip header without
  a name or a time. With --describe FOLDER, nothing is tested: the
  description is written into FOLDER as it would read with this tarball
  (for `diff -u packaging/checks/shipped/source.txt FOLDER/source.txt`).
- Built and tested from itself alone: in a clean Debian 12 root that
  mmdebstrap makes (the apt variant), with no git and nothing of the clone,
  as root, the README's own lines, read from the tarball's README with
  `sudo` left out as it says: the line that unpacks the tarball, then in
  the folder that it made the Debian line that builds and runs the program,
  which is fed a dialogue on standard input and must answer it, and then
  the line that runs the tests (which installs git, but the folder is no
  repository). A file that the build or the tests need and the tarball
  lacks, or a test that needs a git checkout, fails here, with the lines of
  the log that say what was missing.

The root needs root (chroot) and Debian's archive, from which mmdebstrap
makes it; without root that test is skipped. The tarball is read by the
readers of formats.py, whose libraries a Python without them finds
through .ci/python-with. Builds and tests in the root
take as many jobs at once as CMAKE_BUILD_PARALLEL_LEVEL and
CTEST_PARALLEL_LEVEL say here. packaging/release runs it as root, with
--tree and --released, under which nothing may be skipped (tests/skips.py
lists the skips of the source tarball's check, which is no row):

    python3 packaging/checks/test_source.py --tarball remove-elements-1.6.0.tar.gz --tree . --released
"""

import os
import re
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import unittest

sys.path[:0] = [os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), folder)
                for folder in ("tests", "cmake")]

import documents  # noqa: E402
import harness  # noqa: E402
import roots  # noqa: E402
import rows  # noqa: E402
import skips  # noqa: E402
import texts  # noqa: E402

parser = harness.option_parser(__doc__, program=False)
parser.add_argument("--tarball", required=True, help="the source tarball, named remove-elements-VERSION.tar.gz")
parser.add_argument("--tree", help="a clone checked out at the commit that the tarball was made from")
parser.add_argument("--describe", help="a folder to write the tarball's description into, as it would read with this tarball")
parser.add_argument(
    "--released", action="store_true",
    help="as packaging/release runs it: its skips are compared with those of the source tarball's check in "
    "tests/skips.py, which is no row (none)")
if __name__ == "__main__":
    OPTIONS = harness.command_line(parser)
    if OPTIONS.released:
        OPTIONS.row = skips.SOURCE_TARBALL_CHECK
    TARBALL = os.path.abspath(OPTIONS.tarball)
    TOP = os.path.basename(TARBALL)[: -len(".tar.gz")]
    VERSION = TOP[len("remove-elements-"):]

# The formats' readers, once the command line is read, so that the script
# answers --help without their libraries; without them, formats starts it
# again under a Python that has them.
import formats  # noqa: E402
import descriptions  # noqa: E402

if __name__ == "__main__":
    formats.require()

# The program's dialogue, which the README's build line ends by starting.
TYPED = b"4\n7 3 7 9\n7\n"
ANSWER = texts.PROMPTS + texts.survivors(3, 9)

# What a fresh root's shell has, and whatever the maker's own; apt's
# package scripts ask nothing, so that the dialogue's input stays the
# program's.
PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
PASSED_ON = ("CMAKE_BUILD_PARALLEL_LEVEL", "CTEST_PARALLEL_LEVEL")

# The lines of a log that tell what was missing or what failed.
TELLING = re.compile(
    r"CMake Error|No such file|not found|[Cc]annot find|not a git repository|[Ee]rror[: ]|FAILED|Failed|Traceback")


def members():
    with tarfile.open(TARBALL) as tarball:
        return tarball.getmembers()


def described():
    """(findings, lines made) of the tarball against its description."""
    commit, epoch, tree = descriptions.committed(OPTIONS.tree)
    facts = descriptions.Facts(VERSION, [], epoch, commit, tree)
    lines = descriptions.tarball_lines(formats.Tar(TARBALL), facts, rows.top_folder("source", "{version}"))
    return descriptions.compared("source.txt", lines, facts), lines, facts


def readme_lines(readme):
    """The README's build line for Debian, its tests' line and the line that unpacks the tarball,
    as root runs them (without sudo): each a block of its own (tests/documents.py reads the README)."""
    parsed = documents.parsed("README.md", readme)

    def blocks(title):
        return parsed.within(title, parsed.blocks)

    built = blocks("Build and run it")
    found = {
        "build": [block for block in built if any("apt-get" in line for line in block.lines)],
        "unpack": [block for block in built if block.lines[:1] and block.lines[0].startswith("tar ")],
        "test": blocks("Run the tests")[:1],
    }
    for what, shown in found.items():
        if len(shown) != 1 or len(shown[0].lines) != 1:
            raise AssertionError("the README's %s line is not one line of its own: %s" % (what, "; ".join(
                "%s: %s" % (parsed.where(block.first, block.first + len(block.lines) - 1), block.lines) for block in shown)
                or "no such block"))
    return {what: re.sub(r"\bsudo ", "", shown[0].lines[0]) for what, shown in found.items()}


def telling(log, tail=25):
    """The lines of a log that say what failed, and its end."""
    lines = log.splitlines()
    told = [line for line in lines[:-tail] if TELLING.search(line)][-12:]
    return "\n".join(told + ["..."] * bool(told) + lines[-tail:])


class Form(unittest.TestCase):
    def test_members_lie_in_the_named_folder_with_sane_modes_and_owner(self):
        found = members()
        self.assertTrue(found, "%s is empty" % TARBALL)
        wrong = []
        for member in found:
            mode = "%o" % stat.S_IMODE(member.mode)
            kind = "folder" if member.isdir() else "file" if member.isfile() else "link" if member.issym() else "other"
            wanted = {"folder": ["755"], "file": ["644", "755"], "link": ["777"]}.get(kind, [])
            if not (member.name == TOP or member.name.startswith(TOP + "/")):
                wrong.append("%s: outside the folder %s/ that the file's name gives" % (member.name, TOP))
            if ".git" in member.name.split("/"):
                wrong.append("%s: git's own" % member.name)
            if mode not in wanted:
                wrong.append("%s: a %s of mode %s, not %s" % (member.name, kind, mode, " or ".join(wanted) or "a file, folder or link"))
            if (member.uid, member.gid, member.uname, member.gname) != (0, 0, "root", "root"):
                wrong.append("%s: owned by %s:%s (%d:%d), not root" % (member.name, member.uname, member.gname, member.uid, member.gid))
        self.assertEqual(wrong, [], "%s has members of the wrong form" % TARBALL)

    def test_files_are_those_of_the_commit(self):
        if not OPTIONS.tree:
            self.skipTest(skips.NO_TREE)
        committed = subprocess.run(["git", "-C", OPTIONS.tree, "ls-tree", "-r", "-z", "--name-only", "HEAD"],
                                   check=True, capture_output=True, text=True).stdout.split("\0")
        held = [member.name[len(TOP) + 1 :] for member in members() if not member.isdir()]
        committed = set(filter(None, committed))
        self.assertEqual(sorted(committed - set(held)), [], "files of the commit that %s lacks" % TARBALL)
        self.assertEqual(sorted(set(held) - committed), [], "files in %s that the commit has not" % TARBALL)

    def test_described_whole(self):
        if not OPTIONS.tree:
            self.skipTest(skips.NO_TREE)
        findings, _, _ = described()
        if findings:
            self.fail("%s differs from its description (- described, + made):\n%s" % (TARBALL, "\n".join(findings)))


@unittest.skipUnless(harness.IS_ROOT, skips.CLEAN_ROOT_NEEDS_ROOT)
class BuiltFromItselfAlone(unittest.TestCase):
    def test_the_readme_lines_build_run_and_test_it_in_a_clean_root(self):
        with tarfile.open(TARBALL) as tarball:
            readme = tarball.extractfile(TOP + "/README.md").read().decode()
        lines = readme_lines(readme)
        scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, scratch)
        typed = os.path.join(scratch, "typed")
        with open(typed, "wb") as file:
            file.write(TYPED)
        environment = ["HOME=/root", "PATH=" + PATH, "DEBIAN_FRONTEND=noninteractive"]
        environment += ["%s=%s" % (name, os.environ[name]) for name in PASSED_ON if name in os.environ]
        steps = [
            ("git", "/", "! command -v git", "/dev/null"),
            ("unpack", "/root", lines["unpack"], "/dev/null"),
            ("build", "/root/" + TOP, lines["build"], typed),
            ("test", "/root/" + TOP, lines["test"], "/dev/null"),
        ]
        made, ran = roots.run_in_a_clean_root([TARBALL], steps, environment)
        self.assertEqual(made.returncode, 0, "mmdebstrap could not make the clean root:\n" + made.stderr[-3000:])

        for name, folder, line, _ in steps:
            self.assertIn(name, ran, "the README's %s line did not run in the clean root" % name)
            status, out, err = ran[name]
            if name == "git":
                self.assertEqual(status, 0, "the clean root has git: %s" % out.decode(errors="replace"))
                continue
            self.assertEqual(status, 0, "the README's %s line, in %s of a clean Debian 12 root (no git, nothing of the"
                             " clone), ended with status %d:\n%s\n%s" % (name, folder, status, line,
                                                                          telling(out.decode(errors="replace") + err)))
            if name == "build":
                self.assertTrue(out.endswith(ANSWER), "the program at the end of the README's build line, given %r,"
                                " did not answer %r; its output ends:\n%s" % (TYPED, ANSWER, telling(out.decode(errors="replace"), 10)))
                self.assertNotIn(texts.MESSAGE_START, err, "the program wrote a message:\n" + telling(err, 10))


if __name__ == "__main__":
    if OPTIONS.describe:
        if not OPTIONS.tree:
            parser.error("--describe needs --tree, the clone at the tarball's commit")
        _, lines, facts = described()
        os.makedirs(OPTIONS.describe, exist_ok=True)
        with open(os.path.join(OPTIONS.describe, "source.txt"), "w") as file:
            file.write(descriptions.merged("source.txt", lines, facts, None, []))
        print(os.path.join(OPTIONS.describe, "source.txt"))
    else:
        harness.main(OPTIONS)

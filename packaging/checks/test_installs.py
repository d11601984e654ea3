"""What `cmake --install` puts in place, checked as the installed trees'
readers meet it: every relative link of each README resolves in each tree
that installs one (cmake --install's, the .tar.gz's, the .deb's and the
.rpm's components); removing an install by its manifest leaves the folders
that the README says it leaves, and no others; and the .deb's changelog.gz
dates each entry of CHANGELOG.md as its heading does, the same when it is
written outside a git work tree. Each finding names the document and the
line as FILE:LINE.

    python3 packaging/checks/test_installs.py --cmake cmake --build-dir build/release

CTest runs it in each Linux build's suite (test name `installs`).
"""

import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tests"))

import harness  # noqa: E402
from documents import SOURCE, DocumentTestCase, broken_links, changelog_entries, line_of, list_findings, where  # noqa: E402

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("--cmake", required=True, help="the cmake that installs the build")
parser.add_argument("--build-dir", required=True, help="the build folder whose files are installed")
parser.add_argument("--row", help="the build's row, whose skips tests/skips.py lists")
OPTIONS, OPTIONS.unittest_arguments = parser.parse_known_args()
PACKAGING = os.path.join(SOURCE, "packaging")


class Links(DocumentTestCase):
    """Every relative link of each README as each installed tree holds it resolves there."""

    def test_in_the_installed_trees(self):
        # The components that cmake --install, the .tar.gz, the .deb and the .rpm hold.
        for component in ("docs", "tarball", "debian", "rpm"):
            with self.subTest(component), tempfile.TemporaryDirectory() as prefix:
                subprocess.run(
                    [OPTIONS.cmake, "--install", OPTIONS.build_dir, "--prefix", prefix, "--component", component],
                    check=True,
                    stdout=subprocess.DEVNULL,
                )
                readmes = []
                for folder, _, files in os.walk(prefix):
                    readmes += [os.path.join(folder, name) for name in files if name.startswith("README")]
                self.assertTrue(readmes, "the %s component installs no README" % component)
                for readme in readmes:
                    self.assertNoFindings(broken_links(readme, os.path.relpath(readme, prefix)),
                                          "the links as the %s component installs them" % component)


class RemovedInstall(DocumentTestCase):
    def test_readme_names_the_folders_that_removing_an_install_leaves(self):
        with open(os.path.join(SOURCE, "README.md")) as readme:
            text = readme.read()
        sentence = re.search(r"leaves behind, empty, the folders that the install made:(.*?)\.\n", text, re.S)
        self.assertTrue(sentence, "README.md tells no folders that removing an install leaves")
        named = sorted(folder.rstrip("/") for folder in re.findall(r"`([^`]+)`", sentence.group(1)))
        with tempfile.TemporaryDirectory() as prefix:
            # Into an empty prefix, where every folder is the install's own.
            subprocess.run([OPTIONS.cmake, "--install", OPTIONS.build_dir, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(OPTIONS.build_dir, "install_manifest.txt")) as manifest:
                for path in manifest.read().split("\n"):
                    if path:
                        os.remove(path)
            left = []
            for folder, folders, files in os.walk(prefix):
                left += [os.path.relpath(os.path.join(folder, name), prefix) for name in folders + files]
        place = where("README.md", line_of(text, sentence.start()), line_of(text, sentence.end() - 1))
        self.assertNoFindings(list_findings([(place, folder) for folder in named], left, place, "the folders left"),
                              "the folders that README.md says removing an install leaves, against those it left")


class Changelog(DocumentTestCase):
    def test_debian_changelog_dates_each_entry_as_its_heading(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(
                [OPTIONS.cmake, "--install", OPTIONS.build_dir, "--prefix", prefix, "--component", "debian"],
                check=True,
                stdout=subprocess.DEVNULL,
            )
            with gzip.open(os.path.join(prefix, "share", "doc", "remove-elements", "changelog.gz"), "rt") as packaged:
                text = packaged.read()
        versions = re.findall(r"^remove-elements \((\S+)\) ", text, re.M)
        dates = [
            time.strftime("%Y-%m-%d", time.strptime(date, "%a, %d %b %Y %H:%M:%S +0000"))
            for date in re.findall(r"^ -- .*>  (.*)$", text, re.M)
        ]
        packaged = list(zip(versions, dates))
        entries = changelog_entries()
        findings = ["%s: %s (%s), where the .deb's changelog.gz has %s" % (place, version, date, " ".join(packaged[at])
                                                                           if at < len(packaged) else "no entry")
                    for at, (place, version, date) in enumerate(entries) if packaged[at:at + 1] != [(version, date)]]
        findings += ["the .deb's changelog.gz: %s (%s), which CHANGELOG.md has not" % entry for entry in packaged[len(entries):]]
        self.assertNoFindings(findings, "the .deb's changelog.gz against CHANGELOG.md")
        # Written from the file alone: a copy outside any git work tree gives the same.
        maintainer = re.search(r"^ -- (.*>)  ", text, re.M).group(1)
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(os.path.join(SOURCE, "CHANGELOG.md"), folder)
            subprocess.run(
                [OPTIONS.cmake, "-DINPUT=CHANGELOG.md", "-DOUTPUT=changelog", "-DPACKAGE=remove-elements",
                 "-DMAINTAINER=" + maintainer, "-P", os.path.join(PACKAGING, "debian-changelog.cmake")],
                check=True,
                cwd=folder,
            )
            with open(os.path.join(folder, "changelog")) as alone:
                self.assertEqual(alone.read(), text, "the Debian changelog written from CHANGELOG.md outside git")


if __name__ == "__main__":
    harness.main(OPTIONS)

"""What `cmake --install` puts in place, checked as the installed trees'
readers meet it: every relative link of each README resolves in each tree
that installs one (cmake --install's, the .tar.gz's, the .deb's and the
.rpm's components); the README's lines that install and remove it
(its section "Installing it"), run as a user runs them (the one with sudo
without it, into a DESTDIR of the test's own), leave behind the folders of
that section's list, and no others; the .deb's changelog.gz dates each entry of CHANGELOG.md as its
heading does, and the .rpm's %changelog, as the build writes it for cpack,
is CHANGELOG.md's entries, each with its date, the maintainer and its
version and release, and its items; each is written the same outside a git
work tree, by a maker in a time zone where midnight UTC is the day before.
Each finding names the document and the line as FILE:LINE.

    python3 packaging/checks/test_installs.py --cmake cmake --build-dir build/release

CTest runs it in each Linux build's suite (test name `installs`).
"""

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
from documents import SOURCE, DocumentTestCase, broken_links, changelog, changelog_entries, code, document, list_findings  # noqa: E402

parser = harness.option_parser(__doc__, program=False)
parser.add_argument("--cmake", required=True, help="the cmake that installs the build")
parser.add_argument("--build-dir", required=True, help="the build folder whose files are installed")
OPTIONS = harness.command_line(parser)
PACKAGING = os.path.join(SOURCE, "packaging")

# UTC-12, where midnight UTC is noon of the day before: a changelog that
# took a date in the maker's time zone shows it there.
FAR_FROM_UTC = "<-12>+12"


def build_settings(*names):
    """{name: value} of CPack's settings of the build (its CPackConfig.cmake)
    and of its cache, as cmake reads them."""
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "settings.cmake")
        with open(script, "w") as file:
            file.write('include("${BUILD}/CPackConfig.cmake")\n'
                       'load_cache("${BUILD}" READ_WITH_PREFIX "" %s)\n'
                       'foreach(name IN ITEMS %s)\n'
                       '  message("${name}=${${name}}")\n'
                       'endforeach()\n' % (" ".join(names), " ".join(names)))
        result = subprocess.run([OPTIONS.cmake, "-DBUILD=" + os.path.abspath(OPTIONS.build_dir), "-P", script],
                                check=True, capture_output=True, text=True)
    return dict(line.split("=", 1) for line in result.stderr.splitlines() if "=" in line)


def written_outside_git(form, maintainer, release=""):
    """The changelog in the form (packaging/changelog.cmake) written from a
    copy of CHANGELOG.md alone, outside any git work tree, in a time zone
    far from UTC."""
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(os.path.join(SOURCE, "CHANGELOG.md"), folder)
        subprocess.run(
            [OPTIONS.cmake, "-DFORMAT=" + form, "-DINPUT=CHANGELOG.md", "-DOUTPUT=changelog",
             "-DPACKAGE=remove-elements", "-DMAINTAINER=" + maintainer, "-DRELEASE=" + release,
             "-P", os.path.join(PACKAGING, "changelog.cmake")],
            check=True, cwd=folder, env=dict(os.environ, TZ=FAR_FROM_UTC),
        )
        with open(os.path.join(folder, "changelog")) as alone:
            return alone.read()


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


# The README's section that tells how to install and remove a build.
INSTALLING = "Installing it"

# Where the line for all installs, as the README says.
FOR_ALL = "/usr/local"


def everything_under(folder):
    """Each folder and file under the folder, by its path from there."""
    found = []
    for place, folders, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(place, name), folder) for name in folders + files]
    return sorted(found)


class RemovedInstall(DocumentTestCase):
    """The README's lines that install a build and remove it again, each
    install line followed by the removing one, as a user runs them, in a
    folder whose build/release is this build, and without root: the one
    for oneself with a home of its own; the one for all without its sudo,
    into /usr/local under a DESTDIR of its own, where the removing line then
    finds each file that the manifest names. Each leaves the folders of the
    section's list, which an install into an empty prefix made."""

    def run_line(self, line, scratch, environment):
        result = subprocess.run(["bash", "-c", line], cwd=scratch, env=environment, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, "%r ended with status %d:\n%s" % (line, result.returncode, result.stderr))

    def manifest_under(self, manifest, destination):
        """Makes each line of the manifest, which names a file as installed
        for all, name it where the install put it, under the destination."""
        with open(manifest) as file:
            installed = file.read().split()
        self.assertEqual([path for path in installed if not path.startswith(FOR_ALL + "/")], [],
                         "files that the line for all installed outside %s" % FOR_ALL)
        with open(manifest, "w") as file:
            file.write("".join(destination + path + "\n" for path in installed))

    def test_readme_lines_install_and_remove_leaving_the_folders_it_lists(self):
        readme = document("README.md")
        section = readme.section(INSTALLING)
        listed = readme.the_list(INSTALLING)
        named = [(readme.where(entry.first), (code(entry.text) or entry.text).rstrip("/")) for entry in listed.entries]
        lines = [line for block in readme.within(INSTALLING, readme.blocks) for line in block.lines]
        installs = [line for line in lines if " --install " in line]
        removals = [line for line in lines if " --install " not in line]
        self.assertEqual((len(installs), len(removals)), (2, 1), "%s: the README's lines there: %s, where the test"
                         " runs two that install (for all, with sudo; for oneself) and one that removes"
                         % (readme.where(section.first, section.last), lines))
        place = readme.where(listed.first, listed.last)
        for install in installs:
            with self.subTest(install), tempfile.TemporaryDirectory() as scratch:
                home = os.path.join(scratch, "home")
                os.mkdir(home)
                os.makedirs(os.path.join(scratch, "build"))
                os.symlink(os.path.abspath(OPTIONS.build_dir), os.path.join(scratch, "build", "release"))
                environment = dict(os.environ, HOME=home,
                                   PATH=os.path.dirname(os.path.abspath(OPTIONS.cmake)) + os.pathsep + os.environ["PATH"])
                environment.pop("DESTDIR", None)
                prefix = os.path.join(home, ".local")
                for_all = install.startswith("sudo ")
                if for_all:
                    # As the user who runs the tests, not root: sudo left
                    # out, and /usr/local under a folder of the test's own.
                    destination = os.path.join(scratch, "destination")
                    prefix = destination + FOR_ALL
                    self.run_line(install[len("sudo "):], scratch, dict(environment, DESTDIR=destination))
                    self.manifest_under(os.path.join(OPTIONS.build_dir, "install_manifest.txt"), destination)
                else:
                    self.run_line(install, scratch, environment)
                self.run_line(re.sub(r"^sudo ", "", removals[0]), scratch, environment)
                self.assertNoFindings(list_findings(named, everything_under(prefix), place, "the folders left"),
                                      "the folders that README.md says %r and then %r leave, against those they left"
                                      % (install, removals[0]))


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
        self.assertEqual(written_outside_git("debian", maintainer), text,
                         "the Debian changelog written from CHANGELOG.md outside git, far from UTC")

    def test_rpm_changelog_is_changelog_md_entry_by_entry(self):
        settings = build_settings("CPACK_RPM_CHANGELOG_FILE", "CPACK_RPM_PACKAGE_RELEASE", "REMOVE_ELEMENTS_MAINTAINER")
        self.assertTrue(settings.get("CPACK_RPM_CHANGELOG_FILE"), "the build gives cpack no changelog for the .rpm")
        with open(settings["CPACK_RPM_CHANGELOG_FILE"]) as written:
            text = written.read()
        # As rpm reads a %changelog: an entry a "* " line and its "- " items,
        # a "%%" a "%".
        packaged = []
        for line in text.replace("%%", "%").split("\n"):
            if line.startswith("* "):
                packaged.append([line])
            elif packaged and line:
                packaged[-1].append(line)
        maintainer, release = settings["REMOVE_ELEMENTS_MAINTAINER"], settings["CPACK_RPM_PACKAGE_RELEASE"]
        findings = []
        entries = changelog()
        for at, entry in enumerate(entries):
            day = time.strftime("%a %b %d %Y", time.strptime(entry.date, "%Y-%m-%d"))
            expected = ["* %s %s - %s-%s" % (day, maintainer, entry.version, release)]
            for item in entry.items:
                expected += ["- " + item[0]] + ["  " + line for line in item[1:]]
            held = packaged[at] if at < len(packaged) else ["(no entry)"]
            if held != expected:
                findings.append("%s: %s (%s), which the .rpm's changelog should hold as\n%s\nwhere it holds\n%s"
                                % (entry.place, entry.version, entry.date, "\n".join(expected), "\n".join(held)))
        findings += ["the .rpm's changelog: %s, which CHANGELOG.md has not" % extra[0] for extra in packaged[len(entries):]]
        self.assertNoFindings(findings, "the .rpm's changelog (%s) against CHANGELOG.md" % settings["CPACK_RPM_CHANGELOG_FILE"])
        self.assertEqual(written_outside_git("rpm", maintainer, release), text,
                         "the .rpm's changelog written from CHANGELOG.md outside git, far from UTC")


if __name__ == "__main__":
    harness.main(OPTIONS)

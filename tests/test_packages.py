"""The packages that cpack made in a build, checked as their users get them.
A build configured with -DREMOVE_ELEMENTS_PACKAGE_TESTS=ON registers these
under the CTest label `package`; they check what cpack left in the build's
packages/ folder, so they run after it, as .ci/release runs them:

    cpack -G "$(python3 tests/targets.py generators release)" --config build/release/CPackConfig.cmake
    ctest --test-dir build/release -L package

or alone, one kind of package at a time (Files, Deb, Tarball, Rpm, Zip):

    python3 tests/test_packages.py --preset release --packages build/release/packages \\
        --version VERSION --program build/release/remove-elements --static-link=-static-pie Deb

The files must be exactly those that the preset's row of CMakePresets.json
names (tests/targets.py). Each program passes the dialogue table
(tests/test_dialogue.py), and each README names the manual page where its
package puts it and starts its first example with the program as installed.

- A .deb: its architecture, its dependencies as dpkg-shlibdeps computed
  them, lintian with every tag it knows. One that this machine runs is
  installed by apt into a clean Debian 12 root made by mmdebstrap from the
  essential set, so that apt brings in what Depends names; there the program
  runs, and removing the package leaves nothing of it. For a foreign machine,
  Debian (12, else 13) must have the packages that Depends names, in the
  versions it names, and the program runs against those libraries.
- A .tar.gz: a static program (with neither an interpreter nor shared
  libraries) for the build's machine, that runs in a root that holds
  nothing else but the emulator that starts it.
- An .rpm: its name, version, machine, licence and texts, its computed
  requirements, rpmlint (tests/rpmlint.toml) with no error and no warning
  that CONTRIBUTING.md does not explain; installed by rpm into an empty root,
  the program runs, and erasing it leaves nothing of it.
- A .zip: the guide and the licence as CR LF text, and an .exe with version
  information, a manifest that runs it as its invoker and the
  large-address-aware flag, that runs under Wine.

The roots need root (chroot, mmdebstrap), and mmdebstrap Debian's archive.
The zip's checks need pefile (Debian: python3-pefile); a Python without it
runs this again through .ci/python-with.
"""

import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

import c_library
import harness
import targets

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

harness.parser.add_argument("--preset", required=True, help="the build's configure preset, whose row names its packages")
harness.parser.add_argument("--packages", required=True, help="the folder where cpack put them")
harness.parser.add_argument("--version", required=True, help="the project's version")
harness.parser.add_argument(
    "--static-link", default="", help="how the build links its static program (-static-pie or -static)"
)
OPTIONS = harness.options
TARGET = targets.target(OPTIONS.preset)
FILES = targets.release_files(TARGET, OPTIONS.version)

try:
    import pefile
except ImportError:
    if "zip" in TARGET.release:
        python_with = os.path.join(ROOT, ".ci", "python-with")
        os.execv(python_with, [python_with, "pefile", os.path.abspath(__file__)] + sys.argv[1:])


def package(kind):
    """The path of the package of this kind that the row names."""
    return os.path.join(OPTIONS.packages, targets.file_name(kind, TARGET.release[kind], OPTIONS.version))


def needs(kind):
    return unittest.skipUnless(kind in TARGET.release, "the %s row names no .%s" % (OPTIONS.preset, kind))


def output_of(command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options).stdout


IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
needs_root = unittest.skipUnless(IS_ROOT, "it needs root")

# The manual page, and how each package's README tells its reader to read it.
MANUAL = "share/man/man1/remove-elements.1.gz"
BY_NAME = "`man remove-elements`"


def manual_reading(readme):
    """What the README says to read the manual page with."""
    found = re.search(r"Read it with (`man [^`]*`)", readme)
    return found.group(1) if found else None


def first_command(readme):
    """The command of the README's first example, which starts the program."""
    found = re.search(r"^\$ (.*)$", readme, re.M)
    return found.group(1) if found else None


class PackageTest(unittest.TestCase):
    def scratch(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        return folder

    def assertDialogue(self, program, emulator, windows=False):
        """The dialogue table (tests/test_dialogue.py) passes against the program, started by the emulator's words;
        under qemu, its loader loads one C library (tests/c_library.py)."""
        if emulator and os.path.basename(emulator[0]).startswith("qemu-"):
            mixed = c_library.mixed(emulator, program)
            self.assertEqual(mixed, [], "%s under %s loads two C libraries" % (program, " ".join(emulator)))
        command = [sys.executable, os.path.join(HERE, "test_dialogue.py"), "--program", program]
        command += ["--emulator=" + word for word in emulator] + ["--windows"] * windows
        result = subprocess.run(command, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, "the dialogue table against %s:\n%s" % (program, result.stderr[-4000:]))


class Files(PackageTest):
    def test_the_row_names_every_package_made(self):
        made = sorted(name for name in os.listdir(OPTIONS.packages) if os.path.isfile(os.path.join(OPTIONS.packages, name)))
        self.assertEqual(
            made, sorted(FILES), "%s holds other files than the %s row of CMakePresets.json names" % (OPTIONS.packages, OPTIONS.preset)
        )


@needs("deb")
class Deb(PackageTest):
    def field(self, name):
        return output_of(["dpkg-deb", "-f", package("deb"), name]).strip()

    def test_architecture(self):
        self.assertEqual(self.field("Architecture"), TARGET.release["deb"])

    def test_dependencies_are_computed(self):
        names = [name for name, _ in self.dependencies()]
        self.assertIn("libc6", names)
        self.assertIn("libstdc++6", names)
        for name in names:
            self.assertRegex(name, r"^[a-z0-9][a-z0-9.+-]*$", "a package name of the target's own system")
            self.assertFalse(name.endswith("-cross"), "%s is a cross-compiler's package" % name)
        # The README tells which C library each .deb needs.
        libc = dict(self.dependencies())["libc6"]
        with open(os.path.join(HERE, os.pardir, "README.md")) as readme:
            named = "`libc6 (%s %s)`" % libc
            self.assertTrue(named in readme.read(), "README.md does not name %s, on which the .deb depends" % named)

    def test_lintian_finds_nothing(self):
        result = subprocess.run(
            ["lintian", "-I", "--pedantic", "--fail-on", "error,warning,info,pedantic", package("deb")],
            capture_output=True,
            text=True,
        )
        tags = "\n".join(line for line in result.stdout.splitlines() if not line.startswith("running with root"))
        self.assertEqual((result.returncode, tags), (0, ""))

    def dependencies(self):
        """(name, version constraint or None) of each package that Depends names."""
        found = []
        for part in self.field("Depends").split(","):
            named = re.fullmatch(r"\s*([^\s(]+)\s*(?:\(([<>=]+)\s*([^)\s]+)\))?\s*", part)
            found.append((named.group(1), named.group(2) and (named.group(2), named.group(3))))
        return found

    def unpacked(self):
        folder = self.scratch()
        subprocess.run(["dpkg-deb", "-x", package("deb"), folder], check=True)
        return folder

    def test_dialogue(self):
        self.assertDialogue(os.path.join(self.unpacked(), "usr", "bin", "remove-elements"), OPTIONS.emulator)

    def test_readme_names_the_manual_page_by_name(self):
        folder = self.unpacked()
        with gzip.open(os.path.join(folder, "usr", "share", "doc", "remove-elements", "README.md.gz"), "rt") as readme:
            text = readme.read()
        self.assertEqual((manual_reading(text), first_command(text)), (BY_NAME, "remove-elements"))
        self.assertTrue(os.path.isfile(os.path.join(folder, "usr", MANUAL)))

    @needs_root
    @unittest.skipIf(OPTIONS.emulator, "a foreign package's maintainer scripts cannot run here")
    def test_apt_installs_it_into_a_clean_root_and_removes_it(self):
        # Debian's essential set alone: apt must bring in what Depends names.
        root = os.path.join(self.scratch(), "root")
        deb = os.path.abspath(package("deb"))
        # apt in the new root takes the .deb by its path, so it must be there too.
        folder = shlex.quote(os.path.dirname(deb))
        hook = 'mkdir -p "$1"%s && cp %s "$1"%s/' % (folder, shlex.quote(deb), folder)
        subprocess.run(
            ["mmdebstrap", "--quiet", "--variant=essential", "--architectures=" + TARGET.release["deb"],
             "--setup-hook=" + hook, "--include=" + deb, "bookworm", root],
            check=True, stdin=subprocess.DEVNULL,
        )
        listed = output_of(["dpkg-deb", "-c", package("deb")]).splitlines()
        paths = [line.split(None, 5)[5].lstrip(".") for line in listed]
        for name, _ in self.dependencies():
            with self.subTest(installed=name):
                subprocess.run(["chroot", root, "dpkg-query", "-W", name], check=True, stdout=subprocess.DEVNULL)
        self.assertTrue(os.path.isfile(os.path.join(root, "usr", "bin", "remove-elements")))
        self.assertTrue(os.path.isfile(os.path.join(root, "usr", MANUAL)))
        self.assertDialogue("/usr/bin/remove-elements", ["chroot", root])
        subprocess.run(["chroot", root, "dpkg", "--purge", "remove-elements"], check=True, stdout=subprocess.DEVNULL)
        owned = [path for path in paths if not path.endswith("/") or "remove-elements" in path]
        left = [path for path in owned if os.path.lexists(root + path.rstrip("/"))]
        self.assertEqual(left, [], "what removing the package left in the root")

    @unittest.skipUnless(OPTIONS.emulator, "a native package is installed with apt instead")
    def test_dialogue_against_debians_own_libraries_for_the_machine(self):
        # Depends resolved by Debian for the target's architecture: in Debian
        # 12 where it has the architecture, else in Debian 13 (riscv64).
        # The root's /usr is merged, as Debian's is: qemu's -L takes a file
        # that the root lacks from the host, and the loader, led by the
        # host's cache to /lib/TRIPLET, would take the host's copy of what
        # the root keeps in /usr/lib/TRIPLET.
        root = os.path.join(self.scratch(), "root")
        names = [name for name, _ in self.dependencies()]
        errors = []
        for suite in ("bookworm", "trixie"):
            shutil.rmtree(root, ignore_errors=True)
            result = subprocess.run(
                ["mmdebstrap", "--quiet", "--variant=extract", "--skip=cleanup/apt/cache",
                 "--hook-dir=/usr/share/mmdebstrap/hooks/merged-usr",
                 "--architectures=" + TARGET.release["deb"], "--include=" + ",".join(names + ["base-files"]), suite, root],
                capture_output=True, text=True, stdin=subprocess.DEVNULL,
            )
            if result.returncode == 0:
                break
            errors.append("%s: %s" % (suite, result.stderr.strip()[-1000:]))
        else:
            self.fail("Debian has not the packages that Depends names:\n" + "\n".join(errors))
        archives = os.path.join(root, "var", "cache", "apt", "archives")
        versions = {}
        for name in os.listdir(archives):
            if name.endswith(".deb"):
                fields = output_of(["dpkg-deb", "-f", os.path.join(archives, name), "Package", "Version"])
                versions.update([re.findall(r"^Package: (.*)\nVersion: (.*)$", fields, re.M)[0]])
        for name, constraint in self.dependencies():
            with self.subTest(name):
                self.assertIn(name, versions)
                if constraint:
                    operator = {">=": "ge", "<=": "le", ">>": "gt", "<<": "lt", "=": "eq"}[constraint[0]]
                    subprocess.run(["dpkg", "--compare-versions", versions[name], operator, constraint[1]], check=True)
        subprocess.run(["dpkg-deb", "-x", package("deb"), root], check=True)
        self.assertDialogue(os.path.join(root, "usr", "bin", "remove-elements"), [OPTIONS.emulator[0], "-L", root])


def elf_headers(program):
    return output_of(["readelf", "--file-header", "--program-headers", "--dynamic", program])


def elf_machine(program):
    return re.search(r"Machine:\s*(.*)", elf_headers(program)).group(1).strip()


@needs("tar.gz")
class Tarball(PackageTest):
    def unpacked(self):
        """The folder that the tarball unpacks into."""
        folder = self.scratch()
        with tarfile.open(package("tar.gz")) as tarball:
            tarball.extractall(folder)
        return os.path.join(folder, os.path.basename(package("tar.gz"))[: -len(".tar.gz")])

    def program(self):
        return os.path.join(self.unpacked(), "bin", "remove-elements")

    def test_readme_names_the_manual_page_where_the_folder_holds_it(self):
        folder = self.unpacked()
        with open(os.path.join(folder, "share", "doc", "remove-elements", "README.md")) as readme:
            text = readme.read()
        self.assertEqual((manual_reading(text), first_command(text)), ("`man -l %s`" % MANUAL, "bin/remove-elements"))
        self.assertTrue(os.path.isfile(os.path.join(folder, MANUAL)))

    def test_static_program_for_the_build_machine(self):
        program = self.program()
        headers = elf_headers(program)
        self.assertEqual(elf_machine(program), elf_machine(OPTIONS.program))
        self.assertNotIn("INTERP", headers, "the program has an interpreter")
        self.assertNotIn("(NEEDED)", headers, "the program needs shared libraries")
        kind = "DYN" if OPTIONS.static_link == "-static-pie" else "EXEC"
        self.assertRegex(headers, r"Type:\s*%s\b" % kind, "linked with %s" % OPTIONS.static_link)

    @needs_root
    def test_dialogue_in_an_empty_root(self):
        root = self.scratch()
        shutil.copy(self.program(), os.path.join(root, "remove-elements"))
        emulator = ["chroot", root]
        foreign = OPTIONS.emulator
        if foreign:
            # A static qemu-user needs nothing from the root either.
            static = shutil.which(foreign[0] + "-static")
            self.assertIsNotNone(static, "no %s-static (Debian: qemu-user-static)" % foreign[0])
            shutil.copy(static, root)
            emulator.append("/" + os.path.basename(static))
        self.assertDialogue("/remove-elements", emulator)


# What rpmlint reports of every .rpm, each explained in CONTRIBUTING.md,
# which names it; rpmlint runs with the settings of tests/rpmlint.toml.
RPMLINT = os.path.join(HERE, "rpmlint.toml")


@needs("rpm")
class Rpm(PackageTest):
    def query(self, form):
        return output_of(["rpm", "-qp", "--queryformat", form, package("rpm")])

    def test_header(self):
        self.assertEqual(self.query("%{NAME} %{VERSION} %{RELEASE} %{ARCH} %{LICENSE}"),
                         "remove-elements %s 1 %s MIT" % (OPTIONS.version, TARGET.release["rpm"]))
        for field in ("SUMMARY", "DESCRIPTION"):
            with self.subTest(field):
                self.assertNotIn("CPack", self.query("%%{%s}" % field), "CPack's own text")

    def test_requirements_are_computed(self):
        requires = output_of(["rpm", "-qp", "--requires", package("rpm")]).split("\n")
        for library in ("libc.so.6", "libstdc++.so.6"):
            with self.subTest(library):
                self.assertTrue(any(line.startswith(library + "(") for line in requires), requires)
        # The README tells which C library the .rpm needs: the newest glibc that it requires.
        newest = max((tuple(map(int, version.split("."))) for version in re.findall(r"^libc\.so\.6\(GLIBC_([\d.]+)\)", "\n".join(requires), re.M)))
        named = "glibc %s or later" % ".".join(map(str, newest))
        with open(os.path.join(ROOT, "README.md")) as readme:
            self.assertTrue(named in readme.read(), "README.md does not say %s, which the .rpm requires" % named)

    def test_rpmlint_finds_no_error_and_only_explained_warnings(self):
        result = subprocess.run(["rpmlint", "-c", RPMLINT, package("rpm")], capture_output=True, text=True)
        reports = re.findall(r"^\S+: ([EW]): (\S+)", result.stdout, re.M)
        self.assertEqual([tag for level, tag in reports if level == "E"], [], result.stdout)
        with open(os.path.join(ROOT, "CONTRIBUTING.md")) as contributing:
            explained = contributing.read()
        for _, tag in reports:
            with self.subTest(tag):
                self.assertIn("`%s`" % tag, explained, "rpmlint's warning, which CONTRIBUTING.md does not explain")

    def test_installs_into_an_empty_root_and_removes_itself(self):
        root = self.scratch()
        rpm = ["rpm", "--root", root, "--dbpath", "/var/lib/rpm"]
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        subprocess.run(rpm + ["--initdb"], check=True, **quiet)
        # The empty root has none of the system's libraries that it requires.
        subprocess.run(rpm + ["--install", "--nodeps", "--ignorearch", package("rpm")], check=True, **quiet)
        self.assertTrue(os.path.isfile(os.path.join(root, "usr", MANUAL)))
        with open(os.path.join(root, "usr", "share", "doc", "remove-elements", "README.md")) as readme:
            text = readme.read()
        self.assertEqual((manual_reading(text), first_command(text)), (BY_NAME, "remove-elements"))
        self.assertDialogue(os.path.join(root, "usr", "bin", "remove-elements"), OPTIONS.emulator)
        subprocess.run(rpm + ["--erase", "remove-elements"], check=True, **quiet)
        left = []
        for folder, folders, files in os.walk(root):
            if not folder.startswith(os.path.join(root, "var")):
                left += [os.path.join(folder, name) for name in files + folders if name in files or "remove-elements" in name]
        self.assertEqual(left, [], "what removing the package left in the root")


# The .zip's texts and their sources in the repository.
ZIP_TEXTS = {"README.txt": "doc/README-windows.txt", "LICENSE.txt": "LICENSE"}
EXE = "remove-elements.exe"
RT_MANIFEST = 24
CREATEPROCESS_MANIFEST_RESOURCE_ID = 1


def string_file_info(pe):
    """The .exe's version strings, decoded."""
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    strings[key.decode()] = value.decode()
    return strings


def manifest(pe):
    """The manifest that Windows reads when the program starts, or None."""
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return None
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != RT_MANIFEST:
            continue
        for resource in kind.directory.entries:
            if resource.id != CREATEPROCESS_MANIFEST_RESOURCE_ID:
                continue
            for language in resource.directory.entries:
                data = language.data.struct
                return pe.get_data(data.OffsetToData, data.Size).decode("utf-8")
    return None


@needs("zip")
class Zip(PackageTest):
    @classmethod
    def setUpClass(cls):
        cls.folder = os.path.basename(package("zip"))[: -len(".zip")] + "/"
        with zipfile.ZipFile(package("zip")) as archive:
            cls.names = sorted(name for name in archive.namelist() if not name.endswith("/"))
            cls.contents = {name: archive.read(name) for name in cls.names}

    def test_files(self):
        self.assertEqual(self.names, sorted(self.folder + name for name in [EXE] + list(ZIP_TEXTS)))

    def test_texts_have_cr_lf_line_ends(self):
        for name, source in ZIP_TEXTS.items():
            with self.subTest(name), open(os.path.join(ROOT, source), "rb") as original:
                self.assertTrue(self.contents[self.folder + name] == original.read().replace(b"\n", b"\r\n"),
                                "%s is not %s with CR LF line ends" % (name, source))

    def test_program_properties(self):
        pe = pefile.PE(data=self.contents[self.folder + EXE])
        flags = pe.FILE_HEADER.Characteristics
        self.assertTrue(flags & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_LARGE_ADDRESS_AWARE"], "large address aware")
        machine = pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64" if TARGET.release["zip"] == "win64" else "IMAGE_FILE_MACHINE_I386"]
        self.assertEqual(pe.FILE_HEADER.Machine, machine)

        strings = string_file_info(pe)
        for key in ("FileVersion", "ProductVersion"):
            self.assertEqual(strings.get(key), OPTIONS.version, key)
        for key in ("ProductName", "FileDescription", "LegalCopyright"):
            self.assertTrue(strings.get(key), key)
        fixed = pe.VS_FIXEDFILEINFO[0]
        major, minor, patch = (int(part) for part in OPTIONS.version.split("."))
        packed = ((major << 16 | minor) << 32) | (patch << 16)
        for field in ("FileVersion", "ProductVersion"):
            self.assertEqual(getattr(fixed, field + "MS") << 32 | getattr(fixed, field + "LS"), packed, field)

        text = manifest(pe)
        self.assertIsNotNone(text, "an application manifest (resource type 24, id 1)")
        self.assertRegex(text, r'<requestedExecutionLevel\s+level="asInvoker"')

    def test_dialogue_under_wine(self):
        folder = self.scratch()
        program = os.path.join(folder, EXE)
        with open(program, "wb") as exe:
            exe.write(self.contents[self.folder + EXE])
        emulator = OPTIONS.emulator
        subprocess.run(["sh", os.path.join(HERE, "start_wine.sh")] + emulator + [program], check=True)
        self.assertDialogue(program, emulator, windows=True)


if __name__ == "__main__":
    harness.main()

"""The packages that cpack made in a build, checked as their users get them.
A build configured with -DREMOVE_ELEMENTS_PACKAGE_TESTS=ON registers these
under the CTest label `package`; they check what cpack left in the build's
packages/ folder, so they run after it, as .ci/release runs them:

    cpack -G "$(python3 tests/targets.py generators release)" --config build/release/CPackConfig.cmake
    ctest --test-dir build/release -L package

or alone, one kind of package at a time (Files, Deb, Tarball, Zip):

    python3 tests/test_packages.py --preset release --packages build/release/packages \\
        --version 1.3.0 --program build/release/remove-elements --static-link=-static-pie Deb

The files must be exactly those that the preset's row of CMakePresets.json
names (tests/targets.py). A .deb: its architecture, its dependencies as
dpkg-shlibdeps computed them, lintian with every tag it knows, and the
dialogue table against its program. A .tar.gz: a static program (with
neither an interpreter nor shared libraries) for the build's machine, that
gives the dialogue in a root that holds nothing else but the emulator that
starts it (chroot, which needs root). A .zip: the guide and the licence as
CR LF text, and an .exe with version information, a manifest that runs it
as its invoker and the large-address-aware flag, that gives the dialogue
under Wine. The zip's checks need pefile (Debian: python3-pefile); a Python
without it runs this again through .ci/python-with.
"""

import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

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


class PackageTest(unittest.TestCase):
    def scratch(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        return folder

    def assertDialogue(self, program, emulator, windows=False):
        """The dialogue table (tests/test_dialogue.py) passes against the program, started by the emulator's words."""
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
        names = [re.match(r"\s*([^\s(]+)", part).group(1) for part in self.field("Depends").split(",")]
        self.assertIn("libc6", names)
        self.assertIn("libstdc++6", names)
        for name in names:
            self.assertRegex(name, r"^[a-z0-9][a-z0-9.+-]*$", "a package name of the target's own system")
            self.assertFalse(name.endswith("-cross"), "%s is a cross-compiler's package" % name)

    def test_lintian_finds_nothing(self):
        result = subprocess.run(
            ["lintian", "-I", "--pedantic", "--fail-on", "error,warning,info,pedantic", package("deb")],
            capture_output=True,
            text=True,
        )
        tags = "\n".join(line for line in result.stdout.splitlines() if not line.startswith("running with root"))
        self.assertEqual((result.returncode, tags), (0, ""))

    def test_dialogue(self):
        folder = self.scratch()
        subprocess.run(["dpkg-deb", "-x", package("deb"), folder], check=True)
        self.assertDialogue(os.path.join(folder, "usr", "bin", "remove-elements"), harness.options.emulator)


def elf_headers(program):
    return output_of(["readelf", "--file-header", "--program-headers", "--dynamic", program])


def elf_machine(program):
    return re.search(r"Machine:\s*(.*)", elf_headers(program)).group(1).strip()


@needs("tar.gz")
class Tarball(PackageTest):
    def program(self):
        folder = self.scratch()
        with tarfile.open(package("tar.gz")) as tarball:
            tarball.extractall(folder)
        top = os.path.basename(package("tar.gz"))[: -len(".tar.gz")]
        return os.path.join(folder, top, "bin", "remove-elements")

    def test_static_program_for_the_build_machine(self):
        program = self.program()
        headers = elf_headers(program)
        self.assertEqual(elf_machine(program), elf_machine(OPTIONS.program))
        self.assertNotIn("INTERP", headers, "the program has an interpreter")
        self.assertNotIn("(NEEDED)", headers, "the program needs shared libraries")
        kind = "DYN" if OPTIONS.static_link == "-static-pie" else "EXEC"
        self.assertRegex(headers, r"Type:\s*%s\b" % kind, "linked with %s" % OPTIONS.static_link)

    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0, "chroot needs root")
    def test_dialogue_in_an_empty_root(self):
        root = self.scratch()
        shutil.copy(self.program(), os.path.join(root, "remove-elements"))
        emulator = ["chroot", root]
        foreign = harness.options.emulator
        if foreign:
            # A static qemu-user needs nothing from the root either.
            static = shutil.which(foreign[0] + "-static")
            self.assertIsNotNone(static, "no %s-static (Debian: qemu-user-static)" % foreign[0])
            shutil.copy(static, root)
            emulator.append("/" + os.path.basename(static))
        self.assertDialogue("/remove-elements", emulator)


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
    for kind in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None) and pe.DIRECTORY_ENTRY_RESOURCE.entries or []:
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
        emulator = harness.options.emulator
        subprocess.run(["sh", os.path.join(HERE, "start_wine.sh")] + emulator + [program], check=True)
        self.assertDialogue(program, emulator, windows=True)


if __name__ == "__main__":
    harness.main()

"""The packages that cpack made in a build, checked as their users get them.
A build configured with -DREMOVE_ELEMENTS_PACKAGE_TESTS=ON registers these
under the CTest label `package`; they check what cpack left in the build's
packages/ folder, so they run after it, as packaging/release runs them:

    cpack -G "$(python3 cmake/rows.py generators release)" --config build/release/CPackConfig.cmake
    ctest --test-dir build/release -L package

or alone, one kind of package at a time (Files, Deb, Tarball, Rpm, Zip):

    python3 packaging/checks/test_packages.py --preset release --packages build/release/packages \\
        --version VERSION --program build/release/remove-elements --compiler=g++ Deb

The files must be exactly those that the preset's row of CMakePresets.json
names (cmake/rows.py), and each machine name of the row is the one that
the machine's own tools give (dpkg-architecture; the kernel's uname, for
the .rpm and the .tar.gz). Each package holds the files of its kind's row of
CONTENTS (below) and no other: the program, the manual page, the README,
the changelog and the licence, each as the project has it; every member is
root's, folders and programs 0755 and every other file 0644. Each program
passes the dialogue table (tests/test_dialogue.py), and each README names
the manual page where its package puts it and starts its first example
with the program as installed. Each Linux program is hardened:
read-only relocations bound at start, position-independent (the static one
wherever -static-pie links, which the test tries with --compiler), a stack
that cannot run, the stack protector, and CET on x86 or PAC and BTI on
64-bit Arm where the target's compiler takes the flag (see Hardening). Each
kind's test that passes records the SHA-256 of its package in --tested.

- A .deb: its architecture, its dependencies as dpkg-shlibdeps computed
  them (each library with its version; compared with dpkg-shlibdeps where
  dpkg has the target's libraries), lintian with every tag it knows. One that this machine runs is
  installed by apt into a clean Debian 12 root made by mmdebstrap from the
  essential set, so that apt brings in what Depends names; there the program
  runs, and removing the package leaves nothing of it. For a foreign machine,
  Debian (12, else 13) must have the packages that Depends names, in the
  versions it names, and the program runs against those libraries.
- A .tar.gz: a static program (with neither an interpreter nor shared
  libraries) for the build's machine, that runs in a root that holds
  nothing else but the emulator that starts it.
- An .rpm: its name, version, machine, licence and texts, its computed
  requirements, rpmlint (packaging/rpmlint.toml) with no error and no warning
  that CONTRIBUTING.md does not explain; installed by rpm into an empty root,
  the program runs, and erasing it leaves nothing of it.
- A .zip: the guide and the licence as CR LF text, and an .exe with version
  information, a manifest that runs it as its invoker, the
  large-address-aware flag, a random base address (with its relocations;
  high-entropy on x64) and data that cannot run, that runs under Wine.

The roots need root (chroot, mmdebstrap), and mmdebstrap Debian's archive.
The zip's checks need pefile (Debian: python3-pefile); a Python without it
runs this again through .ci/python-with.
"""

import collections
import contextlib
import functools
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path[:0] = [os.path.join(ROOT, "tests"), os.path.join(ROOT, "cmake")]

import c_library  # noqa: E402
import documents  # noqa: E402
import harness  # noqa: E402
import roots  # noqa: E402
import rows  # noqa: E402
import systems  # noqa: E402
import texts  # noqa: E402

parser = harness.option_parser(__doc__)
parser.add_argument("--preset", required=True, help="the build's configure preset, whose row names its packages")
parser.add_argument("--packages", required=True, help="the folder where cpack put them")
parser.add_argument("--version", required=True, help="the project's version")
parser.add_argument(
    "--tested", help="a folder where each kind's test, when it has passed, records the SHA-256 of the package it tested "
    "(NAME.sha256, as sha256sum writes it), by which packaging/release ships those bytes and no others"
)
parser.add_argument(
    "--compiler", action="append", default=[],
    help="a word of the command that compiles and links for the target (the build's C++ compiler and its flags): "
    "the tests try with it what links and which hardening flags it takes",
)
OPTIONS = harness.command_line(parser)
PROGRAM = harness.Program(OPTIONS)
ROW = rows.row(OPTIONS.preset)
FILES = rows.release_files(ROW, OPTIONS.version)

try:
    import pefile
except ImportError:
    if "zip" in ROW.release:
        python_with = os.path.join(ROOT, ".ci", "python-with")
        os.execv(python_with, [python_with, "pefile", os.path.abspath(__file__)] + sys.argv[1:])


def package(kind):
    """The path of the package of this kind that the row names."""
    return os.path.join(OPTIONS.packages, rows.file_name(kind, ROW.release[kind], OPTIONS.version))


def needs(kind):
    return unittest.skipUnless(kind in ROW.release, "the %s row names no .%s" % (OPTIONS.preset, kind))


def output_of(command, **options):
    """What the command prints, in the C locale, since readelf and the like
    translate the words that these tests read."""
    return subprocess.run(command, check=True, capture_output=True, text=True,
                          env=dict(os.environ, LC_ALL="C"), **options).stdout


def dpkg_has(package):
    """Whether dpkg has the package installed."""
    try:
        status = subprocess.run(["dpkg-query", "-W", "-f", "${Status}", package], capture_output=True, text=True).stdout
    except OSError:
        return False
    return status.endswith(" installed")


IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
needs_root = unittest.skipUnless(IS_ROOT, "it needs root")

# The manual page, and how each package's README tells its reader to read it.
MANUAL = "share/man/man1/remove-elements.1.gz"
BY_NAME = "`man remove-elements`"

# What each kind of package holds, and where: the program, the manual page,
# the README, the changelog and the licence, each at its path from the root
# that the package installs into (the tarball's and the zip's: their one
# top folder), None where the kind has none. A package holds these files and
# no other; each kind's test checks it against its row.
DOC = "share/doc/remove-elements/"
CONTENTS = {
    "deb": {"program": "usr/bin/remove-elements", "manual": "usr/" + MANUAL, "readme": "usr/" + DOC + "README.md.gz",
            "changelog": "usr/" + DOC + "changelog.gz", "licence": "usr/" + DOC + "copyright"},
    "rpm": {"program": "usr/bin/remove-elements", "manual": "usr/" + MANUAL, "readme": "usr/" + DOC + "README.md",
            "changelog": "usr/" + DOC + "CHANGELOG.md", "licence": "usr/share/licenses/remove-elements/LICENSE"},
    "tar.gz": {"program": "bin/remove-elements", "manual": MANUAL, "readme": DOC + "README.md",
               "changelog": DOC + "CHANGELOG.md", "licence": DOC + "LICENSE"},
    "zip": {"program": "remove-elements.exe", "manual": None, "readme": "README.txt",
            "changelog": None, "licence": "LICENSE.txt"},
}
# Which kind's test is which.
KIND_OF_TEST = {"Deb": "deb", "Rpm": "rpm", "Tarball": "tar.gz", "Zip": "zip"}


def contents(kind, role):
    return CONTENTS[kind][role]


def top_folder(kind):
    """The one folder that a tarball or a zip unpacks into, named as the file is."""
    return os.path.basename(package(kind))[: -len("." + kind)] + "/"


# A member of a package: its path from the root (as in CONTENTS), whether it
# is a folder, its permission bits, and its owner as the package records it
# (None where it records none: the .rpm has no numbers, a zip no names).
Member = collections.namedtuple("Member", "path folder mode uid gid user group")


def tar_members(archive, strip=""):
    found = []
    for info in archive.getmembers():
        path = info.name[2:] if info.name.startswith("./") else info.name
        if strip and path.rstrip("/") + "/" != strip:
            if not path.startswith(strip):
                raise AssertionError("%s lies outside the package's folder %s" % (info.name, strip))
            path = path[len(strip):]
        elif strip:
            path = ""
        found.append(Member(path.rstrip("/"), info.isdir(), info.mode & 0o7777, info.uid, info.gid, info.uname, info.gname))
    return found


def cpio_files(data):
    """{path: bytes} of the files of an uncompressed cpio archive (newc)."""
    files = {}
    at = 0
    while True:
        header = data[at: at + 110]
        if header[:6] not in (b"070701", b"070702"):
            raise AssertionError("not a cpio archive at %d" % at)
        fields = [int(header[6 + 8 * index: 14 + 8 * index], 16) for index in range(13)]
        mode, size, name_size = fields[1], fields[6], fields[11]
        name = data[at + 110: at + 110 + name_size - 1].decode()
        at = (at + 110 + name_size + 3) & ~3
        if name == "TRAILER!!!":
            return files
        if mode & 0o170000 == 0o100000:
            files[name[2:] if name.startswith("./") else name.lstrip("/")] = data[at: at + size]
        at = (at + size + 3) & ~3


ZIP_UNIX_OWNER = 0x7875


def sha256_of(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def zip_owner(info):
    """(uid, gid) from a zip member's Unix owner field, or (None, None)."""
    extra = info.extra
    while len(extra) >= 4:
        tag, size = int.from_bytes(extra[:2], "little"), int.from_bytes(extra[2:4], "little")
        body = extra[4: 4 + size]
        if tag == ZIP_UNIX_OWNER and body[:1] == b"\x01":
            uid_size = body[1]
            uid = int.from_bytes(body[2: 2 + uid_size], "little")
            gid_size = body[2 + uid_size]
            gid = int.from_bytes(body[3 + uid_size: 3 + uid_size + gid_size], "little")
            return uid, gid
        extra = extra[4 + size:]
    return None, None


@functools.lru_cache(maxsize=None)
def unpacked(kind):
    """(members, {path: bytes} of its files) of the package of this kind."""
    name = package(kind)
    if kind == "deb":
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", name], check=True, capture_output=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            members = tar_members(archive)
            files = {member.path: archive.extractfile("./" + member.path).read() for member in members if not member.folder}
    elif kind == "tar.gz":
        with tarfile.open(name) as archive:
            members = tar_members(archive, top_folder(kind))
            files = {member.path: archive.extractfile(top_folder(kind) + member.path).read()
                     for member in members if not member.folder}
    elif kind == "rpm":
        listed = output_of(["rpm", "-qp", "--queryformat", "[%{FILEMODES:octal} %{FILEUSERNAME} %{FILEGROUPNAME} %{FILENAMES}\n]", name])
        members = []
        for line in listed.splitlines():
            mode, user, group, path = line.split(" ", 3)
            mode = int(mode, 8)
            members.append(Member(path.lstrip("/"), mode & 0o170000 == 0o040000, mode & 0o7777, None, None, user, group))
        files = cpio_files(subprocess.run(["rpm2cpio", name], check=True, capture_output=True).stdout)
    else:
        with zipfile.ZipFile(name) as archive:
            members, files = [], {}
            for info in archive.infolist():
                if not info.filename.startswith(top_folder(kind)):
                    raise AssertionError("%s lies outside the package's folder %s" % (info.filename, top_folder(kind)))
                path = info.filename[len(top_folder(kind)):].rstrip("/")
                # A zip made elsewhere than on Unix has no modes (create_system 3 is Unix).
                mode = info.external_attr >> 16 & 0o7777 if info.create_system == 3 else None
                members.append(Member(path, info.is_dir(), mode, *zip_owner(info), None, None))
                if not info.is_dir():
                    files[path] = archive.read(info)
    return members, files


class Holds:
    """What every kind's test checks of its package: its row of CONTENTS,
    the texts as the project has them, and the owners and modes."""

    @classmethod
    def kind(cls):
        return KIND_OF_TEST[cls.__name__]

    @classmethod
    def record(cls):
        return os.path.join(OPTIONS.tested, os.path.basename(package(cls.kind())) + ".sha256")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.digest = sha256_of(package(cls.kind()))
        if OPTIONS.tested and os.path.exists(cls.record()):
            os.remove(cls.record())

    @classmethod
    def tearDownClass(cls):
        # The bytes that passed every test of their kind, which are those that
        # may ship.
        result = getattr(cls, "result", None)
        if OPTIONS.tested and result is not None and result.wasSuccessful() and sha256_of(package(cls.kind())) == cls.digest:
            os.makedirs(OPTIONS.tested, exist_ok=True)
            with open(cls.record(), "w") as record:
                record.write("%s  %s\n" % (cls.digest, os.path.basename(package(cls.kind()))))
        super().tearDownClass()

    def test_holds_the_files_of_its_row(self):
        members, _ = unpacked(self.kind())
        held = sorted(member.path for member in members if not member.folder)
        named = sorted(path for path in CONTENTS[self.kind()].values() if path)
        self.assertEqual(held, named, "the .%s does not hold the files that its row of CONTENTS names" % self.kind())

    def test_texts_are_the_projects(self):
        _, files = unpacked(self.kind())
        row = CONTENTS[self.kind()]
        with open(os.path.join(ROOT, "LICENSE"), "rb") as licence:
            expected = licence.read()
        if self.kind() == "zip":
            expected = expected.replace(b"\n", b"\r\n")
        self.assertEqual(files.get(row["licence"]), expected, "%s is not LICENSE" % row["licence"])
        if row["manual"]:
            with open(os.path.join(ROOT, "doc", "remove-elements.1"), "rb") as manual:
                self.assertEqual(gzip.decompress(files.get(row["manual"], b"")), manual.read(),
                                 "%s is not doc/remove-elements.1" % row["manual"])
        if row["changelog"]:
            changelog = files.get(row["changelog"], b"")
            if row["changelog"].endswith(".gz"):
                # Debian's format, made from CHANGELOG.md: the newest entry first.
                first = gzip.decompress(changelog).decode().split("\n", 1)[0]
                self.assertRegex(first, r"^remove-elements \(%s\) " % re.escape(OPTIONS.version), row["changelog"])
            else:
                with open(os.path.join(ROOT, "CHANGELOG.md"), "rb") as source:
                    self.assertEqual(changelog, source.read(), "%s is not CHANGELOG.md" % row["changelog"])

    def test_owned_by_root_with_standard_modes(self):
        members, _ = unpacked(self.kind())
        program = CONTENTS[self.kind()]["program"]
        wrong = []
        for member in members:
            owner = (member.uid, member.gid, member.user, member.group)
            if member.uid not in (0, None) or member.gid not in (0, None) or member.user not in ("root", "", None) \
                    or member.group not in ("root", "", None) or (self.kind() == "rpm" and owner[2:] != ("root", "root")):
                wrong.append("%s owned by %s" % (member.path or "the top folder", owner))
            mode = 0o755 if member.folder or member.path == program else 0o644
            if member.mode is not None and member.mode != mode:
                wrong.append("%s has mode %o, not %o" % (member.path or "the top folder", member.mode, mode))
        self.assertEqual(wrong, [], "members of the .%s that are not root's, 0755 for folders and programs, 0644 else"
                         % self.kind())


def manual_reading(readme, where_you_have_it):
    """Where the README's table of how to read the manual page has its row for where you have the program
    (README.md:LINE), and what the row says (tests/documents.py reads the README)."""
    place, command = documents.manual_reading(documents.parsed("README.md", readme), where_you_have_it)
    return place, "`%s`" % command


def first_command(readme):
    """The command of the README's first example, which starts the program."""
    return documents.first_command(documents.parsed("README.md", readme))


class PackageTest(unittest.TestCase):
    def run(self, result=None):
        # The result of the class's tests so far, for tearDownClass.
        type(self).result = result
        return super().run(result)

    def scratch(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        return folder

    def assertDialogue(self, program, emulator, windows=False):
        """The dialogue table (tests/test_dialogue.py) passes against the program, started by this command prefix;
        under qemu, its loader loads one C library (tests/c_library.py)."""
        if emulator and os.path.basename(emulator[0]).startswith("qemu-"):
            mixed = c_library.mixed(emulator, program)
            self.assertEqual(mixed, [], "%s under %s loads two C libraries" % (program, " ".join(emulator)))
        result = roots.dialogue_table(program, emulator, windows)
        self.assertEqual(result.returncode, 0, "the dialogue table against %s:\n%s" % (program, result.stderr[-4000:]))


class Files(PackageTest):
    def test_the_row_names_every_package_made(self):
        made = sorted(name for name in os.listdir(OPTIONS.packages) if os.path.isfile(os.path.join(OPTIONS.packages, name)))
        self.assertEqual(
            made, sorted(FILES), "%s holds other files than the %s row of CMakePresets.json names" % (OPTIONS.packages, OPTIONS.preset)
        )

    @unittest.skipIf(PROGRAM.windows, "the zip's machine is its program's, which the Zip tests check")
    def test_the_row_names_the_machine_as_its_own_tools_do(self):
        own = names_of_the_machine()
        named = {kind: machine for kind, machine in ROW.release.items() if kind in own}
        self.assertEqual(named, {kind: own[kind] for kind in named},
                         "the %s row of CMakePresets.json names its machine otherwise than the machine's own tools"
                         % OPTIONS.preset)


def names_of_the_machine():
    """What the target's own tools call its machine, asked of them rather
    than of the row: Debian's architecture, from dpkg-architecture and the
    compiler's multiarch triplet, and the kernel's machine name, which a static
    program built by the target's compiler reads with uname() where the
    row's emulator (if any) runs it. rpm and the tarballs name a machine as
    the kernel does."""
    triplet = output_of(OPTIONS.compiler + ["-print-multiarch"]).strip()
    debian = output_of(["dpkg-architecture", "-t", triplet, "-qDEB_HOST_ARCH"]).strip()
    source = "#include <sys/utsname.h>\n#include <cstdio>\nint main() { utsname u; uname(&u); std::puts(u.machine); }\n"
    with compiled(["-static"], source) as (built, probe):
        if built.returncode != 0:
            raise AssertionError("a static program does not link for the target:\n" + built.stderr)
        kernel = roots.output_of_probe(probe, PROGRAM.emulator).strip()
    return {"deb": debian, "rpm": kernel, "tar.gz": kernel}


def elf_headers(program):
    return output_of(["readelf", "--file-header", "--program-headers", "--dynamic", program])


def elf_machine(program):
    return re.search(r"Machine:\s*(.*)", elf_headers(program)).group(1).strip()


@contextlib.contextmanager
def compiled(flags, source):
    """The target's compiler run on the source, linked with the flags, in a
    folder of its own that goes at the end: yields the completed run and
    the path of the program that it made."""
    if not OPTIONS.compiler:
        raise AssertionError("the test needs --compiler, the target's C++ compiler")
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "try.cpp")
        with open(path, "w") as file:
            file.write(source)
        program = os.path.join(scratch, "try")
        command = OPTIONS.compiler + flags + [path, "-o", program]
        yield subprocess.run(command, capture_output=True, text=True, cwd=scratch), program


@functools.lru_cache(maxsize=None)
def compiler_takes(flag):
    """Whether the target's compiler takes the flag without a word, the rule by
    which CMakeLists.txt decides what the build hardens with."""
    with compiled(["-Werror", flag], "int main() { return 0; }\n") as (result, _):
        return result.returncode == 0 and not result.stderr.strip()


@functools.lru_cache(maxsize=None)
def static_pie_links():
    """Whether a static position-independent program links for the target:
    the C library has the start-up code for it (static-pie)."""
    with compiled(["-fPIE", "-static-pie"], "#include <iostream>\nint main() { std::cout << 1 << std::endl; }\n") as (result, _):
        return result.returncode == 0


@functools.lru_cache(maxsize=None)
def instructions(program):
    """{address: (mnemonic, operands)} of the program's .text."""
    objdump = output_of(OPTIONS.compiler[:1] + ["-print-prog-name=objdump"]).strip()
    listing = output_of([objdump, "-d", "-j", ".text", "--no-show-raw-insn", program])
    return {int(address, 16): (mnemonic, operands.strip())
            for address, mnemonic, operands in re.findall(r"^\s*([0-9a-f]+):\s+(\S+)[ \t]*(.*)$", listing, re.M)}


def count_of(program, mnemonics):
    return sum(1 for mnemonic, _ in instructions(program).values() if mnemonic in mnemonics)


def static_main(program):
    """The address of main in a static x86-64 program: what its start-up code
    hands the C library's start in %rdi."""
    entry = int(re.search(r"Entry point address:\s*0x([0-9a-f]+)", elf_headers(program)).group(1), 16)
    code = instructions(program)
    found = None
    for address in sorted(at for at in code if entry <= at < entry + 64):
        mnemonic, operands = code[address]
        if mnemonic.startswith("call") or mnemonic == "addr32":
            break
        loaded = re.search(r"^lea\S*\s.*\(%rip\),%rdi\s+#\s*(?:0x)?([0-9a-f]+)", mnemonic + " " + operands) \
            or re.search(r"^mov\S*\s+\$0x([0-9a-f]+),%rdi", mnemonic + " " + operands)
        if loaded:
            found = int(loaded.group(1), 16)
    return found


def function_at(program, address):
    """The instructions from the address to the function's first return."""
    code = instructions(program)
    body = []
    for at in sorted(at for at in code if at >= address):
        body.append(code[at])
        if code[at][0].startswith("ret"):
            break
    return body


class Hardening:
    """The hardening that the build gives its Linux programs, checked in each
    package's program: read-only relocations bound at start, a
    position-independent program, a stack that cannot run, the stack
    protector, and the processor's own control-flow protection where the
    target's compiler takes it (-fcf-protection on x86: endbr at function
    entries; -mbranch-protection=standard on 64-bit Arm: paciasp and bti).
    Debian 12's start files carry no GNU property note of CET or BTI, so the
    linker gives the program none either: the instructions are what show it.
    A static program's stack protector shows only where this test finds its
    main (x86-64); the same build's .deb and .rpm show it on every machine."""

    def assertFound(self, pattern, text, message):
        if not re.search(pattern, text):
            self.fail(message)

    def baseline(self, program, mnemonics):
        """How many of those instructions a program of nothing has, linked as this one."""
        with compiled(["-fPIE", "-pie", "-s"], "int main() { return 0; }\n") as (result, nothing):
            self.assertEqual(result.returncode, 0, result.stderr)
            return count_of(nothing, mnemonics)

    def assertHardened(self, program, static=False):
        headers = elf_headers(program)
        machine = elf_machine(program)
        self.assertFound(r"\bGNU_RELRO\b", headers, "no read-only relocations (-z relro)")
        stack = re.search(r"GNU_STACK(?:\s+\S+){5}\s+(\S+)", headers)
        self.assertIsNotNone(stack, "no GNU_STACK header: the stack can run code")
        self.assertNotIn("E", stack.group(1), "the stack can run code")
        position_independent = not static or static_pie_links()
        if position_independent:
            self.assertFound(r"Type:\s*DYN\b", headers, "not position-independent")
            self.assertFound(r"\(FLAGS\)\s.*\bBIND_NOW\b|\(FLAGS_1\)\s.*\bNOW\b", headers, "relocations not bound at start (-z now)")
        else:
            self.assertFound(r"Type:\s*EXEC\b", headers, "-static-pie does not link for the target, so plain -static")
        if not static:
            self.assertFound(r"\(FLAGS_1\)\s.*\bPIE\b", headers, "not position-independent")
            symbols = output_of(["readelf", "--dyn-syms", "--wide", program])
            self.assertFound(r"\bUND\s+__stack_chk_(fail|guard)\b", symbols, "no stack protector (__stack_chk_fail)")
        x86 = machine.startswith(("Advanced Micro Devices X86-64", "Intel 80386"))
        if x86 and compiler_takes("-fcf-protection"):
            endbr = ("endbr64", "endbr32")
            if static:
                self.assertIn("X86-64", machine, "a static 32-bit x86 program, whose main this test cannot find")
                main = static_main(program)
                self.assertIsNotNone(main, "main, which the start-up code hands the C library")
                body = function_at(program, main)
                self.assertIn(body[0][0], endbr, "main does not begin with endbr (-fcf-protection)")
                self.assertTrue(any("%fs:0x28" in operands for _, operands in body),
                                "main does not check the stack protector's guard (-fstack-protector-strong)")
            else:
                self.assertGreater(count_of(program, endbr), self.baseline(program, endbr),
                                   "no more endbr than the start files' (-fcf-protection)")
        if machine == "AArch64" and compiler_takes("-mbranch-protection=standard"):
            self.assertGreater(count_of(program, ("paciasp",)), 0, "no paciasp (-mbranch-protection=standard)")
            if not static:
                self.assertGreater(count_of(program, ("bti",)), self.baseline(program, ("bti",)),
                                   "no more bti than the start files' (-mbranch-protection=standard)")


@needs("deb")
class Deb(Holds, Hardening, PackageTest):
    def field(self, name):
        return output_of(["dpkg-deb", "-f", package("deb"), name]).strip()

    def test_architecture(self):
        self.assertEqual(self.field("Architecture"), ROW.release["deb"])

    def test_dependencies_are_computed(self):
        names = [name for name, _ in self.dependencies()]
        self.assertIn("libc6", names)
        self.assertIn("libstdc++6", names)
        for name, constraint in self.dependencies():
            self.assertRegex(name, r"^[a-z0-9][a-z0-9.+-]*$", "a package name of the target's own system")
            self.assertFalse(name.endswith("-cross"), "%s is a cross-compiler's package" % name)
            if name.startswith("lib"):
                # Without the version, apt installs the package where the
                # library is too old for the program.
                self.assertIsNotNone(constraint, "Depends names %s without the version (>= ...) that the program needs" % name)
                self.assertEqual(constraint[0], ">=", "Depends names %s with %s, not >=" % (name, constraint[0]))
        # The README's row of the .deb gives the least C library that Depends names, which each system of the
        # row has (packaging/checks/systems.py).
        findings = systems.downloads_findings(os.path.basename(package("deb")), dict(self.dependencies())["libc6"][1])
        if findings:
            self.fail("README.md's downloads against the .deb's Depends:\n" + "\n".join(findings))

    @unittest.skipUnless(all(dpkg_has("%s:%s" % (name, ROW.release.get("deb"))) for name in ("libc6", "libstdc++6")),
                         "dpkg has not the target's libraries (libc6, libstdc++6) to compute the dependencies with")
    def test_dependencies_are_those_dpkg_shlibdeps_computes(self):
        folder = self.scratch()
        os.mkdir(os.path.join(folder, "debian"))
        open(os.path.join(folder, "debian", "control"), "w").close()
        program = os.path.join(folder, "remove-elements")
        with open(program, "wb") as file:
            file.write(unpacked("deb")[1][CONTENTS["deb"]["program"]])
        computed = output_of(["dpkg-shlibdeps", "-O", "-e", program], cwd=folder)
        computed = re.sub(r"^shlibs:Depends=", "", computed.strip())
        expected = sorted(self.dependencies(computed))
        libraries = sorted(entry for entry in self.dependencies() if entry[0].startswith("lib"))
        self.assertEqual(libraries, expected, "the libraries that Depends names, not as dpkg-shlibdeps computes them")

    def test_lintian_finds_nothing(self):
        result = subprocess.run(
            ["lintian", "-I", "--pedantic", "--fail-on", "error,warning,info,pedantic", package("deb")],
            capture_output=True,
            text=True,
        )
        tags = "\n".join(line for line in result.stdout.splitlines() if not line.startswith("running with root"))
        self.assertEqual((result.returncode, tags), (0, ""))

    def dependencies(self, depends=None):
        """(name, version constraint or None) of each package that Depends names."""
        depends = self.field("Depends") if depends is None else depends
        self.assertTrue(depends.strip(), "the .deb has no Depends: apt would install it without the libraries it needs")
        found = []
        for part in depends.split(","):
            named = re.fullmatch(r"\s*([^\s(]+)\s*(?:\(([<>=]+)\s*([^)\s]+)\))?\s*", part)
            self.assertIsNotNone(named, "%r in Depends is not a package name with a version" % part)
            found.append((named.group(1), named.group(2) and (named.group(2), named.group(3))))
        return found

    def unpacked(self):
        folder = self.scratch()
        subprocess.run(["dpkg-deb", "-x", package("deb"), folder], check=True)
        return folder

    def test_dialogue(self):
        self.assertDialogue(os.path.join(self.unpacked(), contents("deb", "program")), PROGRAM.emulator)

    def test_readme_names_the_manual_page_by_name(self):
        folder = self.unpacked()
        with gzip.open(os.path.join(folder, contents("deb", "readme")), "rt") as readme:
            text = readme.read()
        place, reading = manual_reading(text, documents.INSTALLED)
        self.assertEqual((reading, first_command(text)), (BY_NAME, "remove-elements"),
                         "%s, and the first example's command, of the .deb's README" % place)
        self.assertTrue(os.path.isfile(os.path.join(folder, contents("deb", "manual"))))

    def test_program_hardened(self):
        self.assertHardened(os.path.join(self.unpacked(), contents("deb", "program")))

    @needs_root
    @unittest.skipIf(PROGRAM.emulator, "a foreign package's maintainer scripts cannot run here")
    def test_apt_installs_it_into_a_clean_root_and_removes_it(self):
        # Debian's essential set alone: apt must bring in what Depends names.
        root = os.path.join(self.scratch(), "root")
        roots.apt_root_with(package("deb"), ROW.release["deb"], root)
        listed = output_of(["dpkg-deb", "-c", package("deb")]).splitlines()
        paths = [line.split(None, 5)[5].lstrip(".") for line in listed]
        for name, _ in self.dependencies():
            with self.subTest(installed=name):
                subprocess.run(["chroot", root, "dpkg-query", "-W", name], check=True, stdout=subprocess.DEVNULL)
        self.assertTrue(os.path.isfile(os.path.join(root, "usr", "bin", "remove-elements")))
        self.assertTrue(os.path.isfile(os.path.join(root, "usr", MANUAL)))
        self.assertDialogue("/usr/bin/remove-elements", roots.chroot_prefix(root))
        subprocess.run(["chroot", root, "dpkg", "--purge", "remove-elements"], check=True, stdout=subprocess.DEVNULL)
        owned = [path for path in paths if not path.endswith("/") or "remove-elements" in path]
        left = [path for path in owned if os.path.lexists(root + path.rstrip("/"))]
        self.assertEqual(left, [], "what removing the package left in the root")

    @unittest.skipUnless(PROGRAM.emulator, "a native package is installed with apt instead")
    def test_dialogue_against_debians_own_libraries_for_the_machine(self):
        # Depends resolved by Debian for the target's architecture: in Debian
        # 12 where it has the architecture, else in Debian 13 (riscv64).
        root = os.path.join(self.scratch(), "root")
        names = [name for name, _ in self.dependencies()]
        roots.debian_root_for(ROW.release["deb"], names, root, debs=[package("deb")])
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
        self.assertDialogue(os.path.join(root, "usr", "bin", "remove-elements"),
                            roots.unpacked_root_prefix(root, PROGRAM.emulator))


@needs("tar.gz")
class Tarball(Holds, Hardening, PackageTest):
    def unpacked(self):
        """The folder that the tarball unpacks into."""
        folder = self.scratch()
        with tarfile.open(package("tar.gz")) as tarball:
            tarball.extractall(folder)
        return os.path.join(folder, os.path.basename(package("tar.gz"))[: -len(".tar.gz")])

    def program(self):
        return os.path.join(self.unpacked(), contents("tar.gz", "program"))

    def test_readme_names_the_manual_page_where_the_folder_holds_it(self):
        folder = self.unpacked()
        with open(os.path.join(folder, contents("tar.gz", "readme"))) as readme:
            text = readme.read()
        place, reading = manual_reading(text, documents.UNPACKED)
        self.assertEqual((reading, first_command(text)), ("`man -l %s`" % contents("tar.gz", "manual"), "bin/remove-elements"),
                         "%s, and the first example's command, of the .tar.gz's README" % place)
        self.assertTrue(os.path.isfile(os.path.join(folder, contents("tar.gz", "manual"))))
        # The README's line that unpacks a tarball and starts its program, run as it stands where it names this
        # one (the x86-64 tarball, which runs here), answering the program's questions.
        shown = documents.tarball_line(documents.parsed("README.md", text))
        if shown.file == os.path.basename(package("tar.gz")) and not PROGRAM.emulator:
            scratch = self.scratch()
            shutil.copy(package("tar.gz"), scratch)
            typed = b"4\n7 3 7 9\n7\n"
            ran = subprocess.run(["bash", "-c", shown.line], cwd=scratch, input=typed, capture_output=True)
            self.assertEqual((ran.returncode, ran.stdout, ran.stderr), (0, texts.PROMPTS + texts.survivors(3, 9), b""),
                             "%s: %s, given %r" % (shown.place, shown.line, typed))

    def test_program_hardened(self):
        self.assertHardened(self.program(), static=True)

    def test_static_program_for_the_build_machine(self):
        program = self.program()
        headers = elf_headers(program)
        self.assertEqual(elf_machine(program), elf_machine(PROGRAM.path))
        self.assertNotIn("INTERP", headers, "the program has an interpreter")
        self.assertNotIn("(NEEDED)", headers, "the program needs shared libraries")
        # Position-independent wherever the target links it so, which this
        # test finds out for itself.
        if static_pie_links():
            self.assertFound(r"Type:\s*DYN\b", headers, "-static-pie links for the target, but the program is not position-independent")
        else:
            self.assertFound(r"Type:\s*EXEC\b", headers, "-static-pie does not link for the target, so plain -static")

    @needs_root
    def test_dialogue_in_an_empty_root(self):
        self.assertDialogue(*roots.empty_root_with(self.program(), self.scratch(), PROGRAM.emulator))


# What rpmlint reports of every .rpm, each explained in CONTRIBUTING.md,
# which names it; rpmlint runs with the settings of packaging/rpmlint.toml.
RPMLINT = os.path.join(os.path.dirname(HERE), "rpmlint.toml")


@needs("rpm")
class Rpm(Holds, Hardening, PackageTest):
    def query(self, form):
        return output_of(["rpm", "-qp", "--queryformat", form, package("rpm")])

    def test_header(self):
        self.assertEqual(self.query("%{NAME} %{VERSION} %{RELEASE} %{ARCH} %{LICENSE}"),
                         "remove-elements %s 1 %s MIT" % (OPTIONS.version, ROW.release["rpm"]))
        for field in ("SUMMARY", "DESCRIPTION"):
            with self.subTest(field):
                self.assertNotIn("CPack", self.query("%%{%s}" % field), "CPack's own text")

    def test_requirements_are_computed(self):
        requires = output_of(["rpm", "-qp", "--requires", package("rpm")]).split("\n")
        for library in ("libc.so.6", "libstdc++.so.6"):
            with self.subTest(library):
                self.assertTrue(any(line.startswith(library + "(") for line in requires), requires)
        # The C library that the .rpm needs: the newest glibc that it requires.
        newest = max((tuple(map(int, version.split("."))) for version in re.findall(r"^libc\.so\.6\(GLIBC_([\d.]+)\)", "\n".join(requires), re.M)))
        # The README's row of the .rpm gives it, and each system of the row has it (packaging/checks/systems.py).
        findings = systems.downloads_findings(os.path.basename(package("rpm")), ".".join(map(str, newest)))
        if findings:
            self.fail("README.md's downloads against the .rpm's requirements:\n" + "\n".join(findings))

    def test_program_hardened(self):
        folder = self.scratch()
        program = os.path.join(folder, "remove-elements")
        with open(program, "wb") as file:
            file.write(unpacked("rpm")[1][contents("rpm", "program")])
        self.assertHardened(program)

    def test_rpmlint_finds_no_error_and_only_explained_warnings(self):
        result = subprocess.run(["rpmlint", "-c", RPMLINT, package("rpm")], capture_output=True, text=True)
        reports = re.findall(r"^\S+: ([EW]): (\S+)", result.stdout, re.M)
        self.assertEqual([tag for level, tag in reports if level == "E"], [], result.stdout)
        place, explained = documents.explained_rpmlint_warnings()
        for _, tag in reports:
            with self.subTest(tag):
                self.assertIn(tag, explained, "rpmlint's warning, which CONTRIBUTING.md's list of rpmlint's warnings"
                              " (%s) does not explain" % place)

    def test_installs_into_an_empty_root_and_removes_itself(self):
        root = self.scratch()
        rpm = roots.rpm_root_with(package("rpm"), root)
        self.assertTrue(os.path.isfile(os.path.join(root, contents("rpm", "manual"))))
        with open(os.path.join(root, contents("rpm", "readme"))) as readme:
            text = readme.read()
        place, reading = manual_reading(text, documents.INSTALLED)
        self.assertEqual((reading, first_command(text)), (BY_NAME, "remove-elements"),
                         "%s, and the first example's command, of the .rpm's README" % place)
        self.assertDialogue(os.path.join(root, contents("rpm", "program")), PROGRAM.emulator)
        subprocess.run(rpm + ["--erase", "remove-elements"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        left = []
        for folder, folders, files in os.walk(root):
            if not folder.startswith(os.path.join(root, "var")):
                left += [os.path.join(folder, name) for name in files + folders if name in files or "remove-elements" in name]
        self.assertEqual(left, [], "what removing the package left in the root")


# The sources in the repository of the .zip's texts.
ZIP_TEXTS = {"readme": "doc/README-windows.txt", "licence": "LICENSE"}
EXE = contents("zip", "program")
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
class Zip(Holds, PackageTest):
    def file(self, path):
        """A file of the zip, by its path inside its one folder."""
        return unpacked("zip")[1][path]

    def test_texts_have_cr_lf_line_ends(self):
        for role, source in ZIP_TEXTS.items():
            name = contents("zip", role)
            with self.subTest(name), open(os.path.join(ROOT, source), "rb") as original:
                self.assertTrue(self.file(name) == original.read().replace(b"\n", b"\r\n"),
                                "%s is not %s with CR LF line ends" % (name, source))

    def test_program_properties(self):
        pe = pefile.PE(data=self.file(EXE))
        flags = pe.FILE_HEADER.Characteristics
        self.assertTrue(flags & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_LARGE_ADDRESS_AWARE"], "large address aware")
        machine = pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64" if ROW.release["zip"] == "win64" else "IMAGE_FILE_MACHINE_I386"]
        self.assertEqual(pe.FILE_HEADER.Machine, machine)
        # Loaded at a random address (which needs its relocations), never run
        # from data pages, and on x64 anywhere in the 64-bit address space.
        hardening = ["DYNAMIC_BASE", "NX_COMPAT"] + ["HIGH_ENTROPY_VA"] * (ROW.release["zip"] == "win64")
        for name in hardening:
            with self.subTest(name):
                self.assertTrue(pe.OPTIONAL_HEADER.DllCharacteristics & pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_" + name],
                                "the .exe lacks %s" % name)
        self.assertFalse(flags & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"], "the .exe has no relocations")
        self.assertTrue(pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]].Size,
                        "the .exe has no relocations, and so loads at its one address")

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
            exe.write(self.file(EXE))
        roots.start_wine(program, PROGRAM.emulator)
        self.assertDialogue(program, PROGRAM.emulator, windows=True)


if __name__ == "__main__":
    harness.main(OPTIONS)

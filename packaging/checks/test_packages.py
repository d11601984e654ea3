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
64-bit Arm where the machine's compiler takes the flag (see Hardening). Each
kind's test that passes records the SHA-256 of its package in --tested.

- A .deb: its architecture, its dependencies as dpkg-shlibdeps computed
  them (each library with its version; compared with dpkg-shlibdeps where
  dpkg has the machine's libraries), lintian with every tag it knows. One that this machine runs is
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

Beside these, every property of each package and of its program, as the
format's library reads it, is compared whole with the project's own
description of it (packaging/checks/shipped/, descriptions.py): a property
that differs from it fails, with the difference and the description's
FILE:LINE, whether or not a test above names it. And no file of a package
holds the path of the build's folder or of the source's, the maker's host
name or home folder. With --describe FOLDER, nothing is tested: each
description that the row's packages meet is written into FOLDER as it would
read with what was made (for `diff -ru packaging/checks/shipped FOLDER`),
so that whoever changes a property on purpose changes its description in
the same commit.

Every format is read through its library (formats.py), none by hand or by a
tool's words, so that no check depends on the locale. The roots need root
(chroot, mmdebstrap), and mmdebstrap Debian's archive. The readers need
Debian's python3-debian, -rpm, -libarchive-c, -pyelftools, -capstone and
-pefile; a Python without them runs this again through .ci/python-with.
"""

import collections
import contextlib
import functools
import gzip
import hashlib
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path[:0] = [os.path.join(ROOT, "tests"), os.path.join(ROOT, "cmake")]

import c_library  # noqa: E402
import documents  # noqa: E402
import harness  # noqa: E402
import roots  # noqa: E402
import rows  # noqa: E402
import skips  # noqa: E402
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
parser.add_argument(
    "--describe", metavar="FOLDER",
    help="test nothing: write into FOLDER each description of packaging/checks/shipped/ that the row's packages "
    "meet, as it would read with what was made",
)
OPTIONS = harness.command_line(parser)

# The formats' readers, once the command line is read, so that the script
# answers --help without their libraries; without them, formats starts it
# again under a Python that has them.
import formats  # noqa: E402
import descriptions  # noqa: E402

formats.require()
pefile = formats.pefile

PROGRAM = harness.Program(OPTIONS)
ROW = rows.row(OPTIONS.preset)
FILES = rows.release_files(ROW, OPTIONS.version)

def package(kind):
    """The path of the package of this kind that the row names."""
    return os.path.join(OPTIONS.packages, rows.file_name(kind, ROW.release[kind], OPTIONS.version))


def needs(kind):
    return unittest.skipUnless(kind in ROW.release, skips.ROW_MAKES_NO_SUCH_PACKAGE)


def output_of(command, **options):
    """What the command prints on standard output (a value, not words, so in any locale)."""
    return subprocess.run(command, check=True, capture_output=True, text=True, **options).stdout


def dpkg_has(package):
    """Whether dpkg has the package installed."""
    try:
        status = subprocess.run(["dpkg-query", "-W", "-f", "${Status}", package], capture_output=True, text=True).stdout
    except OSError:
        return False
    return status.endswith(" installed")


IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
needs_root = unittest.skipUnless(IS_ROOT, skips.NEEDS_ROOT)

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


def path_in(kind, role):
    """The path of that file in the package of this kind (CONTENTS)."""
    return CONTENTS[kind][role]


def top_folder(kind):
    """The one folder that a tarball or a zip unpacks into, with its "/"."""
    return rows.top_folder(kind, OPTIONS.version, ROW.release[kind]) + "/"


# What a package holds: its members (formats.Member), with their paths
# from the root that the package installs into (as in CONTENTS, "" for the
# tarball's and the zip's top folder), and {path: bytes} of its files.
Held = collections.namedtuple("Held", "members files")


def sha256_of(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


@functools.lru_cache(maxsize=None)
def reader(kind):
    """The package of this kind, read once by its reader (formats.py)."""
    return {"deb": formats.Deb, "rpm": formats.Rpm, "tar.gz": formats.Tar, "zip": formats.Zip}[kind](package(kind))


def inside_top_folder(members, files, top):
    """The members and files with their paths from the package's one top folder."""
    inside = []
    for member in members:
        if member.path != top.rstrip("/") and not member.path.startswith(top):
            raise AssertionError("%s lies outside the package's folder %s" % (member.path, top))
        inside.append(member._replace(path=member.path[len(top):]))
    return inside, {path[len(top):]: data for path, data in files.items()}


@functools.lru_cache(maxsize=None)
def held(kind):
    """What the package of this kind holds (Held)."""
    package = reader(kind)
    if kind == "deb":
        return Held(package.data_members, package.data_files)
    if kind == "rpm":
        # The file list as rpm installs it, which names owners and no numbers.
        members = [formats.Member(file.name.lstrip("/"), "folder" if file.mode & 0o170000 == 0o040000 else "file",
                                  file.mode & 0o7777, None, None, file.user, file.group, file.mtime, file.size,
                                  file.linkto) for file in package.files()]
        return Held(members, package.payload()[3])
    return Held(*inside_top_folder(package.members, package.files, top_folder(kind)))


def program_of(kind):
    """The bytes of the package's program."""
    return held(kind).files[path_in(kind, "program")]


def facts():
    """What the descriptions' placeholders stand for in this release."""
    return descriptions.Facts(OPTIONS.version, ROW.release.values(), descriptions.commit_epoch(ROOT))


def fields_of(kind):
    """What the package records beside its files' bytes, as text: a .deb's
    control files and members' names, an .rpm's header, a tarball's or a
    zip's members' names, owners, comments and extra fields."""
    package = reader(kind)
    if kind == "deb":
        parts = [part.name.encode() for part, _ in package.parts] + list(package.control_files.values())
    elif kind == "rpm":
        parts = [str(value).encode() for _, value in package.tags()]
    elif kind == "tar.gz":
        parts = [("%s %s %s %s" % (member.path, member.user, member.group, member.target)).encode()
                 for member in package.members]
        parts += [str(package.pax_headers).encode(), (formats.GzipHeader(package.bytes).name or "").encode()]
    else:
        parts = [info.filename.encode() + info.comment + info.extra for info in package.infos] + [package.comment]
    return b"\n".join(parts)


def maker_traces():
    """What no shipped file may hold, with what it is: the folders of the
    source and of the build, the maker's home folder (paths), and the
    maker's host name (a name)."""
    build = os.path.dirname(os.path.abspath(OPTIONS.packages))
    return [(ROOT, "the source's folder"), (build, "the build's folder"), (os.path.expanduser("~"), "the maker's home folder"),
            (socket.gethostname(), "the maker's host name")]


def traces_in(data, traces):
    """Those of the traces that the bytes hold in their text (a text file
    whole; in another, runs of four or more printable characters, in ASCII
    or in Windows' UTF-16, as strings(1) finds them; inside a gzip file, in
    what it holds): a path where it is not part of a longer name (it may go
    on with a "/"), and a name where it is not a part of a longer name or of
    a path (as "vm" is of /proc/sys/vm). Text alone, so that a short host
    name is not found in a program's code."""
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    try:
        text = [data.decode()] if b"\0" not in data else []
    except UnicodeDecodeError:
        text = []
    if not text:
        text = [run.decode("ascii") for run in re.findall(rb"[\x20-\x7e]{4,}", data)]
        text += [run.decode("utf-16-le") for run in re.findall(rb"(?:[\x20-\x7e]\x00){4,}", data)]
    found = []
    for trace, what in traces:
        bound = r"[\w.-]" if trace.startswith("/") else r"[\w./-]"
        pattern = re.compile(r"(?<!%s)%s(?!%s)" % (bound, re.escape(trace), bound))
        if any(pattern.search(run) for run in text):
            found.append("%s (%s)" % (what, trace))
    return found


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
        members = held(self.kind()).members
        files = sorted(member.path for member in members if member.type != "folder")
        named = sorted(path for path in CONTENTS[self.kind()].values() if path)
        self.assertEqual(files, named, "the .%s does not hold the files that its row of CONTENTS names" % self.kind())

    def test_texts_are_the_projects(self):
        files = held(self.kind()).files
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
        members = held(self.kind()).members
        program = CONTENTS[self.kind()]["program"]
        wrong = []
        for member in members:
            owner = (member.uid, member.gid, member.user, member.group)
            if member.uid not in (0, None) or member.gid not in (0, None) or member.user not in ("root", "", None) \
                    or member.group not in ("root", "", None) or (self.kind() == "rpm" and owner[2:] != ("root", "root")):
                wrong.append("%s owned by %s" % (member.path or "the top folder", owner))
            mode = 0o755 if member.type == "folder" or member.path == program else 0o644
            if member.mode is not None and member.mode != mode:
                wrong.append("%s has mode %o, not %o" % (member.path or "the top folder", member.mode, mode))
        self.assertEqual(wrong, [], "members of the .%s that are not root's, 0755 for folders and programs, 0644 else"
                         % self.kind())

    def test_described_whole(self):
        # Every property of the package and of its program, against its
        # description in packaging/checks/shipped/.
        findings = []
        for name, lines in descriptions.rendered(self.kind(), reader(self.kind()), program_of(self.kind()), facts()):
            findings += descriptions.compared(name, lines, facts())
        if findings:
            self.fail("the .%s differs from its descriptions (- described, + made):\n%s" % (self.kind(), "\n".join(findings)))

    def test_holds_no_trace_of_its_maker(self):
        traces = maker_traces()
        files = [("the package's own fields", fields_of(self.kind()))] + sorted(held(self.kind()).files.items())
        found = ["%s holds %s" % (path, ", ".join(traces_in(data, traces))) for path, data in files if traces_in(data, traces)]
        self.assertEqual(found, [], "files of the .%s that hold what differs from maker to maker" % self.kind())


def packaged_manual_reading(readme, where_you_have_it):
    """Where a packaged README's table of how to read the manual page has its row for where you have the
    program (README.md:LINE), and the row's command in its backticks, as the README writes it
    (documents.manual_reading() gives it bare)."""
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
        result = roots.dialogue_table(program, OPTIONS.preset, emulator, windows)
        self.assertEqual(result.returncode, 0, "the dialogue table against %s:\n%s" % (program, result.stderr[-4000:]))


class Files(PackageTest):
    def test_the_row_names_every_package_made(self):
        made = sorted(name for name in os.listdir(OPTIONS.packages) if os.path.isfile(os.path.join(OPTIONS.packages, name)))
        self.assertEqual(
            made, sorted(FILES), "%s holds other files than the %s row of CMakePresets.json names" % (OPTIONS.packages, OPTIONS.preset)
        )

    @unittest.skipIf(PROGRAM.windows, skips.ZIP_MACHINE_IS_ITS_PROGRAMS)
    def test_the_row_names_the_machine_as_its_own_tools_do(self):
        own = names_of_the_machine()
        named = {kind: machine for kind, machine in ROW.release.items() if kind in own}
        self.assertEqual(named, {kind: own[kind] for kind in named},
                         "the %s row of CMakePresets.json names its machine otherwise than the machine's own tools"
                         % OPTIONS.preset)


def names_of_the_machine():
    """What the tools for the row's machine call it, asked of them rather
    than of the row: Debian's architecture, from dpkg-architecture and the
    compiler's multiarch triplet, and the kernel's machine name, which a static
    program built by the machine's compiler reads with uname() where the
    row's emulator (if any) runs it. rpm and the tarballs name a machine as
    the kernel does."""
    triplet = output_of(OPTIONS.compiler + ["-print-multiarch"]).strip()
    debian = output_of(["dpkg-architecture", "-t", triplet, "-qDEB_HOST_ARCH"]).strip()
    source = "#include <sys/utsname.h>\n#include <cstdio>\nint main() { utsname u; uname(&u); std::puts(u.machine); }\n"
    with compiled(["-static"], source) as (built, helper):
        if built.returncode != 0:
            raise AssertionError("a static program does not link for the machine:\n" + built.stderr)
        kernel = roots.output_of_helper_program(helper, PROGRAM.emulator).strip()
    return {"deb": debian, "rpm": kernel, "tar.gz": kernel}


@functools.lru_cache(maxsize=None)
def elf(program):
    """The ELF program at this path, read by pyelftools (formats.Elf)."""
    with open(program, "rb") as file:
        return formats.Elf(file.read())


@contextlib.contextmanager
def compiled(flags, source):
    """The target's compiler run on the source, linked with the flags, in a
    folder of its own that goes at the end: yields the completed run and
    the path of the program that it made."""
    if not OPTIONS.compiler:
        raise AssertionError("the test needs --compiler, the machine's C++ compiler")
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "try.cpp")
        with open(path, "w") as file:
            file.write(source)
        program = os.path.join(scratch, "try")
        command = OPTIONS.compiler + flags + [path, "-o", program]
        yield subprocess.run(command, capture_output=True, text=True, cwd=scratch), program


@functools.lru_cache(maxsize=None)
def compiler_takes(flag):
    """Whether the machine's compiler takes the flag without a word, the rule by
    which CMakeLists.txt decides what the build hardens with."""
    with compiled(["-Werror", flag], "int main() { return 0; }\n") as (result, _):
        return result.returncode == 0 and not result.stderr.strip()


@functools.lru_cache(maxsize=None)
def static_pie_links():
    """Whether a static position-independent program links for the machine:
    the C library has the start-up code for it (static-pie)."""
    with compiled(["-fPIE", "-static-pie"], "#include <iostream>\nint main() { std::cout << 1 << std::endl; }\n") as (result, _):
        return result.returncode == 0


@functools.lru_cache(maxsize=None)
def instructions(program):
    """(mnemonic, operands) of each instruction of the program's .text, as capstone shows them."""
    return [(mnemonic, operands) for _, mnemonic, operands in elf(program).instructions()]


def count_of(program, wanted):
    """How many instructions of the program are among those wanted: (mnemonic, operands), or a mnemonic alone."""
    return sum(1 for mnemonic, operands in instructions(program) if mnemonic in wanted or (mnemonic, operands) in wanted)


# The processors' own control-flow protection, as capstone shows it:
# endbr on x86 (-fcf-protection), and paciasp and bti on 64-bit Arm
# (-mbranch-protection=standard).
ENDBR = ("endbr64", "endbr32")


# A segment that can run code; the dynamic section's flags of relocations
# bound at start and of a position-independent program.
PF_X = 1
DF_BIND_NOW = 8
DF_1_NOW = 1
DF_1_PIE = 0x08000000


class Hardening:
    """The hardening that the build gives its Linux programs, checked in each
    package's program: read-only relocations bound at start, a
    position-independent program, a stack that cannot run, the stack
    protector, and the processor's own control-flow protection where the
    machine's compiler takes it (-fcf-protection on x86: endbr at function
    entries; -mbranch-protection=standard on 64-bit Arm: paciasp and bti).
    Debian 12's start files carry no GNU property note of CET or BTI, so the
    linker gives the program none either: the instructions are what show it.
    A static program's stack protector shows only where this test finds its
    main (x86-64); the same build's .deb and .rpm show it on every machine."""

    def assertHolds(self, condition, message):
        if not condition:
            self.fail(message)

    def baseline(self, program, wanted):
        """How many of those instructions a program of nothing has, linked as this one."""
        with compiled(["-fPIE", "-pie", "-s"], "int main() { return 0; }\n") as (result, nothing):
            self.assertEqual(result.returncode, 0, result.stderr)
            return count_of(nothing, wanted)

    def assertHardened(self, program, static=False):
        read = elf(program)
        machine = read.machine
        segments = {segment.p_type: segment for segment in read.segments()}
        self.assertHolds("PT_GNU_RELRO" in segments, "no read-only relocations (-z relro)")
        self.assertIn("PT_GNU_STACK", segments, "no GNU_STACK header: the stack can run code")
        self.assertFalse(segments["PT_GNU_STACK"].p_flags & PF_X, "the stack can run code")
        flags = read.dynamic_value("DT_FLAGS") or 0
        flags_1 = read.dynamic_value("DT_FLAGS_1") or 0
        position_independent = not static or static_pie_links()
        if position_independent:
            self.assertHolds(read.header.e_type == "ET_DYN", "not position-independent")
            self.assertHolds(flags & DF_BIND_NOW or flags_1 & DF_1_NOW, "relocations not bound at start (-z now)")
        else:
            self.assertHolds(read.header.e_type == "ET_EXEC", "-static-pie does not link for the target, so plain -static")
        if not static:
            self.assertHolds(flags_1 & DF_1_PIE, "not position-independent")
            self.assertHolds(any(symbol.name in ("__stack_chk_fail", "__stack_chk_guard") and symbol["st_shndx"] == "SHN_UNDEF"
                                 for symbol in read.dynamic_symbols()), "no stack protector (__stack_chk_fail)")
        if machine in ("EM_X86_64", "EM_386") and compiler_takes("-fcf-protection"):
            if static:
                self.assertEqual(machine, "EM_X86_64", "a static 32-bit x86 program, whose main this test cannot find")
                main = read.static_x86_64_main()
                self.assertIsNotNone(main, "main, which the start-up code hands the C library")
                body = read.function_at(main)
                self.assertIn(body[0][0], ENDBR, "main does not begin with endbr (-fcf-protection)")
                self.assertTrue(any("fs:[0x28]" in operands for _, operands in body),
                                "main does not check the stack protector's guard (-fstack-protector-strong)")
            else:
                self.assertGreater(count_of(program, ENDBR), self.baseline(program, ENDBR),
                                   "no more endbr than the start files' (-fcf-protection)")
        if machine == "EM_AARCH64" and compiler_takes("-mbranch-protection=standard"):
            self.assertGreater(count_of(program, [formats.PACIASP]), 0, "no paciasp (-mbranch-protection=standard)")
            if not static:
                self.assertGreater(count_of(program, formats.BTI), self.baseline(program, formats.BTI),
                                   "no more bti than the start files' (-mbranch-protection=standard)")


@needs("deb")
class Deb(Holds, Hardening, PackageTest):
    def field(self, name):
        return (reader("deb").field(name) or "").strip()

    def test_architecture(self):
        self.assertEqual(self.field("Architecture"), ROW.release["deb"])

    def test_dependencies_are_computed(self):
        names = [name for name, _ in self.dependencies()]
        self.assertIn("libc6", names)
        self.assertIn("libstdc++6", names)
        for name, constraint in self.dependencies():
            self.assertRegex(name, r"^[a-z0-9][a-z0-9.+-]*$", "a package name of the machine's own system")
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
                         skips.DPKG_HAS_NO_LIBRARIES_OF_THE_MACHINE)
    def test_dependencies_are_those_dpkg_shlibdeps_computes(self):
        folder = self.scratch()
        os.mkdir(os.path.join(folder, "debian"))
        open(os.path.join(folder, "debian", "control"), "w").close()
        program = os.path.join(folder, "remove-elements")
        with open(program, "wb") as file:
            file.write(program_of("deb"))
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
        """(name, version constraint or None) of each package that Depends names, as python3-debian parses it."""
        depends = self.field("Depends") if depends is None else depends
        self.assertTrue(depends.strip(), "the .deb has no Depends: apt would install it without the libraries it needs")
        found = []
        for choice, part in zip(formats.relations(depends), depends.split(",")):
            self.assertEqual(len(choice), 1, "%r in Depends is not a package name with a version" % part)
            self.assertFalse(choice[0]["arch"] or choice[0]["restrictions"] or choice[0]["archqual"],
                             "%r in Depends is not a package name with a version" % part)
            found.append((choice[0]["name"], choice[0]["version"]))
        return found

    def unpacked_folder(self):
        """A folder into which the .deb's installed tree was unpacked."""
        folder = self.scratch()
        reader("deb").extract(folder)
        return folder

    def test_dialogue(self):
        self.assertDialogue(os.path.join(self.unpacked_folder(), path_in("deb", "program")), PROGRAM.emulator)

    def test_readme_names_the_manual_page_by_name(self):
        folder = self.unpacked_folder()
        with gzip.open(os.path.join(folder, path_in("deb", "readme")), "rt") as readme:
            text = readme.read()
        place, reading = packaged_manual_reading(text, documents.INSTALLED)
        self.assertEqual((reading, first_command(text)), (BY_NAME, "remove-elements"),
                         "%s, and the first example's command, of the .deb's README" % place)
        self.assertTrue(os.path.isfile(os.path.join(folder, path_in("deb", "manual"))))

    def test_program_hardened(self):
        self.assertHardened(os.path.join(self.unpacked_folder(), path_in("deb", "program")))

    @needs_root
    @unittest.skipIf(PROGRAM.emulator, skips.FOREIGN_MAINTAINER_SCRIPTS)
    def test_apt_installs_it_into_a_clean_root_and_removes_it(self):
        # Debian's essential set alone: apt must bring in what Depends names.
        root = os.path.join(self.scratch(), "root")
        roots.apt_root_with(package("deb"), ROW.release["deb"], root)
        paths = ["/%s%s" % (member.path, "/" * (member.type == "folder")) for member in reader("deb").data_members]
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

    @unittest.skipUnless(PROGRAM.emulator, skips.NATIVE_PACKAGE_INSTALLED_BY_APT)
    def test_dialogue_against_debians_own_libraries_for_the_machine(self):
        # Depends resolved by Debian for the machine's architecture: in Debian
        # 12 where it has the architecture, else in Debian 13 (riscv64).
        root = os.path.join(self.scratch(), "root")
        names = [name for name, _ in self.dependencies()]
        roots.debian_root_for(ROW.release["deb"], names, root, debs=[package("deb")])
        archives = os.path.join(root, "var", "cache", "apt", "archives")
        versions = {}
        for name in os.listdir(archives):
            if name.endswith(".deb"):
                fields = formats.control_fields(os.path.join(archives, name))
                versions[fields["Package"]] = fields["Version"]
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
    def unpacked_folder(self):
        """The folder that the tarball unpacks into."""
        folder = self.scratch()
        reader("tar.gz").extract(folder)
        return os.path.join(folder, top_folder("tar.gz"))

    def program(self):
        return os.path.join(self.unpacked_folder(), path_in("tar.gz", "program"))

    def test_readme_names_the_manual_page_where_the_folder_holds_it(self):
        folder = self.unpacked_folder()
        with open(os.path.join(folder, path_in("tar.gz", "readme"))) as readme:
            text = readme.read()
        place, reading = packaged_manual_reading(text, documents.UNPACKED)
        self.assertEqual((reading, first_command(text)), ("`man -l %s`" % path_in("tar.gz", "manual"), "bin/remove-elements"),
                         "%s, and the first example's command, of the .tar.gz's README" % place)
        self.assertTrue(os.path.isfile(os.path.join(folder, path_in("tar.gz", "manual"))))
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
        read = elf(self.program())
        self.assertEqual(read.machine, elf(PROGRAM.path).machine)
        self.assertNotIn("PT_INTERP", read.segment_types(), "the program has an interpreter")
        self.assertNotIn("DT_NEEDED", [entry.entry.d_tag for entry in read.dynamic_tags()],
                         "the program needs shared libraries")
        # Position-independent wherever the target links it so, which this
        # test finds out for itself.
        if static_pie_links():
            self.assertHolds(read.header.e_type == "ET_DYN", "-static-pie links for the target, but the program is not position-independent")
        else:
            self.assertHolds(read.header.e_type == "ET_EXEC", "-static-pie does not link for the target, so plain -static")

    @needs_root
    def test_dialogue_in_an_empty_root(self):
        self.assertDialogue(*roots.empty_root_with(self.program(), self.scratch(), PROGRAM.emulator))


# What rpmlint reports of every .rpm, each explained in CONTRIBUTING.md,
# which names it; rpmlint runs with the settings of packaging/rpmlint.toml.
RPMLINT = os.path.join(os.path.dirname(HERE), "rpmlint.toml")


@needs("rpm")
class Rpm(Holds, Hardening, PackageTest):
    def test_header(self):
        header = reader("rpm")
        self.assertEqual(" ".join(header.tag(tag) for tag in ("NAME", "VERSION", "RELEASE", "ARCH", "LICENSE")),
                         "remove-elements %s 1 %s MIT" % (OPTIONS.version, ROW.release["rpm"]))
        for field in ("SUMMARY", "DESCRIPTION"):
            with self.subTest(field):
                self.assertNotIn("CPack", header.tag(field), "CPack's own text")

    def test_requirements_are_computed(self):
        requires = reader("rpm").requires()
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
            file.write(program_of("rpm"))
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
        self.assertTrue(os.path.isfile(os.path.join(root, path_in("rpm", "manual"))))
        with open(os.path.join(root, path_in("rpm", "readme"))) as readme:
            text = readme.read()
        place, reading = packaged_manual_reading(text, documents.INSTALLED)
        self.assertEqual((reading, first_command(text)), (BY_NAME, "remove-elements"),
                         "%s, and the first example's command, of the .rpm's README" % place)
        self.assertDialogue(os.path.join(root, path_in("rpm", "program")), PROGRAM.emulator)
        subprocess.run(rpm + ["--erase", "remove-elements"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        left = []
        for folder, folders, files in os.walk(root):
            if not folder.startswith(os.path.join(root, "var")):
                left += [os.path.join(folder, name) for name in files + folders if name in files or "remove-elements" in name]
        self.assertEqual(left, [], "what removing the package left in the root")


# The sources in the repository of the .zip's texts.
ZIP_TEXTS = {"readme": "doc/README-windows.txt", "licence": "LICENSE"}
EXE = path_in("zip", "program")


@needs("zip")
class Zip(Holds, PackageTest):
    def file(self, path):
        """A file of the zip, by its path inside its one folder."""
        return held("zip").files[path]

    def test_texts_have_cr_lf_line_ends(self):
        for role, source in ZIP_TEXTS.items():
            name = path_in("zip", role)
            with self.subTest(name), open(os.path.join(ROOT, source), "rb") as original:
                self.assertTrue(self.file(name) == original.read().replace(b"\n", b"\r\n"),
                                "%s is not %s with CR LF line ends" % (name, source))

    def test_program_properties(self):
        pe = formats.pe(self.file(EXE))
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

        strings, _ = formats.version_strings(pe)
        for key in ("FileVersion", "ProductVersion"):
            self.assertEqual(strings.get(key), OPTIONS.version, key)
        for key in ("ProductName", "FileDescription", "LegalCopyright"):
            self.assertTrue(strings.get(key), key)
        fixed = pe.VS_FIXEDFILEINFO[0]
        major, minor, patch = (int(part) for part in OPTIONS.version.split("."))
        packed = ((major << 16 | minor) << 32) | (patch << 16)
        for field in ("FileVersion", "ProductVersion"):
            self.assertEqual(getattr(fixed, field + "MS") << 32 | getattr(fixed, field + "LS"), packed, field)

        manifest = formats.manifest_of(pe)
        self.assertIsNotNone(manifest, "an application manifest (resource type 24, id 1)")
        levels = [element.get("level") for element in manifest.iter() if element.tag.endswith("}requestedExecutionLevel")]
        self.assertEqual(levels, ["asInvoker"], "the manifest's requestedExecutionLevel")

    def test_dialogue_under_wine(self):
        folder = self.scratch()
        program = os.path.join(folder, EXE)
        with open(program, "wb") as exe:
            exe.write(self.file(EXE))
        roots.start_wine(program, PROGRAM.emulator)
        self.assertDialogue(program, PROGRAM.emulator, windows=True)


def describe(folder):
    """Writes into the folder each description that the row's packages meet, as it would read with what was made."""
    os.makedirs(folder, exist_ok=True)
    every_row = rows.rows()
    shown = {}
    for kind in ROW.release:
        for name, lines in descriptions.rendered(kind, reader(kind), program_of(kind), facts()):
            machine = descriptions.row_machine(name, ROW)
            machines = [each for each in (descriptions.row_machine(name, row) for row in every_row) if each]
            shown[name] = descriptions.merged(name, lines, facts(), machine, machines)
    for name, text in shown.items():
        with open(os.path.join(folder, name), "w") as file:
            file.write(text)
        print(os.path.join(folder, name))


if __name__ == "__main__":
    if OPTIONS.describe:
        describe(OPTIONS.describe)
    else:
        harness.main(OPTIONS)

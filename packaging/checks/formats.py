"""The formats that a release ships, each read by the library made for it,
so that no check reads an archive or a header by hand, nor a tool's words
(which change with the locale). One reader per format, used by every check
of it:

  Deb(path)          a .deb: python3-debian (its ar members, control
                     fields and members, data members and files, changelog)
  Rpm(path)          an .rpm: python3-rpm (its header: every tag, the file
                     list, the dependencies) and python3-libarchive-c (its
                     payload)
  Tar(path)          a tarball: tarfile, and libarchive for its format
  Zip(path)          a .zip: zipfile, and libarchive for each member's owner
  GzipHeader(data)   the header of a gzip stream (see there why by hand)
  Elf(data)          an ELF program: python3-pyelftools (header, segments,
                     sections, dynamic section, symbols, notes), and its
                     instructions by python3-capstone
  pe(data)           a Windows program: python3-pefile
  manifest_of(pe)    the application manifest of a Windows program, by
                     xml.etree

Each archive gives its members as Member tuples, in the archive's order,
and its files' bytes by path. This module is the one that imports the
libraries (LIBRARIES, below); the checks that name a library's own tables
take it from here (formats.pefile, say). It imports without them, so that
a script answers --help without them; a script calls require() once it has
read its options, which starts it again under a Python that has them all
(.ci/python-with), or says what to install.
"""

import collections
import ctypes
import functools
import io
import operator
import os
import stat
import struct
import sys
import tarfile
import xml.etree.ElementTree
import zipfile

# The libraries' modules, each with its Debian package, as .ci/python-with
# takes them; .ci/install-prerequisites' group `package` installs them.
LIBRARIES = {"debian": "python3-debian", "rpm": "python3-rpm", "libarchive": "python3-libarchive-c",
             "elftools": "python3-pyelftools", "capstone": "python3-capstone", "pefile": "python3-pefile"}

try:
    import capstone
    import capstone.x86
    import debian.changelog
    import debian.deb822
    import debian.debfile
    import elftools.elf.descriptions
    import elftools.elf.dynamic
    import elftools.elf.elffile
    import elftools.elf.enums
    import elftools.elf.gnuversions
    import elftools.elf.sections
    import libarchive
    import libarchive.ffi
    import pefile
    import rpm
except ImportError as error:
    # The first Python on PATH may not see Debian's python3-* modules, where
    # the system's does: require() starts the script again there.
    MISSING = error
else:
    MISSING = None


def require():
    """Returns where this Python has every library; else starts the running
    script again, with its arguments, under the first Python that has them
    all (.ci/python-with), which names the packages to install where none
    has."""
    if MISSING is None:
        return
    python_with = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                               ".ci", "python-with")
    modules = ",".join("%s=%s" % pair for pair in LIBRARIES.items())
    os.execv(python_with, [python_with, modules, os.path.abspath(sys.argv[0])] + sys.argv[1:])


def flag_names(value, names):
    """The names of the flags set in a value, by {name: bits}, in the order
    of their bits (a name of several bits where all of them are set), then
    the bits that none of those names covers, as one number."""
    shown = [name for name, bits in sorted(names.items(), key=lambda pair: pair[1]) if bits and value & bits == bits]
    rest = value & ~functools.reduce(operator.or_, (names[name] for name in shown), 0)
    return shown + (["0x%x" % rest] if rest else [])


def member_kind(mode):
    """What an archive's member is, by the file type of its mode (st_mode,
    as rpm and libarchive give it): "folder", "file", "link" (a symbolic
    one) or "other"."""
    return ("folder" if stat.S_ISDIR(mode) else "file" if stat.S_ISREG(mode) else "link" if stat.S_ISLNK(mode)
            else "other")


# A member of an archive: its path as stored but for a leading "./" or "/"
# and a folder's trailing "/", its type (member_kind(), or "hard link" in a
# tarball), its permission bits, its owner as numbers and as names
# (None where the format records none: an .rpm's header has no numbers, a
# zip no names), its time in seconds since 1970 (UTC), its size and the
# target of a link ("" for none).
Member = collections.namedtuple("Member", "path type mode uid gid user group mtime size target")


def stored_path(name):
    if name.startswith("./"):
        name = name[2:]
    return name.strip("/") if name not in ("", ".", "./") else ""


# tarfile's types of member, as the file types of a mode that member_kind()
# reads; tarfile keeps the type apart from the mode.
TAR_FILE_TYPES = {tarfile.REGTYPE: stat.S_IFREG, tarfile.AREGTYPE: stat.S_IFREG, tarfile.CONTTYPE: stat.S_IFREG,
                  tarfile.DIRTYPE: stat.S_IFDIR, tarfile.SYMTYPE: stat.S_IFLNK}


def tar_member(info):
    """A tarfile member as a Member; a hard link, a file's second name, is a kind of its own."""
    kind = "hard link" if info.islnk() else member_kind(TAR_FILE_TYPES.get(info.type, 0))
    return Member(stored_path(info.name), kind, info.mode & 0o7777, info.uid, info.gid, info.uname, info.gname,
                  info.mtime, info.size, info.linkname)


def tar_contents(archive):
    """(members, {path: bytes} of the files) of an open tarfile."""
    members, files = [], {}
    for info in archive.getmembers():
        member = tar_member(info)
        members.append(member)
        if info.isreg():
            files[member.path] = archive.extractfile(info).read()
    return members, files


@functools.lru_cache(maxsize=None)
def _libarchive_names():
    """What libarchive says of an archive that libarchive-c does not ask it:
    its functions that give the format's name, the number of filters and
    each filter's name (the compressor, outermost first)."""
    return (libarchive.ffi.ffi("format_name", [ctypes.c_void_p], ctypes.c_char_p),
            libarchive.ffi.ffi("filter_count", [ctypes.c_void_p], ctypes.c_int),
            libarchive.ffi.ffi("filter_name", [ctypes.c_void_p, ctypes.c_int], ctypes.c_char_p))


# What libarchive reads of a member, kept past the reader's next member:
# its mode with its file type (member_kind()).
Entry = collections.namedtuple("Entry", "pathname mode uid gid mtime atime ctime size linkpath data")


def _entries(reader):
    """(format name, [filter names], [Entry]) of an open libarchive reader."""
    entries = [Entry(entry.pathname, entry.mode, entry.uid, entry.gid, entry.mtime, entry.atime, entry.ctime,
                     entry.size, entry.linkpath, b"".join(entry.get_blocks()))
               for entry in reader]
    pointer = reader._pointer
    format_name, filter_count, filter_name = _libarchive_names()
    filters = [filter_name(pointer, index).decode() for index in range(filter_count(pointer))]
    return format_name(pointer).decode(), [name for name in filters if name != "none"], entries


def archive_form(data):
    """(format name, [compressors, outermost first]) of an archive in bytes, as libarchive names them."""
    with libarchive.memory_reader(data) as reader:
        form, filters, _ = _entries(reader)
    return form, filters


class Deb:
    """A .deb, by python3-debian, read once: its ar members, control fields,
    control.tar's and data.tar's members and files, and its changelog."""

    def __init__(self, path):
        self.path = path
        package = debian.debfile.DebFile(path)
        try:
            self.control_fields = package.debcontrol()
            self.changelog = package.changelog()
            self.control_members, self.control_files = tar_contents(package.control.tgz())
            self.data_members, self.data_files = tar_contents(package.data.tgz())
            # The parts' bytes last: reading them moves the position that the
            # tar readers above read from.
            self.parts = []
            for part in package.getmembers():
                part.seek(0)
                self.parts.append((part, part.read()))
        finally:
            package.close()

    def ar_members(self):
        """(Member, bytes) of each of the ar archive's members, in order."""
        return [(Member(part.name, "file", int(part.fmode.strip(), 8) & 0o7777, part.owner, part.group, None, None,
                        part.mtime, part.size, ""), data) for part, data in self.parts]

    def fields(self):
        """The control file's fields, in order: [(name, value)]."""
        return list(self.control_fields.items())

    def field(self, name):
        return self.control_fields.get(name)

    def extract(self, folder):
        """Unpacks the installed tree into the folder, as dpkg would place it."""
        data = next(data for part, data in self.parts if part.name.startswith("data.tar"))
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            archive.extractall(folder)


def relations(text):
    """The packages that a relation field's text names: [[{"name",
    "version": (operator, version) or None, ...}]], each inner list a choice
    of alternatives, as python3-debian parses it."""
    return debian.deb822.PkgRelation.parse_relations(text) if text.strip() else []


def control_fields(path):
    """The control fields of a .deb alone (python3-debian), without reading its data."""
    package = debian.debfile.DebFile(path)
    try:
        return package.debcontrol()
    finally:
        package.close()


def _rpm_header(path):
    transactions = rpm.TransactionSet()
    # An unsigned package: no signature to check, and no key to check it
    # with; the header's digests rpm checks as it reads it.
    transactions.setVSFlags(rpm._RPMVSF_NOSIGNATURES)
    descriptor = os.open(path, os.O_RDONLY)
    try:
        return transactions.hdrFromFdno(descriptor)
    finally:
        os.close(descriptor)


class Rpm:
    """An .rpm: its header by python3-rpm, its payload by libarchive."""

    # The kinds of dependency that rpm records, each by the start of its tags' names.
    DEPENDENCIES = {"requires": "REQUIRE", "provides": "PROVIDE", "conflicts": "CONFLICT", "obsoletes": "OBSOLETE",
                    "recommends": "RECOMMEND", "suggests": "SUGGEST", "supplements": "SUPPLEMENT",
                    "enhances": "ENHANCE", "order": "ORDER"}

    @classmethod
    def dependency_tags(cls):
        """The names of the tags that hold the dependencies, as tags() names them."""
        return {rpm.tagnames[getattr(rpm, "RPMTAG_" + base + part)]
                for base in cls.DEPENDENCIES.values() for part in ("NAME", "FLAGS", "VERSION")}

    def __init__(self, path):
        self.path = path
        self.header = _rpm_header(path)

    def tags(self):
        """[(tag name, value)] of every tag that the header holds, in the order of their numbers."""
        return [(rpm.tagnames.get(tag, str(tag)), self.header[tag]) for tag in self.header.keys()]

    def tag(self, name):
        return self.header[getattr(rpm, "RPMTAG_" + name)]

    def dependencies(self, kind):
        """[(name, flags, version)] of each dependency of that kind, as rpm.ds reads them."""
        tag = getattr(rpm, "RPMTAG_%sNAME" % self.DEPENDENCIES[kind])
        return [(each.N(), each.Flags(), each.EVR()) for each in rpm.ds(self.header, tag)]

    def requires(self):
        """Each requirement as rpm -q --requires shows it: its name, and its comparison if any."""
        return [each.DNEVR()[2:] for each in rpm.ds(self.header, "requires")]

    def files(self):
        """The header's file list: rpm.file objects (name, mode, user, group, mtime, fflags, size, digest, linkto, ...)."""
        return list(rpm.files(self.header))

    def compressed_payload(self):
        """The payload as the package holds it, compressed (libarchive's rpm filter alone)."""
        with libarchive.file_reader(self.path, format_name="raw", filter_name="rpm") as reader:
            return b"".join(block for entry in reader for block in entry.get_blocks())

    def raw_payload(self):
        """The payload's archive, uncompressed."""
        with libarchive.file_reader(self.path, format_name="raw") as reader:
            return b"".join(block for entry in reader for block in entry.get_blocks())

    def payload(self):
        """(format, [compressors], members, {path: bytes}) of the payload, as libarchive reads it."""
        with libarchive.file_reader(self.path) as reader:
            form, filters, entries = _entries(reader)
        members, files = [], {}
        for entry in entries:
            kind = member_kind(entry.mode)
            member = Member(stored_path(entry.pathname), kind, entry.mode & 0o7777, entry.uid, entry.gid, None, None,
                            entry.mtime, entry.size, entry.linkpath or "")
            members.append(member)
            if kind == "file":
                files[member.path] = entry.data
        return form, [name for name in filters if name != "rpm"], members, files


class Tar:
    """A tarball, by tarfile; its format as libarchive names it."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as file:
            self.bytes = file.read()
        with tarfile.open(fileobj=io.BytesIO(self.bytes)) as archive:
            self.pax_headers = dict(archive.pax_headers)
            self.members, self.files = tar_contents(archive)

    def form(self):
        return archive_form(self.bytes)

    def extract(self, folder):
        with tarfile.open(fileobj=io.BytesIO(self.bytes)) as archive:
            archive.extractall(folder)


class Zip:
    """A .zip, by zipfile; each member's owner and times as libarchive reads
    them from its extra fields."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as file:
            self.bytes = file.read()
        with zipfile.ZipFile(io.BytesIO(self.bytes)) as archive:
            self.infos = archive.infolist()
            self.comment = archive.comment
            self.files = {info.filename: archive.read(info) for info in self.infos if not info.is_dir()}
        with libarchive.memory_reader(self.bytes) as reader:
            self.entries = {entry.pathname: entry for entry in _entries(reader)[2]}
        self.members = []
        for info in self.infos:
            entry = self.entries[info.filename]
            kind = member_kind(entry.mode)
            # A zip made elsewhere than on Unix has no modes (create system 3 is Unix).
            mode = info.external_attr >> 16 & 0o7777 if info.create_system == 3 else None
            self.members.append(Member(stored_path(info.filename), kind, mode, entry.uid, entry.gid, None, None,
                                       entry.mtime, info.file_size, ""))

    def form(self):
        return archive_form(self.bytes)


def zip_extra_fields(extra):
    """[(id, size)] of the fields of a zip member's extra field. zipfile
    gives the extra field as bytes, and libarchive only the values that it
    takes from the fields it knows (times, owner): which fields a member
    carries is read here, from their id and size, each a little-endian
    16-bit number (the zip format's APPNOTE, 4.5.1)."""
    fields = []
    while len(extra) >= 4:
        field, size = struct.unpack("<HH", extra[:4])
        fields.append((field, size))
        extra = extra[4 + size:]
    return fields


class GzipHeader:
    """The header of a gzip stream (RFC 1952, 2.3): its flags, the time and
    name that it records, its extra flags and its system. Python's gzip reads
    the header but keeps only the time, and libarchive none of it, so the
    ten fixed bytes and the name that may follow them are read here."""

    FLAGS = {1: "FTEXT", 2: "FHCRC", 4: "FEXTRA", 8: "FNAME", 16: "FCOMMENT"}

    def __init__(self, data):
        magic, method, flags, self.mtime, self.extra_flags, self.system = struct.unpack("<HBBIBB", data[:10])
        if magic != 0x8B1F or method != 8:
            raise AssertionError("not a gzip stream of deflate")
        self.flags = [name for bit, name in sorted(self.FLAGS.items()) if flags & bit]
        self.name = None
        if flags & 4:
            raise AssertionError("a gzip header with extra fields, which this reader does not take")
        if flags & 8:
            self.name = data[10: data.index(b"\0", 10)].decode("latin-1")


class Elf:
    """An ELF program, by python3-pyelftools; its code by python3-capstone."""

    def __init__(self, data):
        self.bytes = data
        self.file = elftools.elf.elffile.ELFFile(io.BytesIO(data))
        self.header = self.file.header

    @property
    def machine(self):
        return self.header.e_machine

    def segments(self):
        return [segment.header for segment in self.file.iter_segments()]

    def segment_types(self):
        return [segment.p_type for segment in self.segments()]

    def sections(self):
        return list(self.file.iter_sections())

    def dynamic_tags(self):
        """The dynamic section's entries, in order: pyelftools' DynamicTag."""
        section = self.file.get_section_by_name(".dynamic")
        if not isinstance(section, elftools.elf.dynamic.DynamicSection):
            return []
        return list(section.iter_tags())

    def dynamic_value(self, tag):
        return next((entry.entry.d_val for entry in self.dynamic_tags() if entry.entry.d_tag == tag), None)

    def interpreter(self):
        for segment in self.file.iter_segments():
            if segment.header.p_type == "PT_INTERP":
                return segment.get_interp_name()
        return None

    def dynamic_symbols(self):
        section = self.file.get_section_by_name(".dynsym")
        return list(section.iter_symbols()) if section else []

    def versions_needed(self):
        """[(library, [version names])] that the program needs (.gnu.version_r)."""
        section = self.file.get_section_by_name(".gnu.version_r")
        if not isinstance(section, elftools.elf.gnuversions.GNUVerNeedSection):
            return []
        return [(needed.name, [aux.name for aux in auxiliaries]) for needed, auxiliaries in section.iter_versions()]

    def notes(self):
        """[(section name, note)] of each note: its n_name, n_type and n_desc."""
        found = []
        for section in self.sections():
            if isinstance(section, elftools.elf.sections.NoteSection):
                found += [(section.name, note) for note in section.iter_notes()]
        return found

    def build_id(self):
        return next((note["n_desc"] for _, note in self.notes() if note["n_type"] == "NT_GNU_BUILD_ID"), None)

    def disassembler(self):
        modes = {"EM_X86_64": (capstone.CS_ARCH_X86, capstone.CS_MODE_64),
                 "EM_386": (capstone.CS_ARCH_X86, capstone.CS_MODE_32),
                 "EM_AARCH64": (capstone.CS_ARCH_ARM64, capstone.CS_MODE_ARM)}
        if self.machine not in modes:
            raise AssertionError("no disassembler here for %s" % self.machine)
        disassembler = capstone.Cs(*modes[self.machine])
        # Bytes that are no instruction (padding) are passed over, not the end.
        disassembler.skipdata = True
        return disassembler

    def text(self):
        section = self.file.get_section_by_name(".text")
        return section["sh_addr"], section.data()

    def instructions(self):
        """(address, mnemonic, operands) of each instruction of .text, as
        capstone shows them. Capstone 4 shows Arm's pointer authentication and
        branch targets as hints: see PACIASP and BTI."""
        address, code = self.text()
        return [(at, mnemonic, operands) for at, _, mnemonic, operands in self.disassembler().disasm_lite(code, address)]

    def detailed(self, start, count):
        """Capstone's instructions, with their operands' details, from the address on."""
        address, code = self.text()
        disassembler = self.disassembler()
        disassembler.detail = True
        return list(disassembler.disasm(code[start - address:], start, count))

    def static_x86_64_main(self):
        """The address of main in a static x86-64 program: what its start-up
        code hands the C library's start in %rdi (by lea from %rip, or by
        mov of a constant), before its first call; None if it hands none."""
        entry = self.header.e_entry
        found = None
        for instruction in self.detailed(entry, 32):
            if instruction.address >= entry + 64 or instruction.mnemonic.startswith("call"):
                break
            operands = instruction.operands
            if len(operands) != 2 or operands[0].type != capstone.x86.X86_OP_REG \
                    or operands[0].reg != capstone.x86.X86_REG_RDI:
                continue
            if instruction.mnemonic == "lea" and operands[1].type == capstone.x86.X86_OP_MEM \
                    and operands[1].mem.base == capstone.x86.X86_REG_RIP:
                found = instruction.address + instruction.size + operands[1].mem.disp
            elif instruction.mnemonic == "mov" and operands[1].type == capstone.x86.X86_OP_IMM:
                found = operands[1].imm
        return found

    def function_at(self, start):
        """(mnemonic, operands) of the instructions from the address to the first return."""
        address, code = self.text()
        body = []
        for _, _, mnemonic, operands in self.disassembler().disasm_lite(code[start - address:], start):
            body.append((mnemonic, operands))
            if mnemonic.startswith("ret"):
                break
        return body


# AArch64's hint instructions, as capstone 4 shows them: paciasp is hint
# 25, and bti, with or without its targets (c, j, jc), hints 32 to 38.
PACIASP = ("hint", "#0x19")
BTI = [("hint", "#0x%x" % number) for number in (0x20, 0x22, 0x24, 0x26)]


def pe(data):
    return pefile.PE(data=data)


# The resource type of an application manifest (RT_MANIFEST), and the id
# whose manifest Windows reads when the program starts.
RT_MANIFEST = 24
CREATEPROCESS_MANIFEST_RESOURCE_ID = 1


def resources(program):
    """[(type, id or name, language, sublanguage, data)] of each resource of a
    pefile.PE, as pefile reads its resource tree."""
    found = []
    for kind in getattr(getattr(program, "DIRECTORY_ENTRY_RESOURCE", None), "entries", []):
        for resource in kind.directory.entries:
            for language in resource.directory.entries:
                data = language.data.struct
                found.append((kind.id if kind.id is not None else str(kind.name), resource.id if resource.id is not None
                              else str(resource.name), language.data.lang, language.data.sublang,
                              program.get_data(data.OffsetToData, data.Size)))
    return found


def manifest_of(program):
    """The application manifest that Windows reads when the program starts,
    as an xml.etree element, or None."""
    for kind, identifier, _, _, data in resources(program):
        if kind == RT_MANIFEST and identifier == CREATEPROCESS_MANIFEST_RESOURCE_ID:
            return xml.etree.ElementTree.fromstring(data)
    return None


def version_strings(program):
    """{key: value} of the version resource's strings, and [(key, value)] of its variables."""
    strings, variables = {}, []
    for info in getattr(program, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update((key.decode(), value.decode()) for key, value in table.entries.items())
            for variable in getattr(entry, "Var", []):
                variables += [(key.decode() if isinstance(key, bytes) else key, value)
                              for key, value in variable.entry.items()]
    return strings, variables


def debian_changelog(text):
    return debian.changelog.Changelog(text)


def rpm_flags(prefix):
    """{name: bit} of rpm's one-bit flags whose names start with the
    prefix, the prefix left out, for flag_names(): a dependency's
    (RPMSENSE_), or a file's (RPMFILE_, as %doc, %license, %config mark it;
    the RPMFILE_STATE_ values are no flags, but the states of an installed
    file). Of two names of one bit, the later in rpm's sorted names."""
    by_bit = {getattr(rpm, name): name[len(prefix):] for name in sorted(dir(rpm))
              if name.startswith(prefix) and not name.startswith("RPMFILE_STATE_")}
    return {name: bit for bit, name in by_bit.items() if bit and bit & (bit - 1) == 0}

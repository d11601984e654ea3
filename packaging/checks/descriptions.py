"""What a release ships, described property by property in the project's
own text files, packaging/checks/shipped/*.txt, one for each kind of
package and one for each kind of program in them (RENDERINGS); and what was
made, read through the formats' libraries (formats.py) and rendered into
the same lines, so that the two are compared whole, every line both ways,
and a property that nobody thought to check shows as a difference. The
package tests compare each package of a row and its program
(test_packages.py, each kind's test_described_whole), the source's checks
the source tarball (test_source.py, Form.test_described_whole); each of
them, given --describe FOLDER, writes the descriptions into FOLDER as they
would read with what was made (merged()), for `diff -ru
packaging/checks/shipped FOLDER`, so that whoever changes a property on
purpose changes its description in the same commit.

A description holds one property a line, in the order in which the
rendering gives them; a line that starts with `#` is a comment, and each
file's header tells its subject, the properties that its lines hold and
its placeholders. A line that starts with machine names in brackets,
`[amd64 arm64] ...`, holds only for the rows that name one of those
machines (CMakePresets.json; cmake/rows.py), each named in the terms of
the first kind of package of the file's subject that the row makes
(row_machine()); any other line holds for every row. A placeholder stands
for a value that differs from release to release, which the check
computes ({version}, {machine}, {commit time}, ...); a line that holds one
of ENTRY_PLACEHOLDERS or TREE_PLACEHOLDERS stands for one line each of a
list that has its home elsewhere (CHANGELOG.md's entries, the commit's
files).

    lines = descriptions.deb_lines(formats.Deb(path), facts)
    findings = descriptions.compared("deb.txt", lines, facts)

compared() gives the difference, each line with the FILE:LINE of the
description that disagrees (a line made and not described: the line of
the description after which it would stand), or nothing where they agree.
"""

import calendar
import datetime
import difflib
import email.utils
import hashlib
import os
import re
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SHIPPED = os.path.join(HERE, "shipped")
sys.path[:0] = [os.path.join(SOURCE, "tests"), os.path.join(SOURCE, "cmake")]

import documents  # noqa: E402
import formats  # noqa: E402
import rows  # noqa: E402

# The lines that expand into one line for each thing of a list, by the
# placeholders that they hold: each of CHANGELOG.md's entries (and of its
# items), or each path of the commit's tree.
ENTRY_PLACEHOLDERS = ("{entry version}", "{entry date}", "{entry time}", "{item}")
TREE_PLACEHOLDERS = ("{path}", "{type}", "{mode}", "{blob}")


class Facts:
    """What the check knows of the release that it checks: the version, the
    row's machine names, the commit's time (SOURCE_DATE_EPOCH, as the build
    takes it), and for the source the commit and its tree."""

    def __init__(self, version, machines, epoch, commit=None, tree=None):
        self.version = version
        self.machines = set(machines)
        self.epoch = epoch
        self.commit = commit
        self.tree = tree or []

    def time(self, seconds):
        """A time as the descriptions write it: {commit time}, or the time in UTC."""
        if seconds == self.epoch:
            return "{commit time}"
        return time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime(seconds)) if seconds is not None else "none"

    def clock(self, date_time):
        """A time without a zone, as a zip's member records it (to the even
        second): {commit clock}, the commit's time on UTC's clock, or as recorded."""
        utc = time.gmtime(self.epoch)
        if tuple(date_time) == tuple(utc[:5]) + (utc.tm_sec // 2 * 2,):
            return "{commit clock}"
        return "%04d-%02d-%02d %02d:%02d:%02d" % tuple(date_time)

    def versioned(self, text, form):
        """The text with the version written as {version} where the text is
        the form, with the release's version in the form's {version}."""
        return form if text == form.replace("{version}", self.version) else text


def git(tree, *arguments):
    return subprocess.run(["git", "-C", tree] + list(arguments), check=True, capture_output=True, text=True).stdout


def commit_epoch(tree):
    """The commit's time, as the build takes it for SOURCE_DATE_EPOCH
    (packaging/cpack-options.cmake.in): the environment's, or git's."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    return int(git(tree, "log", "-1", "--format=%ct"))


def committed(tree):
    """Facts of the commit checked out in the tree, for its source tarball:
    its id, its time (git's, which git archive gives every member), and
    (path, type, mode, blob) of each folder and file of its tree, in git's
    order, with the modes that git archive gives them under tar.umask 022."""
    entries = []
    for entry in git(tree, "ls-tree", "-r", "-t", "-z", "HEAD").split("\0"):
        if not entry:
            continue
        mode_type_object, path = entry.split("\t", 1)
        mode, kind, blob = mode_type_object.split()
        if kind == "tree":
            entries.append((path, "folder", "0755", ""))
        elif mode == "120000":
            entries.append((path, "link", "0777", blob))
        else:
            entries.append((path, "file", "0755" if mode == "100755" else "0644", blob))
    return git(tree, "rev-parse", "HEAD").strip(), int(git(tree, "log", "-1", "--format=%ct")), entries


# The description files and their lines.


class Described:
    """A line of a description: where it stands (FILE:LINE), the machines it
    holds for (None: every row), and its text."""

    def __init__(self, place, machines, text):
        self.place, self.machines, self.text = place, machines, text


def described(name):
    """The lines of the description file, without its comments."""
    path = os.path.join(SHIPPED, name)
    lines = []
    with open(path) as file:
        for number, line in enumerate(file.read().split("\n"), 1):
            if not line.strip() or line.startswith("#"):
                continue
            machines = None
            selected = re.match(r"\[([^\]]*)\] (.*)$", line)
            if selected:
                machines, line = set(selected.group(1).split()), selected.group(2)
            lines.append(Described(documents.where(os.path.relpath(path, SOURCE), number), machines, line))
    return lines


def one_line(item):
    """An item of CHANGELOG.md (documents.changelog(): its lines) as one
    line, as the descriptions write it: its lines joined with spaces."""
    return " ".join(line.strip() for line in item)


def items_of(text):
    """The items of a packaged changelog's entry ("* " or "- " items, with
    their continuation lines), each one line, as one_line() writes CHANGELOG.md's."""
    items = []
    for line in text.split("\n"):
        stripped = line.strip()
        if stripped.startswith(("* ", "- ")) or stripped and not items:
            items.append(stripped[2:].strip() if stripped.startswith(("* ", "- ")) else stripped)
        elif stripped:
            items[-1] += " " + stripped
    return items


def debian_times(entries):
    """The time that the Debian changelog gives each of CHANGELOG.md's
    entries (documents.changelog()), the newest first: its date at midnight
    UTC, and entries of one day a second apart, the oldest first
    (packaging/changelog.cmake)."""
    times = []
    previous, seconds = None, 0
    for entry in reversed(entries):
        seconds = seconds + 1 if entry.date == previous else calendar.timegm(time.strptime(entry.date, "%Y-%m-%d"))
        times.insert(0, email.utils.format_datetime(datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)))
        previous = entry.date
    return times


def stands_for_a_list(text):
    return any(placeholder in text for placeholder in ENTRY_PLACEHOLDERS + TREE_PLACEHOLDERS)


def expanded(lines, facts):
    """The lines with each run of lines that stand for a list written out:
    once for each of CHANGELOG.md's entries (and of its items), or for each
    path of the commit's tree."""
    out = []
    at = 0
    while at < len(lines):
        family = next((placeholders for placeholders in (ENTRY_PLACEHOLDERS, TREE_PLACEHOLDERS)
                       if any(placeholder in lines[at].text for placeholder in placeholders)), None)
        if family is None:
            out.append(lines[at])
            at += 1
            continue
        run = []
        while at < len(lines) and any(placeholder in lines[at].text for placeholder in family):
            run.append(lines[at])
            at += 1
        if family is ENTRY_PLACEHOLDERS:
            entries = documents.changelog()
            for entry, debian_time in zip(entries, debian_times(entries)):
                for line in run:
                    text = (line.text.replace("{entry version}", entry.version).replace("{entry date}", entry.date)
                            .replace("{entry time}", debian_time))
                    for item in (entry.items if "{item}" in text else [None]):
                        out.append(Described(line.place, line.machines, text if item is None
                                             else text.replace("{item}", one_line(item))))
        else:
            for path, kind, mode, blob in facts.tree:
                for line in run:
                    # A folder has no blob, and no line of its blob.
                    if blob or "{blob}" not in line.text:
                        text = line.text.replace("{path}", path).replace("{type}", kind).replace("{mode}", mode)
                        out.append(Described(line.place, line.machines, text.replace("{blob}", blob)))
    return out


def row_machine(name, row):
    """The name by which the description file names the row's machine: its
    machine in the terms of the first kind of package of the file's subject
    (RENDERINGS) that the row makes, or None if it makes none."""
    return next((row.release[kind] for kind, renderings in RENDERINGS.items()
                 if kind in row.release and name in (file for file, _ in renderings)), None)


def selected(lines, machines):
    return [line for line in lines if line.machines is None or line.machines & machines]


def compared(name, made, facts):
    """The difference between the description file and the lines made, a
    line each, with the FILE:LINE of the description's line; [] if none."""
    lines = expanded(selected(described(name), facts.machines), facts)
    wanted = [line.text for line in lines]
    findings = []
    matcher = difflib.SequenceMatcher(None, wanted, made, autojunk=False)
    for operation, first, last, made_first, made_last in matcher.get_opcodes():
        if operation == "equal":
            continue
        for line in lines[first:last]:
            findings.append("%s: - %s" % (line.place, line.text))
        if made_first < made_last:
            after = lines[first - 1].place + " (after)" if first > 0 else "%s:1 (before)" % os.path.relpath(
                os.path.join(SHIPPED, name), SOURCE)
            place = lines[first].place if first < last else after
            findings += ["%s: + %s" % (place, text) for text in made[made_first:made_last]]
    return findings


class Editable:
    """A line of a description file as merged() edits it: a comment, kept as
    it stands, or a property and the machines it holds for."""

    def __init__(self, text, machines=None):
        self.text, self.machines = text, machines

    @property
    def comment(self):
        return self.machines is None


def property_of(text):
    """What a line of a description is of: its first word (identity,
    segment, section, field, member, ...)."""
    return re.match(r"[^ :]*", text).group(0)


def place_of_new_line(lines, text, after, before):
    """The index of the line after which merged() puts a line that the row
    has and no line of the file between `after` and `before` (the row's
    lines on each side of it; -1 and len(lines) for none) holds: after the
    last line between them of the same property (another machine's
    segments, say), else after the row's line before it where that is of
    the same property, else just before the row's line after it, past the
    comment that opens that line's part. So a line keeps to its part of the
    file, whatever other machines' lines stand around it."""
    same = [index for index in range(after + 1, before)
            if not lines[index].comment and property_of(lines[index].text) == property_of(text)]
    if same:
        return same[-1]
    if after >= 0 and property_of(lines[after].text) == property_of(text):
        return after
    return before - 1


def merged(name, made, facts, machine, machines):
    """The text of the description file as it would be with the lines made
    for the row whose machine it names `machine`, the other machines' lines
    kept (`machines`: every machine that the file names, in order; none for
    the source): what a maintainer who changed a property on purpose puts
    in its place. A line that stands for a list is kept as it is."""
    if not machines:
        machine, machines = "*", ["*"]
    every = set(machines)
    lines = []
    with open(os.path.join(SHIPPED, name)) as file:
        for line in file.read().rstrip("\n").split("\n"):
            chosen = re.match(r"\[([^\]]*)\] (.*)$", line)
            if not line.strip() or line.startswith("#"):
                lines.append(Editable(line))
            else:
                lines.append(Editable(chosen.group(2), set(chosen.group(1).split())) if chosen else Editable(line, set(every)))
    # The row's lines, each with the index of the file's line that it comes from.
    expected = expanded([Described(index, None, line.text) for index, line in enumerate(lines)
                         if not line.comment and machine in line.machines], facts)
    added = {}
    position = -1
    matcher = difflib.SequenceMatcher(None, [line.text for line in expected], made, autojunk=False)
    for operation, first, last, made_first, made_last in matcher.get_opcodes():
        if operation == "equal":
            position = expected[last - 1].place
            continue
        # Described and not made: no longer this machine's.
        for line in expected[first:last]:
            if not stands_for_a_list(lines[line.place].text):
                lines[line.place].machines.discard(machine)
        # Made and not described: other machines' lines between the row's
        # lines on either side that this one now shares, in their order, or
        # lines of its own, each in its part of the file between those shared.
        following = expected[last].place if last < len(expected) else len(lines)
        others = [index for index in range(position + 1, following)
                  if not lines[index].comment and machine not in lines[index].machines]
        cursor = position
        run = made[made_first:made_last]
        done = 0
        shares = difflib.SequenceMatcher(None, [lines[index].text for index in others], run, autojunk=False)
        # The matching blocks end with an empty one, at the ends of both.
        for other_first, run_first, size in shares.get_matching_blocks():
            before = others[other_first] if other_first < len(others) else following
            for text in run[done:run_first]:
                cursor = place_of_new_line(lines, text, cursor, before)
                added.setdefault(cursor, []).append(Editable(text, {machine}))
            for index in others[other_first:other_first + size]:
                lines[index].machines.add(machine)
                cursor = index
            done = run_first + size
        position = max(cursor, expected[last - 1].place) if last > first else cursor
    out = []
    for index in range(-1, len(lines)):
        for line in ([lines[index]] if index >= 0 else []) + added.get(index, []):
            if line.comment or line.machines >= every:
                out.append(line.text)
            elif line.machines:
                out.append("[%s] %s" % (" ".join(each for each in machines if each in line.machines), line.text))
    return "\n".join(out) + "\n"


# The renderings: each format's properties, as its library reads them, a
# line each.


def member_line(prefix, member, facts, path=None):
    owner = "%s:%s (%s:%s)" % (member.user, member.group, member.uid, member.gid) if member.user is not None \
        else "%s:%s" % (member.uid, member.gid)
    if member.uid is None:
        owner = "%s:%s" % (member.user, member.group)
    mode = "%04o" % member.mode if member.mode is not None else "no mode"
    line = "%s %s: %s, %s, %s, %s" % (prefix, path if path is not None else member.path, member.type, mode, owner,
                                       facts.time(member.mtime))
    return line + (" -> %s" % member.target if member.target else "")


# The system that a gzip header names (RFC 1952), and its extra flags.
GZIP_SYSTEMS = {0: "FAT", 3: "Unix", 7: "Macintosh", 11: "NTFS", 255: "unknown"}
GZIP_EXTRA_FLAGS = {0: "none", 2: "best compression", 4: "fastest"}


def gzip_line(prefix, data, facts):
    header = formats.GzipHeader(data)
    return "%s: flags %s, time %s, extra flags %d (%s), system %d (%s), name %s" % (
        prefix, " ".join(header.flags) or "none", facts.time(header.mtime) if header.mtime else "none", header.extra_flags,
        GZIP_EXTRA_FLAGS.get(header.extra_flags, "?"), header.system, GZIP_SYSTEMS.get(header.system, "?"),
        header.name if header.name is not None else "none")


def gzip_members(prefix, files, facts, name_of=lambda path: path):
    return [gzip_line("%s %s" % (prefix, name_of(path)), data, facts) for path, data in files.items() if path.endswith(".gz")]


def installed_size(members):
    """The .deb's Installed-Size as CPack writes it: the bytes of the files,
    and 4096 for each folder (the size of a folder on the ext4 file system on
    which releases are made), in KiB rounded up."""
    total = sum(member.size if member.type == "file" else 4096 for member in members if member.type in ("file", "folder"))
    return str((total + 1023) // 1024)


def deb_lines(deb, facts):
    """The .deb: its ar members, what its control and data archives are, the
    control members, md5sums and fields, the data members, the gzip headers
    of its compressed files, and its changelog."""
    lines = []
    for member, data in deb.ar_members():
        lines.append("ar %s: %04o, %s:%s, %s" % (member.path, member.mode, member.uid, member.gid, facts.time(member.mtime)))
        if member.path == "debian-binary":
            lines.append("debian-binary: %s" % data.decode().strip())
        else:
            form, filters = formats.archive_form(data)
            lines.append("ar %s holds: %s, %s" % (member.path, form, " ".join(filters) or "uncompressed"))
    control_files, data_members, data_files = deb.control_files, deb.data_members, deb.data_files
    lines += [member_line("control member", member, facts) for member in deb.control_members]
    for line in control_files.get("md5sums", b"").decode().splitlines():
        digest, path = line.split(None, 1)
        actual = hashlib.md5(data_files.get(path, b"")).hexdigest()
        lines.append("md5sums %s: %s" % (path, "{md5}" if digest == actual else digest))
    for name, value in deb.fields():
        if name == "Version":
            value = facts.versioned(value, "{version}")
        elif name == "Architecture" and value in facts.machines:
            value = "{machine}"
        elif name == "Installed-Size" and value == installed_size(data_members):
            value = "{installed size}"
        lines += ["field %s: %s" % (name, line) for line in value.split("\n")]
    lines += [member_line("data member", member, facts) for member in data_members]
    lines += gzip_members("gzip", data_files, facts)
    for block in deb.changelog or []:
        lines.append("changelog entry: %s (%s) %s; urgency=%s" % (block.package, block.version,
                                                                 " ".join(block.distributions.split()), block.urgency))
        lines += ["changelog item: %s" % item for item in items_of("\n".join(block.changes()))]
        lines.append("changelog signed: -- %s  %s" % (block.author, block.date))
    return lines


# The rpm header's tags whose values stand in other lines: each file's
# (the file list), each dependency's, each changelog entry's.
RPM_FILE_TAGS = {"FILESIZES", "FILEMODES", "FILERDEVS", "FILEMTIMES", "FILEMD5S", "FILEDIGESTS", "FILELINKTOS",
                 "FILEFLAGS", "FILEUSERNAME", "FILEGROUPNAME", "FILEVERIFYFLAGS", "FILEDEVICES", "FILEINODES",
                 "FILELANGS", "DIRINDEXES", "BASENAMES", "DIRNAMES", "FILECOLORS", "FILECLASS", "FILECAPS",
                 "FILENLINKS"}
RPM_CHANGELOG_TAGS = {"CHANGELOGTIME", "CHANGELOGNAME", "CHANGELOGTEXT"}


def rpm_value(value):
    if isinstance(value, bytes):
        return value.hex()
    if isinstance(value, list):
        return " ".join(rpm_value(each) for each in value) if value else "(empty)"
    return str(value)


def rpm_lines(package, facts):
    """The .rpm: every tag of its header (those of the files, the
    dependencies and the changelog in lines of their own), its
    dependencies, its file list, its changelog, and its payload."""
    form, filters, members, files = package.payload()
    program = next((data for data in files.values() if data[:4] == b"\x7fELF"), None)
    build_id = formats.Elf(program).build_id() if program else None
    header_digests = {"SHA1HEADER", "SHA256HEADER", "SIGMD5"}
    computed = {
        "SIZE": ("{size}", str(sum(len(data) for data in files.values()))),
        "ARCHIVESIZE": ("{size}", str(len(package.raw_payload()))),
        "PAYLOADDIGEST": ("{sha256}", hashlib.sha256(package.compressed_payload()).hexdigest()),
        "PAYLOADDIGESTALT": ("{sha256}", hashlib.sha256(package.raw_payload()).hexdigest()),
        "ARCH": ("{machine}", next((machine for machine in facts.machines if machine == package.tag("ARCH")), None)),
    }
    dependency_tags = formats.Rpm.dependency_tags()
    dependency_flags, file_flags = formats.rpm_flags("RPMSENSE_"), formats.rpm_flags("RPMFILE_")
    lines = []
    for name, value in package.tags():
        if name in RPM_FILE_TAGS:
            lines.append("tag %s: in the file list" % name)
            continue
        if name in dependency_tags:
            lines.append("tag %s: in the dependencies" % name)
            continue
        if name in RPM_CHANGELOG_TAGS:
            lines.append("tag %s: in the changelog" % name)
            continue
        shown = [rpm_value(value)]
        if isinstance(value, list) and value and all(isinstance(each, str) for each in value):
            shown = value
        elif isinstance(value, str):
            shown = value.split("\n")
        if name in computed and shown == [computed[name][1]]:
            shown = [computed[name][0]]
        elif name in header_digests:
            # rpm checked the header's digests as it read it (formats.Rpm);
            # the signature's MD5 covers the payload too.
            shown = ["{digest}"]
        elif name == "BUILDTIME":
            shown = [facts.time(value)]
        elif name == "SIGSIZE":
            shown = ["{size}"]
        elif name == "VERSION":
            shown = [facts.versioned(shown[0], "{version}")]
        elif name == "SOURCERPM":
            shown = [facts.versioned(shown[0], "remove-elements-{version}-1.src.rpm")]
        elif name == "PLATFORM":
            shown = [re.sub(r"^%s-" % re.escape(package.tag("ARCH")), "{machine}-", shown[0])]
        elif name == "DEPENDSDICT":
            # Each file's dependencies: the kind's letter (R: requires) and the index among them.
            shown = [" ".join("%s%d" % (chr(each >> 24), each & 0xFFFFFF) for each in value)]
        if build_id:
            shown = [each.replace(build_id, "{build id}") for each in shown]
        lines += ["tag %s: %s" % (name, each) for each in shown]
    for kind in formats.Rpm.DEPENDENCIES:
        for dependency_name, flags, version in package.dependencies(kind):
            operator = "".join(symbol for bit, symbol in ((4, ">"), (2, "<"), (8, "=")) if flags & bit)
            version = facts.versioned(version, "{version}-1")
            shown = dependency_name + (" %s %s" % (operator, version) if version else "")
            names = [flag for flag in formats.flag_names(flags, dependency_flags) if flag not in ("LESS", "GREATER", "EQUAL")]
            lines.append("%s %s: %s" % (kind, shown, " ".join(names) or "none"))
    devices = package.tag("FILEDEVICES") or []
    for file in package.files():
        data = files.get(file.name.lstrip("/"))
        lines.append("file %s: %s, %04o, %s:%s, %s" % (file.name, formats.member_kind(file.mode), file.mode & 0o7777,
                                                     file.user, file.group,
                                                     facts.time(file.mtime)))
        lines.append("file %s: flags %s, verify %s, language %s, capabilities %s, link %s" % (
            file.name, " ".join(formats.flag_names(file.fflags, file_flags)) or "none",
            "all" if file.vflags == -1 else hex(file.vflags & 0xFFFFFFFF), file.langs or "none", file.caps or "none",
            file.linkto or "none"))
        size = "{size}" if data is not None and file.size == len(data) else str(file.size)
        digest = file.digest
        if data is not None and digest == hashlib.sha256(data).hexdigest():
            digest = "{sha256}"
        lines.append("file %s: size %s, digest %s" % (file.name, size, digest or "none"))
        file_class = getattr(file, "class") or "none"
        if build_id:
            file_class = file_class.replace(build_id, "{build id}")
        lines.append("file %s: color %d, class %s, device %d, inode %d, links %d, rdev %d" % (
            file.name, file.color, file_class, devices[file.fx], file.inode, file.nlink, file.rdev))
    changelog = [package.tag(tag) or [] for tag in ("CHANGELOGTIME", "CHANGELOGNAME", "CHANGELOGTEXT")]
    for when, name, text in zip(*changelog):
        lines.append("changelog entry: %s, %s" % (name, time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime(when))))
        lines += ["changelog item: %s" % item for item in items_of(text)]
    lines.append("payload: %s, %s" % (form, " ".join(filters) or "uncompressed"))
    lines += [member_line("payload member", member, facts) for member in members]
    lines += gzip_members("gzip", files, facts)
    return lines


def in_top_folder(top, facts):
    """What writes a path of a tarball or a zip with its top folder as the
    form `top` has it, where it lies in that folder ({version} and {machine}
    the release's and one of the row's)."""
    folders = [top.replace("{version}", facts.version).replace("{machine}", machine)
               for machine in (facts.machines if "{machine}" in top else [""])]

    def named(path):
        for folder in folders:
            if path == folder or path.startswith(folder + "/"):
                return top + path[len(folder):]
        return path
    return named


def tarball_lines(tarball, facts, top):
    """A tarball: its gzip header, its format and pax header, its members
    (the top folder written as `top`), and the gzip headers of its compressed files."""
    named = in_top_folder(top, facts)
    form, filters = tarball.form()
    lines = [gzip_line("gzip", tarball.bytes, facts), "tar: %s, %s" % (form, " ".join(filters) or "uncompressed")]
    for key, value in sorted(tarball.pax_headers.items()):
        lines.append("pax header %s: %s" % (key, "{commit}" if key == "comment" and value == facts.commit else value))
    for member in tarball.members:
        lines.append(member_line("member", member, facts, named(member.path)))
        if facts.tree and member.type == "file":
            # The id by which git knows these bytes, for a tarball of a commit.
            data = tarball.files[member.path]
            lines.append("member %s: blob %s" % (named(member.path), hashlib.sha1(b"blob %d\0" % len(data) + data).hexdigest()))
    lines += gzip_members("gzip", tarball.files, facts, named)
    return lines


# The extra fields of a zip member, by their ids (APPNOTE, 4.5 and 4.6).
ZIP_EXTRA_FIELDS = {0x0001: "zip64", 0x000A: "NTFS", 0x5455: "extended time", 0x7875: "Unix owner"}
ZIP_SYSTEMS = {0: "MS-DOS", 3: "Unix", 10: "Windows NTFS", 19: "OS X"}


def zip_lines(archive, facts, top):
    """A zip: its format and comment, and each member's properties: name,
    type, mode and owner, how it is stored, its times and extra fields."""
    named = in_top_folder(top, facts)
    form, _ = archive.form()
    lines = ["zip: %s, comment %s" % (form, archive.comment.decode() or "none")]
    for info, member in zip(archive.infos, archive.members):
        name = named(member.path)
        entry = archive.entries[info.filename]
        lines.append("member %s: %s, %s, %s:%s" % (name, member.type, "%04o" % member.mode if member.mode is not None
                                                    else "no mode", member.uid, member.gid))
        lines.append("member %s: %s, made by %s %d.%d, needs %d.%d, flag bits 0x%x, external attributes 0x%08x, "
                     "internal attributes %d, comment %s" % (
                         name, zipfile.compressor_names.get(info.compress_type, info.compress_type),
                         ZIP_SYSTEMS.get(info.create_system, info.create_system), info.create_version // 10,
                         info.create_version % 10, info.extract_version // 10, info.extract_version % 10,
                         info.flag_bits, info.external_attr, info.internal_attr, info.comment.decode() or "none"))
        lines.append("member %s: time %s" % (name, facts.clock(info.date_time)))
        fields = ["%s (0x%04x, %d bytes)" % (ZIP_EXTRA_FIELDS.get(field, "unknown"), field, size)
                  for field, size in formats.zip_extra_fields(info.extra)]
        lines.append("member %s: extra fields %s" % (name, ", ".join(fields) or "none"))
        lines.append("member %s: modified %s, accessed %s, changed %s" % (
            name, facts.time(entry.mtime), facts.time(entry.atime), facts.time(entry.ctime)))
    return lines


# The dynamic section's entries whose values are names or flags, which the
# description gives; the others hold addresses and sizes, which follow from
# the code.
DYNAMIC_NAMES = {"DT_NEEDED": "needed", "DT_SONAME": "soname", "DT_RPATH": "rpath", "DT_RUNPATH": "runpath"}


def type_name(value):
    """A segment's, section's or dynamic entry's type, by pyelftools' name, or its number where pyelftools has none."""
    return "0x%x" % value if isinstance(value, int) else value


def flag_names(value, names):
    shown = [name for name, bit in sorted(names.items(), key=lambda pair: pair[1]) if value & bit]
    rest = value & ~sum(names.values())
    return " ".join(shown + (["0x%x" % rest] if rest else [])) or "none"


def note_value(note):
    description = note["n_desc"]
    if note["n_type"] == "NT_GNU_ABI_TAG":
        return "%s %d.%d.%d" % (description.abi_os, description.abi_major, description.abi_minor, description.abi_tiny)
    if note["n_type"] == "NT_GNU_PROPERTY_TYPE_0":
        return " ".join("%s %s" % (each.pr_type, hex(each.pr_data) if isinstance(each.pr_data, int) else each.pr_data)
                        for each in description) or "none"
    if note["n_type"] == "NT_GNU_BUILD_ID":
        return "{build id}" if re.fullmatch(r"[0-9a-f]{40}", description) else description
    return "%d bytes" % note["n_descsz"]


def elf_lines(program):
    """An ELF program, as its loader and tools see it: its header,
    segments, sections, interpreter, dynamic section, notes, the versions
    of the libraries it needs and the dynamic symbols. Addresses, offsets
    and sizes follow from the code, and are left out."""
    describe, enums = formats.elftools.elf.descriptions, formats.elftools.elf.enums
    header = program.header
    identity = header.e_ident
    lines = ["identity: %s, %s, %s, %s, ABI version %d" % (identity.EI_CLASS, identity.EI_DATA, identity.EI_VERSION,
                                                          identity.EI_OSABI, identity.EI_ABIVERSION),
             "header: %s, %s, %s, flags 0x%x" % (header.e_type, header.e_machine, header.e_version, header.e_flags)]
    for segment in program.segments():
        lines.append("segment %s: %s, align %d" % (type_name(segment.p_type), describe.describe_p_flags(segment.p_flags).strip()
                                                    or "none", segment.p_align))
    for section in program.sections():
        lines.append("section %s: %s, flags %s, align %d, entry size %d" % (
            section.name or "(null)", type_name(section.header.sh_type), describe.describe_sh_flags(section.header.sh_flags)
            or "none", section.header.sh_addralign, section.header.sh_entsize))
    lines.append("interpreter: %s" % (program.interpreter() or "none"))
    for entry in program.dynamic_tags():
        # A tag of the machine's own (ppc64's DT_PPC64_OPT, say) is one that
        # pyelftools may not name: its number, then.
        tag = type_name(entry.entry.d_tag)
        if tag in DYNAMIC_NAMES:
            lines.append("dynamic %s: %s" % (tag, getattr(entry, DYNAMIC_NAMES[tag])))
        elif tag == "DT_FLAGS":
            lines.append("dynamic %s: %s" % (tag, flag_names(entry.entry.d_val, enums.ENUM_DT_FLAGS)))
        elif tag == "DT_FLAGS_1":
            lines.append("dynamic %s: %s" % (tag, flag_names(entry.entry.d_val, enums.ENUM_DT_FLAGS_1)))
        elif tag == "DT_PLTREL":
            lines.append("dynamic %s: %s" % (tag, {7: "DT_RELA", 17: "DT_REL"}.get(entry.entry.d_val, entry.entry.d_val)))
        elif tag.endswith("ENT") or tag == "DT_VERNEEDNUM":
            lines.append("dynamic %s: %d" % (tag, entry.entry.d_val))
        else:
            lines.append("dynamic %s" % tag)
    for section, note in program.notes():
        if note["n_name"] == "GNU":
            lines.append("note %s: %s %s %s" % (section, note["n_name"], note["n_type"], note_value(note)))
        else:
            # pyelftools names only GNU's kinds of note; the others' descriptions
            # (systemtap's probes) hold addresses, which follow from the code.
            lines.append("note %s: %s, %d bytes" % (section, note["n_name"], note["n_descsz"]))
    for library, versions in sorted(program.versions_needed()):
        lines.append("needs %s: %s" % (library, " ".join(sorted(versions))))
    for symbol in sorted(program.dynamic_symbols(), key=lambda symbol: (symbol.name, symbol["st_shndx"] != "SHN_UNDEF")):
        if not symbol.name:
            continue
        lines.append("symbol %s: %s %s %s %s" % (
            symbol.name, symbol["st_info"]["type"], symbol["st_info"]["bind"], symbol["st_other"]["visibility"],
            "undefined" if symbol["st_shndx"] == "SHN_UNDEF" else "defined"))
    return lines


def pe_flags(value, names, prefix):
    found = [name[len(prefix):] for name, bit in sorted(((name, bit) for name, bit in names.items()
                                                         if isinstance(name, str) and name.startswith(prefix)),
                                                        key=lambda pair: pair[1]) if bit and value & bit == bit]
    return " ".join(found) or "none"


def exe_lines(data, facts):
    """A Windows program, as Windows and its tools read it: its file and
    optional headers, sections, data directories, imports, resources, version
    information and manifest. Addresses and sizes follow from the code, and
    are left out."""
    program = formats.pe(data)
    file_header, optional = program.FILE_HEADER, program.OPTIONAL_HEADER
    lines = [
        "machine: %s" % formats.pefile.MACHINE_TYPE.get(file_header.Machine, hex(file_header.Machine)),
        "characteristics: %s" % pe_flags(file_header.Characteristics, formats.pefile.IMAGE_CHARACTERISTICS, "IMAGE_FILE_"),
        "time stamp: %s" % facts.time(file_header.TimeDateStamp),
        "symbol table: %d symbols" % file_header.NumberOfSymbols,
        "optional header: %s" % {0x10B: "PE32", 0x20B: "PE32+"}.get(optional.Magic, hex(optional.Magic)),
        "linker version: %d.%d" % (optional.MajorLinkerVersion, optional.MinorLinkerVersion),
        "operating system version: %d.%d" % (optional.MajorOperatingSystemVersion, optional.MinorOperatingSystemVersion),
        "image version: %d.%d" % (optional.MajorImageVersion, optional.MinorImageVersion),
        "subsystem: %s %d.%d" % (formats.pefile.SUBSYSTEM_TYPE.get(optional.Subsystem, optional.Subsystem),
                                 optional.MajorSubsystemVersion, optional.MinorSubsystemVersion),
        "dll characteristics: %s" % pe_flags(optional.DllCharacteristics, formats.pefile.DLL_CHARACTERISTICS,
                                             "IMAGE_DLLCHARACTERISTICS_"),
        "image base: 0x%x" % optional.ImageBase,
        "alignment: sections %d, file %d" % (optional.SectionAlignment, optional.FileAlignment),
        "stack: reserve %d, commit %d" % (optional.SizeOfStackReserve, optional.SizeOfStackCommit),
        "heap: reserve %d, commit %d" % (optional.SizeOfHeapReserve, optional.SizeOfHeapCommit),
        "loader flags: %d, win32 version %d" % (optional.LoaderFlags, optional.Reserved1),
        "checksum: %s" % ("{checksum}" if optional.CheckSum == program.generate_checksum() else optional.CheckSum),
    ]
    for section in program.sections:
        lines.append("section %s: %s" % (section.Name.rstrip(b"\0").decode(),
                                         pe_flags(section.Characteristics, formats.pefile.SECTION_CHARACTERISTICS, "IMAGE_SCN_")))
    for directory in optional.DATA_DIRECTORY:
        if directory.VirtualAddress or directory.Size:
            lines.append("directory: %s" % directory.name[len("IMAGE_DIRECTORY_ENTRY_"):])
    for imported in getattr(program, "DIRECTORY_ENTRY_IMPORT", []):
        for function in imported.imports:
            lines.append("import %s: %s" % (imported.dll.decode(), function.name.decode() if function.name
                                            else "ordinal %d" % function.ordinal))
    for kind, identifier, language, sublanguage, _ in formats.resources(program):
        lines.append("resource %s %s: language %s %s" % (
            formats.pefile.RESOURCE_TYPE.get(kind, kind), identifier, formats.pefile.LANG.get(language, language),
            formats.pefile.get_sublang_name_for_lang(language, sublanguage)))
    for fixed in getattr(program, "VS_FIXEDFILEINFO", []):
        for field in ("FileVersion", "ProductVersion"):
            most, least = getattr(fixed, field + "MS"), getattr(fixed, field + "LS")
            number = "%d.%d.%d.%d" % (most >> 16, most & 0xFFFF, least >> 16, least & 0xFFFF)
            lines.append("fixed %s: %s" % (field, facts.versioned(number, "{version}.0")))
        lines.append("fixed FileFlagsMask: 0x%x" % fixed.FileFlagsMask)
        lines.append("fixed FileFlags: %s" % flag_names(fixed.FileFlags, VERSION_FILE_FLAGS))
        lines.append("fixed FileOS: 0x%x" % fixed.FileOS)
        lines.append("fixed FileType: %d, subtype %d" % (fixed.FileType, fixed.FileSubtype))
        lines.append("fixed FileDate: %d" % (fixed.FileDateMS << 32 | fixed.FileDateLS))
    strings, variables = formats.version_strings(program)
    for key, value in strings.items():
        if key in ("FileVersion", "ProductVersion"):
            value = facts.versioned(value, "{version}")
        lines.append("version %s: %s" % (key, value))
    lines += ["version variable %s: %s" % pair for pair in variables]
    manifest = formats.manifest_of(program)
    lines += manifest_lines(manifest) if manifest is not None else ["manifest: none"]
    return lines


# A version resource's FILEFLAGS (VS_FF_...): which build the program is.
VERSION_FILE_FLAGS = {"DEBUG": 1, "PRERELEASE": 2, "PATCHED": 4, "PRIVATEBUILD": 8, "INFOINFERRED": 16, "SPECIALBUILD": 32}


def manifest_lines(element, path=""):
    """Each element of the manifest: its path of names, its namespace, its attributes and its text."""
    namespace, name = re.match(r"(?:\{([^}]*)\})?(.*)", element.tag).groups()
    path = path + "/" + name
    attributes = " ".join('%s="%s"' % pair for pair in sorted(element.attrib.items()))
    text = (element.text or "").strip()
    lines = ["manifest %s: %s%s%s" % (path, namespace or "no namespace", " " + attributes if attributes else "",
                                      " text %r" % text if text else "")]
    for child in element:
        lines += manifest_lines(child, path)
    return lines


def top_folder(kind):
    """The tarball's or the zip's top folder, as its description writes it."""
    return rows.top_folder(kind, "{version}", "{machine}")


def program_lines(package, program, facts):
    """The ELF program of a package, as elf_lines() renders it."""
    return elf_lines(formats.Elf(program))


# Each kind of package: its description files, each with what renders it
# from the package and its program (bytes) and the facts, in that order.
RENDERINGS = {
    "deb": (("deb.txt", lambda package, program, facts: deb_lines(package, facts)),
            ("dynamic-program.txt", program_lines)),
    "rpm": (("rpm.txt", lambda package, program, facts: rpm_lines(package, facts)),
            ("dynamic-program.txt", program_lines)),
    "tar.gz": (("tar.gz.txt", lambda package, program, facts: tarball_lines(package, facts, top_folder("tar.gz"))),
               ("static-program.txt", program_lines)),
    "zip": (("zip.txt", lambda package, program, facts: zip_lines(package, facts, top_folder("zip"))),
            ("exe.txt", lambda package, program, facts: exe_lines(program, facts))),
}


def rendered(kind, package, program, facts):
    """[(description file, lines made)] of a package of this kind, read by
    its reader in formats.py, and of its program (bytes)."""
    return [(name, render(package, program, facts)) for name, render in RENDERINGS[kind]]

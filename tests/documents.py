"""The project's documents as the tests read them, each parsed once, and how a
finding about one is told.

A document is read once into a Document: its sections (each heading, with
the lines that its section spans), its blocks (fenced with ``` in Markdown,
between .nf and .fi in the manual page, indented by four spaces in the
Windows guide), its tables (Markdown's; in the guide, a block whose lines
stand in columns two or more spaces apart), its lists (Markdown's `- ` and
`1. ` items, the manual page's .TP entries, the guide's entries indented by
two spaces), its links, and the lines that it shows (the manual page's
escapes resolved and its font requests' words joined; the guide's lines
less their indent). A fact that a test compares with a document is found by
this structure, a table's row, a block, the list of a section, and never by
a pattern over a sentence.

A finding names the document and the line as FILE:LINE (or FILE:FIRST-LAST
for a run of lines), and shows the whole of what differs. tests/test_docs.py
and the release's checks (packaging/checks) read the documents through here.
"""

import collections
import functools
import gzip
import os
import re
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARKDOWN = ["README.md", "CONTRIBUTING.md"]
MANUAL = "doc/remove-elements.1"
GUIDE = "doc/README-windows.txt"

# A section: its heading's title and level (1 for "#" or .SH, 2 for "##" or
# .SS, ...), the heading's line and the section's last line.
Section = collections.namedtuple("Section", "title level first last")
# A block: the number of its first line, and the text of each of its lines.
Block = collections.namedtuple("Block", "first lines")
# A table: its first and last lines, its heading row and the rows below it.
Table = collections.namedtuple("Table", "first last header rows")
Row = collections.namedtuple("Row", "number cells")
# A list and its entries: an entry's first and last lines, its term (the
# tag of a .TP entry, or the guide's words before an entry's indented
# description; None for a plain item), and its text, lines joined by spaces.
List = collections.namedtuple("List", "first last entries")
Entry = collections.namedtuple("Entry", "first last term text")
# A relative or absolute link of Markdown, by the number of its line.
Link = collections.namedtuple("Link", "number target")


class DocumentError(Exception):
    """A document that does not have the form that its reader or a test needs; the message names FILE:LINE."""


def where(name, first, last=None):
    """Where a finding is: name:first, or name:first-last for a run of lines."""
    return "%s:%d" % (name, first) if last in (None, first) else "%s:%d-%d" % (name, first, last)


def times(count):
    return "once" if count == 1 else "%d times" % count


def list_findings(shown, expected, place, reference):
    """How a document's list differs from the entries `expected`, in any
    order, one finding a line: an entry that it lacks, at `place` (the
    list's place), and one that it holds another number of times, at each
    line that holds it. `shown` holds (place, entry) for each entry of the
    list; `reference` names what the entries are compared with."""
    held = collections.Counter(entry for _, entry in shown)
    wanted = collections.Counter(expected)
    findings = []
    for entry in sorted(set(held) | set(wanted)):
        places = ", ".join(place for place, shown_entry in shown if shown_entry == entry)
        if not held[entry]:
            findings.append("%s: lacks %s, one of %s" % (place, entry, reference))
        elif not wanted[entry]:
            findings.append("%s: %s is not one of %s" % (places, entry, reference))
        elif held[entry] != wanted[entry]:
            findings.append("%s: %s %s, where %s hold it %s"
                            % (places, entry, times(held[entry]), reference, times(wanted[entry])))
    return findings


class DocumentTestCase(unittest.TestCase):
    maxDiff = None

    def assertNoFindings(self, findings, about):
        """Fails with each of the findings on a line of its own, under what was compared."""
        if findings:
            self.fail("%s:\n%s" % (about, "\n".join(findings)))


class Document:
    """One document, parsed: see the module's header."""

    def __init__(self, name, lines, sections, blocks, tables, lists, shown, links=()):
        self.name = name
        # The lines as written, the first being line 1.
        self.lines = lines
        self.sections = sections
        self.blocks = blocks
        self.tables = tables
        self.lists = lists
        # (line number, text shown) of each line that shows text.
        self.shown = shown
        self.links = list(links)

    def where(self, first, last=None):
        return where(self.name, first, last)

    def section(self, title):
        """The one section of this title."""
        found = [section for section in self.sections if section.title == title]
        if len(found) != 1:
            raise DocumentError("%s: %s section %r; its sections: %s" % (
                self.name, "no" if not found else "more than one", title,
                ", ".join("%s (%s)" % (section.title, self.where(section.first)) for section in self.sections)))
        return found[0]

    def within(self, title, items):
        """Those of the items (blocks, tables, lists, shown lines) that start in the section of this title."""
        section = self.section(title)
        return [item for item in items if section.first <= item[0] <= section.last]

    def the_list(self, title):
        """The one list of the section of this title."""
        found = self.within(title, self.lists)
        if len(found) != 1:
            section = self.section(title)
            raise DocumentError("%s: the section %r holds %d lists, where the tests read one"
                                % (self.where(section.first, section.last), title, len(found)))
        return found[0]

    def table(self, header):
        """The one table whose heading row has these cells."""
        found = [table for table in self.tables if table.header == list(header)]
        if len(found) != 1:
            raise DocumentError("%s: %s table headed %s; its tables' headings: %s" % (
                self.name, "no" if not found else "more than one", " | ".join(header),
                "; ".join("%s: %s" % (self.where(table.first), " | ".join(table.header)) for table in self.tables)
                or "none"))
        return found[0]

    def block_text(self, block):
        """The block's text, each of its lines ended."""
        return "".join(line + "\n" for line in block.lines)


def joined(lines):
    return " ".join(" ".join(line.split()) for line in lines if line.strip())


def source_lines(text):
    """The lines of a text, the first being line 1; a last line end ends the last line."""
    lines = text.split("\n")
    return lines[:-1] if lines and lines[-1] == "" else lines


def sections_of(headings, count):
    """The sections of (line number, level, title) headings in a document of `count` lines."""
    sections = []
    for at, (number, level, title) in enumerate(headings):
        following = [later for later, later_level, _ in headings[at + 1 :] if later_level <= level]
        sections.append(Section(title, level, number, following[0] - 1 if following else count))
    return sections


# Markdown


def cells_of(line):
    """The cells of a table's line, each stripped; a | inside a code span belongs to the cell."""
    cells, cell, in_code = [], "", False
    for character in line.strip()[1:]:
        if character == "`":
            in_code = not in_code
        if character == "|" and not in_code:
            cells.append(cell.strip())
            cell = ""
        else:
            cell += character
    if cell.strip():
        cells.append(cell.strip())
    return cells


LIST_ITEM = re.compile(r"(?:[-*+]|\d+\.) +")
LINK = re.compile(r"\]\(([^)\s]+)\)")


def markdown(name, text):
    """A Markdown document: its headings, fenced blocks, tables, lists and links."""
    lines = source_lines(text)
    headings, blocks, tables, lists = [], [], [], []
    index = 0
    while index < len(lines):
        line, number = lines[index], index + 1
        if line.startswith("```"):
            end = next((at for at in range(index + 1, len(lines)) if lines[at].startswith("```")), None)
            if end is None:
                raise DocumentError("%s: a fenced block that does not end" % where(name, number))
            blocks.append(Block(number + 1, lines[index + 1 : end]))
            index = end + 1
            continue
        heading = re.fullmatch(r"(#+) +(.*?) *", line)
        if heading:
            headings.append((number, len(heading.group(1)), heading.group(2)))
        elif line.startswith("|"):
            end = index
            while end < len(lines) and lines[end].startswith("|"):
                end += 1
            rows = [Row(at + 1, cells_of(lines[at])) for at in range(index, end)]
            if len(rows) < 2 or not all(re.fullmatch(r":?-+:?", cell) for cell in rows[1].cells):
                raise DocumentError("%s: a table without its heading row and the row of dashes under it"
                                    % where(name, number))
            tables.append(Table(number, end, rows[0].cells, rows[2:]))
            index = end
            continue
        elif LIST_ITEM.match(line):
            entries = []
            while index < len(lines) and LIST_ITEM.match(lines[index]):
                end = index + 1
                # An item goes on over its indented lines.
                while end < len(lines) and lines[end].startswith(" ") and lines[end].strip():
                    end += 1
                item = [LIST_ITEM.sub("", lines[index], count=1)] + lines[index + 1 : end]
                entries.append(Entry(index + 1, end, None, joined(item)))
                # Blank lines between two items leave them in one list.
                index = end
                while index < len(lines) and not lines[index].strip():
                    index += 1
                if index < len(lines) and not LIST_ITEM.match(lines[index]):
                    break
            lists.append(List(entries[0].first, entries[-1].last, entries))
            continue
        index += 1
    shown = list(enumerate(lines, start=1))
    in_blocks = {block.first + at for block in blocks for at in range(-1, len(block.lines) + 1)}
    links = [Link(number, match.group(1)) for number, line in shown if number not in in_blocks for match in LINK.finditer(line)]
    return Document(name, lines, sections_of(headings, len(lines)), blocks, tables, lists, shown, links)


# The manual page's roff

ROFF_ESCAPES = {"(aq": "'", "(dq": '"', "e": "\\", "-": "-", " ": " ", "&": ""}
FONT_REQUEST = re.compile(r"\.(?:B|I|BI|IB|BR|RB|IR|RI)\s+(.*)")


def unescape(text, place):
    """The text that the manual page shows for these words, for the escapes that it uses."""

    def replace(match):
        if match.group(1) not in ROFF_ESCAPES:
            raise DocumentError("%s: an escape that the manual page's reader does not know: %r in %r"
                                % (place, match.group(0), text))
        return ROFF_ESCAPES[match.group(1)]

    return re.sub(r"\\(\(..|.)", replace, text)


def request_words(arguments, place):
    """A request's arguments, each unquoted and unescaped."""
    return [unescape(quoted or word, place) for quoted, word in re.findall(r'"([^"]*)"|(\S+)', arguments)]


def manual(name, text):
    """The manual page: its .SH and .SS sections, its .nf-.fi blocks, its runs of .TP entries, and the text it shows."""
    lines = source_lines(text)
    headings, blocks, lists, shown = [], [], [], []
    # The .TP entries of the list being read, each [its .TP's line, its last line, the texts of its lines].
    entries = []

    def end_list():
        if entries:
            made = [Entry(tp + 1, last, texts[0] if texts else "", joined(texts[1:])) for tp, last, texts in entries]
            lists.append(List(made[0].first, made[-1].last, made))
            entries.clear()

    def show(number, text):
        shown.append((number, text))
        if entries:
            entries[-1][1] = number
            entries[-1][2].append(text)

    index = 0
    while index < len(lines):
        line, number = lines[index], index + 1
        place = where(name, number)
        heading = re.fullmatch(r"\.(SH|SS) +(.*)", line)
        font = FONT_REQUEST.fullmatch(line)
        if heading:
            end_list()
            headings.append((number, 1 if heading.group(1) == "SH" else 2, " ".join(request_words(heading.group(2), place))))
        elif line == ".nf":
            end = next((at for at in range(index + 1, len(lines)) if lines[at] == ".fi"), None)
            if end is None:
                raise DocumentError("%s: a .nf without its .fi" % place)
            block = []
            for at in range(index + 1, end):
                if lines[at].startswith("."):
                    raise DocumentError("%s: a request inside a block: %r" % (where(name, at + 1), lines[at]))
                block.append(unescape(lines[at], where(name, at + 1)))
                show(at + 1, block[-1])
            blocks.append(Block(number + 1, block))
            index = end + 1
            continue
        elif line == ".TP":
            entries.append([number, number, []])
        elif font:
            show(number, "".join(request_words(font.group(1), place)))
        elif not line.startswith("."):
            show(number, unescape(line, place))
        elif re.match(r"\.(PP|LP|P|RS|RE)\b", line):
            end_list()
        index += 1
    end_list()
    return Document(name, lines, sections_of(headings, len(lines)), blocks, [], lists, shown)


# The Windows guide's plain text

INDENT = 4


def indent_of(line):
    return len(line) - len(line.lstrip(" "))


def plain_table(block):
    """The block as a table, when each of its lines stands in columns two or
    more spaces apart (a line that starts with spaces goes on with the cell
    above it); else None."""
    rows = []
    for number, line in enumerate(block.lines, start=block.first):
        if not line.strip():
            return None
        if line.startswith(" ") and rows:
            rows[-1].cells[-1] += " " + line.strip()
            continue
        cells = re.split(r" {2,}", line.strip())
        if len(cells) < 2:
            return None
        rows.append(Row(number, cells))
    return Table(block.first, block.first + len(block.lines) - 1, rows[0].cells, rows[1:])


def plain(name, text):
    """The guide: headings underlined with = or -, blocks indented by four
    spaces (the blank lines inside them belong to them), and lists of
    entries indented by two: a `- ` item, whose lines go on indented by
    four, or a term, whose lines go on indented by two, and its description
    indented further."""
    lines = source_lines(text)
    headings, blocks, lists, shown = [], [], [], []
    entries = []

    def end_list():
        if entries:
            lists.append(List(entries[0].first, entries[-1].last, list(entries)))
            entries.clear()

    index = 0
    while index < len(lines):
        line, number = lines[index], index + 1
        following = lines[index + 1] if index + 1 < len(lines) else ""
        if not line.strip():
            index += 1
        elif indent_of(line) == 0 and re.fullmatch(r"=+|-+", following) and len(following) == len(line.rstrip()):
            end_list()
            headings.append((number, 1 if following[0] == "=" else 2, line.strip()))
            shown.append((number, line.strip()))
            index += 2
        elif indent_of(line) == 2:
            end = index + 1
            if line.lstrip().startswith("- "):
                while end < len(lines) and lines[end].strip() and indent_of(lines[end]) >= INDENT:
                    end += 1
                term, text = None, joined([line.lstrip()[2:]] + lines[index + 1 : end])
            else:
                while end < len(lines) and lines[end].strip() and indent_of(lines[end]) == 2:
                    end += 1
                term = joined(lines[index:end])
                body = end
                while end < len(lines) and lines[end].strip() and indent_of(lines[end]) > 2:
                    end += 1
                text = joined(lines[body:end])
            entries.append(Entry(number, end, term, text))
            shown.append((number, term if term is not None else line.strip()))
            shown += [(at + 1, lines[at].strip()) for at in range(index + 1, end) if term is None or indent_of(lines[at]) > 2]
            index = end
        elif indent_of(line) >= INDENT:
            end_list()
            end = index
            while end < len(lines) and (not lines[end].strip() or indent_of(lines[end]) >= INDENT):
                end += 1
            while not lines[end - 1].strip():
                end -= 1
            block = Block(number, [text[INDENT:] for text in lines[index:end]])
            blocks.append(block)
            shown += [(at + 1, lines[at].strip()) for at in range(index, end)]
            index = end
        else:
            end_list()
            shown.append((number, line.strip()))
            index += 1
    end_list()
    tables = [table for table in map(plain_table, blocks) if table]
    return Document(name, lines, sections_of(headings, len(lines)), blocks, tables, lists, shown)


READERS = {".md": markdown, ".1": manual, ".txt": plain}


def parsed(name, text):
    """The document `name`, whose text this is; the name, less a last .gz, tells its kind."""
    return READERS[os.path.splitext(re.sub(r"\.gz$", "", name))[1]](name, text)


@functools.lru_cache(maxsize=None)
def document(name):
    """The document of the source tree at this path, parsed once for whoever asks."""
    with open(os.path.join(SOURCE, name), encoding="utf-8") as file:
        return parsed(name, file.read())


def read_file(path, name):
    """A document at any path (a packaged README, gzipped or not), called `name` in findings."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8") as file:
        return parsed(name, file.read())


# Links


def broken_links(path, name):
    """A finding for each relative link of the Markdown document at `path`, called `name`, that leads nowhere."""
    folder = os.path.dirname(path)
    return ["%s: a link to %s, which is not there" % (where(name, link.number), target)
            for link in read_file(path, name).links
            for target in [link.target.split("#")[0]]
            if "://" not in link.target and not link.target.startswith(("#", "mailto:"))
            and not os.path.exists(os.path.join(folder, target))]


# What the tests compare with the documents


# An entry of CHANGELOG.md: CHANGELOG.md:LINE of its heading, its version and
# date (YYYY-MM-DD), and its items, each the lines of a "- " item as they are
# written, without the "- " and the continuation lines' indent.
ChangelogEntry = collections.namedtuple("ChangelogEntry", "place version date items")


def changelog(document_=None):
    """Each entry of the changelog (its `## VERSION (YYYY-MM-DD)` sections), the newest first."""
    document_ = document_ or document("CHANGELOG.md")
    entries = []
    for section in document_.sections:
        heading = re.fullmatch(r"(\S+) \((\d{4}-\d{2}-\d{2})\)", section.title)
        if section.level != 2 or not heading:
            continue
        items = [tuple(line.lstrip(" ")[2:] if number == entry.first else line.lstrip(" ")
                       for number, line in enumerate(document_.lines[entry.first - 1:entry.last], entry.first))
                 for listed in document_.lists if section.first <= listed.first <= section.last
                 for entry in listed.entries]
        entries.append(ChangelogEntry(document_.where(section.first), heading.group(1), heading.group(2), items))
    return entries


def changelog_entries(document_=None):
    """(CHANGELOG.md:LINE, version, date) of each entry of the changelog, the newest first."""
    return [(entry.place, entry.version, entry.date) for entry in changelog(document_)]


def code(cell):
    """The words of a cell that is one code span, else None."""
    found = re.fullmatch(r"`([^`]+)`", cell)
    return found.group(1) if found else None


# The README's downloads: a row for each file of a release.
DOWNLOADS = "Downloads"
DOWNLOADS_HEADER = ("your machine", "your system", "the file", "the C library it needs")
Download = collections.namedtuple("Download", "place number machine systems file library")


def downloads(readme=None):
    """Where the README's table of downloads stands (README.md:FIRST-LAST),
    each Download of its rows, and a finding for each row that is not of the
    table's form (a cell for each heading, the file as one code span)."""
    readme = readme or document("README.md")
    table = readme.table(DOWNLOADS_HEADER)
    rows, findings = [], []
    for row in table.rows:
        place = readme.where(row.number)
        if len(row.cells) != len(DOWNLOADS_HEADER) or not code(row.cells[2]):
            findings.append("%s: a row of %d cells, where its table has %d, the file as one code span: | %s |"
                            % (place, len(row.cells), len(DOWNLOADS_HEADER), " | ".join(row.cells)))
            continue
        machine, systems, file_cell, library = row.cells
        rows.append(Download(place, row.number, machine, systems, code(file_cell), library))
    return readme.where(table.first, table.last), rows, findings


def first_command(readme):
    """The command of a README's first example, which starts the program: its first block's first line, after "$ "."""
    if not readme.blocks or not readme.blocks[0].lines or not readme.blocks[0].lines[0].startswith("$ "):
        return None
    return readme.blocks[0].lines[0][2:]


# The README's table of how to read the manual page, a row for each way of
# having the program: installed (by a package or cmake --install), unpacked
# from a static program's .tar.gz, or as source.
MANUAL_READINGS_HEADER = ("where you have it", "how to read its manual page")
INSTALLED = "installed, by a package or by `cmake --install`"
UNPACKED = "unpacked from a `.tar.gz`, in the folder that it made"
AS_SOURCE = "as source, in its folder (a clone, or the unpacked source tarball)"


def manual_reading(readme, where_you_have_it):
    """Where the README's table of how to read the manual page has its row for one way of having the program
    (README.md:LINE), and the command that the row gives."""
    table = readme.table(MANUAL_READINGS_HEADER)
    found = [row for row in table.rows if row.cells[:1] == [where_you_have_it]]
    if len(found) != 1 or len(found[0].cells) != 2 or not code(found[0].cells[1]):
        raise DocumentError("%s: the table of how to read the manual page has no row '| %s | `COMMAND` |'; its rows:\n%s"
                            % (readme.where(table.first, table.last), where_you_have_it,
                               "\n".join("%s: | %s |" % (readme.where(row.number), " | ".join(row.cells)) for row in table.rows)))
    return readme.where(found[0].number), code(found[0].cells[1])


def block_lines(readme, title):
    """(README.md:LINE, line) of each line of the blocks of a section, a command a line."""
    return [(readme.where(block.first + at), line) for block in readme.within(title, readme.blocks)
            for at, line in enumerate(block.lines)]


TarballLine = collections.namedtuple("TarballLine", "place line file folder")


def tarball_line(readme):
    """The downloads' line that unpacks a static program's tarball and starts
    its program, "tar -xzf FILE && FOLDER/bin/remove-elements", where FOLDER
    is the one that FILE unpacks into."""
    lines = [(place, line) for place, line in block_lines(readme, DOWNLOADS) if line.startswith("tar ")]
    named = re.fullmatch(r"tar -xzf (\S+)\.tar\.gz && (\S+)/bin/remove-elements", lines[0][1]) if len(lines) == 1 else None
    if not named or named.group(1) != named.group(2):
        section = readme.section(DOWNLOADS)
        raise DocumentError("%s: %s, where the downloads show one line 'tar -xzf FOLDER.tar.gz && FOLDER/bin/remove-elements'"
                            % (lines[0][0] if len(lines) == 1 else readme.where(section.first, section.last),
                               "; ".join(line for _, line in lines) if lines else "no line that unpacks a tarball"))
    return TarballLine(lines[0][0], lines[0][1], named.group(1) + ".tar.gz", named.group(1))


# CONTRIBUTING's list of the warnings that rpmlint still gives of an .rpm, each explained.
RPMLINT_WARNINGS = "rpmlint's warnings"


def explained_rpmlint_warnings(contributing=None):
    """Where CONTRIBUTING.md's list of rpmlint's warnings stands, and the tags
    that it explains, each entry "`TAG`: why"."""
    contributing = contributing or document("CONTRIBUTING.md")
    listed = contributing.the_list(RPMLINT_WARNINGS)
    tags = []
    for entry in listed.entries:
        explained = re.fullmatch(r"`([^`]+)`: (.+)", entry.text)
        if not explained:
            raise DocumentError("%s: an entry of the list of rpmlint's warnings that is not '`TAG`: why': %s"
                                % (contributing.where(entry.first, entry.last), entry.text))
        tags.append(explained.group(1))
    return contributing.where(listed.first, listed.last), tags

"""The project's documents as the tests read them, and how a finding about
one is told: each finding names the document and the line as FILE:LINE
(or FILE:FIRST-LAST for a run of lines), and shows the whole of what
differs. tests/test_docs.py and the release's checks (packaging/checks)
read the documents through here."""

import collections
import gzip
import os
import re
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARKDOWN = ["README.md", "CONTRIBUTING.md"]
MANUAL = "doc/remove-elements.1"
GUIDE = "doc/README-windows.txt"


def where(name, first, last=None):
    """Where a finding is: name:first, or name:first-last for a run of lines."""
    return "%s:%d" % (name, first) if last in (None, first) else "%s:%d-%d" % (name, first, last)


def line_of(text, offset):
    """The number of the line of `text` that holds the character at `offset`."""
    return text.count("\n", 0, offset) + 1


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


# Links


def relative_links(text):
    """(line number, target) of each relative link."""
    found = []
    for match in re.finditer(r"\]\(([^)\s]+)\)", text):
        target = match.group(1)
        if "://" not in target and not target.startswith(("#", "mailto:")):
            found.append((line_of(text, match.start()), target.split("#")[0]))
    return found


def broken_links(path, name):
    """A finding for each relative link of the document at `path`, called `name`, that leads nowhere."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8") as document:
        text = document.read()
    folder = os.path.dirname(path)
    return ["%s: a link to %s, which is not there" % (where(name, number), target)
            for number, target in relative_links(text) if not os.path.exists(os.path.join(folder, target))]


# An entry of CHANGELOG.md: CHANGELOG.md:LINE of its heading, its version and
# date (YYYY-MM-DD), and its items, each the lines of a "- " item, without
# the "- " and the continuation lines' indent.
ChangelogEntry = collections.namedtuple("ChangelogEntry", "place version date items")


def changelog():
    """Each entry of CHANGELOG.md, the newest first."""
    with open(os.path.join(SOURCE, "CHANGELOG.md")) as file:
        lines = file.read().split("\n")
    entries = []
    item = None
    for number, line in enumerate(lines, 1):
        heading = re.fullmatch(r"## (\S+) \((\d{4}-\d{2}-\d{2})\)", line)
        if heading:
            entries.append(ChangelogEntry(where("CHANGELOG.md", number), heading.group(1), heading.group(2), []))
            item = None
        elif entries and line.startswith("- "):
            item = [line[2:]]
            entries[-1].items.append(item)
        elif item is not None and line.startswith("  "):
            item.append(line.lstrip(" "))
        else:
            item = None
    return [entry._replace(items=[tuple(item) for item in entry.items]) for entry in entries]


def changelog_entries():
    """(CHANGELOG.md:LINE, version, date) of each entry of CHANGELOG.md, the newest first."""
    return [(entry.place, entry.version, entry.date) for entry in changelog()]

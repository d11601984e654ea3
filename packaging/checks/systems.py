"""The C library (glibc) of each system that the README's downloads name,
and what a row of the downloads claims against what its package needs.

Each .deb and .rpm row of the README's table of downloads names, in its
"your system" cell, the systems that its file is for ("NAME" or "NAME or
later", comma-separated), and in its last cell the least C library that the
package needs ("glibc VERSION or later"). Each system named must be one of
SYSTEMS, and its glibc at least that version; a release's later systems
carry a later glibc. tests/test_docs.py checks each row against its own
last cell; packaging/checks/test_packages.py checks the row of the package
that it has against what the package needs: the .deb's Depends on
`libc6 (>= VERSION)`, the newest `libc.so.6(GLIBC_VERSION)` that the .rpm
requires.

Debian's figures were read on a Debian 12 machine with apt-cache, from
bookworm's and trixie's lists; the others are cited from the page that
each names, and were not checked there.
"""

import collections
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tests"))

import documents  # noqa: E402

# A system's glibc: its version as numbers, or ROLLING for a system that
# takes each glibc as it is released, and where that figure was read.
System = collections.namedtuple("System", "glibc source")
ROLLING = "rolling"

DEBIAN_12 = System((2, 36), "Debian's libc6 in bookworm, 2.36-9+deb12u14 (apt-cache policy libc6 on Debian 12 here; "
                            "https://packages.debian.org/bookworm/libc6)")
RHEL_9 = System((2, 34), "Red Hat Enterprise Linux 9's glibc 2.34 (its 9.0 release notes; "
                         "https://access.redhat.com/documentation/en-us/red_hat_enterprise_linux/9/html/9.0_release_notes)")
SLE_16 = System((2, 40), "SUSE Linux Enterprise 16.0's glibc 2.40 (its release notes, "
                         "https://documentation.suse.com/releasenotes/); openSUSE Leap 16.0 is built from it")

SYSTEMS = {
    "Debian 12": DEBIAN_12,
    "Debian 13": System((2, 41), "Debian's libc6 in trixie, 2.41-12+deb13u5 (apt-cache policy libc6 against trixie's "
                                 "main here; https://packages.debian.org/trixie/libc6)"),
    "Ubuntu 22.04": System((2, 35), "Ubuntu's libc6 in jammy, 2.35-0ubuntu3 (https://packages.ubuntu.com/jammy/libc6)"),
    "Ubuntu 24.04": System((2, 39), "Ubuntu's libc6 in noble, 2.39-0ubuntu8 (https://packages.ubuntu.com/noble/libc6)"),
    "Raspberry Pi OS Bookworm": System(DEBIAN_12.glibc, "made from Debian 12, whose libc6 it takes "
                                                       "(https://www.raspberrypi.com/news/bookworm-the-new-version-of-raspberry-pi-os/); "
                                                       "Debian 12: " + DEBIAN_12.source),
    "Fedora 35": System((2, 34), "Fedora 35's glibc 2.34 (https://fedoraproject.org/wiki/Changes/GLIBC234)"),
    "RHEL 9": RHEL_9,
    "AlmaLinux 9": System(RHEL_9.glibc, "a rebuild of RHEL 9, with its glibc: " + RHEL_9.source),
    "Rocky Linux 9": System(RHEL_9.glibc, "a rebuild of RHEL 9, with its glibc: " + RHEL_9.source),
    "SUSE Linux Enterprise 16": SLE_16,
    "openSUSE Leap 16": SLE_16,
    "openSUSE Tumbleweed": System(ROLLING, "a rolling release, which takes each glibc as it comes "
                                           "(https://en.opensuse.org/Portal:Tumbleweed)"),
}

# The kinds of package whose rows name systems and a C library.
NEEDING_GLIBC = (".deb", ".rpm")


def version(text):
    return tuple(int(part) for part in text.split("."))


def dotted(numbers):
    return ".".join(map(str, numbers))


def named_systems(cell):
    """(name, or later) of each system that a "your system" cell names."""
    found = []
    for entry in cell.split(", "):
        named = re.fullmatch(r"(.+?)( or later)?", entry)
        found.append((named.group(1), bool(named.group(2))))
    return found


def claimed_glibc(row):
    """The version that the row's last cell gives, or None where it is not "glibc VERSION or later"."""
    found = re.fullmatch(r"glibc (\d+(?:\.\d+)+) or later", row.library)
    return version(found.group(1)) if found else None


def row_findings(row, least):
    """What is untrue of a .deb or .rpm row of the downloads for a package
    that needs glibc `least` (numbers): the last cell gives another version,
    or a system that it names has an older glibc or none that SYSTEMS
    knows."""
    findings = []
    claimed = claimed_glibc(row)
    if claimed != least:
        findings.append("%s: %s says %r, where its package needs glibc %s: the cell must read 'glibc %s or later'"
                        % (row.place, row.file, row.library, dotted(least), dotted(least)))
    for name, _ in named_systems(row.systems):
        system = SYSTEMS.get(name)
        if system is None:
            findings.append("%s: %s names the system %r, whose glibc packaging/checks/systems.py does not know "
                            "(it knows %s)" % (row.place, row.file, name, ", ".join(SYSTEMS)))
        elif system.glibc != ROLLING and system.glibc < least:
            findings.append("%s: %s names %s, whose glibc is %s, older than the glibc %s that its package needs"
                            " (packaging/checks/systems.py has %s's from: %s)"
                            % (row.place, row.file, name, dotted(system.glibc), dotted(least), name, system.source))
    return findings


def claims_findings(readme=None):
    """What each .deb and .rpm row of the downloads claims against its own
    last cell: a finding for a cell that gives no version, and for each
    system whose glibc is older than it or unknown."""
    _, rows, findings = documents.downloads(readme)
    for row in rows:
        if row.file.endswith(NEEDING_GLIBC):
            claimed = claimed_glibc(row)
            if claimed is None:
                findings.append("%s: %s gives %r as the C library it needs, where a %s row reads 'glibc VERSION or later'"
                                % (row.place, row.file, row.library, os.path.splitext(row.file)[1]))
            else:
                findings += row_findings(row, claimed)
    return findings


def downloads_findings(file_name, least_glibc, readme=None):
    """What the README's downloads claim of the package `file_name`, which
    needs glibc `least_glibc` ("2.34"), that is untrue: each finding names
    README.md:LINE."""
    place, rows, findings = documents.downloads(readme)
    mine = [row for row in rows if row.file == file_name]
    if not mine:
        return findings + ["%s: no row of the downloads names %s" % (place, file_name)]
    return [finding for row in mine for finding in row_findings(row, version(least_glibc))]

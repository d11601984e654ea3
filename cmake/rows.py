"""Usage: python3 cmake/rows.py REQUEST...

The rows: each configure preset of CMakePresets.json that is not hidden is
one build of the program, and its "vendor" entry "remove-elements" says
what else the row is, beside what CMake reads:

    "install": the Debian packages that it builds and tests with, which
               .ci/install-prerequisites installs as the group of the
               row's name
    "release": the packages that a release makes of it, each kind with the
               name of its machine in that kind's terms:
               {"deb": DEBIAN-ARCHITECTURE, "tar.gz": MACHINE,
                "rpm": MACHINE, "zip": win32 | win64}

This is the one reader of the rows: the build (packaging/install.cmake
names the packages by "machines"), CI, the release and the tests all ask
it. It reads them as JSON, and resolves each preset's "inherits" here once,
for whoever asks, as CMake does: a preset's own entries over those it
inherits, the earlier of its parents over the later. Beside the packages, a
release holds the source tarball (SOURCE).

    python3 cmake/rows.py workflows          the workflow presets, in order
    python3 cmake/rows.py install NAME       NAME's install group, if any
    python3 cmake/rows.py groups             each install group: its name,
                                             then its packages, a line each
    python3 cmake/rows.py released           the rows that a release makes
    python3 cmake/rows.py generators NAME    NAME's CPack generators (DEB;TGZ)
    python3 cmake/rows.py machines NAME      NAME's packages and their
                                             machines, as KIND=MACHINE;...
    python3 cmake/rows.py files VERSION [NAME]
                                             the files a release makes, the
                                             source tarball among them; of
                                             NAME, its packages alone
    python3 cmake/rows.py source VERSION     the source tarball's name
"""

import json
import os
import sys
from collections import namedtuple

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PRESETS = os.path.join(ROOT, "CMakePresets.json")
VENDOR = "remove-elements"

# Each kind of package: its CPack generator, and its file name.
KINDS = {
    "deb": ("DEB", "remove-elements_{version}_{machine}.deb"),
    "tar.gz": ("TGZ", "remove-elements-{version}-linux-{machine}.tar.gz"),
    "rpm": ("RPM", "remove-elements-{version}-1.{machine}.rpm"),
    "zip": ("ZIP", "remove-elements-{version}-{machine}.zip"),
}

# The committed tree under the folder remove-elements-VERSION/.
SOURCE = "remove-elements-{version}.tar.gz"

# A row: its name, its install group's packages, {kind: machine} of its
# packages, its emulator, the command prefix that starts its programs
# (CMAKE_CROSSCOMPILING_EMULATOR, a word each), [] for none, and whether it
# builds the suite (BUILD_TESTING is not OFF).
Row = namedtuple("Row", "name install release emulator suite")


def presets():
    with open(PRESETS) as file:
        return json.load(file)


def resolved(name, configure_presets):
    """The configure preset's entries, with those it inherits beneath them."""
    preset = configure_presets.get(name)
    if preset is None:
        raise KeyError("CMakePresets.json has no configure preset %r" % name)
    parents = preset.get("inherits", [])
    merged = {}
    cache = {}
    for parent in reversed([parents] if isinstance(parents, str) else parents):
        inherited = resolved(parent, configure_presets)
        merged.update(inherited)
        cache.update(inherited.get("cacheVariables", {}))
    merged.update(preset)
    cache.update(preset.get("cacheVariables", {}))
    merged["cacheVariables"] = cache
    return merged


def cache_value(preset, name, default=""):
    """A cache variable of the resolved preset, given as its value or as {"type", "value"}."""
    value = preset["cacheVariables"].get(name, default)
    return value.get("value", default) if isinstance(value, dict) else value


def emulator_of(preset):
    return [word for word in cache_value(preset, "CMAKE_CROSSCOMPILING_EMULATOR").split(";") if word]


def builds_the_suite(preset):
    """Whether BUILD_TESTING is on, or not set, as CMake reads a boolean."""
    value = str(cache_value(preset, "BUILD_TESTING", "ON")).upper()
    return value not in ("OFF", "FALSE", "NO", "N", "0", "IGNORE", "") and not value.endswith("NOTFOUND")


def rows():
    """The configure presets that are not hidden, in their order."""
    configure_presets = {preset["name"]: preset for preset in presets()["configurePresets"]}
    found = []
    for name, preset in configure_presets.items():
        if preset.get("hidden"):
            continue
        whole = resolved(name, configure_presets)
        vendor = whole.get("vendor", {}).get(VENDOR, {})
        found.append(Row(name, vendor.get("install", []), vendor.get("release", {}), emulator_of(whole),
                         builds_the_suite(whole)))
    return found


def row(name):
    for each in rows():
        if each.name == name:
            return each
    raise KeyError("CMakePresets.json has no configure preset %r" % name)


def file_name(kind, machine, version):
    return KINDS[kind][1].format(version=version, machine=machine)


def top_folder(kind, version, machine=None):
    """The one folder that a tarball or a zip unpacks into: its file's name
    without the kind's ending. The kind "source" is the source tarball, of
    no machine; a .deb and an .rpm have no such folder."""
    if kind == "source":
        return source_file(version)[: -len(".tar.gz")]
    if kind not in ("tar.gz", "zip"):
        raise ValueError("a .%s has no top folder" % kind)
    return file_name(kind, machine, version)[: -len("." + kind)]


def release_files(each, version):
    """{file name: kind} of what a release makes of the row."""
    return {file_name(kind, machine, version): kind for kind, machine in each.release.items()}


def source_file(version):
    return SOURCE.format(version=version)


def all_release_files(version):
    """The names of every file that a release makes: each row's packages, and the source."""
    return [name for each in rows() for name in release_files(each, version)] + [source_file(version)]


def workflows():
    return [workflow["name"] for workflow in presets().get("workflowPresets", [])]


def main(arguments):
    if arguments[:1] in (["-h"], ["--help"]):
        print(__doc__.strip())
        return 0
    if not arguments:
        print("usage: python3 cmake/rows.py REQUEST... (see --help)", file=sys.stderr)
        return 2
    command, rest = arguments[0], arguments[1:]
    if command == "workflows" and not rest:
        print("\n".join(workflows()))
    elif command == "install" and len(rest) == 1:
        print(rest[0] if row(rest[0]).install else "")
    elif command == "groups" and not rest:
        print("\n".join(" ".join([each.name] + each.install) for each in rows() if each.install))
    elif command == "released" and not rest:
        print("\n".join(each.name for each in rows() if each.release))
    elif command == "generators" and len(rest) == 1:
        print(";".join(KINDS[kind][0] for kind in row(rest[0]).release))
    elif command == "machines" and len(rest) == 1:
        print(";".join("%s=%s" % pair for pair in row(rest[0]).release.items()))
    elif command == "files" and len(rest) == 1:
        print("\n".join(all_release_files(rest[0])))
    elif command == "files" and len(rest) == 2:
        print("\n".join(release_files(row(rest[1]), rest[0])))
    elif command == "source" and len(rest) == 1:
        print(source_file(rest[0]))
    else:
        print("rows: unknown request %r (see --help)" % " ".join(arguments), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

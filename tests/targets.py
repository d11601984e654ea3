"""Usage: python3 tests/targets.py REQUEST...

The build targets, as CMakePresets.json describes them: each configure
preset is one, and its "vendor" entry "remove-elements" says what else a
target is, beside what CMake reads:

    "install": the Debian packages that it builds and tests with, which
               .ci/install-prerequisites installs as the group of the
               target's name
    "release": the packages that a release makes of it, each kind with the
               name of its machine in that kind's terms:
               {"deb": DEBIAN-ARCHITECTURE, "tar.gz": MACHINE,
                "rpm": MACHINE, "zip": win32 | win64}

The build names its packages as its row does (cmake/packaging/install.cmake
reads it); the package tests check what they hold against it, and the docs
test the README's downloads against the files named here. Beside the
packages, a release holds the source tarball (SOURCE). Whatever reads a row
reads it as JSON, here or with CMake's string(JSON): the tests and the CI
scripts ask this:

    python3 tests/targets.py workflows          the workflow presets, in order
    python3 tests/targets.py install NAME       NAME's install group, if any
    python3 tests/targets.py groups             each install group: its name,
                                                then its packages, a line each
    python3 tests/targets.py released           the targets that a release makes
    python3 tests/targets.py generators NAME    NAME's CPack generators (DEB;TGZ)
    python3 tests/targets.py files VERSION [NAME]
                                                the files a release makes, the
                                                source tarball among them; of
                                                NAME, its packages alone
    python3 tests/targets.py source VERSION     the source tarball's name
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

Target = namedtuple("Target", "name install release")


def presets():
    with open(PRESETS) as file:
        return json.load(file)


def targets():
    """The configure presets that are not hidden, in their order."""
    found = []
    for preset in presets()["configurePresets"]:
        if preset.get("hidden"):
            continue
        vendor = preset.get("vendor", {}).get(VENDOR, {})
        found.append(Target(preset["name"], vendor.get("install", []), vendor.get("release", {})))
    return found


def configure_preset(name):
    """The configure preset's entries, with those it inherits beneath them."""
    for preset in presets()["configurePresets"]:
        if preset["name"] == name:
            break
    else:
        raise KeyError("CMakePresets.json has no configure preset %r" % name)
    parents = preset.get("inherits", [])
    merged = {}
    for parent in reversed([parents] if isinstance(parents, str) else parents):
        inherited = configure_preset(parent)
        merged.update(inherited)
        merged["cacheVariables"] = dict(merged.get("cacheVariables", {}), **inherited.get("cacheVariables", {}))
    cache = dict(merged.get("cacheVariables", {}), **preset.get("cacheVariables", {}))
    merged.update(preset)
    merged["cacheVariables"] = cache
    return merged


def emulator(name):
    """The words of the command that starts the target's programs (CMAKE_CROSSCOMPILING_EMULATOR), or []."""
    words = configure_preset(name)["cacheVariables"].get("CMAKE_CROSSCOMPILING_EMULATOR", "")
    if isinstance(words, dict):
        words = words.get("value", "")
    return [word for word in words.split(";") if word]


def emulator_program(words):
    """The program that the emulator's words start: past `env` and its settings."""
    rest = list(words)
    if rest[:1] == ["env"]:
        rest = [word for word in rest[1:] if "=" not in word][:1]
    return rest[0] if rest else None


def target(name):
    for each in targets():
        if each.name == name:
            return each
    raise KeyError("CMakePresets.json has no configure preset %r" % name)


def file_name(kind, machine, version):
    return KINDS[kind][1].format(version=version, machine=machine)


def release_files(each, version):
    """{file name: kind} of what a release makes of the target."""
    return {file_name(kind, machine, version): kind for kind, machine in each.release.items()}


def source_file(version):
    return SOURCE.format(version=version)


def all_release_files(version):
    """The names of every file that a release makes: each target's packages, and the source."""
    return [name for each in targets() for name in release_files(each, version)] + [source_file(version)]


def workflows():
    return [workflow["name"] for workflow in presets().get("workflowPresets", [])]


def main(arguments):
    if arguments[:1] in (["-h"], ["--help"]):
        print(__doc__.strip())
        return 0
    if not arguments:
        print("usage: python3 tests/targets.py REQUEST... (see --help)", file=sys.stderr)
        return 2
    command, rest = arguments[0], arguments[1:]
    if command == "workflows" and not rest:
        print("\n".join(workflows()))
    elif command == "install" and len(rest) == 1:
        print(rest[0] if target(rest[0]).install else "")
    elif command == "groups" and not rest:
        print("\n".join(" ".join([each.name] + each.install) for each in targets() if each.install))
    elif command == "released" and not rest:
        print("\n".join(each.name for each in targets() if each.release))
    elif command == "generators" and len(rest) == 1:
        print(";".join(KINDS[kind][0] for kind in target(rest[0]).release))
    elif command == "files" and len(rest) == 1:
        print("\n".join(all_release_files(rest[0])))
    elif command == "files" and len(rest) == 2:
        print("\n".join(release_files(target(rest[1]), rest[0])))
    elif command == "source" and len(rest) == 1:
        print(source_file(rest[0]))
    else:
        print("targets: unknown request %r (see --help)" % " ".join(arguments), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

"""Which files a dynamically linked program loads under qemu-user, and
whether they are one C library.

A foreign program's loader is the file that its interpreter path names,
looked up as qemu looks up every path the program opens: in the folder that
`-L` names first (the cross compiler's tree, say /usr/aarch64-linux-gnu, or
an unpacked root), else on the host. The loader then picks the C library,
led by the host's /etc/ld.so.cache, LD_LIBRARY_PATH and its own defaults,
and may take one of another build, from another tree (Debian's multiarch
libc6:arm64 beside the cross package's loader, libc6-arm64-cross): a mix
that runs by luck on some machines and aborts every program on others.

Asked by LD_TRACE_LOADED_OBJECTS, the loader names what it loads and stops.
The files are one C library when every one of them, the loader too, is one
of the `-L` folder's own files, and when each file of the same name as one
of the loader's package's own (libc.so.6, libm.so.6) is that package's
(dpkg -S). A path that the loader names is the same for the folder's file
and the host's, and a link in the folder is followed on the host (Debian's
ppc64el libc6 has /lib64/ld64.so.2 -> /lib/powerpc64le-linux-gnu/ld64.so.2):
so a file is the folder's own when what qemu opens for it, links followed,
is a file found in the folder itself (by its device and inode).
"""

import os
import re
import stat
import subprocess

import harness


def root_of(emulator):
    """The folder that the emulator's `-L` names, or None."""
    for index, word in enumerate(emulator[:-1]):
        if word == "-L":
            return emulator[index + 1]
    return None


def on_host(path, root):
    """The host's file that the program reaches by `path`, as qemu finds it:
    below the root where that path leads to a file, links followed, else
    the host's own."""
    if root and os.path.exists(root.rstrip("/") + path):
        return root.rstrip("/") + path
    return path


def own_files(root):
    """(device, inode) of every file in the root itself, its links not followed."""
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            status = os.lstat(os.path.join(folder, name))
            if stat.S_ISREG(status.st_mode):
                found.add((status.st_dev, status.st_ino))
    return found


def not_of_the_root(paths, root):
    """Those of the paths (as on_host gives them) whose file is not one of
    the root's own: outside it, or reached through a link that leads out of it."""
    own = own_files(root)
    found = []
    for path in paths:
        status = os.stat(path)
        if not path.startswith(root.rstrip("/") + "/") or (status.st_dev, status.st_ino) not in own:
            found.append(path)
    return found


def loaded(emulator, program):
    """(the loader, [every other file loaded]), as paths on the host."""
    result = harness.trace_loaded_objects(list(emulator) + [program])
    root = root_of(emulator)
    loader, others = None, []
    for line in result.stdout.splitlines():
        library = re.fullmatch(r"\s*\S+ => (/\S+) \(0x[0-9a-f]+\)", line)
        interpreter = re.fullmatch(r"\s*(/\S+) \(0x[0-9a-f]+\)", line)
        if library:
            others.append(on_host(library.group(1), root))
        elif interpreter:
            loader = on_host(interpreter.group(1), root)
    if loader is None:
        raise AssertionError("%s named no loader when asked what it loads (status %d):\n%s%s"
                             % (" ".join(emulator + [program]), result.returncode, result.stdout, result.stderr))
    return loader, others


def package_of(path):
    """The Debian package that holds the file, or None."""
    result = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True)
    if result.returncode != 0:
        return None
    return result.stdout.split(": ", 1)[0]


def mixed(emulator, program):
    """What the program loads, its loader too, that is not of the `-L`
    folder's own files or of the loader's build: one line each, empty when
    they are one C library."""
    loader, others = loaded(emulator, program)
    root = root_of(emulator)
    found = []
    if root:
        for path in not_of_the_root([loader] + others, root):
            found.append("%s, which qemu opens as %s, is not one of the files of %s" % (path, os.path.realpath(path), root))
    package = package_of(loader)
    if package:
        listed = subprocess.run(["dpkg-query", "-L", package], capture_output=True, text=True).stdout.split()
        names = {os.path.basename(path) for path in listed}
        for path in others:
            if os.path.basename(path) in names and package_of(path) != package:
                found.append("%s (%s), a part of the C library, beside the loader %s (%s)"
                             % (path, package_of(path) or "no package", loader, package))
    return found

"""The roots in which the package tests and the source's checks start
programs, and what they start there: each makes a root (or a folder that
stands for one) and gives the command prefix that starts a program in it,
for tests/test_dialogue.py's table (dialogue_table) or for a helper program
of the tests' own (output_of_helper_program).

  empty_root_with(program, root, emulator)
                        the program alone, and for another machine a static
                        qemu-user (the package tests of a .tar.gz)
  apt_root_with(deb, architecture, root)
                        a clean Debian 12 root into which apt installed a
                        .deb and what it depends on (the package tests of a
                        .deb that this machine runs)
  debian_root_for(architecture, packages, root, debs)
                        Debian's own packages for a foreign machine,
                        unpacked with the .deb, every link leading inside
                        the root (the package tests of a foreign .deb)
  rpm_root_with(rpm, root)
                        an empty root into which rpm installed an .rpm
  run_in_a_clean_root(files, steps, environment)
                        command lines run by bash in a clean Debian 12 root
                        (test_source: the README's lines)
  start_wine(program, emulator)
                        Wine's server and services, before a Windows
                        program's tests (the package tests of a .zip)

Making a root needs root (chroot, mmdebstrap), and mmdebstrap Debian's
archive.
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile

TESTS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tests")
sys.path.insert(0, TESTS)

import harness  # noqa: E402


def start_wine(program, emulator):
    """Starts Wine's server and its services for the prefix that the
    emulator names, before a Windows program's tests (tests/start_wine.sh)."""
    subprocess.run(["sh", os.path.join(TESTS, "start_wine.sh")] + list(emulator) + [program], check=True)


def chroot_prefix(root, emulator=()):
    """The command prefix that starts a program in `root`, a root that holds
    nothing else: chroot, and for another machine (the row's qemu-user
    emulator) a static qemu-user copied into the root, which needs nothing
    from it either. The program is then named by its path inside the root."""
    prefix = ["chroot", root]
    if emulator:
        static = shutil.which(os.path.basename(emulator[0]) + "-static")
        if static is None:
            raise AssertionError("no %s-static (Debian: qemu-user-static)" % emulator[0])
        shutil.copy(static, root)
        prefix.append("/" + os.path.basename(static))
    return prefix


def empty_root_with(program, root, emulator=()):
    """Copies the program alone into `root`, an empty folder; returns its
    path inside the root and the command prefix that starts it there
    (chroot_prefix)."""
    shutil.copy(program, os.path.join(root, "remove-elements"))
    return "/remove-elements", chroot_prefix(root, emulator)


def apt_root_with(deb, architecture, root):
    """Makes `root` a clean Debian 12 root of the essential set alone, into
    which apt installs the .deb and what its Depends names; the program is
    then started with chroot_prefix(root)."""
    deb = os.path.abspath(deb)
    # apt in the new root takes the .deb by its path, so it must be there too.
    folder = shlex.quote(os.path.dirname(deb))
    hook = 'mkdir -p "$1"%s && cp %s "$1"%s/' % (folder, shlex.quote(deb), folder)
    subprocess.run(
        ["mmdebstrap", "--quiet", "--variant=essential", "--architectures=" + architecture,
         "--setup-hook=" + hook, "--include=" + deb, "bookworm", root],
        check=True, stdin=subprocess.DEVNULL,
    )


def debian_root_for(architecture, packages, root, debs=()):
    """Makes `root` hold Debian's own packages for the machine, unpacked
    (mmdebstrap's extract variant, their .debs kept in var/cache/apt/archives),
    from Debian 12 where it has them all, else from Debian 13, and then the
    .debs `debs` unpacked over them; the program is then started with
    unpacked_root_prefix(root). The root's /usr is merged, as Debian's is:
    qemu's -L takes a file that the root lacks from the host, and the
    loader, led by the host's cache to /lib/TRIPLET, would take the host's
    copy of what the root keeps in /usr/lib/TRIPLET. Its links lead to its
    own files (links_kept_inside). Returns the suite, or raises
    AssertionError with what each suite said."""
    errors = []
    for suite in ("bookworm", "trixie"):
        shutil.rmtree(root, ignore_errors=True)
        result = subprocess.run(
            ["mmdebstrap", "--quiet", "--variant=extract", "--skip=cleanup/apt/cache",
             "--hook-dir=/usr/share/mmdebstrap/hooks/merged-usr",
             "--architectures=" + architecture, "--include=" + ",".join(list(packages) + ["base-files"]), suite, root],
            capture_output=True, text=True, stdin=subprocess.DEVNULL,
        )
        if result.returncode == 0:
            for deb in debs:
                subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
            links_kept_inside(root)
            return suite
        errors.append("%s: %s" % (suite, result.stderr.strip()[-1000:]))
    raise AssertionError("Debian has not the packages that Depends names:\n" + "\n".join(errors))


def links_kept_inside(root):
    """Rewrites each link of the root that leads out of it, an absolute one
    or one that climbs above the root, as the relative link to what it names
    on the root's own machine. qemu's -L opens the path below the root, and
    the host follows the link from there: Debian's ppc64el libc6 has
    /lib64/ld64.so.2 -> /lib/powerpc64le-linux-gnu/ld64.so.2, which would
    take the host's loader where the host has that libc6, and none where it
    has not."""
    for folder, subfolders, files in os.walk(root):
        for name in subfolders + files:
            link = os.path.join(folder, name)
            if not os.path.islink(link):
                continue
            target = os.readlink(link)
            # The root's own machine reads the target from the link's folder
            # in the root, and goes no higher than its /.
            meant = root.rstrip("/") + os.path.normpath(os.path.join("/", os.path.relpath(folder, root), target))
            if os.path.normpath(os.path.join(folder, target)) != meant:
                os.remove(link)
                os.symlink(os.path.relpath(meant, folder), link)


def rpm_root_with(rpm, root):
    """Makes `root`, an empty folder, hold an rpm database and the .rpm
    installed, without the system's libraries that it requires; returns the
    command prefix of rpm for that root (to erase it with). The program is
    started there with the row's own emulator, from the host's libraries."""
    prefix = ["rpm", "--root", root, "--dbpath", "/var/lib/rpm"]
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run(prefix + ["--initdb"], check=True, **quiet)
    subprocess.run(prefix + ["--install", "--nodeps", "--ignorearch", rpm], check=True, **quiet)
    return prefix


def unpacked_root_prefix(root, emulator):
    """The row's qemu-user with `root`, where Debian's own packages for the
    machine were unpacked, as the tree whence the loader and the libraries
    come (qemu's -L) in place of the row's."""
    return [emulator[0], "-L", root]


def run_in_a_clean_root(files, steps, environment):
    """Makes a clean Debian 12 root with mmdebstrap (the apt variant), puts
    `files` into its /root, and runs there each (name, folder, command line,
    standard input's path on the host) of `steps` in turn with bash, as root
    with only `environment` (NAME=VALUE settings); a step runs only if the one
    before it ended with status 0. Returns mmdebstrap's completed run, and
    {name: (status, output bytes, error text)} of the steps that ran."""
    scratch = tempfile.mkdtemp()
    try:
        # Each step runs from a hook of mmdebstrap's, with its status and
        # outputs kept here, outside the root; the hook itself succeeds, so
        # that mmdebstrap goes on.
        hooks = ['cp %s "$1/root/"' % shlex.quote(path) for path in files]
        passed = "true"
        for name, folder, line, stdin in steps:
            in_root = ["env", "-i"] + list(environment) + ["bash", "-c", "cd %s && %s" % (folder, line)]
            kept = shlex.quote(os.path.join(scratch, name))
            hooks.append('if %s; then chroot "$1" %s <%s >%s.out 2>%s.err; echo $? >%s.status; fi'
                         % (passed, " ".join(map(shlex.quote, in_root)), shlex.quote(stdin), kept, kept, kept))
            passed = "grep -qx 0 %s.status" % kept
        command = ["mmdebstrap", "--quiet", "--variant=apt"] + ["--customize-hook=" + hook for hook in hooks]
        made = subprocess.run(command + ["bookworm", "/dev/null"], capture_output=True, text=True, stdin=subprocess.DEVNULL)
        ran = {}
        for name, _, _, _ in steps:
            kept = os.path.join(scratch, name)
            if not os.path.exists(kept + ".status"):
                break
            with open(kept + ".status") as status, open(kept + ".out", "rb") as out, \
                    open(kept + ".err", errors="replace") as err:
                ran[name] = (int(status.read()), out.read(), err.read())
        return made, ran
    finally:
        shutil.rmtree(scratch)


def output_of_helper_program(program, prefix=()):
    """Runs a small program of a test's own (not the one under test), built
    for the row's machine, with this command prefix (the row's emulator) and
    nothing on standard input; returns its standard output as text, failing
    if it fails."""
    return subprocess.run(list(prefix) + [program], check=True, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=harness.TIMEOUT_SECONDS).stdout


# The most that the dialogue table's whole run may take, under an emulator
# on a busy machine: its runs a time-out each, many times over.
DIALOGUE_TABLE_TIMEOUT_SECONDS = 10 * harness.TIMEOUT_SECONDS


def dialogue_table(program, row, prefix=(), windows=False):
    """Runs the dialogue table (tests/test_dialogue.py) against the program
    that this command prefix starts, with the skips of the row whose program
    it is (unaccounted without one); returns the completed run, its output
    as text. On its time-out, its process group is ended and
    subprocess.TimeoutExpired raised; the programs that it started in
    groups of their own end as their pipes to it close."""
    command = [sys.executable, os.path.join(TESTS, "test_dialogue.py"), "--program", program]
    command += ["--row", row] if row else []
    command += ["--emulator=" + word for word in prefix] + ["--windows"] * windows
    return harness.run_as_group(command, DIALOGUE_TABLE_TIMEOUT_SECONDS, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)

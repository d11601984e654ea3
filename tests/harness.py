"""Starts the remove-elements program for the tests, in every way that they
start it; a test asks for one of these by its name and sets up no terminal,
limit, descriptor, root or emulator of its own.

Each test script takes the program's path and, for a build that cannot run
here by itself, the words of the command that starts it: its row's
CMAKE_CROSSCOMPILING_EMULATOR in CMakePresets.json, Wine (with the build's
own prefix) for a Windows build, qemu-user for another machine's Linux
build. Only the program runs under them, never a test script. It also takes
what the platform does to the program's streams, and the limits that a
build cannot take:

    python3 tests/test_dialogue.py --program build/release/remove-elements
    python3 tests/test_dialogue.py --program build/arm64/remove-elements \\
        --emulator=qemu-aarch64 --emulator=-L --emulator=/usr/aarch64-linux-gnu

The ways, by their names here, and the tests that use each:

  run(input)                    a plain pipe: the input written and closed,
                                both outputs captured (test_dialogue,
                                test_faults, and through test_dialogue the
                                package tests)
  start()                       a held-open pipe, which the test writes as
                                the program reads (test_interactive's
                                Interactive, test_faults)
  run_streaming(count, elements)
                                a held-open pipe that a thread fills with
                                up to half a gibibyte of elements as the
                                program reads them (test_i386_limits,
                                test_windows_limits)
  run(..., stdout=FILE), start(stdout=FILE)
                                a file of the test's as standard output,
                                read back after the run (test_faults,
                                test_windows_limits)
  run(..., stdout=NO_READER) and start() with the test closing stdout
                                a pipe whose reader has gone (test_faults)
  run_into_head(file, count)    a shell's `program < file | head -c COUNT`
                                (test_faults' ReaderGoneQuietly)
  run_at_terminal(typed)        a pseudo-terminal as standard input only
                                (test_interactive's Terminal)
  run_at_own_terminal(steps)    a pseudo-terminal as standard input that is
                                the program's controlling terminal, as a
                                shell's job has it, so that Ctrl-C is
                                SIGINT (test_interactive's Terminal)
  terminal_session(command)     a whole terminal session: a pseudo-terminal
                                as all three streams (test_docs' bash
                                sessions of typed lines)
  pipe_session(command)         a command's session through pipes, its
                                standard error merged into its output
                                (test_docs' other commands)
  write_launcher(path)          a script that starts the program, for a
                                shell to find by name (test_docs' bash
                                sessions)
  wine_cmd(command)             Wine's Command Prompt, cmd /c COMMAND
                                (test_docs' Windows guide)
  file_size_limit=, address_space_limit=, sigpipe_ignored=
                                resource limits and SIGPIPE ignored, as
                                options of run() and start(); under qemu the
                                address space is limited by its -R
                                (test_faults' UnwritableOutput and
                                ExhaustedMemory); SIGXFSZ is ignored under a
                                file size limit but where run() is given
                                sigxfsz_ignored=False (test_windows_limits)
  stdin=/stdout= CLOSED         a closed descriptor (test_faults)
  stdout=FULL                   a device that is always full (test_faults)
  Packets()                     a SOCK_SEQPACKET socket pair as standard
                                output or error, each write one packet
                                (test_faults' OneWritePerMessage,
                                OutputInBlocks)
  input_file(data), FOLDER, non_blocking_pipe(sent)
                                standard input from a file (test_dialogue's
                                RestOfTheInput), a folder, a non-blocking
                                pipe (test_faults)
  run_between_files(command)    standard input from a file and output into
                                one, for any command, under
                                measured_by_time() or under_valgrind()
                                (bench/bench.py)
  start_wine(program, emulator) Wine's server and services started before a
                                Windows program's tests (tests/start_wine.sh,
                                for the package tests of a .zip)
  chroot_words(root, emulator)  a root that holds the program alone, and for
                                another machine a static qemu-user (the
                                package tests of a .tar.gz, and of a .deb
                                installed by apt)
  unpacked_root_words(root, emulator)
                                qemu -L on a root that Debian's own packages
                                were unpacked into (the package tests of a
                                foreign .deb)
  empty_root_with(program, root, emulator), apt_root_with(deb, ...),
  debian_root_for(architecture, packages, root), rpm_root_with(rpm, root)
                                the roots that those words start the
                                program in: the program alone (a .tar.gz's),
                                a clean Debian 12 root into which apt
                                installed a .deb, Debian's own packages for
                                a foreign machine unpacked with the .deb,
                                an empty root into which rpm installed an
                                .rpm (the package tests)
  output_of_probe(program, words)
                                a test's own small program for the
                                target, under the row's emulator (the
                                package tests' machine names)
  run_in_a_clean_root(files, steps, environment)
                                command lines run by bash in a clean
                                Debian 12 root that mmdebstrap makes, one
                                after the other (test_source: the README's
                                lines, the one that builds and starts the
                                program given a dialogue)
  trace_loaded_objects(program, words)
                                qemu-user with the program's loader asked
                                what it loads (tests/c_library.py, for
                                test_c_library and the package tests)
  dialogue_table(program, words)
                                the dialogue table (tests/test_dialogue.py)
                                run against a program that these words start
                                (the package tests)

In process, without this module: GoogleTest calls the program's functions
(tests/remove_elements_test.cpp), and libFuzzer its whole dialogue
(fuzz/fuzz_dialogue.cpp).
"""

import argparse
import contextlib
import fcntl
import os
import pty
import resource
import select
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))

# Generous, because an emulated program may start slowly; a hang still fails.
TIMEOUT_SECONDS = 60

CTRL_Z = b"\x1a"


# Each test script's options; a script may add its own before it reads any
# of the values below.
parser = argparse.ArgumentParser(formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("--program", required=True, help="the program to test")
parser.add_argument(
    "--emulator", action="append", default=[], help="a word of the command that starts the program (the row's emulator)"
)
parser.add_argument(
    "--windows",
    action="store_true",
    help="a Windows program: text mode writes each line end as CR LF and ends the input at a Ctrl-Z byte",
)
parser.add_argument(
    "--no-memory-limit", action="store_true", help="the program cannot start under a limit on address space"
)
parser.add_argument(
    "--no-file-size-limit",
    action="store_true",
    help="the program writes files of its own (coverage counts), which a limit on file size would break",
)
parser.epilog = "Any other arguments are unittest's: a test's name runs that test alone, -k PATTERN those that match."

# Read from the command line when a script first asks for one of them, so
# that its test classes can depend on them: options, the remaining
# arguments (unittest's), the command that starts the program, whether it
# is a Windows program, and the line end that it writes.
_PARSED = ("options", "unittest_arguments", "program", "windows", "line_end")


def __getattr__(name):
    if name not in _PARSED:
        raise AttributeError("module 'harness' has no attribute %r" % name)
    script = sys.modules["__main__"]
    parser.description = (script.__doc__ or "").strip()
    parsed, rest = parser.parse_known_args()
    values = {
        "options": parsed,
        "unittest_arguments": rest,
        "program": parsed.emulator + [parsed.program],
        "windows": parsed.windows,
        "line_end": b"\r\n" if parsed.windows else b"\n",
    }
    globals().update(values)
    return values[name]


# This module as its users see it, through which its own functions read the
# values above.
_this = sys.modules[__name__]


def main():
    """Runs the calling script's test cases."""
    unittest.main(argv=[sys.argv[0]] + _this.unittest_arguments, verbosity=2)


def as_written(text):
    """What the program puts on a stream for `text`: its line ends as the platform writes them."""
    return text.replace(b"\n", _this.line_end)


def as_read(data):
    """What the program reads of the input bytes `data`: on Windows, text mode ends them at the first Ctrl-Z."""
    return data.split(CTRL_Z, 1)[0] if _this.windows else data


def emulator_name():
    """The name of the program that the emulator words start (wine, env, qemu-aarch64, ...), or "" without one."""
    return os.path.basename(_this.options.emulator[0]) if _this.options.emulator else ""


def _under_qemu():
    return emulator_name().startswith("qemu-")


# What a standard stream of the program is: each kind gives, for the
# stream's number, what Popen takes for it, what the child does before it
# starts the program, and what the test closes once the program has ended.


class Stream:
    def __init__(self, description, opener):
        self.description = description
        self.opener = opener

    def __repr__(self):
        return "<%s>" % self.description


def _full_device(number):
    device = open("/dev/full", "wb")
    return device, [], [device.close]


def _closed(number):
    return subprocess.DEVNULL, [lambda: os.close(number)], []


def _pipe_without_reader(number):
    reading_end, writing_end = os.pipe()
    os.close(reading_end)
    return writing_end, [], [lambda: os.close(writing_end)]


def _folder(number):
    folder = os.open(HERE, os.O_RDONLY)
    return folder, [], [lambda: os.close(folder)]


CAPTURED = Stream("a pipe that the test reads", lambda number: (subprocess.PIPE, [], []))
DISCARDED = Stream("/dev/null", lambda number: (subprocess.DEVNULL, [], []))
FULL = Stream("/dev/full, where every write fails: no space left", _full_device)
CLOSED = Stream("a descriptor closed before the program starts", _closed)
NO_READER = Stream("a pipe whose reading end is closed before the program starts", _pipe_without_reader)
FOLDER = Stream("a folder, opened for reading", _folder)


def non_blocking_pipe(sent):
    """Standard input: a pipe in non-blocking mode that holds `sent` and stays
    open, so that a read beyond it fails with EAGAIN (run() only)."""

    def opener(number):
        reading_end, writing_end = os.pipe()
        os.write(writing_end, sent)
        os.set_blocking(reading_end, False)
        return reading_end, [], [lambda: os.close(reading_end), lambda: os.close(writing_end)]

    return Stream("a non-blocking pipe that holds %r" % sent, opener)


@contextlib.contextmanager
def input_file(data):
    """A temporary file that holds `data`, at its start, for standard input;
    the program shares its offset with the test."""
    with tempfile.TemporaryFile() as file:
        file.write(data)
        file.seek(0)
        yield file


class Packets:
    """A SOCK_SEQPACKET socket pair, one end of which is the program's
    standard output or error (pass the object itself): it keeps the boundary
    of every write. A thread reads the other end as the program writes;
    received() gives the packets once the program has ended."""

    def __init__(self):
        self.ours, self.theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.packets = []
        self.reader = threading.Thread(target=self._receive_all)
        self.reader.start()

    def _receive_all(self):
        while True:
            packet = self.ours.recv(2**20)
            if not packet:
                return
            self.packets.append(packet)

    def fileno(self):
        return self.theirs.fileno()

    def received(self):
        """The packets, once the program's end is closed here too."""
        self.theirs.close()
        self.reader.join(timeout=TIMEOUT_SECONDS)
        return self.packets

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.theirs.close()
        self.reader.join(timeout=TIMEOUT_SECONDS)
        self.ours.close()


def _opened(stream, number):
    """What Popen takes for a stream given as a Stream, a file or a socket, with its preparations and cleanups."""
    if isinstance(stream, Stream):
        return stream.opener(number)
    return stream, [], []


def _limits(file_size_limit, address_space_limit, sigpipe_ignored, sigxfsz_ignored=True):
    """What the child does before it starts the program, for these options."""
    preparations = []
    if sigpipe_ignored:
        preparations.append(lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
    if file_size_limit is not None:
        # SIGXFSZ ignored, so that the write fails instead of ending the
        # program, unless the test asks for its default. Under Wine this
        # needs the persistent server that tests/start_wine.sh starts before
        # the tests: a server started under the limit crashes.
        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN if sigxfsz_ignored else signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

        preparations.append(limit_file_size)
    if address_space_limit is not None and not _under_qemu():
        preparations.append(lambda: resource.setrlimit(resource.RLIMIT_AS, (address_space_limit, address_space_limit)))
    return preparations


def _command(address_space_limit):
    """The command that starts the program. qemu-user cannot start under a
    limit on address space itself; its -R limits the program's instead."""
    if address_space_limit is not None and _under_qemu():
        emulator = _this.options.emulator
        return emulator[:1] + ["-R", str(address_space_limit)] + emulator[1:] + [_this.options.program]
    return _this.program


def _preexec(preparations):
    if not preparations:
        return None

    def prepare():
        for preparation in preparations:
            preparation()

    return prepare


def _popen_options(streams, options):
    """Popen's options for the streams {number: stream} and the run's options, and what to close afterwards."""
    arguments = {}
    preparations = _limits(**options)
    cleanups = []
    for number, name in ((0, "stdin"), (1, "stdout"), (2, "stderr")):
        if number in streams:
            value, prepared, cleanup = _opened(streams[number], number)
            arguments[name] = value
            preparations += prepared
            cleanups += cleanup
    arguments["preexec_fn"] = _preexec(preparations)
    return arguments, cleanups


def run(stdin=b"", stdout=CAPTURED, stderr=CAPTURED, env=None, *, file_size_limit=None, address_space_limit=None,
        sigpipe_ignored=False, sigxfsz_ignored=True):
    """Runs the program and returns the completed process. Standard input is
    bytes written into a pipe and closed, or a kind of stream (FOLDER,
    CLOSED, non_blocking_pipe(...)) or a file; each output a kind of stream
    (CAPTURED, DISCARDED, FULL, CLOSED, NO_READER), a file or Packets."""
    streams = {1: stdout, 2: stderr}
    if not isinstance(stdin, bytes):
        streams[0] = stdin
    options = dict(file_size_limit=file_size_limit, address_space_limit=address_space_limit,
                   sigpipe_ignored=sigpipe_ignored, sigxfsz_ignored=sigxfsz_ignored)
    arguments, cleanups = _popen_options(streams, options)
    try:
        return subprocess.run(
            _command(address_space_limit),
            input=stdin if isinstance(stdin, bytes) else None,
            env=env,
            timeout=TIMEOUT_SECONDS,
            **arguments,
        )
    finally:
        for cleanup in cleanups:
            cleanup()


def start(stdout=CAPTURED, stderr=CAPTURED, *, file_size_limit=None, sigpipe_ignored=False):
    """Starts the program on a pipe that stays open for the test to write
    (process.stdin), and returns the process; the test waits for it and
    closes its pipes. The outputs are as for run()."""
    options = dict(file_size_limit=file_size_limit, address_space_limit=None, sigpipe_ignored=sigpipe_ignored)
    arguments, cleanups = _popen_options({0: subprocess.PIPE, 1: stdout, 2: stderr}, options)
    try:
        return subprocess.Popen(_this.program, **arguments)
    finally:
        # The program holds its own copies now.
        for cleanup in cleanups:
            cleanup()


# What run_streaming writes at a time: this many elements.
STREAMED_BLOCK_ELEMENTS = 2**20

# Half a gibibyte of input takes twenty seconds to read natively, and longer
# under Wine or on a busy machine.
STREAMING_TIMEOUT_SECONDS = 240


def run_streaming(count, elements, tail=b""):
    """Runs the program on the count, `elements` elements (a multiple of
    STREAMED_BLOCK_ELEMENTS) and then `tail`, written through a held-open
    pipe by a thread as the program reads them, while two more read its
    outputs; returns (status, stdout, stderr)."""
    process = start()
    outputs = {}

    def feed():
        block = b"1 " * STREAMED_BLOCK_ELEMENTS
        try:
            process.stdin.write(b"%d\n" % count)
            for _ in range(elements // STREAMED_BLOCK_ELEMENTS):
                process.stdin.write(block)
            process.stdin.write(tail)
            process.stdin.close()
        except BrokenPipeError:
            pass  # the program stopped reading

    def collect(name, stream):
        outputs[name] = stream.read()

    threads = [
        threading.Thread(target=feed),
        threading.Thread(target=collect, args=("stdout", process.stdout)),
        threading.Thread(target=collect, args=("stderr", process.stderr)),
    ]
    for thread in threads:
        thread.start()
    try:
        status = process.wait(timeout=STREAMING_TIMEOUT_SECONDS)
    finally:
        process.kill()
        for thread in threads:
            thread.join()
        process.stdout.close()
        process.stderr.close()
    return status, outputs["stdout"], outputs["stderr"]


def run_into_head(stdin_file, count):
    """As `program < file | head -c COUNT` in a shell, SIGPIPE at its default:
    returns the program's status and standard error."""
    stdin_file.seek(0)
    process = subprocess.Popen(_this.program, stdin=stdin_file, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    head = subprocess.Popen(["head", "-c", str(count)], stdin=process.stdout, stdout=subprocess.DEVNULL)
    process.stdout.close()
    _, stderr = process.communicate(timeout=TIMEOUT_SECONDS)
    head.wait(timeout=TIMEOUT_SECONDS)
    return process.returncode, stderr


def run_at_terminal(typed, seconds=TIMEOUT_SECONDS):
    """Runs the program with a pseudo-terminal as standard input, at which
    `typed` is typed, and pipes as its outputs; returns (status, standard
    output, standard error). A program still running after `seconds` is
    killed, and subprocess.TimeoutExpired raised."""
    return _at_terminal([(b"", typed)], seconds, controlling=False)


def run_at_own_terminal(steps, seconds=TIMEOUT_SECONDS):
    """Runs the program with a pseudo-terminal as standard input that is its
    controlling terminal, as a shell's job has it, so that the terminal turns
    Ctrl-C into SIGINT for it; pipes are its outputs. For each (prompt,
    typed) of `steps` it waits for as many bytes of output as the prompt has,
    then types `typed`. Returns (status, standard output, standard error)."""
    return _at_terminal(steps, seconds, controlling=True)


def _at_terminal(steps, seconds, controlling):
    def take_the_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    controller, terminal = pty.openpty()
    process = subprocess.Popen(
        _this.program, stdin=terminal, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        preexec_fn=take_the_terminal if controlling else None,
    )
    os.close(terminal)
    received = b""
    try:
        for prompt, typed in steps:
            received += read_exactly(process.stdout.fileno(), len(prompt))
            os.write(controller, typed)
        stdout, stderr = process.communicate(timeout=seconds)
    finally:
        if process.returncode is None:
            process.kill()
            process.communicate()
        os.close(controller)
    return process.returncode, received + stdout, stderr


@contextlib.contextmanager
def terminal_session(arguments, cwd=None, env=None):
    """Runs a command (one that starts the program) with a pseudo-terminal
    as all three of its streams; yields (process, the terminal's other end),
    whence the test reads what the session shows and where it types. The
    process is killed at the end."""
    controller, terminal = pty.openpty()
    process = subprocess.Popen(arguments, cwd=cwd, env=env, stdin=terminal, stdout=terminal, stderr=terminal)
    # Only the command holds the terminal, so reading it ends when the command has.
    os.close(terminal)
    try:
        yield process, controller
    finally:
        process.kill()
        process.wait()
        os.close(controller)


@contextlib.contextmanager
def pipe_session(arguments, cwd=None, env=None):
    """Runs a command with a pipe as its standard input and one for its
    standard output and error merged; yields the process. The process is
    killed at the end."""
    process = subprocess.Popen(
        arguments, cwd=cwd, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT
    )
    try:
        yield process
    finally:
        process.kill()
        process.wait()
        process.stdin.close()
        process.stdout.close()


def write_launcher(path):
    """Writes a script at `path` that starts the program, under the
    emulator, with the arguments that it is given: a shell then finds the
    program by the script's name. A script rather than a link, so that an
    emulator can start the program."""
    words = _this.options.emulator + [os.path.abspath(_this.options.program)]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as script:
        script.write('#!/bin/sh\nexec %s "$@"\n' % " ".join(shlex.quote(word) for word in words))
    os.chmod(path, 0o755)


def wine_cmd(command):
    """The words that run `command` in Wine's Command Prompt (cmd /c), with the emulator's prefix and settings."""
    return _this.options.emulator + ["cmd", "/c", command]


def address_space_limit_unavailable():
    """Why the program cannot run under a limit on its address space here, or None."""
    if _this.options.no_memory_limit:
        return "the build reserves address space beyond any limit"
    if _this.windows:
        return "Wine itself cannot start under a limit on address space"
    if emulator_name() == "qemu-arm":
        return (
            "qemu-arm 7.2 cannot limit a 32-bit Arm program's address space: its -R aborts, since the page"
            " it maps at 0xffff0000 for the kernel's helpers lies beyond any smaller space"
        )
    return None


# For another program than the one under test: the benchmark's.


def run_between_files(command, input_path, output_path):
    """Runs `command` with standard input from the file at input_path and
    standard output into the file at output_path; returns its status."""
    with open(input_path, "rb") as stdin, open(output_path, "wb") as stdout:
        return subprocess.run(command, stdin=stdin, stdout=stdout).returncode


def measured_by_time(usage_path):
    """The words that start a program under /usr/bin/time, which writes its
    peak resident KiB to usage_path: started by it, not forked from a large
    Python process, whose resident pages would otherwise count in the
    child's peak."""
    return ["/usr/bin/time", "-f", "%M", "-o", usage_path]


def under_valgrind(tool, log_path, out_path, options=()):
    """The words that start a program under a valgrind tool, its log and its tool's output in these files."""
    return ["valgrind", "--tool=" + tool, "--log-file=" + log_path, "--%s-out-file=%s" % (tool, out_path)] + list(options)


# For the package tests: the program as a package installs it, started by
# these words instead of the row's emulator, then given to dialogue_table.


def start_wine(program, emulator):
    """Starts Wine's server and its services for the prefix that the
    emulator words name, before a Windows program's tests (tests/start_wine.sh)."""
    subprocess.run(["sh", os.path.join(HERE, "start_wine.sh")] + list(emulator) + [program], check=True)


def chroot_words(root, emulator=()):
    """The words that start a program in `root`, a root that holds nothing
    else: chroot, and for another machine (the row's qemu-user words) a
    static qemu-user copied into the root, which needs nothing from it
    either. The program is then named by its path inside the root."""
    words = ["chroot", root]
    if emulator:
        static = shutil.which(os.path.basename(emulator[0]) + "-static")
        if static is None:
            raise AssertionError("no %s-static (Debian: qemu-user-static)" % emulator[0])
        shutil.copy(static, root)
        words.append("/" + os.path.basename(static))
    return words


def empty_root_with(program, root, emulator=()):
    """Copies the program alone into `root`, an empty folder; returns its
    path inside the root and the words that start it there (chroot_words)."""
    shutil.copy(program, os.path.join(root, "remove-elements"))
    return "/remove-elements", chroot_words(root, emulator)


def apt_root_with(deb, architecture, root):
    """Makes `root` a clean Debian 12 root of the essential set alone, into
    which apt installs the .deb and what its Depends names; the program is
    then started with chroot_words(root)."""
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
    unpacked_root_words(root). The root's /usr is merged, as Debian's is:
    qemu's -L takes a file that the root lacks from the host, and the
    loader, led by the host's cache to /lib/TRIPLET, would take the host's
    copy of what the root keeps in /usr/lib/TRIPLET. Returns the suite, or
    raises AssertionError with what each suite said."""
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
            return suite
        errors.append("%s: %s" % (suite, result.stderr.strip()[-1000:]))
    raise AssertionError("Debian has not the packages that Depends names:\n" + "\n".join(errors))


def rpm_root_with(rpm, root):
    """Makes `root`, an empty folder, hold an rpm database and the .rpm
    installed, without the system's libraries that it requires; returns the
    words of rpm for that root (to erase it with). The program is started
    there with the row's own emulator words, from the host's libraries."""
    words = ["rpm", "--root", root, "--dbpath", "/var/lib/rpm"]
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run(words + ["--initdb"], check=True, **quiet)
    subprocess.run(words + ["--install", "--nodeps", "--ignorearch", rpm], check=True, **quiet)
    return words


def unpacked_root_words(root, emulator):
    """The row's qemu-user words with `root`, where Debian's own packages
    for the machine were unpacked, as the tree whence the loader and the
    libraries come (qemu's -L) in place of the row's."""
    return [emulator[0], "-L", root]


def run_in_a_clean_root(files, steps, environment):
    """Makes a clean Debian 12 root with mmdebstrap (the apt variant), puts
    `files` into its /root, and runs there each (name, folder, command line,
    standard input's path on the host) of `steps` in turn with bash, as root
    with only `environment` (NAME=VALUE words); a step runs only if the one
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
            words = ["env", "-i"] + list(environment) + ["bash", "-c", "cd %s && %s" % (folder, line)]
            kept = shlex.quote(os.path.join(scratch, name))
            hooks.append('if %s; then chroot "$1" %s <%s >%s.out 2>%s.err; echo $? >%s.status; fi'
                         % (passed, " ".join(map(shlex.quote, words)), shlex.quote(stdin), kept, kept, kept))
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


def output_of_probe(program, words=()):
    """Runs a small program of a test's own (not the one under test), built
    for the target, with these words (the row's emulator) and nothing on
    standard input; returns its standard output as text, failing if it
    fails."""
    return subprocess.run(list(words) + [program], check=True, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=TIMEOUT_SECONDS).stdout


def trace_loaded_objects(program, words):
    """Runs a program under qemu-user with its loader asked only to name what
    it loads (LD_TRACE_LOADED_OBJECTS); returns the completed process, its
    outputs as text."""
    # QEMU_SET_ENV sets the variable for the program alone: qemu itself may
    # be linked dynamically, and the host's loader would obey it too.
    environment = dict(os.environ, QEMU_SET_ENV="LD_TRACE_LOADED_OBJECTS=1")
    return subprocess.run(list(words) + [program], env=environment, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=TIMEOUT_SECONDS)


def dialogue_table(program, words=(), windows=False):
    """Runs the dialogue table (tests/test_dialogue.py) against the program
    that these words start; returns the completed run, its output as text."""
    command = [sys.executable, os.path.join(HERE, "test_dialogue.py"), "--program", program]
    command += ["--emulator=" + word for word in words] + ["--windows"] * windows
    return subprocess.run(command, capture_output=True, text=True)


def read_until(descriptor, enough, most=65536, seconds=TIMEOUT_SECONDS):
    """Reads what arrives on a pipe or terminal until enough(data) holds, the
    other end is closed, or `seconds` have passed; returns all that it read.
    `most(data)` bounds each read, so that nothing beyond what is wanted
    need be taken."""
    data = b""
    deadline = time.monotonic() + seconds
    while not enough(data):
        ready, _, _ = select.select([descriptor], [], [], max(deadline - time.monotonic(), 0))
        if not ready:
            break
        try:
            chunk = os.read(descriptor, most(data) if callable(most) else most)
        except OSError:  # a terminal whose other side has gone
            chunk = b""
        if not chunk:
            break
        data += chunk
    return data


def read_exactly(descriptor, size):
    """Reads `size` bytes, and no more, or what arrived of them in time."""
    return read_until(descriptor, lambda data: len(data) >= size, most=lambda data: size - len(data))

"""Starts the remove-elements program for the tests, in every way that they
start it; a test asks for one of these by its name and sets up no terminal,
limit, descriptor or emulator of its own.

Each test script takes the program's path and, for a build that cannot run
here by itself, its emulator: the command prefix that starts it, its row's
CMAKE_CROSSCOMPILING_EMULATOR in CMakePresets.json, a word at a time (Wine
with the build's own prefix for a Windows build, qemu-user for another
machine's Linux build). Only the program runs under it, never a test
script. It also takes what the platform does to the program's streams, and
the limits that a build cannot take:

    python3 tests/test_dialogue.py --program build/release/remove-elements
    python3 tests/test_dialogue.py --program build/arm64/remove-elements \\
        --emulator=qemu-aarch64 --emulator=-L --emulator=/usr/aarch64-linux-gnu

CTest also passes each script its row (--row), whose skips tests/skips.py
lists: main() runs the script's tests, then compares what they skipped with
that list.

A script makes its options once, with command_line() (from option_parser(),
to which it may add its own), and the program that they name with
Program(options); the ways are that object's, by their names here:

  run(input)                    a plain pipe: the input written and closed,
                                both outputs captured
  run(..., env=ENVIRONMENT)     the program's environment, and nothing of
                                the test's own
  start()                       a held-open pipe, which the test writes as
                                the program reads
  run_streaming(count, elements)
                                a held-open pipe that a thread fills with
                                up to half a gibibyte of elements as the
                                program reads them
  run(..., stdout=FILE), start(stdout=FILE)
                                a file of the test's as standard output,
                                read back after the run
  run(..., stdout=NO_READER) and start() with the test closing stdout
                                a pipe whose reader has gone
  run_into_head(file, count)    a shell's `program < file | head -c COUNT`
  run_with_terminal_input(typed)
                                a pseudo-terminal as standard input only,
                                which is not the program's controlling
                                terminal
  run_at_controlling_terminal(steps)
                                a pseudo-terminal as standard input that is
                                the program's controlling terminal, as a
                                shell's job has it, so that Ctrl-C is
                                SIGINT
  terminal_session(command)     a whole terminal session: a pseudo-terminal
                                as all three streams
  pipe_session(command)         a command's session through pipes, its
                                standard error merged into its output
  write_launcher(path)          a script that starts the program, for a
                                shell to find by name
  wine_cmd(command)             Wine's Command Prompt, cmd /c COMMAND, the
                                command as it is written, double quotes
                                and all
  file_size_limit=, address_space_limit=, sigpipe_ignored=
                                resource limits and SIGPIPE ignored, as
                                options of run() and start(); under qemu the
                                address space is limited by its -R; SIGXFSZ
                                is ignored under a file size limit but
                                where run() is given sigxfsz_ignored=False
  stdin=/stdout= CLOSED         a closed descriptor
  stdout=FULL                   a device that is always full
  Packets()                     a SOCK_SEQPACKET socket pair as standard
                                output or error, each write one packet
  input_file(data), FOLDER, non_blocking_pipe(sent)
                                standard input from a file, a folder, a
                                non-blocking pipe
  trace_loaded_objects(command) qemu-user with the program's loader asked
                                what it loads

Each way starts the program as the leader of a process group of its own,
which holds whatever it starts in turn (head, an emulator's second process:
Debian's `wine` starts a 64-bit program as wine64), and kills the whole
group on every way out: the program's end, a time-out, an exception. A
process that start() or a session hands to the test is such a group's
leader too, whose kill() ends the group.

tests/test_harness.py proves each way on a probe of the project's
(tests/probe.cpp), built for each row and started as the program would be:
that it gives what it promises above, and that it leaves nothing running.

The package tests start the program in the roots that they make
(packaging/checks/roots.py); the benchmark starts it on its own files
(bench/bench.py). In process, without this module: GoogleTest calls the
program's functions (tests/remove_elements_test.cpp), and libFuzzer its
whole dialogue (fuzz/fuzz_dialogue.cpp).
"""

import argparse
import contextlib
import fcntl
import json
import os
import pty
import re
import resource
import select
import shlex
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

import skips

HERE = os.path.dirname(os.path.abspath(__file__))

# Whether the tests run as root, who alone can make the roots that some of
# them start programs in.
IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0

# Generous, because an emulated program may start slowly; a hang still fails.
TIMEOUT_SECONDS = 60

CTRL_Z = b"\x1a"


def option_parser(description, program=True):
    """The options that every test script takes, which a script adds its own
    to before it calls command_line(): with `program`, those that name the
    program and how it runs; for every script, its row."""
    parser = argparse.ArgumentParser(description=(description or "").strip(),
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    if program:
        parser.add_argument("--program", required=True, help="the program to test")
        parser.add_argument(
            "--emulator", action="append", default=[],
            help="a word of the command prefix that starts the program (the row's emulator)"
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
    parser.add_argument(
        "--row", help="the build's row (REMOVE_ELEMENTS_PRESET), whose skips tests/skips.py lists: what unittest "
        "skipped is compared with them once the tests have run"
    )
    parser.epilog = "Any other arguments are unittest's: a test's name runs that test alone, -k PATTERN those that match."
    return parser


def command_line(parser):
    """The script's options, read from its command line once: the parser's
    values, and as unittest_arguments what is left for unittest."""
    options, rest = parser.parse_known_args()
    options.unittest_arguments = rest
    return options


def main(options):
    """Runs the calling script's test cases, with what its command line left
    for unittest; then, given the row (options.row), compares what they
    skipped with what the row expects (tests/skips.py), and fails on each
    difference. Exits with 0 when the tests passed and the skips were
    those expected."""
    script = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    runner = unittest.TextTestRunner(verbosity=2, resultclass=_recording_result(script))
    ran = _UnittestMain(argv=[sys.argv[0]] + options.unittest_arguments, testRunner=runner, exit=False)
    passed = ran.result.wasSuccessful()
    if not options.row:
        print("skips: not accounted, without --row (%d skipped)" % len(ran.result.skipped), file=sys.stderr)
        sys.exit(0 if passed else 1)
    every = [test.id() for test in _each_test(unittest.defaultTestLoader.loadTestsFromModule(sys.modules["__main__"]))]
    findings = skip_findings(script, options.row, every, ran.selected, ran.result.skipped)
    for finding in findings:
        print("skips: " + finding, file=sys.stderr)
    if not findings:
        print("skips: as the %s row expects (tests/skips.py)" % options.row, file=sys.stderr)
    sys.exit(0 if passed and not findings else 1)


class _UnittestMain(unittest.TestProgram):
    """unittest's own main, which also keeps the names of the tests that it runs."""

    def runTests(self):
        self.selected = [test.id() for test in _each_test(self.test)]
        super().runTests()


# Where each outcome is recorded, if the environment names a file: the
# mutation gate (tests/mutate.py) reads from it which tests a mutant failed.
RECORD_VARIABLE = "REMOVE_ELEMENTS_TEST_RECORD"


def _recording_result(script):
    """unittest's result, which also appends each test's and subtest's
    outcome, as it comes, to the file that RECORD_VARIABLE names: a line of
    JSON each, {"script", "test" (CLASS.TEST), "subtest" (its message, or
    null), "outcome" (passed, failed or skipped)}."""
    path = os.environ.get(RECORD_VARIABLE)

    class Result(unittest.TextTestResult):
        def record(self, test, outcome, subtest=None):
            if not path:
                return
            name = test.id()
            held = re.fullmatch(r"(setUpClass|tearDownClass|setUpModule|tearDownModule) \((.*)\)", name)
            name = held.group(2) + "." + held.group(1) if held else name
            # A subtest's message, as subTest() was given it: a table's row by its name.
            message = getattr(subtest, "_message", None)
            line = {"script": script, "test": name.split(".", 1)[1],
                    "subtest": message if isinstance(message, str) else None, "outcome": outcome}
            with open(path, "a") as file:
                file.write(json.dumps(line) + "\n")

        def addSuccess(self, test):
            super().addSuccess(test)
            self.record(test, "passed")

        def addFailure(self, test, error):
            super().addFailure(test, error)
            self.record(test, "failed")

        def addError(self, test, error):
            super().addError(test, error)
            self.record(test, "failed")

        def addSkip(self, test, reason):
            super().addSkip(test, reason)
            self.record(getattr(test, "test_case", test), "skipped", getattr(test, "test_case", None) and test)

        def addSubTest(self, test, subtest, error):
            super().addSubTest(test, subtest, error)
            self.record(test, "passed" if error is None else "failed", subtest)

    return Result


def _each_test(suite):
    if isinstance(suite, unittest.TestSuite):
        for test in suite:
            yield from _each_test(test)
    else:
        yield suite


def _named(script, test_id):
    """A test's name as tests/skips.py writes it: the script's name for the module's."""
    return script + "." + test_id.split(".", 1)[1] if test_id.startswith("__main__.") else test_id


def _matches(name, entry):
    """Whether a subtest's name is the entry's, in which * stands for any text."""
    return re.fullmatch(".*".join(re.escape(part) for part in entry.split("*")), name) is not None


def skip_findings(script, row, every, selected, skipped):
    """How the skips of a run differ from those that tests/skips.py lists for
    the row, a line each: `every` names each test of the script, `selected`
    those that ran, `skipped` holds (test, reason) as unittest gives them."""
    if row not in skips.ROWS:
        return ["tests/skips.py lists no skips for the row %r" % row]
    prefix = script + "."
    expected = {name: reason for name, reason in skips.ROWS[row].items() if name.startswith(prefix)}
    every = [_named(script, name) for name in every]
    selected = [_named(script, name) for name in selected]
    classes = {name.rsplit(".", 1)[0] for name in every}

    def listed(name):
        """The listed entry that names this test or subtest, or its test's or its class's, or None."""
        test = name.split(" ", 1)[0]
        for candidate in (name, test, test.rsplit(".", 1)[0]):
            if candidate in expected:
                return candidate
        return next((entry for entry in expected if " " in entry and _matches(name, entry)), None)

    findings = []
    for name, reason in sorted(expected.items()):
        if name.split(" ", 1)[0] not in every and name not in classes:
            findings.append("%s is listed as skipped (%s), but %s has no such test or class" % (name, reason, script))
    skipped_tests = {}
    for test, reason in skipped:
        name = _named(script, test.id())
        held = re.fullmatch(r"setUpClass \((.*)\)", name)
        names = [other for other in selected if other.startswith(_named(script, held.group(1)) + ".")] if held else [name]
        for name in names:
            skipped_tests.setdefault(name.split(" ", 1)[0], []).append((name, reason))
            entry = listed(name)
            if entry is None:
                findings.append("%s skipped (%s), where the row expects it to run" % (name, reason))
            elif expected[entry] != reason:
                findings.append("%s skipped (%s), where the row expects it skipped because %s"
                                % (name, reason, expected[entry]))
    for name in selected:
        entry = listed(name)
        if entry is not None and name not in skipped_tests:
            findings.append("%s ran, where the row expects it skipped (%s)" % (name, expected[entry]))
        for entry in [entry for entry in expected if entry.startswith(name + " ")]:
            if not any(_matches(subtest, entry) for subtest, _ in skipped_tests.get(name, [])):
                findings.append("%s ran, where the row expects it skipped (%s)" % (entry, expected[entry]))
    # A class that skipped as a whole is named as such too.
    for class_name in sorted({name.rsplit(".", 1)[0] for name in selected}):
        tests = [name for name in selected if name.startswith(class_name + ".")]
        if all(name in skipped_tests and listed(name) is None for name in tests):
            findings.append("%s skipped as a whole, where the row expects it to run" % class_name)
    return findings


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
        self.received()
        self.ours.close()


def _opened(stream, number):
    """What Popen takes for a stream given as a Stream, a file or a socket, with its preparations and cleanups."""
    if isinstance(stream, Stream):
        return stream.opener(number)
    return stream, [], []


def _preexec(preparations):
    """What the child does before it starts the program: it leads a process
    group of its own, then makes the preparations."""

    def prepare():
        os.setpgid(0, 0)
        for preparation in preparations:
            preparation()

    return prepare


class _Started(subprocess.Popen):
    """A process that a way started as the leader of a process group of its
    own, which holds whatever it starts in turn: Debian's `wine` starts a
    64-bit program as a second process, wine64, and a program may start
    others. kill() ends the whole group, as does leaving it as a context, so
    that nothing of it outlives the way.

    The group is killed after its leader has been waited for too, for what
    it left behind. That is safe because Linux gives no new process an id
    that still names a process group: while anything of the group is left,
    the number is the group's. Once nothing is, the kill finds no group;
    the number could name another only if it had been given out anew, and
    its new process had made itself a group's leader, in the moment since
    the leader was waited for."""

    def kill(self):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self.pid, signal.SIGKILL)

    def __exit__(self, *exception):
        self.kill()
        return super().__exit__(*exception)


def run_as_group(command, timeout, input=None, **popen_options):
    """As subprocess.run(), with the command started as a _Started: its
    group ends with it, whether it ended, timed out or an exception left."""
    if input is not None:
        popen_options["stdin"] = subprocess.PIPE
    popen_options.setdefault("preexec_fn", _preexec([]))
    with _Started(command, **popen_options) as process:
        try:
            stdout, stderr = process.communicate(input, timeout=timeout)
        finally:
            process.kill()
    return subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)


# What run_streaming writes at a time: this many elements.
STREAMED_BLOCK_ELEMENTS = 2**20

# Half a gibibyte of input takes twenty seconds to read natively, and longer
# under Wine or on a busy machine.
STREAMING_TIMEOUT_SECONDS = 240


def emulator_name(emulator):
    """The name of the program that an emulator prefix starts (setarch, qemu-aarch64, ...), or "" for none."""
    return os.path.basename(emulator[0]) if emulator else ""


def under_qemu(emulator):
    """Whether an emulator prefix runs the program under qemu-user."""
    return emulator_name(emulator).startswith("qemu-")


class Program:
    """The program under test as the options name it: its path, its
    emulator (a command prefix, [] for none), and what its platform does to
    its streams; its methods are the ways of starting it."""

    def __init__(self, options):
        self.path = options.program
        self.emulator = list(options.emulator)
        self.windows = options.windows
        self.no_memory_limit = options.no_memory_limit
        self.no_file_size_limit = options.no_file_size_limit

    @property
    def command(self):
        """The command that starts the program: its emulator's prefix, then its path."""
        return self.emulator + [self.path]

    @property
    def line_end(self):
        """The line end that the program writes."""
        return b"\r\n" if self.windows else b"\n"

    def as_written(self, text):
        """What the program puts on a stream for `text`: its line ends as the platform writes them."""
        return text.replace(b"\n", self.line_end)

    def as_read(self, data):
        """What the program reads of the input bytes `data`: on Windows, text mode ends them at the first Ctrl-Z."""
        return data.split(CTRL_Z, 1)[0] if self.windows else data

    def under_qemu(self):
        return under_qemu(self.emulator)

    def address_space_limit_unavailable(self):
        """Why the program cannot run under a limit on its address space here, or None."""
        if self.no_memory_limit:
            return skips.RESERVES_ADDRESS_SPACE
        if self.windows:
            return skips.WINE_CANNOT_START_UNDER_ADDRESS_LIMIT
        return skips.EMULATORS_THAT_CANNOT_LIMIT.get(emulator_name(self.emulator))

    def _limits(self, file_size_limit, address_space_limit, sigpipe_ignored, sigxfsz_ignored=True):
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
        if address_space_limit is not None and not self.under_qemu():
            preparations.append(lambda: resource.setrlimit(resource.RLIMIT_AS, (address_space_limit, address_space_limit)))
        return preparations

    def _limited_command(self, address_space_limit):
        """The command that starts the program. qemu-user cannot start under a
        limit on address space itself; its -R limits the program's instead."""
        if address_space_limit is not None and self.under_qemu():
            return self.emulator[:1] + ["-R", str(address_space_limit)] + self.emulator[1:] + [self.path]
        return self.command

    def _popen_options(self, streams, options):
        """Popen's options for the streams {number: stream} and the run's options, and what to close afterwards."""
        arguments = {}
        preparations = self._limits(**options)
        cleanups = []
        for number, name in ((0, "stdin"), (1, "stdout"), (2, "stderr")):
            if number in streams:
                value, prepared, cleanup = _opened(streams[number], number)
                arguments[name] = value
                preparations += prepared
                cleanups += cleanup
        arguments["preexec_fn"] = _preexec(preparations)
        return arguments, cleanups

    def run(self, stdin=b"", stdout=CAPTURED, stderr=CAPTURED, env=None, *, file_size_limit=None,
            address_space_limit=None, sigpipe_ignored=False, sigxfsz_ignored=True):
        """Runs the program and returns the completed process. Standard input is
        bytes written into a pipe and closed, or a kind of stream (FOLDER,
        CLOSED, non_blocking_pipe(...)) or a file; each output a kind of stream
        (CAPTURED, DISCARDED, FULL, CLOSED, NO_READER), a file or Packets. With
        `env`, the program's environment is that and nothing else."""
        streams = {1: stdout, 2: stderr}
        if not isinstance(stdin, bytes):
            streams[0] = stdin
        options = dict(file_size_limit=file_size_limit, address_space_limit=address_space_limit,
                       sigpipe_ignored=sigpipe_ignored, sigxfsz_ignored=sigxfsz_ignored)
        arguments, cleanups = self._popen_options(streams, options)
        try:
            return run_as_group(
                self._limited_command(address_space_limit),
                input=stdin if isinstance(stdin, bytes) else None,
                env=env,
                timeout=TIMEOUT_SECONDS,
                **arguments,
            )
        finally:
            for cleanup in cleanups:
                cleanup()

    def start(self, stdout=CAPTURED, stderr=CAPTURED, *, file_size_limit=None, sigpipe_ignored=False):
        """Starts the program on a pipe that stays open for the test to write
        (process.stdin), and returns the process; the test waits for it and
        closes its pipes, and its kill() ends whatever the program started
        too. The outputs are as for run()."""
        options = dict(file_size_limit=file_size_limit, address_space_limit=None, sigpipe_ignored=sigpipe_ignored)
        arguments, cleanups = self._popen_options({0: subprocess.PIPE, 1: stdout, 2: stderr}, options)
        try:
            return _Started(self.command, **arguments)
        finally:
            # The program holds its own copies now.
            for cleanup in cleanups:
                cleanup()

    def run_streaming(self, count, elements, tail=b""):
        """Runs the program on the count, `elements` elements (a multiple of
        STREAMED_BLOCK_ELEMENTS) and then `tail`, written through a held-open
        pipe by a thread as the program reads them, while two more read its
        outputs; returns (status, stdout, stderr)."""
        process = self.start()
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
            process.wait()
            for thread in threads:
                thread.join()
            # Still open where the program ended before its input did.
            with contextlib.suppress(BrokenPipeError):
                process.stdin.close()
            process.stdout.close()
            process.stderr.close()
        return status, outputs["stdout"], outputs["stderr"]

    def run_into_head(self, stdin_file, count):
        """As `program < file | head -c COUNT` in a shell, SIGPIPE at its default:
        returns the program's status and standard error."""
        stdin_file.seek(0)
        with _Started(self.command, stdin=stdin_file, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                      preexec_fn=_preexec([])) as process:
            # head joins the program's group, and ends with it.
            with subprocess.Popen(["head", "-c", str(count)], stdin=process.stdout, stdout=subprocess.DEVNULL,
                                  preexec_fn=lambda: os.setpgid(0, process.pid)) as head:
                process.stdout.close()
                try:
                    _, stderr = process.communicate(timeout=TIMEOUT_SECONDS)
                    head.wait(timeout=TIMEOUT_SECONDS)
                finally:
                    process.kill()
        return process.returncode, stderr

    def run_with_terminal_input(self, typed, seconds=TIMEOUT_SECONDS):
        """Runs the program with a pseudo-terminal as standard input, which is
        not its controlling terminal, at which `typed` is typed, and pipes as
        its outputs; returns (status, standard output, standard error). A
        program still running after `seconds` is killed, and
        subprocess.TimeoutExpired raised."""
        return self._at_terminal([(b"", typed)], seconds, controlling=False)

    def run_at_controlling_terminal(self, steps, seconds=TIMEOUT_SECONDS):
        """Runs the program with a pseudo-terminal as standard input that is its
        controlling terminal, as a shell's job has it, so that the terminal turns
        Ctrl-C into SIGINT for it; pipes are its outputs. For each (prompt,
        typed) of `steps` it waits for as many bytes of output as the prompt has,
        then types `typed`. Returns (status, standard output, standard error)."""
        return self._at_terminal(steps, seconds, controlling=True)

    def _at_terminal(self, steps, seconds, controlling):
        def take_the_terminal():
            # A session of its own, whose process group is its own too.
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        controller, terminal = pty.openpty()
        received = b""
        try:
            with _Started(self.command, stdin=terminal, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          preexec_fn=take_the_terminal if controlling else _preexec([])) as process:
                os.close(terminal)
                terminal = None
                try:
                    for prompt, typed in steps:
                        received += read_exactly(process.stdout.fileno(), len(prompt))
                        os.write(controller, typed)
                    stdout, stderr = process.communicate(timeout=seconds)
                finally:
                    process.kill()
        finally:
            if terminal is not None:
                os.close(terminal)
            os.close(controller)
        return process.returncode, received + stdout, stderr

    def write_launcher(self, path):
        """Writes a script at `path` that starts the program, under the
        emulator, with the arguments that it is given: a shell then finds the
        program by the script's name. A script rather than a link, so that an
        emulator can start the program."""
        command = self.emulator + [os.path.abspath(self.path)]
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as script:
            script.write('#!/bin/sh\nexec %s "$@"\n' % " ".join(shlex.quote(word) for word in command))
        os.chmod(path, 0o755)

    def wine_cmd(self, command):
        """The command that runs `command` in Wine's Command Prompt (cmd /c),
        with the emulator's prefix and settings. Wine makes the Windows
        command line from its arguments, quoting each that holds a space and
        writing each double quote as \\", which cmd would pass on as it
        stands; so the command goes as its words (split at the spaces outside
        double quotes, without those quotes), and cmd reads the line as it
        was written."""
        words = [word.replace('"', "") for word in re.findall(r'(?:[^\s"]|"[^"]*")+', command)]
        return self.emulator + ["cmd", "/c"] + words


@contextlib.contextmanager
def terminal_session(arguments, cwd=None, env=None):
    """Runs a command (one that starts the program) with a pseudo-terminal
    as all three of its streams; yields (process, the terminal's other end),
    whence the test reads what the session shows and where it types. The
    process, and whatever it started, is killed at the end."""
    controller, terminal = pty.openpty()
    try:
        with _Started(arguments, cwd=cwd, env=env, stdin=terminal, stdout=terminal, stderr=terminal,
                      preexec_fn=_preexec([])) as process:
            # Only the command holds the terminal, so reading it ends when the command has.
            os.close(terminal)
            terminal = None
            yield process, controller
    finally:
        if terminal is not None:
            os.close(terminal)
        os.close(controller)


@contextlib.contextmanager
def pipe_session(arguments, cwd=None, env=None):
    """Runs a command with a pipe as its standard input and one for its
    standard output and error merged; yields the process. The process, and
    whatever it started, is killed at the end."""
    with _Started(arguments, cwd=cwd, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                  stderr=subprocess.STDOUT, preexec_fn=_preexec([])) as process:
        yield process


def trace_loaded_objects(command):
    """Runs a command that starts a program under qemu-user, with the
    program's loader asked only to name what it loads
    (LD_TRACE_LOADED_OBJECTS); returns the completed process, its outputs as
    text."""
    # QEMU_SET_ENV sets the variable for the program alone: qemu itself may
    # be linked dynamically, and the host's loader would obey it too.
    environment = dict(os.environ, QEMU_SET_ENV="LD_TRACE_LOADED_OBJECTS=1")
    return run_as_group(list(command), env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                stdin=subprocess.DEVNULL, timeout=TIMEOUT_SECONDS)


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

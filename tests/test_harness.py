"""The ways of starting the program (tests/harness.py), proven on a probe of
the project's (tests/probe.cpp) that reports what it was given: each way
must give it exactly what the way promises, whatever the program under test
does, and must end everything that it started, on a time-out and on an
exception too.

CTest runs this file for every row that builds the suite, with the probe,
built for the row, as --program and the row's emulator; the probe runs
under the emulator as the program would (qemu-user, or Wine). What a
platform cannot give or a Windows program cannot ask is skipped, with the
reason, and the rest of that way is checked:

    python3 tests/test_harness.py --program build/release/tests/remove-elements-probe
"""

import contextlib
import os
import shlex
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import uuid
from unittest import mock

import harness
import skips
import texts

OPTIONS = harness.command_line(harness.option_parser(__doc__))
PROBE = harness.Program(OPTIONS)

# What Wine gives every Windows program beside its Unix environment, which
# it passes on but for HOME and PWD (it sets PATH, TEMP and TMP for
# Windows).
WINE_VARIABLES = {
    "ALLUSERSPROFILE", "APPDATA", "CLIENTNAME", "COMPUTERNAME", "ComSpec", "CommonProgramFiles",
    "CommonProgramFiles(x86)", "CommonProgramW6432", "HOMEDRIVE", "HOMEPATH", "LOCALAPPDATA", "LOGONSERVER",
    "NUMBER_OF_PROCESSORS", "OS", "PATH", "PATHEXT", "PROCESSOR_ARCHITECTURE", "PROCESSOR_IDENTIFIER",
    "PROCESSOR_LEVEL", "PROCESSOR_REVISION", "PUBLIC", "ProgramData", "ProgramFiles", "ProgramFiles(x86)",
    "ProgramW6432", "SESSIONNAME", "SystemDrive", "SystemRoot", "TEMP", "TMP", "USERDOMAIN", "USERNAME",
    "USERPROFILE", "WINECONFIGDIR", "WINEDATADIR", "WINEDLLDIR0", "WINEHOMEDIR", "WINELOADER",
    "WINEUSERLOCALE", "WINEUSERNAME", "WINEUNIXCP", "windir", "winsysdir",
    # A 32-bit program's on a 64-bit system.
    "PROCESSOR_ARCHITEW6432",
}

# A limit on address space well below what a program has without one, on
# every row (a 32-bit program has a few gibibytes), and well above what the
# probe needs to start.
ADDRESS_SPACE_LIMIT = 256 * 2**20

# The most that the probe tries to map, which every row grants without a
# limit: a 32-bit Windows program under Wine has about 600 MiB in one piece.
MOST_MAPPED = 2 * ADDRESS_SPACE_LIMIT

# What the probe writes on each stream: 'o' on standard output, 'e' on
# standard error.
OUT, ERR = b"o", b"e"


def digest(data):
    """FNV-1a of 64 bits, as the probe reports what it read."""
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) % 2**64
    return "%016x" % value


class ReportedStream:
    """A standard stream as the probe found it: its kind (pipe, file,
    terminal, socket, character-device, directory, closed) and properties."""

    def __init__(self, words):
        self.kind = words[0]
        self.properties = dict(word.split("=", 1) for word in words[1:])

    def __getitem__(self, name):
        return self.properties[name]

    def __repr__(self):
        return "<%s %s>" % (self.kind, self.properties)


class Given:
    """The probe's report: what it was given, and what it did."""

    def __init__(self, report):
        self.report = report
        self.arguments, self.environment, self.streams = [], {}, {}
        self.limits, self.signals, self.reads, self.writes = {}, {}, [], []
        self.largest_mapping = self.parent = None
        self.finished = self.hanging = False
        for line in report.splitlines():
            words = line.split(b" ")
            key, rest = words[0].decode(), [texts.unquoted(word) for word in words[1:]]
            if key == "argument":
                self.arguments.append(rest[1])
            elif key == "environment":
                name, _, value = rest[0].partition(b"=")
                self.environment[name.decode()] = value
            elif key == "stream":
                self.streams[int(rest[0])] = ReportedStream([word.decode() for word in rest[1:]])
            elif key == "limit":
                self.limits[rest[0].decode()] = tuple(word.decode() for word in rest[1:])
            elif key == "signal":
                self.signals[rest[0].decode()] = " ".join(word.decode() for word in rest[1:])
            elif key == "read":
                self.reads.append((int(rest[0]), rest[1].decode(), rest[2].decode()))
            elif key == "read-bytes":
                self.reads[-1] += (rest[0],)
            elif key == "wrote":
                self.writes.append(tuple(int(word) for word in rest[:3]) + (rest[3].decode(),))
            elif key == "largest-mapping":
                self.largest_mapping = int(rest[0])
            elif key == "parent":
                self.parent = rest[0].decode()
            elif key == "finished":
                self.finished = True
            elif key == "hanging":
                self.hanging = True
            else:
                raise AssertionError("the probe reported %r" % line)


def a_read(data, end="end"):
    """A read as the probe reports one: of `data`, ended by `end` (the end
    of the input, "limit" for a read of as many bytes as it asked for, or a
    failure's errno)."""
    return (len(data), digest(data), end, data[:4096])


def own_limit(name):
    """The test's own limit, as the probe reports one."""
    number = {"fsize": resource.RLIMIT_FSIZE, "as": resource.RLIMIT_AS, "data": resource.RLIMIT_DATA,
              "nofile": resource.RLIMIT_NOFILE}[name]
    return tuple("infinity" if value == resource.RLIM_INFINITY else str(value) for value in resource.getrlimit(number))


def emulator_variables():
    """The variables that the emulator's own words set for the program: qemu's -E NAME=VALUE, env's NAME=VALUE."""
    return dict(word.split("=", 1) for word in PROBE.emulator if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*=.*", word))


def device(path):
    rdev = os.stat(path).st_rdev
    return "%d:%d" % (os.major(rdev), os.minor(rdev))


def on_windows(path):
    """A path of the host as a Windows program under Wine names it: its Z: drive is the host's /."""
    return "Z:" + path.replace("/", "\\")


class ProbeTest(unittest.TestCase):
    """Each test tells the probe what to do (PROBE_ACTIONS, see
    tests/probe.cpp) and reads its report, from a file that no way
    touches; both are in the test's own environment, which the ways pass
    on, or in the environment given to run()."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.report = os.path.join(self.folder, "report")
        self.variables = {"PROBE_REPORT": on_windows(self.report) if PROBE.windows else self.report,
                          "PROBE_ACTIONS": ""}
        patched = mock.patch.dict(os.environ, self.variables)
        patched.start()
        self.addCleanup(patched.stop)

    def tell(self, *actions):
        self.variables["PROBE_ACTIONS"] = os.environ["PROBE_ACTIONS"] = " ".join(actions)

    def given(self):
        """The probe's report of its last run, which is then removed."""
        self.assertTrue(os.path.exists(self.report), "the probe wrote no report")
        with open(self.report, "rb") as file:
            given = Given(file.read())
        os.remove(self.report)
        return given

    def assertStream(self, given, number, kind, **properties):
        stream = given.streams[number]
        self.assertEqual(stream.kind, kind, "stream %d: %r" % (number, stream))
        for name, value in properties.items():
            self.assertEqual(stream[name], value, "stream %d: %r" % (number, stream))

    def assertAsByDefault(self, given):
        """Signals at their defaults, the test's own limits, streams that block."""
        self.assertEqual(given.signals, {"SIGPIPE": "default", "SIGXFSZ": "default"})
        self.assertEqual(set(given.limits), {"fsize", "as", "data", "nofile"})
        self.assertEqual(given.limits, {name: own_limit(name) for name in given.limits})
        for number in (0, 1, 2):
            self.assertStream(given, number, given.streams[number].kind, nonblocking="no")


class PlainRun(ProbeTest):
    """run(input): a pipe that gives exactly the input and then its end,
    pipes that the test reads as the outputs, SIGPIPE at its default, and
    no limit of the way's own."""

    INPUT = b"4\n7 3 7 9\n7\n\x00\xff\xef\xbb\xbf and the rest"

    def test_input_through_a_pipe_then_its_end(self):
        self.tell("read", "write:1:3:1", "write:2:2:1")
        result = PROBE.run(self.INPUT)
        given = self.given()
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, OUT * 3, ERR * 2))
        self.assertTrue(given.finished, given.report)
        self.assertEqual(given.reads, [a_read(self.INPUT)])
        for number in (0, 1, 2):
            self.assertStream(given, number, "pipe")
        self.assertEqual(len(given.arguments), 1)

    def test_no_input_is_a_pipe_at_its_end(self):
        # An empty input is given as one too: the test's own standard input
        # (here a file of its own, at a terminal the user's typing) never
        # reaches the program.
        self.tell("read")
        with harness.input_file(b"the test's own input\n") as own, self.own_standard_input(own):
            PROBE.run(b"")
        given = self.given()
        self.assertStream(given, 0, "pipe")
        self.assertEqual(given.reads, [a_read(b"")])

    @contextlib.contextmanager
    def own_standard_input(self, file):
        """The test's own descriptor 0 is the file for a while."""
        saved = os.dup(0)
        try:
            os.dup2(file.fileno(), 0)
            yield
        finally:
            os.dup2(saved, 0)
            os.close(saved)

    def test_large_input_arrives_whole(self):
        data = bytes(range(256)) * 4096
        self.tell("read")
        PROBE.run(data)
        self.assertEqual(self.given().reads, [a_read(data)])

    @unittest.skipIf(PROBE.windows, skips.NO_POSIX_QUERIES)
    def test_signals_at_their_defaults_and_no_limits(self):
        PROBE.run(b"")
        self.assertAsByDefault(self.given())


class Environment(ProbeTest):
    """run(..., env=): the given environment, and nothing of the test's own
    but what the emulator itself adds, which is named here."""

    def test_the_given_environment_and_nothing_else(self):
        given_environment = dict(self.variables, PROBE_GIVEN="a value, with spaces", LC_ALL="xx_XX.UTF-8")
        with mock.patch.dict(os.environ, {"PROBE_THE_TESTS_OWN": "not to be passed on"}):
            PROBE.run(b"", env=given_environment)
        got = self.given().environment
        expected = dict(given_environment, **emulator_variables())
        added = set(got) - set(expected)
        if PROBE.windows:
            added -= WINE_VARIABLES
        self.assertEqual(added, set(), "variables that were not given")
        self.assertEqual({name: got.get(name) for name in expected},
                         {name: value.encode() for name, value in expected.items()})

    def test_without_env_the_tests_own(self):
        with mock.patch.dict(os.environ, {"PROBE_THE_TESTS_OWN": "passed on"}):
            PROBE.run(b"")
        self.assertEqual(self.given().environment.get("PROBE_THE_TESTS_OWN"), b"passed on")


class Start(ProbeTest):
    """start(): a pipe held open, which the test writes as the probe reads:
    what is written arrives, and the end only when the test closes it."""

    def test_a_pipe_held_open(self):
        self.tell("echo")
        process = PROBE.start()
        self.addCleanup(process.kill)
        received = b""
        for typed in (b"first\n", b"second"):
            process.stdin.write(typed)
            process.stdin.flush()
            received += harness.read_exactly(process.stdout.fileno(), len(typed))
            self.assertEqual(received, b"first\nsecond"[: len(received)])
            self.assertIsNone(process.poll(), "the probe ended before its input did")
        self.assertEqual(received, b"first\nsecond")
        # communicate() closes the pipe.
        stdout, stderr = process.communicate(timeout=harness.TIMEOUT_SECONDS)
        given = self.given()
        self.assertEqual((process.returncode, stdout, stderr), (0, b"", b""))
        self.assertEqual(given.reads, [a_read(b"first\nsecond")])
        for number in (0, 1, 2):
            self.assertStream(given, number, "pipe")

    def test_a_file_as_standard_output(self):
        self.tell("write:1:5:1")
        with tempfile.TemporaryFile() as output:
            process = PROBE.start(stdout=output)
            self.addCleanup(process.kill)
            _, stderr = process.communicate(timeout=harness.TIMEOUT_SECONDS)
            output.seek(0)
            self.assertEqual((process.returncode, stderr, output.read()), (0, b"", OUT * 5))
        self.assertStream(self.given(), 1, "file", offset="0")

    def test_the_test_closing_standard_output(self):
        # A reader that leaves: the probe writes only after the test has
        # closed its end, and SIGPIPE, at its default, ends it.
        self.tell("read:1", "write:1:1:1")
        process = PROBE.start()
        self.addCleanup(process.kill)
        process.stdout.close()
        _, stderr = process.communicate(b"x", timeout=harness.TIMEOUT_SECONDS)
        given = self.given()
        self.assertEqual(given.reads, [a_read(b"x", "limit")])
        if PROBE.windows:
            self.assertEqual((process.returncode, stderr), (0, b""))
            self.assertNotEqual(given.writes[0][3], "done")
        else:
            self.assertEqual((process.returncode, stderr, given.writes), (-signal.SIGPIPE, b"", []))

    @unittest.skipIf(PROBE.windows, skips.WINDOWS_HAS_NO_SIGPIPE)
    def test_sigpipe_ignored(self):
        self.tell("read:1", "write:1:1:1")
        process = PROBE.start(sigpipe_ignored=True)
        self.addCleanup(process.kill)
        process.stdout.close()
        process.communicate(b"x", timeout=harness.TIMEOUT_SECONDS)
        given = self.given()
        self.assertEqual(given.signals["SIGPIPE"], "ignored")
        self.assertEqual((process.returncode, given.writes), (0, [(1, 0, 0, "EPIPE")]))

    @unittest.skipIf(PROBE.windows, skips.NO_POSIX_QUERIES)
    def test_signals_at_their_defaults_and_no_limits(self):
        process = PROBE.start()
        self.addCleanup(process.kill)
        process.communicate(timeout=harness.TIMEOUT_SECONDS)
        self.assertAsByDefault(self.given())


class Streaming(ProbeTest):
    """run_streaming(count, elements, tail): the count, the elements and the
    tail, exactly, and then the end of the input."""

    def test_the_exact_bytes(self):
        elements = 2 * harness.STREAMED_BLOCK_ELEMENTS
        self.tell("read")
        status, stdout, stderr = PROBE.run_streaming(7, elements, tail=b" 5\n")
        given = self.given()
        self.assertEqual((status, stdout, stderr), (0, b"", b""))
        self.assertEqual(given.reads, [a_read(b"7\n" + b"1 " * elements + b" 5\n")])
        self.assertStream(given, 0, "pipe")


class OutputToAFile(ProbeTest):
    """run(..., stdout=FILE): that file, at its start."""

    def test_a_file_as_standard_output(self):
        self.tell("write:1:5:2")
        with tempfile.TemporaryFile() as output:
            result = PROBE.run(b"", stdout=output)
            output.seek(0)
            self.assertEqual((result.returncode, output.read()), (0, OUT * 5))
        self.assertStream(self.given(), 1, "file", offset="0")


class NoReader(ProbeTest):
    """stdout=NO_READER: a pipe without a reader; a write there ends the
    probe by SIGPIPE at its default, and fails with EPIPE where run() is
    given sigpipe_ignored=True."""

    def test_a_pipe_without_a_reader(self):
        self.tell("write:1:1:1")
        result = PROBE.run(b"", stdout=harness.NO_READER)
        given = self.given()
        self.assertStream(given, 1, "pipe")
        if PROBE.windows:
            self.assertEqual(result.returncode, 0)
            self.assertNotEqual(given.writes[0][3], "done", given.writes)
        else:
            self.assertEqual((result.returncode, given.writes), (-signal.SIGPIPE, []))

    @unittest.skipIf(PROBE.windows, skips.WINDOWS_HAS_NO_SIGPIPE)
    def test_sigpipe_ignored(self):
        self.tell("write:1:1:1")
        result = PROBE.run(b"", stdout=harness.NO_READER, sigpipe_ignored=True)
        given = self.given()
        self.assertEqual(given.signals["SIGPIPE"], "ignored")
        self.assertEqual((result.returncode, given.writes), (0, [(1, 0, 0, "EPIPE")]))


class IntoHead(ProbeTest):
    """run_into_head(file, count): as `program < file | head -c COUNT`:
    standard input the file from its start, standard output a pipe to head,
    which leaves after COUNT bytes, and SIGPIPE at its default."""

    def test_the_file_from_its_start_into_head(self):
        data = b"3\n1 2 3\n2\n"
        # Far more than the pipe holds, so that the writes outlast head.
        self.tell("read", "write:1:%d:%d" % (2**24, 2**12))
        with harness.input_file(data) as file:
            file.read()
            status, stderr = PROBE.run_into_head(file, 5)
        given = self.given()
        self.assertStream(given, 0, "file", offset="0")
        self.assertStream(given, 1, "pipe")
        self.assertEqual(given.reads, [a_read(data)])
        if PROBE.windows:
            self.assertEqual((status, stderr), (0, b""))
            self.assertNotEqual(given.writes[0][3], "done", given.writes)
        else:
            self.assertEqual((status, stderr, given.writes), (-signal.SIGPIPE, b"", []))
            self.assertEqual(given.signals["SIGPIPE"], "default")


    def test_head_in_the_programs_group(self):
        # head is started through PATH: a stand-in there says which process
        # group it is in before it becomes head. In the program's group, it
        # ends with the program on every way out.
        stand_in, report = os.path.join(self.folder, "head"), os.path.join(self.folder, "head-group")
        with open(stand_in, "w") as file:
            file.write('#!/bin/sh\nread -r pid _ _ _ group _ < /proc/$$/stat\necho "$pid $group" > %s\nexec %s "$@"\n'
                       % (shlex.quote(report), shlex.quote(shutil.which("head"))))
        os.chmod(stand_in, 0o755)
        self.tell("read", "write:1:%d:%d" % (2**24, 2**12))
        with harness.input_file(b"1\n1\n1\n") as file, \
                mock.patch.dict(os.environ, {"PATH": self.folder + os.pathsep + os.environ["PATH"]}):
            PROBE.run_into_head(file, 5)
        self.given()
        with open(report) as file:
            pid, group = map(int, file.read().split())
        self.assertNotEqual(group, os.getpgrp(), "head is in the test's own process group, not the program's")
        self.assertNotEqual(group, pid, "head is in a process group of its own, not the program's")


class TerminalInput(ProbeTest):
    """run_with_terminal_input(typed): a pseudo-terminal as standard input,
    which is not the controlling terminal, pipes as the outputs."""

    def test_a_terminal_as_standard_input(self):
        PROBE.run_with_terminal_input(b"")
        given = self.given()
        self.assertStream(given, 0, "terminal")
        self.assertStream(given, 1, "pipe")
        self.assertStream(given, 2, "pipe")

    @unittest.skipIf(PROBE.windows, skips.WINE_CONSOLE)
    def test_what_was_typed_then_its_end(self):
        typed = b"typed line\n"
        self.tell("read")
        status, stdout, stderr = PROBE.run_with_terminal_input(typed + b"\x04")
        given = self.given()
        self.assertEqual((status, stdout, stderr), (0, b"", b""))
        self.assertEqual(given.reads, [a_read(typed)])

    @unittest.skipIf(PROBE.windows, skips.NO_CONTROLLING_TERMINAL)
    def test_not_the_controlling_terminal(self):
        PROBE.run_with_terminal_input(b"")
        self.assertStream(self.given(), 0, "terminal", controlling="no")


@unittest.skipIf(PROBE.windows, skips.NO_CONTROLLING_TERMINAL)
class ControllingTerminal(ProbeTest):
    """run_at_controlling_terminal(steps): a pseudo-terminal as standard
    input that is the controlling terminal, with the probe's process group
    in its foreground, so that Ctrl-C is SIGINT."""

    def test_ctrl_c_is_sigint(self):
        self.tell("write:1:5:1", "read")
        status, stdout, stderr = PROBE.run_at_controlling_terminal([(OUT * 5, b"\x03")])
        given = self.given()
        self.assertEqual((status, stdout, stderr), (-signal.SIGINT, OUT * 5, b""))
        self.assertStream(given, 0, "terminal", controlling="yes", foreground="ours")
        self.assertEqual(given.reads, [])


class Sessions(ProbeTest):
    """terminal_session(command): a pseudo-terminal as all three streams;
    pipe_session(command): a pipe as standard input, and standard output
    and error the same pipe."""

    def test_a_terminal_as_all_three(self):
        with harness.terminal_session(PROBE.command) as (process, controller):
            shown = harness.read_until(controller, lambda data: False)
            status = process.wait(timeout=harness.TIMEOUT_SECONDS)
        given = self.given()
        self.assertEqual((status, shown), (0, b""))
        for number in (0, 1, 2):
            self.assertStream(given, number, "terminal")

    def test_standard_output_and_error_one_pipe(self):
        self.tell("write:1:2:1", "write:2:3:1", "write:1:1:1")
        with harness.pipe_session(PROBE.command) as process:
            process.stdin.close()
            output = process.stdout.read()
            status = process.wait(timeout=harness.TIMEOUT_SECONDS)
        given = self.given()
        self.assertEqual((status, output), (0, OUT * 2 + ERR * 3 + OUT))
        self.assertStream(given, 0, "pipe")
        self.assertStream(given, 1, "pipe")
        self.assertStream(given, 2, "pipe")

    @unittest.skipIf(PROBE.windows, skips.NO_IDENTITY)
    def test_standard_output_and_error_the_same_pipe(self):
        with harness.pipe_session(PROBE.command) as process:
            process.stdin.close()
            process.wait(timeout=harness.TIMEOUT_SECONDS)
        given = self.given()
        self.assertEqual(given.streams[1]["identity"], given.streams[2]["identity"])
        self.assertNotEqual(given.streams[0]["identity"], given.streams[1]["identity"])


class Launcher(ProbeTest):
    """write_launcher(path): a script that starts the program, under its
    emulator, with exactly the arguments that the script is given."""

    ARGUMENTS = ["plain", "two words", "", "$HOME", 'a "quoted" word', "back\\slash", "trailing\\"]

    def test_the_arguments_passed_through(self):
        launcher = os.path.join(self.folder, "bin", "probe")
        PROBE.write_launcher(launcher)
        with harness.pipe_session([launcher] + self.ARGUMENTS) as process:
            process.stdin.close()
            output = process.stdout.read()
            status = process.wait(timeout=harness.TIMEOUT_SECONDS)
        given = self.given()
        self.assertEqual((status, output), (0, b""))
        self.assertEqual(given.arguments[1:], [argument.encode() for argument in self.ARGUMENTS])


@unittest.skipUnless(PROBE.windows, skips.ONLY_WINDOWS)
class WineCommandPrompt(ProbeTest):
    """wine_cmd(command): the command run by Wine's Command Prompt."""

    def test_started_by_cmd(self):
        shutil.copy(PROBE.path, os.path.join(self.folder, "probe.exe"))
        with open(os.path.join(self.folder, "input.txt"), "wb") as file:
            file.write(b"from the file\r\n")
        self.tell("read")
        command = PROBE.wine_cmd('probe.exe one "two words" "" < input.txt')
        with harness.pipe_session(command, cwd=self.folder) as process:
            process.stdin.close()
            output = process.stdout.read()
            status = process.wait(timeout=harness.TIMEOUT_SECONDS)
        given = self.given()
        self.assertEqual((status, output), (0, b""))
        self.assertEqual(given.parent, "cmd.exe")
        self.assertEqual(given.arguments[1:], [b"one", b"two words", b""])
        self.assertEqual(given.reads, [a_read(b"from the file\r\n")])


class FileSizeLimit(ProbeTest):
    """file_size_limit=: that limit on files, with SIGXFSZ ignored, so that
    the write beyond it fails with EFBIG; or at its default, where run() is
    given sigxfsz_ignored=False, so that the signal ends the probe."""

    # Far above what the probe's report takes, which the limit binds too.
    LIMIT = 2**20

    def run_limited(self, **options):
        self.tell("write:1:%d:3" % (3 * self.LIMIT))
        with tempfile.TemporaryFile() as output:
            result = PROBE.run(b"", stdout=output, file_size_limit=self.LIMIT, **options)
            output.seek(0)
            self.assertEqual(output.read(), OUT * self.LIMIT)
        return result.returncode, self.given()

    def test_sigxfsz_ignored(self):
        # The write that reaches the limit fails, and the probe goes on.
        status, given = self.run_limited()
        self.assertEqual((status, given.writes[0][1:3]), (0, (self.LIMIT, 1)))
        self.assertNotEqual(given.writes[0][3], "done")

    @unittest.skipIf(PROBE.windows, skips.NO_POSIX_QUERIES)
    def test_sigxfsz_ignored_as_the_probe_sees_it(self):
        _, given = self.run_limited()
        self.assertEqual(given.writes[0][3], "EFBIG")
        self.assertEqual(given.limits["fsize"], (str(self.LIMIT), str(self.LIMIT)))
        self.assertEqual(given.signals["SIGXFSZ"], "ignored")

    def test_sigxfsz_at_its_default(self):
        # The write that reaches the limit ends the probe.
        _, given = self.run_limited(sigxfsz_ignored=False)
        self.assertEqual(given.writes, [], "the write beyond the limit was not the probe's end")

    @unittest.skipIf(PROBE.windows, skips.NO_POSIX_QUERIES)
    def test_sigxfsz_at_its_default_as_the_probe_sees_it(self):
        status, given = self.run_limited(sigxfsz_ignored=False)
        self.assertEqual(status, -signal.SIGXFSZ)
        self.assertEqual(given.limits["fsize"], (str(self.LIMIT), str(self.LIMIT)))
        self.assertEqual(given.signals["SIGXFSZ"], "default")

    def test_start_under_the_limit(self):
        self.tell("write:1:%d:3" % (3 * self.LIMIT))
        with tempfile.TemporaryFile() as output:
            process = PROBE.start(stdout=output, file_size_limit=self.LIMIT)
            self.addCleanup(process.kill)
            process.communicate(timeout=harness.TIMEOUT_SECONDS)
            output.seek(0)
            self.assertEqual(output.read(), OUT * self.LIMIT)
        given = self.given()
        self.assertEqual(given.writes[0][1:3], (self.LIMIT, 1))
        self.assertNotEqual(given.writes[0][3], "done")


class AddressSpaceLimit(ProbeTest):
    """address_space_limit=: natively RLIMIT_AS, under qemu-user its -R;
    either way the largest mapping that the probe is granted lies below the
    limit, and far above it without one."""

    def largest_mapping(self, **options):
        self.tell("address-space:%d" % (MOST_MAPPED // 2**20))
        result = PROBE.run(b"", **options)
        given = self.given()
        self.assertEqual(result.returncode, 0, given.report)
        return given

    def test_without_a_limit(self):
        self.assertEqual(self.largest_mapping().largest_mapping, MOST_MAPPED)

    @unittest.skipIf(PROBE.address_space_limit_unavailable(), PROBE.address_space_limit_unavailable())
    def test_the_limit_measured(self):
        # The probe itself takes a few mebibytes, so more than half the
        # limit is still granted: no limit grants MOST_MAPPED, and a limit
        # of another unit or a fraction of the one asked grants less.
        largest = self.largest_mapping(address_space_limit=ADDRESS_SPACE_LIMIT).largest_mapping
        self.assertLessEqual(largest, ADDRESS_SPACE_LIMIT)
        self.assertGreater(largest, ADDRESS_SPACE_LIMIT // 2)

    @unittest.skipIf(PROBE.address_space_limit_unavailable(), PROBE.address_space_limit_unavailable())
    @unittest.skipIf(PROBE.under_qemu(), skips.QEMU_RLIMIT)
    def test_the_limit_as_a_resource_limit(self):
        given = self.largest_mapping(address_space_limit=ADDRESS_SPACE_LIMIT)
        self.assertEqual(given.limits["as"], (str(ADDRESS_SPACE_LIMIT),) * 2)


class Descriptors(ProbeTest):
    """CLOSED, FULL, DISCARDED, FOLDER, non_blocking_pipe(sent),
    input_file(data) and Packets() as what they say."""

    def test_closed(self):
        self.tell("read")
        PROBE.run(harness.CLOSED)
        self.assertEqual(self.given().reads[0][2], "EINVAL" if PROBE.windows else "EBADF")
        for number, name in ((1, "stdout"), (2, "stderr")):
            self.tell("write:%d:1:1" % number)
            PROBE.run(b"", **{name: harness.CLOSED})
            self.assertEqual(self.given().writes, [(number, 0, 0, "EBADF")])

    @unittest.skipIf(PROBE.windows, skips.WINE_DESCRIPTORS)
    def test_closed_as_the_probe_sees_it(self):
        PROBE.run(harness.CLOSED, stdout=harness.CLOSED, stderr=harness.CLOSED)
        given = self.given()
        for number in (0, 1, 2):
            self.assertStream(given, number, "closed")

    def test_full(self):
        self.tell("write:1:1:1")
        PROBE.run(b"", stdout=harness.FULL)
        given = self.given()
        self.assertEqual(given.writes, [(1, 0, 0, "ENOSPC")])
        self.assertEqual(given.streams[1].kind, "character-device")

    @unittest.skipIf(PROBE.windows, skips.NO_DEVICE_NUMBERS)
    def test_full_and_discarded_as_the_probe_sees_them(self):
        PROBE.run(b"", stdout=harness.FULL, stderr=harness.DISCARDED)
        given = self.given()
        self.assertStream(given, 1, "character-device", device=device("/dev/full"))
        self.assertStream(given, 2, "character-device", device=device("/dev/null"))

    def test_folder(self):
        self.tell("read")
        PROBE.run(harness.FOLDER)
        self.assertEqual(self.given().reads[0][2], "EINVAL" if PROBE.windows else "EISDIR")

    @unittest.skipIf(PROBE.windows, skips.WINE_DESCRIPTORS)
    def test_folder_as_the_probe_sees_it(self):
        PROBE.run(harness.FOLDER)
        self.assertStream(self.given(), 0, "directory")

    def test_non_blocking_pipe_holds_what_was_sent(self):
        sent = b"12 34"
        self.tell("read:%d" % len(sent))
        PROBE.run(harness.non_blocking_pipe(sent))
        given = self.given()
        self.assertStream(given, 0, "pipe")
        self.assertEqual(given.reads, [a_read(sent, "limit")])

    @unittest.skipIf(PROBE.windows, skips.WINE_WAITS_ON_NON_BLOCKING_PIPES)
    def test_non_blocking_pipe_then_eagain(self):
        sent = b"12 34"
        self.tell("read:%d" % len(sent), "read")
        PROBE.run(harness.non_blocking_pipe(sent))
        given = self.given()
        self.assertStream(given, 0, "pipe", nonblocking="yes")
        self.assertEqual(given.reads, [a_read(sent, "limit"), a_read(b"", "EAGAIN")])

    def test_input_file_from_its_start_and_shared(self):
        data = b"2\n5 6\n5 rest\n"
        self.tell("read:5")
        with harness.input_file(data) as file:
            PROBE.run(file)
            left = file.read()
        given = self.given()
        self.assertStream(given, 0, "file", offset="0")
        self.assertEqual((given.reads, left), ([a_read(data[:5], "limit")], data[5:]))

    def test_packets_keep_each_write(self):
        self.tell("write:1:6:2", "write:2:4:2")
        with harness.Packets() as stdout, harness.Packets() as stderr:
            PROBE.run(b"", stdout=stdout, stderr=stderr)
            packets = stdout.received(), stderr.received()
        self.assertEqual(packets, ([OUT * 3] * 2, [ERR * 2] * 2))

    @unittest.skipIf(PROBE.windows, skips.NO_SOCKET_TYPE)
    def test_packets_a_seqpacket_socket(self):
        with harness.Packets() as stdout:
            PROBE.run(b"", stdout=stdout)
        self.assertStream(self.given(), 1, "socket", type="seqpacket")


@unittest.skipUnless(PROBE.under_qemu(), skips.ONLY_QEMU)
class LoadedObjects(ProbeTest):
    """trace_loaded_objects(command): the program's loader names what it
    loads, and nothing of the program runs."""

    def test_the_loader_names_the_c_library(self):
        result = harness.trace_loaded_objects(PROBE.command)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r"\blibc\.so\.6 => /\S+ \(0x[0-9a-f]+\)")
        self.assertFalse(os.path.exists(self.report), "the probe ran")


# Ending what each way starts.


class Interrupted(Exception):
    """What a test raises inside a way, as any failure would."""


def processes_with(token):
    """The processes whose environment holds PROBE_TOKEN=token: {pid: command line}."""
    found = {}
    mark = b"PROBE_TOKEN=" + token.encode()
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as file:
                environment = file.read().split(b"\0")
            with open("/proc/%s/cmdline" % name, "rb") as file:
                command = file.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:  # it has ended
            continue
        if mark in environment:
            found[int(name)] = command
    return found


class Watcher(threading.Thread):
    """Counts the processes of a token while a way runs. Once the probe has
    reported that it hangs, and at least `expected` processes are there
    (the probe and its sleeping copy, and what the way started beside
    them), `seen` is set, and when asked it raises Interrupted in the
    test's thread. A way still waiting `patience` seconds after that, on
    what it failed to end, is freed: the processes are killed, and named in
    `stuck`."""

    def __init__(self, token, report, expected, interrupt, patience):
        super().__init__(daemon=True)
        self.token, self.report, self.expected, self.interrupt = token, report, expected, interrupt
        self.patience = patience
        self.most = 0
        self.stuck = {}
        self.seen, self.stopped = threading.Event(), threading.Event()

    def hanging(self):
        with contextlib.suppress(FileNotFoundError), open(self.report, "rb") as file:
            return Given(file.read()).hanging
        return False

    def run(self):
        seen_at = None
        while not self.stopped.wait(0.05):
            processes = processes_with(self.token)
            self.most = max(self.most, len(processes))
            if self.most >= self.expected and seen_at is None and self.hanging():
                seen_at = time.monotonic()
                self.seen.set()
                if self.interrupt:
                    signal.pthread_kill(threading.main_thread().ident, signal.SIGALRM)
            if seen_at is not None and time.monotonic() > seen_at + self.patience and processes:
                self.stuck.update(processes)
                for pid in processes:
                    with contextlib.suppress(ProcessLookupError):
                        os.kill(pid, signal.SIGKILL)

    def __enter__(self):
        self.previous = signal.signal(signal.SIGALRM, self._raise)
        self.start()
        return self

    def __exit__(self, *exception):
        self.stopped.set()
        self.join()
        signal.signal(signal.SIGALRM, self.previous)

    @staticmethod
    def _raise(number, frame):
        raise Interrupted()


# How many times the slowest start of the probe a short time-out of a way
# lasts, and its least: long enough for the probe and its sleeping copy to
# start and report, under the row's emulator on a machine as busy as the
# one measured, and short enough for every way's time-out to be tried.
SHORT_TIMEOUT_STARTS = 10
SHORT_TIMEOUT_LEAST_SECONDS = 5


class EveryWayEndsWhatItStarts(ProbeTest):
    """The probe, told to hang, starts a sleeping copy of itself, as an
    emulator may start a second process (Debian's `wine` starts a 64-bit
    program as wine64); started through each way, and left by a time-out or
    an exception, nothing that has the test's token in its environment may
    be left running."""

    def assertEndsAll(self, leave, interrupt, expected=2, timeout=harness.TIMEOUT_SECONDS):
        token = uuid.uuid4().hex
        self.tell("hang")
        try:
            with mock.patch.dict(os.environ, {"PROBE_TOKEN": token}):
                watching = Watcher(token, self.report, expected, interrupt, patience=timeout + 20)
                with watching as watcher, contextlib.suppress(subprocess.TimeoutExpired, Interrupted):
                    leave(watcher)
            # Killed processes take a moment to go.
            deadline = time.monotonic() + 10
            while processes_with(token) and time.monotonic() < deadline:
                time.sleep(0.05)
        finally:
            left = processes_with(token)
            for pid in left:
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pid, signal.SIGKILL)
        self.assertTrue(watcher.seen.is_set(), "the probe never hung, beside %d processes of the way's" % watcher.most)
        self.assertEqual(watcher.stuck, {}, "the way waited on, until the test killed them")
        self.assertEqual(left, {}, "left running")

    def ways(self, timeout):
        """(name, what starts the probe and leaves, how many processes the
        way has at least) for each way, waiting at most `timeout`."""
        launcher = os.path.join(self.folder, "probe-launcher")
        PROBE.write_launcher(launcher)
        session = self.in_session
        ways = [
            ("run", lambda watcher: PROBE.run(b""), 2),
            ("run with env", lambda watcher: PROBE.run(b"", env=dict(os.environ)), 2),
            ("run_streaming", lambda watcher: PROBE.run_streaming(1, harness.STREAMED_BLOCK_ELEMENTS), 2),
            # head too.
            ("run_into_head", self.into_head, 3),
            ("run_with_terminal_input", lambda watcher: PROBE.run_with_terminal_input(b"", seconds=timeout), 2),
            ("run_at_controlling_terminal", lambda watcher: PROBE.run_at_controlling_terminal([], seconds=timeout), 2),
            ("terminal_session", lambda watcher: session(harness.terminal_session(PROBE.command), timeout), 2),
            ("pipe_session", lambda watcher: session(harness.pipe_session(PROBE.command), timeout), 2),
            ("write_launcher", lambda watcher: session(harness.pipe_session([launcher]), timeout), 2),
        ]
        if PROBE.windows:
            shutil.copy(PROBE.path, os.path.join(self.folder, "probe.exe"))
            command_prompt = PROBE.wine_cmd("probe.exe")
            # cmd too.
            ways.append(("wine_cmd", lambda watcher: session(harness.pipe_session(command_prompt, cwd=self.folder),
                                                             timeout), 3))
        return ways

    @staticmethod
    def into_head(watcher):
        with harness.input_file(b"") as file:
            PROBE.run_into_head(file, 5)

    @staticmethod
    def in_session(session, timeout):
        """A session whose test fails while the probe hangs: by the watcher's
        exception, or by a time-out of its own."""
        with session as started:
            process = started[0] if isinstance(started, tuple) else started
            process.wait(timeout=timeout)

    def slowest_start(self):
        """The most seconds that the probe took, of a few runs, to start and
        report through the row's emulator, by run() and, for a Windows
        program, through Wine's Command Prompt, which starts cmd.exe first."""
        starts = [lambda: PROBE.run(b"")]
        if PROBE.windows:
            shutil.copy(PROBE.path, os.path.join(self.folder, "probe.exe"))
            starts.append(lambda: subprocess.run(PROBE.wine_cmd("probe.exe"), cwd=self.folder, stdin=subprocess.DEVNULL,
                                                 capture_output=True, timeout=harness.TIMEOUT_SECONDS))
        slowest = 0
        for start in starts * 3:
            began = time.monotonic()
            start()
            slowest = max(slowest, time.monotonic() - began)
            self.given()
        return slowest

    def test_on_a_time_out(self):
        timeout = max(SHORT_TIMEOUT_LEAST_SECONDS, SHORT_TIMEOUT_STARTS * self.slowest_start())
        with mock.patch.object(harness, "TIMEOUT_SECONDS", timeout), \
                mock.patch.object(harness, "STREAMING_TIMEOUT_SECONDS", timeout):
            for name, leave, expected in self.ways(timeout):
                with self.subTest(name):
                    self.assertEndsAll(leave, interrupt=False, expected=expected, timeout=timeout)

    def test_on_an_exception(self):
        for name, leave, expected in self.ways(harness.TIMEOUT_SECONDS):
            with self.subTest(name):
                self.assertEndsAll(leave, interrupt=True, expected=expected)

    def test_start_then_kill(self):
        # start() hands the process to the test, whose kill() ends all of it.
        def leave(watcher):
            process = PROBE.start()
            try:
                watcher.seen.wait(timeout=harness.TIMEOUT_SECONDS)
                process.kill()
                process.wait(timeout=harness.TIMEOUT_SECONDS)
            finally:
                for stream in (process.stdin, process.stdout, process.stderr):
                    stream.close()

        self.assertEndsAll(leave, interrupt=False)


if __name__ == "__main__":
    harness.main(OPTIONS)

"""Keeps the documents true: runs every example session that README.md,
CONTRIBUTING.md and the manual page's EXAMPLES show, and compares what each
shows with what the program gives, byte for byte; and checks that every
relative link in the READMEs resolves, in the source tree and in the
installed one.

    python3 tests/test_docs.py --program build/release/remove-elements \\
        [--cmake cmake --build-dir build/release] [--project-version 1.3.0]

An example session is a block (fenced in Markdown, between .nf and .fi in
the manual page) whose first line starts with "$ ". Each "$ COMMAND" line is
followed by what the command writes, standard output and standard error
merged in write order, as a terminal shows them. A "$" that ends an output
line is the shell's next prompt after output without a line end. A command
that is only the program's name runs on a pseudo-terminal: the lines that the
program does not write are typed, each when the program waits to read, and
the terminal's echo makes the transcript that the block shows.
"""

import argparse
import fcntl
import gzip
import os
import platform
import pty
import re
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import harness

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARKDOWN = ["README.md", "CONTRIBUTING.md"]
MANUAL = "doc/remove-elements.1"
PROGRAM_NAMES = ("remove-elements", "build/release/remove-elements")
WAIT_SECONDS = 30
TELLS_A_WAITING_READ = sys.platform == "linux" and platform.machine() == "x86_64"


def parse_options():
    """This test's own options, after the harness has taken the program's (--program, --no-file-size-limit)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", help="the cmake that installs the build's documents, to check their links")
    parser.add_argument("--build-dir", help="the build folder whose documents are installed")
    parser.add_argument("--project-version", help="the version that the documents' package names must carry")
    return parser.parse_known_args(harness.unittest_arguments)


OPTIONS, UNITTEST_ARGUMENTS = parse_options()
if harness.options.program is None:
    sys.exit("usage: %s --program PATH [--no-file-size-limit] [--cmake CMAKE --build-dir DIR]" % sys.argv[0])


def read_call_number(program):
    """read()'s system call number for the program: 0 on x86-64, 3 for a 32-bit x86 program, by its ELF class."""
    with open(program, "rb") as executable:
        header = executable.read(5)
    return "3" if header[4:5] == b"\x01" else "0"


READ_CALL = read_call_number(harness.options.program)


# Reading the examples


def markdown_blocks(text):
    return re.findall(r"^```[^\n]*\n(.*?)^```$", text, re.M | re.S)


ROFF_ESCAPES = {"(aq": "'", "(dq": '"', "e": "\\", "-": "-", " ": " ", "&": ""}


def unroff(line):
    """The text that a line of the manual page shows, for the escapes that its examples use."""

    def replace(match):
        if match.group(1) not in ROFF_ESCAPES:
            raise ValueError("an escape that the examples' reader does not know: %r in %r" % (match.group(0), line))
        return ROFF_ESCAPES[match.group(1)]

    if line.startswith("."):
        raise ValueError("a request inside an example: %r" % line)
    return re.sub(r"\\(\(..|.)", replace, line)


def manual_blocks(text):
    examples = text.split("\n.SH EXAMPLES\n", 1)[1].split("\n.SH ", 1)[0]
    blocks = re.findall(r"^\.nf\n(.*?)^\.fi$", examples, re.M | re.S)
    return ["".join(unroff(line) + "\n" for line in block.splitlines()) for block in blocks]


def document_blocks(name):
    with open(os.path.join(SOURCE, name), encoding="utf-8") as document:
        text = document.read()
    return manual_blocks(text) if name == MANUAL else markdown_blocks(text)


def sessions(name):
    """The example sessions of a document: lists of [command, output shown]."""
    return [steps(block) for block in document_blocks(name) if block.startswith("$ ")]


def steps(block):
    result = []
    prompt_shown = False
    for line in block.splitlines():
        if line.startswith("$ "):
            result.append([line[2:], ""])
            prompt_shown = False
            continue
        if prompt_shown:
            raise ValueError("output after the shell's prompt: %r" % line)
        prompt = line.find("$")
        if prompt < 0:
            result[-1][1] += line + "\n"
            continue
        # Output without a line end, and the shell's next prompt after it.
        result[-1][1] += line[:prompt]
        if line[prompt:] == "$":
            prompt_shown = True
        elif line[prompt:].startswith("$ "):
            result.append([line[prompt + 2 :], ""])
        else:
            raise ValueError("a '$' in output: %r" % line)
    return result


# Running them


class Scratch:
    """A folder where each of the examples' names for the program is the program under test."""

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = self.folder.name
        program = os.path.abspath(harness.options.program)
        os.makedirs(os.path.join(self.path, "build", "release"))
        os.makedirs(os.path.join(self.path, "bin"))
        os.symlink(program, os.path.join(self.path, "build", "release", "remove-elements"))
        os.symlink(program, os.path.join(self.path, "bin", "remove-elements"))
        self.environment = dict(os.environ, LC_ALL="C", PATH=os.path.join(self.path, "bin") + os.pathsep + os.environ["PATH"])

    def run(self, command):
        """What the command writes on standard output and error, merged."""
        return subprocess.run(
            ["bash", "-c", command],
            cwd=self.path,
            env=self.environment,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            timeout=WAIT_SECONDS,
        ).stdout.decode("utf-8", "replace")

    def start_at_terminal(self, command, terminal):
        return subprocess.Popen(
            ["bash", "-c", "exec " + command],
            cwd=self.path,
            env=self.environment,
            stdin=terminal,
            stdout=terminal,
            stderr=terminal,
        )


def waiting_to_read(process, terminal):
    """Whether the program sleeps in read() on its standard input, with nothing typed left to read."""
    try:
        with open("/proc/%d/stat" % process.pid) as stat:
            state = stat.read().rsplit(")", 1)[1].split()[0]
        with open("/proc/%d/syscall" % process.pid) as syscall:
            call = syscall.read()
    except OSError:
        return False
    queued = struct.unpack("i", fcntl.ioctl(terminal, termios.FIONREAD, b"\0\0\0\0"))[0]
    # The call's number, then its first argument, the descriptor.
    return state == "S" and call.startswith(READ_CALL + " 0x0 ") and queued == 0


def drain(controller):
    """All that the terminal holds for its controller now. A read that finds nothing
    first waits for what is still on its way, so nothing written is left behind."""
    os.set_blocking(controller, False)
    data = b""
    try:
        while True:
            chunk = os.read(controller, 4096)
            if not chunk:
                break
            data += chunk
    except BlockingIOError:
        pass
    finally:
        os.set_blocking(controller, True)
    return data


def as_shown(received):
    """The transcript with the terminal's CR LF turned back into LF."""
    return received.replace(b"\r\n", b"\n")


def run_at_terminal(scratch, command, transcript):
    """Runs the command on a pseudo-terminal, typing each line of the transcript that the
    program has not written when it waits to read. Returns what the terminal showed."""
    expected = transcript.encode()
    controller, terminal = pty.openpty()
    process = scratch.start_at_terminal(command, terminal)
    received = b""
    deadline = time.monotonic() + WAIT_SECONDS
    try:
        while True:
            # Polled, not timed: the program either waits to read or has ended.
            while process.poll() is None and not waiting_to_read(process, terminal):
                if time.monotonic() > deadline:
                    return as_shown(received + drain(controller)).decode() + "\n[still running after %ss]" % WAIT_SECONDS
                time.sleep(0.001)
            ended = process.poll() is not None
            received += drain(controller)
            shown = as_shown(received)
            if ended or not expected.startswith(shown.rstrip(b"\r")):
                return shown.decode("utf-8", "replace")
            rest = expected[len(shown) :]
            if b"\n" not in rest:
                return shown.decode("utf-8", "replace") + "[waits to read what the example does not show]"
            typed = rest[: rest.index(b"\n") + 1]
            os.write(controller, typed)
            # The terminal echoes the line before the program can read it.
            while len(as_shown(received)) < len(shown) + len(typed):
                ready, _, _ = select.select([controller], [], [], max(deadline - time.monotonic(), 0))
                if not ready:
                    return as_shown(received).decode() + "[no echo of %r]" % typed
                received += os.read(controller, 4096)
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        os.close(controller)
        os.close(terminal)


def run_session(scratch, session):
    """Runs a session's commands in turn; returns the session as the program made it."""
    made = []
    for command, output in session:
        if command.strip() in PROGRAM_NAMES:
            made.append([command, run_at_terminal(scratch, command, output)])
        else:
            made.append([command, scratch.run(command)])
    return made


def as_block(session):
    """A session written as its block shows it, for a readable difference."""
    text = ""
    for command, output in session:
        text += "$ " + command + "\n" + output
    return text if text.endswith("\n") else text + "$\n"


class Examples(unittest.TestCase):
    maxDiff = None

    def check_document(self, name):
        found = sessions(name)
        self.assertTrue(found, "%s shows no example session" % name)
        scratch = Scratch()
        self.addCleanup(scratch.folder.cleanup)
        for session in found:
            with self.subTest(document=name, command=session[0][0]):
                at_terminal = any(command.strip() in PROGRAM_NAMES for command, _ in session)
                if at_terminal and not TELLS_A_WAITING_READ:
                    self.skipTest("tells a waiting read by Linux x86-64's system call numbers")
                if harness.options.no_file_size_limit and any("ulimit -f" in command for command, _ in session):
                    self.skipTest("the build writes files of its own at exit, beyond the file size limit")
                self.assertEqual(as_block(run_session(scratch, session)), as_block(session))

    def test_readme(self):
        self.check_document("README.md")

    def test_contributing(self):
        self.check_document("CONTRIBUTING.md")

    def test_manual_page(self):
        self.check_document(MANUAL)

    def test_each_document_has_a_session_at_a_terminal(self):
        for name in ("README.md", MANUAL):
            commands = [command for session in sessions(name) for command, _ in session]
            self.assertTrue(set(commands) & set(PROGRAM_NAMES), "%s shows no session at a terminal" % name)


# Links


def relative_links(text):
    targets = re.findall(r"\]\(([^)\s]+)\)", text)
    return [target.split("#")[0] for target in targets if "://" not in target and not target.startswith(("#", "mailto:"))]


def broken_links(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8") as document:
        text = document.read()
    folder = os.path.dirname(path)
    return [target for target in relative_links(text) if not os.path.exists(os.path.join(folder, target))]


class Links(unittest.TestCase):
    def test_in_the_source_tree(self):
        for name in MARKDOWN:
            with self.subTest(name):
                self.assertEqual(broken_links(os.path.join(SOURCE, name)), [])

    @unittest.skipUnless(OPTIONS.cmake and OPTIONS.build_dir, "no --cmake and --build-dir to install the documents")
    def test_in_the_installed_trees(self):
        # The components that the .tar.gz and the Debian package hold.
        for component in ("docs", "debian"):
            with self.subTest(component), tempfile.TemporaryDirectory() as prefix:
                subprocess.run(
                    [OPTIONS.cmake, "--install", OPTIONS.build_dir, "--prefix", prefix, "--component", component],
                    check=True,
                    stdout=subprocess.DEVNULL,
                )
                readmes = []
                for folder, _, files in os.walk(prefix):
                    readmes += [os.path.join(folder, name) for name in files if name.startswith("README")]
                self.assertTrue(readmes, "the %s component installs no README" % component)
                for readme in readmes:
                    self.assertEqual(broken_links(readme), [], os.path.relpath(readme, prefix))


class Versions(unittest.TestCase):
    @unittest.skipUnless(OPTIONS.project_version, "no --project-version to compare with")
    def test_package_names_carry_the_project_version(self):
        version = OPTIONS.project_version
        for name in MARKDOWN + ["doc/README-windows.txt", "doc/remove-elements.1"]:
            with open(os.path.join(SOURCE, name)) as document:
                named = re.findall(r"remove-elements[-_ ](\d+\.\d+\.\d+)", document.read())
            with self.subTest(name):
                self.assertEqual(sorted(set(named)), [version] if named else [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + UNITTEST_ARGUMENTS, verbosity=2)

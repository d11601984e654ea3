"""Keeps the documents true: runs the example sessions of README.md,
CONTRIBUTING.md, the manual page and the Windows users' guide
doc/README-windows.txt, and compares what each shows with what the program
gives, byte for byte; checks the guide's form, the messages that the
documents list and show against tests/texts.py, that every relative link in
the READMEs resolves in the source tree (packaging/checks/test_installs.py
checks them as the packages install them), that the documents name the
project's version, the README's downloads against the rows and the glibc
of the systems that each .deb and .rpm row names (packaging/checks/systems.py;
the package tests compare each row with its package), the README's line
that unpacks a static program's tarball, its row for reading the manual
page in the source, and CHANGELOG.md's headings. Each document is read
once, through tests/documents.py, and each fact that is compared with it is
found by its structure: a table's row, a block, the list of a section.
Each finding names the document and the line as FILE:LINE, and shows the
whole of what differs.

    python3 tests/test_docs.py --program build/release/remove-elements \\
        [--emulator=WORD]... [--project-version VERSION]
    python3 tests/test_docs.py --program build/windows/remove-elements.exe --windows \\
        --emulator=setarch --emulator=-R --emulator=env --emulator=WINEPREFIX=$PWD/build/windows/wine-prefix \\
        --emulator=WINEDEBUG=-all --emulator=wine

How a session is written:

- A session is a block whose first line starts with a shell's prompt: a
  block fenced with ``` in Markdown, one between .nf and .fi in the manual
  page (read through the escapes \\(aq \\(dq \\e \\- "\\ " \\&; any other
  fails), or a run of lines indented by four spaces in the guide (blank
  lines inside it belong to it). Any other block is not run.
- The prompts: "$ " for bash (README, CONTRIBUTING, manual page);
  "C:\\remove-elements>" for the Command Prompt and
  "PS C:\\remove-elements> " for PowerShell (the guide).
- A prompt and a command make one line. What follows up to the next prompt
  is what the command shows: standard output and standard error merged, in
  the order they were written.
- bash writes nothing before its prompt, so a "$" after output on the same
  line is the next prompt after output without a line end ("3  9  $", or
  "2  3  $ printf ..."). A "$" alone ends the block. Output therefore holds
  no "$" of its own, and a block that ends without a "$" ends with a line
  end.
- The Command Prompt writes a line end before each prompt, so the line
  before a prompt is the last line of the output (a blank line when the
  output ended with a line end), and every transcript ends with a bare
  "C:\\remove-elements>": without it the output's end is not known.
- A command that is only the program's name (remove-elements or
  build/release/remove-elements; remove-elements.exe in the guide) reads
  typed lines: the line right after each of the program's three questions
  is typed, once the question has been shown; every other line is the
  program's. So each answer is one line. In bash the program runs on a
  pseudo-terminal, whose echo shows the typed lines; remove-elements.exe
  gets them on a pipe, with ^Z for Ctrl-Z. Any other command reads an
  empty standard input.
- Each command runs alone (bash -c COMMAND, or Wine's cmd /c COMMAND) in a
  scratch folder that all sessions of a document share: files carry over
  from one command to the next, shell variables do not. There bash runs
  with LC_ALL=C and finds the program under test by both its names, and cmd
  finds it as remove-elements.exe.
- In the guide, `type FILE` shows a file: FILE is written with what it
  shows before any command runs. `echo %ERRORLEVEL%` is not run: it must
  show the status of the command before it. A command that no
  `echo %ERRORLEVEL%` follows must end with status 1 if it shows a line
  that starts "remove-elements: ", and 0 otherwise.
- The PowerShell lines are not run, as Wine has no PowerShell; the test
  only checks that the guide shows each way to run the program
  (SHOWN_COMMANDS).
- A session with `ulimit -f` is skipped where the build writes files of its
  own at exit (--no-file-size-limit).

A Linux build runs the bash sessions (with --emulator, only the program
runs under it); the Windows build (--windows) runs the guide's.
"""

import contextlib
import os
import re
import shutil
import subprocess
import tempfile
import sys
import unittest

import harness
import skips
from documents import (
    AS_SOURCE,
    GUIDE,
    MANUAL,
    MARKDOWN,
    SOURCE,
    DocumentTestCase,
    broken_links,
    changelog_entries,
    document,
    downloads,
    list_findings,
    manual_reading,
    tarball_line,
    where,
)
import texts

sys.path[:0] = [os.path.join(SOURCE, "cmake"), os.path.join(SOURCE, "packaging", "checks")]
import rows  # noqa: E402
import systems  # noqa: E402

QUESTIONS = [question.decode() for question in texts.PROMPTS.splitlines(keepends=True)]


parser = harness.option_parser(__doc__)
parser.add_argument("--project-version", help="the version that the documents' package names must carry")
OPTIONS = harness.command_line(parser)
PROGRAM = harness.Program(OPTIONS)


class Shell:
    """What a transcript of one shell looks like, and how that shell behaves."""

    def __init__(self, prompt, line_end_before_prompt, programs, enter=b"\n", keys=None):
        self.prompt = prompt
        # What the shell writes before its prompt; a shell that writes
        # nothing puts its prompt right after output without a line end.
        self.line_end_before_prompt = line_end_before_prompt
        # The commands that start the program alone, reading typed lines.
        self.programs = programs
        # What Enter sends at the end of a typed line, and the keys that a
        # transcript shows by name.
        self.enter = enter
        self.keys = keys or {}

    def __repr__(self):
        return repr(self.prompt)


BASH = Shell("$ ", "", ("remove-elements", "build/release/remove-elements"))
CMD = Shell("C:\\remove-elements>", "\n", ("remove-elements.exe",), enter=b"\r\n", keys={"^Z": "\x1a"})
POWERSHELL = Shell("PS C:\\remove-elements> ", "\n", ())

# What a Windows user is told to run; the guide must show each of them.
SHOWN_COMMANDS = [
    (CMD, "remove-elements.exe"),
    (CMD, "remove-elements.exe < numbers.txt"),
    (CMD, "type numbers.txt | remove-elements.exe"),
    (POWERSHELL, "Get-Content numbers.txt | .\\remove-elements.exe"),
]
SHOW_STATUS = "echo %ERRORLEVEL%"


# Reading the sessions, from the blocks of each document as tests/documents.py parsed it.


class Step:
    def __init__(self, command, place, output="", status=None):
        self.command = command
        # Where the document shows it: FILE:LINE.
        self.place = place
        self.output = output
        # The status it ended with, once it has run.
        self.status = status


class Session:
    def __init__(self, shell, steps, closed, name, first, last):
        self.shell = shell
        self.steps = steps
        # Whether the block ends with the shell's prompt.
        self.closed = closed
        # The document, and the numbers of the block's first line and its last.
        self.name = name
        self.first = first
        self.last = last
        self.place = where(name, first)


def read_session(block, shell, name, first):
    """The session that a block shows, whose first line is line `first` of the document `name`."""
    steps = []
    closed = False
    bare_prompt = shell.prompt.rstrip()
    lines = block.splitlines()
    for number, line in enumerate(lines, start=first):
        if closed:
            raise ValueError("%s: output after the shell's prompt: %r" % (where(name, number), line))
        if line.startswith(bare_prompt):
            at = 0
        elif not shell.line_end_before_prompt:
            # Output without a line end, then the prompt.
            at = line.find(bare_prompt)
        else:
            at = -1
        if at < 0:
            steps[-1].output += line + "\n"
            continue
        if steps:
            steps[-1].output += line[:at]
        after = line[at:]
        if after == bare_prompt:
            closed = True
        elif after.startswith(shell.prompt):
            steps.append(Step(after[len(shell.prompt) :], where(name, number)))
        else:
            raise ValueError("%s: a %r in output: %r" % (where(name, number), bare_prompt, line))
    # The line end that the shell wrote before each prompt is not the command's.
    for step in steps if closed else steps[:-1]:
        if not step.output.endswith(shell.line_end_before_prompt):
            raise ValueError("%s: no line end before the prompt after %r" % (step.place, step.command))
        step.output = step.output[: len(step.output) - len(shell.line_end_before_prompt)]
    return Session(shell, steps, closed, name, first, first + len(lines) - 1)


def sessions(name):
    """The example sessions of a document, in its order."""
    found = []
    parsed = document(name)
    for block in parsed.blocks:
        text = parsed.block_text(block)
        # The longest prompt first: PowerShell's holds the Command Prompt's.
        shell = next((shell for shell in (POWERSHELL, CMD, BASH) if text.startswith(shell.prompt)), None)
        if shell is not None:
            found.append(read_session(text, shell, name, block.first))
    return found


def as_block(session):
    """A session written as its block shows it, for a readable difference."""
    shell = session.shell
    text = shell.line_end_before_prompt.join(shell.prompt + step.command + "\n" + step.output for step in session.steps)
    if session.closed or not text.endswith("\n"):
        text += shell.line_end_before_prompt + shell.prompt.rstrip() + "\n"
    return text


# Running them


def conversation(output):
    """A typed session's transcript cut at its typed lines: (what comes
    before a typed line, the typed line) for each; a typed line is the line
    right after one of the program's questions."""
    cut = []
    before = ""
    after_question = False
    for line in output.splitlines(keepends=True):
        if after_question:
            cut.append((before, line))
            before = ""
            after_question = False
        else:
            before += line
            after_question = line in QUESTIONS
    return cut


def encoded(text, line_end):
    return text.encode().replace(b"\n", line_end)


def as_shown(written, line_end):
    """The text that the written bytes show, each line end as "\\n". A lone LF
    where lines end in CR LF is marked, or it would pass for a line end."""
    if line_end == b"\r\n":
        written = re.sub(rb"\r?\n", lambda end: b"\n" if end.group() == b"\r\n" else b"[LF]\n", written)
    return written.decode("utf-8", "replace")


def settled(made, expected):
    """Whether what has arrived holds all that is expected, or differs from it already (a CR may still wait for its LF)."""
    return made.startswith(expected) or not expected.startswith(made.rstrip(b"\r"))


def converse(arguments, folder, environment, shell, typed, at_terminal):
    """Runs a command, typing each of the `typed` lines (see conversation)
    as the shell's keyboard would, once what comes before it has been shown.
    Returns what the session showed, typed lines included, and the command's
    status."""
    # A terminal writes each line end as CR LF, as does a Windows program.
    line_end = b"\r\n" if at_terminal or PROGRAM.windows else b"\n"
    with contextlib.ExitStack() as session:
        if at_terminal:
            process, controller = session.enter_context(harness.terminal_session(arguments, folder, environment))
            output = keyboard = controller
        else:
            process = session.enter_context(harness.pipe_session(arguments, folder, environment))
            output, keyboard = process.stdout.fileno(), process.stdin.fileno()
            if not typed:
                process.stdin.close()
        shown = converse_with(process, output, keyboard, shell, typed, line_end, at_terminal)
    return shown, process.returncode


def converse_with(process, output, keyboard, shell, typed, line_end, at_terminal):
    """Types the lines into a command that has started, reading what it
    shows from `output`; returns what the session showed."""
    made = expected = b""
    for before, line in typed:
        expected += encoded(before, line_end)
        made += harness.read_until(output, lambda data: settled(made + data, expected))
        if made != expected:
            break
        strokes = line
        for name, key in shell.keys.items():
            strokes = strokes.replace(name, key)
        os.write(keyboard, encoded(strokes, shell.enter))
        expected += encoded(line, line_end)
        if not at_terminal:
            # What the window's echo would show; a terminal echoes by itself.
            made += encoded(line, line_end)
    else:
        made += harness.read_until(output, lambda data: False)
    shown = as_shown(made, line_end)
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        shown += "[still running]\n"
    return shown


class BashFolder:
    """A scratch folder where each of the examples' names for the program starts the program under test."""

    def __init__(self, sessions):
        self.folder = tempfile.TemporaryDirectory()
        self.path = self.folder.name
        # remove-elements is found on PATH, in bin/.
        for name in ("bin/remove-elements", "build/release/remove-elements"):
            PROGRAM.write_launcher(os.path.join(self.path, name))
        self.environment = dict(os.environ, LC_ALL="C", PATH=os.path.join(self.path, "bin") + os.pathsep + os.environ["PATH"])

    def run(self, step, previous):
        if step.command.strip() in BASH.programs:
            return converse(["bash", "-c", "exec " + step.command], self.path, self.environment, BASH, conversation(step.output), True)
        return converse(["bash", "-c", step.command], self.path, self.environment, BASH, [], False)


class CmdFolder:
    """A scratch folder that holds the program as remove-elements.exe, and the files that the guide shows with type."""

    def __init__(self, sessions):
        self.folder = tempfile.TemporaryDirectory()
        self.path = self.folder.name
        shutil.copy(PROGRAM.path, os.path.join(self.path, "remove-elements.exe"))
        for session in sessions:
            for step in session.steps:
                shown_file = re.fullmatch(r"type (\S+)", step.command)
                if shown_file:
                    with open(os.path.join(self.path, shown_file.group(1)), "wb") as written:
                        written.write(encoded(step.output, b"\r\n"))

    def run(self, step, previous):
        if step.command == SHOW_STATUS:
            # Each cmd /c is a Command Prompt of its own, which knows no earlier status.
            return "%s\n" % previous, previous
        typed = conversation(step.output) if step.command.strip() in CMD.programs else []
        return converse(PROGRAM.wine_cmd(step.command), self.path, None, CMD, typed, False)


def run_session(folder, session):
    """Runs a session's commands in turn; returns the session as the program made it, with each command's status."""
    made = Session(session.shell, [], session.closed, session.name, session.first, session.last)
    status = None
    for step in session.steps:
        output, status = folder.run(step, status)
        made.steps.append(Step(step.command, step.place, output, status))
    return made


def status_findings(shown, made):
    """Each command whose status the transcript does not show with echo
    %ERRORLEVEL% and that ended otherwise than the rule asks: with 1 if it
    shows a message of the program, with 0 otherwise."""
    findings = []
    for step, following, made_step in zip(shown.steps, shown.steps[1:] + [None], made.steps):
        if step.command == SHOW_STATUS or (following and following.command == SHOW_STATUS):
            continue
        failed = any(line.startswith(texts.MESSAGE_START) for line in step.output.splitlines())
        asked = 1 if failed else 0
        if made_step.status != asked:
            findings.append("%s: %s ended with status %s; it shows %s, so it must end with %d"
                            % (step.place, step.command, made_step.status, "a message" if failed else "no message", asked))
    return findings


class Examples(DocumentTestCase):
    def check_document(self, name, shell, folder_type):
        found = [session for session in sessions(name) if session.shell is shell]
        self.assertTrue(found, "%s shows no example session" % name)
        folder = folder_type(found)
        self.addCleanup(folder.folder.cleanup)
        for session in found:
            with self.subTest(session.place, command=session.steps[0].command):
                if PROGRAM.no_file_size_limit and any("ulimit -f" in step.command for step in session.steps):
                    self.skipTest(skips.WRITES_FILES_AT_EXIT)
                if session.shell.line_end_before_prompt:
                    self.assertTrue(session.closed, "%s: the prompt after the last command's output is missing"
                                    % where(name, session.last))
                made = run_session(folder, session)
                # The block is as_block(session), line for line.
                shown_lines, made_lines = as_block(session).splitlines(), as_block(made).splitlines()
                differing = next((index for index, (shown, ran) in enumerate(zip(shown_lines, made_lines)) if shown != ran),
                                 min(len(shown_lines), len(made_lines)))
                self.assertEqual(as_block(made), as_block(session),
                                 "%s: the first line that differs; what the program shows (-) against what %s shows (+)"
                                 % (where(name, min(session.first + differing, session.last)),
                                    where(name, session.first, session.last)))
                if session.shell is CMD:
                    self.assertNoFindings(status_findings(session, made),
                                          "the statuses that the commands of %s end with" % session.place)

    @unittest.skipIf(PROGRAM.windows, skips.BASH_SESSIONS_SHOW_LINUX)
    def test_readme(self):
        self.check_document("README.md", BASH, BashFolder)

    @unittest.skipIf(PROGRAM.windows, skips.BASH_SESSIONS_SHOW_LINUX)
    def test_contributing(self):
        self.check_document("CONTRIBUTING.md", BASH, BashFolder)

    @unittest.skipIf(PROGRAM.windows, skips.BASH_SESSIONS_SHOW_LINUX)
    def test_manual_page(self):
        self.check_document(MANUAL, BASH, BashFolder)

    @unittest.skipUnless(PROGRAM.windows, skips.CMD_SESSIONS_NEED_WINDOWS)
    def test_windows_guide(self):
        self.check_document(GUIDE, CMD, CmdFolder)

    def test_each_document_has_a_session_at_a_terminal(self):
        for name, shell in (("README.md", BASH), (MANUAL, BASH), (GUIDE, CMD)):
            found = [session for session in sessions(name) if session.shell is shell]
            commands = [step.command for session in found for step in session.steps]
            self.assertTrue(set(commands) & set(shell.programs), "%s shows no session of typed lines; its sessions: %s"
                            % (name, ", ".join(session.place for session in found) or "none"))


class WindowsGuide(DocumentTestCase):
    """The guide as Notepad shows it, and the ways to run the program that it must show."""

    def test_guide_is_plain_text_for_notepad(self):
        with open(os.path.join(SOURCE, GUIDE), encoding="ascii", newline="") as guide:
            text = guide.read()
        for number, line in enumerate(text.split("\n"), start=1):
            place = where(GUIDE, number)
            with self.subTest(place):
                self.assertNotIn("\r", line, "%s: a CR; the source keeps LF line ends, the build writes CR LF" % place)
                self.assertLessEqual(len(line), 76, "%s: wider than Notepad's window: %r" % (place, line))
                self.assertNotIn("\t", line, "%s: a tab" % place)

    def test_guide_shows_each_way_to_run_it(self):
        steps = [(session.shell, step) for session in sessions(GUIDE) for step in session.steps]
        for shell, command in SHOWN_COMMANDS:
            with self.subTest(command=command):
                shown = ["%s: %s" % (step.place, step.command) for step_shell, step in steps if step_shell is shell]
                if (shell, command) not in [(step_shell, step.command) for step_shell, step in steps]:
                    self.fail("%s shows no %r at %r; what it shows there:\n%s" % (GUIDE, command, shell.prompt, "\n".join(shown)))


# Messages

# The section of each document whose list has an entry for each message, the message as its term.
MESSAGE_LISTS = {MANUAL: "DIAGNOSTICS", GUIDE: "Exit status and messages"}
DOCUMENTS = MARKDOWN + [MANUAL, GUIDE]


def shown_messages(name):
    """(line number, message) of each line of a document that shows a message."""
    return [(number, line) for number, line in document(name).shown if line.startswith(texts.MESSAGE_START)]


def listed_messages(name):
    """(line number, message) of each entry of the document's list of messages."""
    parsed = document(name)
    return [(entry.first, entry.term) for listed in parsed.within(MESSAGE_LISTS[name], parsed.lists)
            for entry in listed.entries if entry.term and entry.term.startswith(texts.MESSAGE_START)]


def section_words(name, title):
    """What a section of a document shows, its lines joined by single spaces."""
    parsed = document(name)
    return " ".join(" ".join(line.split()) for _, line in parsed.within(title, parsed.shown))


def list_place(name, listed):
    """Where a list of messages stands: from its first message's line to its last's."""
    return where(name, listed[0][0], listed[-1][0]) if listed else "%s: the section %s" % (name, MESSAGE_LISTS[name])


class Messages(DocumentTestCase):
    """The messages that the documents list and show, against tests/texts.py."""

    def test_each_message_shown_is_one_the_program_writes(self):
        patterns = texts.message_patterns().values()
        for name in DOCUMENTS:
            for number, message in shown_messages(name):
                with self.subTest(document=name, line=number):
                    self.assertTrue(any(pattern.fullmatch(message) for pattern in patterns),
                                    "%s:%d shows a message that tests/texts.py does not have: %s" % (name, number, message))

    def test_each_list_of_messages_has_them_all(self):
        for name in MESSAGE_LISTS:
            listed = listed_messages(name)
            for kind, pattern in texts.message_patterns().items():
                with self.subTest(document=name, message=kind):
                    self.assertTrue(any(pattern.fullmatch(message) for _, message in listed),
                                    "%s: the list lacks the message %r of tests/texts.py" % (list_place(name, listed), kind))

    def test_each_list_names_what_a_message_could_not_read(self):
        diagnostics = section_words(MANUAL, MESSAGE_LISTS[MANUAL])
        section = document(MANUAL).section(MESSAGE_LISTS[MANUAL])
        guide_words = section_words(GUIDE, MESSAGE_LISTS[GUIDE])
        guide_section = document(GUIDE).section(MESSAGE_LISTS[GUIDE])
        for what in (texts.COUNT, texts.element("K", "N"), texts.TARGET):
            with self.subTest(what):
                self.assertIn(what, diagnostics,
                              "%s: DIAGNOSTICS does not say that WHAT may be %r" % (where(MANUAL, section.first, section.last), what))
                self.assertIn('"%s"' % what, guide_words, "%s: the section of the list of messages does not say that WHAT may be %r"
                              % (where(GUIDE, guide_section.first, guide_section.last), what))


# Links


class Links(DocumentTestCase):
    def test_in_the_source_tree(self):
        for name in MARKDOWN:
            with self.subTest(name):
                self.assertNoFindings(broken_links(os.path.join(SOURCE, name), name), "the links of the source tree")


@unittest.skipUnless(OPTIONS.project_version, skips.NO_PROJECT_VERSION)
class Versions(DocumentTestCase):
    """The version is project()'s, which CMake passes as --project-version; what else names one is checked here."""

    def test_package_names_carry_the_project_version(self):
        for name in MARKDOWN + [GUIDE, MANUAL]:
            with self.subTest(name):
                self.assertNoFindings(
                    ["%s: %s" % (where(name, number), match.group())
                     for number, line in enumerate(document(name).lines, start=1)
                     for match in re.finditer(r"remove-elements[-_ ](\d+\.\d+\.\d+)", line)
                     if match.group(1) != OPTIONS.project_version],
                    "file names with another version than project()'s %s in CMakeLists.txt" % OPTIONS.project_version)

    def test_changelog_begins_with_the_project_version(self):
        place, version, _ = changelog_entries()[0]
        self.assertEqual(version, OPTIONS.project_version,
                         "%s: CHANGELOG.md's newest entry is not the version of project() in CMakeLists.txt" % place)

    def test_manual_page_carries_the_version_and_the_date_of_its_entry(self):
        title = document(MANUAL).lines[0]
        place, version, date = changelog_entries()[0]
        self.assertEqual(title, '.TH REMOVE-ELEMENTS 1 %s "remove-elements %s" "User Commands"' % (date, version),
                         "%s: the first line against CHANGELOG.md's newest entry, %s" % (where(MANUAL, 1), place))


class Downloads(DocumentTestCase):
    """The README's table of downloads: a row for each file of a release, in the table's form, and what each
    .deb and .rpm row claims (packaging/checks/systems.py; the package tests compare it with the packages)."""

    @unittest.skipUnless(OPTIONS.project_version, skips.NO_PROJECT_VERSION_FOR_NAMES)
    def test_readme_names_each_file_of_a_release_once(self):
        made = rows.all_release_files(OPTIONS.project_version)
        table, shown, findings = downloads()
        self.assertNoFindings(findings, "README.md's downloads that are not of its table's form")
        self.assertNoFindings(list_findings([(row.place, row.file) for row in shown], made, table,
                                            "the files that the rows of CMakePresets.json make, and the source"),
                              "README.md's downloads against the files that the rows of CMakePresets.json make, and the source")

    def test_each_system_named_has_the_c_library_of_its_row(self):
        self.assertNoFindings(systems.claims_findings(),
                              "the systems that README.md's downloads name against the C library that each row gives")

    @unittest.skipUnless(OPTIONS.project_version, skips.NO_PROJECT_VERSION_FOR_NAMES)
    def test_the_tarballs_line_unpacks_a_static_program_of_a_release(self):
        # The package tests run it where they have that file.
        tarballs = [name for each in rows.rows() for name, kind in rows.release_files(each, OPTIONS.project_version).items()
                    if kind == "tar.gz"]
        shown = tarball_line(document("README.md"))
        self.assertIn(shown.file, tarballs, "%s: %s unpacks no static program's tarball of a release" % (shown.place, shown.line))


class ManualReading(DocumentTestCase):
    """How the README tells its readers to read the manual page, as the source holds it (the package tests check
    the rows of the installed and the unpacked program against the packages)."""

    def test_the_source_row_reads_the_manual_page_of_the_source(self):
        place, command = manual_reading(document("README.md"), AS_SOURCE)
        self.assertEqual(command, "man -l " + MANUAL, "%s: how to read the manual page as the source holds it" % place)
        self.assertTrue(os.path.isfile(os.path.join(SOURCE, MANUAL)))


if __name__ == "__main__":
    harness.main(OPTIONS)

"""Runs the examples of the Windows users' guide, doc/README-windows.txt,
which the .zip carries as README.txt, and checks that they give what the
guide shows, byte for byte:

    python3 tests/test_windows_readme.py --program build/windows/remove-elements.exe --windows \\
        --emulator=env --emulator=WINEPREFIX=$PWD/build/windows/wine-prefix --emulator=WINEDEBUG=-all --emulator=wine

The guide's examples are transcripts of a Command Prompt window: lines
indented by four spaces, some of which start with the prompt
C:\\remove-elements>. Each command after a prompt runs under Wine's cmd
(cmd /c COMMAND) in a folder that holds the program, with standard output
and standard error on one pipe, as they share the window. What it writes
must equal the lines up to the next prompt, each ended by CR LF but the
last: the Command Prompt writes a line end of its own before each prompt.
So a command whose output ends without a line end (the survivors) is
followed by the prompt at once, and one whose output ends with a line end
by a blank line.

- `type FILE` shows a file: the test writes FILE with what it shows before
  any command runs, and then runs the command like the others.
- A command that starts the program without "<" or "|" reads typed input:
  in its transcript, the line after each of the program's questions is what
  was typed, with ^Z for Ctrl-Z. They are given to the program, one line
  each, on a pipe, and the rest of the transcript is its output.
- `echo %ERRORLEVEL%` shows the exit status of the command before it. Each
  cmd /c ends with its command's status, which must equal what is shown;
  any other command must end with 1 if its output holds a message of the
  program, and 0 otherwise.

PowerShell is not available under Wine: the lines that start with
PowerShell's prompt, PS C:\\remove-elements>, are not run.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness

GUIDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "doc", "README-windows.txt")
INDENT = "    "
CMD_PROMPT = "C:\\remove-elements>"
POWERSHELL_PROMPT = "PS C:\\remove-elements> "
QUESTIONS = [line.decode() for line in harness.PROMPTS.splitlines()]
MESSAGE_START = "remove-elements: "
CRLF = b"\r\n"

# What a Windows user is told to run; the guide must show each of them.
SHOWN_COMMANDS = [
    (CMD_PROMPT, "remove-elements.exe"),
    (CMD_PROMPT, "remove-elements.exe < numbers.txt"),
    (CMD_PROMPT, "type numbers.txt | remove-elements.exe"),
    (POWERSHELL_PROMPT, "Get-Content numbers.txt | .\\remove-elements.exe"),
]


class Example:
    """One command of a transcript and the lines shown after it."""

    def __init__(self, prompt, command, line_number):
        self.prompt = prompt
        self.command = command
        self.line_number = line_number
        self.shown = []
        # Whether another prompt follows in the same transcript, which ends
        # what the command shows.
        self.closed = False

    def __repr__(self):
        return "line %d: %s%s" % (self.line_number, self.prompt, self.command)


def read_examples(lines):
    """The transcripts' commands, in the guide's order."""
    examples = []
    current = None
    for number, line in enumerate(lines, start=1):
        if line and not line.startswith(INDENT):
            current = None  # the transcript ended
            continue
        text = line[len(INDENT):]
        prompt = next((p for p in (POWERSHELL_PROMPT, CMD_PROMPT) if text.startswith(p)), None)
        if prompt is not None:
            if current is not None:
                current.closed = True
            current = Example(prompt, text[len(prompt):], number) if text[len(prompt):] else None
            if current is not None:
                examples.append(current)
        elif current is not None:
            current.shown.append(text)
    return examples


def program_started(command):
    return re.fullmatch(r"remove-elements\.exe\s*", command) is not None


def typed_session(shown):
    """The typed input and the program's output in the transcript of a typed session."""
    typed = []
    output = []
    after_question = False
    for line in shown:
        if after_question:
            typed.append(line)
            after_question = False
        else:
            output.append(line)
            after_question = line in QUESTIONS
    typed_bytes = b"".join(line.replace("^Z", "\x1a").encode() + CRLF for line in typed)
    return typed_bytes, output


class GuideExamples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(GUIDE, encoding="ascii", newline="") as guide:
            cls.text = guide.read()
        cls.lines = cls.text.split("\n")
        cls.examples = read_examples(cls.lines)

    def test_guide_is_plain_text_for_notepad(self):
        self.assertNotIn("\r", self.text, "the source keeps LF line ends; the build writes CR LF")
        for number, line in enumerate(self.lines, start=1):
            with self.subTest(line=number):
                self.assertLessEqual(len(line), 76, "wider than Notepad's window: %r" % line)
                self.assertNotIn("\t", line)

    def test_guide_shows_each_way_to_run_it(self):
        shown = [(example.prompt, example.command) for example in self.examples]
        for prompt, command in SHOWN_COMMANDS:
            with self.subTest(command=command):
                self.assertIn((prompt, command), shown)

    def test_powershell_lines_are_not_run(self):
        powershell = [example for example in self.examples if example.prompt == POWERSHELL_PROMPT]
        self.assertTrue(powershell)
        self.skipTest("PowerShell is not available under Wine, so these are not run: %s" % powershell)

    def test_command_prompt_examples(self):
        examples = [example for example in self.examples if example.prompt == CMD_PROMPT]
        self.assertTrue(examples, "the guide shows no Command Prompt example")
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(harness.options.program, os.path.join(folder, "remove-elements.exe"))
            for example in examples:
                name = re.fullmatch(r"type (\S+)", example.command)
                if name:
                    with open(os.path.join(folder, name.group(1)), "wb") as shown_file:
                        shown_file.write(CRLF.join(line.encode() for line in example.shown))
            status = None
            for example in examples:
                with self.subTest(example=example):
                    self.assertTrue(example.closed, "the prompt after the command's output is missing")
                    if example.command == "echo %ERRORLEVEL%":
                        self.assertEqual(example.shown, [str(status), ""])
                        continue
                    process, output = self.run_example(example, folder)
                    status = process.returncode
                    self.assertEqual(process.stdout, CRLF.join(line.encode() for line in output))
                    following = self.examples[self.examples.index(example) + 1 :]
                    if not (following and following[0].command == "echo %ERRORLEVEL%"):
                        failed = any(line.startswith(MESSAGE_START) for line in output)
                        self.assertEqual(status, 1 if failed else 0)

    def run_example(self, example, folder):
        """Runs the example's command; returns the finished process and the output that the guide shows."""
        typed, output = b"", example.shown
        if program_started(example.command):
            typed, output = typed_session(example.shown)
        process = subprocess.run(
            harness.options.emulator + ["cmd", "/c", example.command],
            cwd=folder,
            input=typed,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            timeout=harness.TIMEOUT_SECONDS,
        )
        return process, output


if __name__ == "__main__":
    harness.main()

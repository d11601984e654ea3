"""Runs the remove-elements program for the black-box tests.

Each test script takes the program's path, and optionally an emulator that
starts it (for a Windows build under Wine) and what the platform does to the
program's streams:

    python3 tests/test_dialogue.py --program build/release/remove-elements
"""

import argparse
import os
import select
import subprocess
import sys
import time
import unittest

# Generous, because an emulated program may start slowly; a hang still fails.
TIMEOUT_SECONDS = 60

CTRL_Z = b"\x1a"


def _parse_options():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", help="the program to test")
    parser.add_argument(
        "--emulator", action="append", default=[], help="a word of the command that starts the program"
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
    return parser.parse_known_args()


# Read when a test script imports this module, so that its test classes can
# depend on them; the remaining arguments are unittest's.
options, unittest_arguments = _parse_options()
program = options.emulator + [options.program]
windows = options.windows
line_end = b"\r\n" if windows else b"\n"


def main():
    """Runs the calling script's test cases."""
    if options.program is None:
        sys.exit("usage: %s --program PATH [--emulator WORD]... [--windows] [--no-memory-limit] [--no-file-size-limit]" % sys.argv[0])
    unittest.main(argv=[sys.argv[0]] + unittest_arguments, verbosity=2)


def as_written(text):
    """What the program puts on a stream for `text`: its line ends as the platform writes them."""
    return text.replace(b"\n", line_end)


def as_read(data):
    """What the program reads of the input bytes `data`: on Windows, text mode ends them at the first Ctrl-Z."""
    return data.split(CTRL_Z, 1)[0] if windows else data


def run(stdin_bytes, **popen_options):
    """Runs the program on `stdin_bytes` and returns the completed process."""
    return subprocess.run(
        program, input=stdin_bytes, capture_output=True, timeout=TIMEOUT_SECONDS, **popen_options
    )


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

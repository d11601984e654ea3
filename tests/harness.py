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


# Each test script's options; a script may add its own before it reads any
# of the values below.
parser = argparse.ArgumentParser(formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("--program", required=True, help="the program to test")
parser.add_argument("--emulator", action="append", default=[], help="a word of the command that starts the program")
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


def run(stdin_bytes, **popen_options):
    """Runs the program on `stdin_bytes` and returns the completed process."""
    return subprocess.run(
        _this.program, input=stdin_bytes, capture_output=True, timeout=TIMEOUT_SECONDS, **popen_options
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

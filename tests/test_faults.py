"""Faults around the program: standard output that cannot be written,
standard input that cannot be read, and memory that runs out. Each must end
in status 1 and one line on standard error, never in death by a signal."""

import os
import resource
import subprocess
import unittest

import harness

TYPICAL_INPUT = b"4\n7 3 7 9\n7\n"
UNWRITABLE = b"remove-elements: cannot write to standard output\n"
UNREADABLE = b"remove-elements: cannot read the number of elements: the input could not be read\n"

# Small enough that a few million elements exhaust it, large enough for the
# program and its libraries to start.
MEMORY_LIMIT_BYTES = 64 * 2**20


def run_with(stdin_bytes, **popen_options):
    options = {"stdout": subprocess.DEVNULL, "stderr": subprocess.PIPE}
    options.update(popen_options)
    return subprocess.run(harness.program, input=stdin_bytes, timeout=harness.TIMEOUT_SECONDS, **options)


def closing(descriptor):
    """A preexec_fn that starts the program with `descriptor` closed."""
    return lambda: os.close(descriptor)


class UnwritableOutput(unittest.TestCase):
    def test_full_device(self):
        with open("/dev/full", "wb") as full:
            result = run_with(TYPICAL_INPUT, stdout=full)
        self.assertEqual((result.returncode, result.stderr), (1, UNWRITABLE))

    def test_closed_standard_output(self):
        result = run_with(TYPICAL_INPUT, preexec_fn=closing(1))
        self.assertEqual((result.returncode, result.stderr), (1, UNWRITABLE))

    def test_reader_gone(self):
        reading_end, writing_end = os.pipe()
        os.close(reading_end)
        try:
            result = run_with(TYPICAL_INPUT, stdout=writing_end)
        finally:
            os.close(writing_end)
        self.assertEqual((result.returncode, result.stderr), (1, UNWRITABLE))

    def test_survivors_that_cannot_be_written(self):
        # The prompts are read; then the reader goes away before the value to
        # delete is typed, so the failure comes with the survivors.
        reading_end, writing_end = os.pipe()
        process = subprocess.Popen(
            harness.program, stdin=subprocess.PIPE, stdout=writing_end, stderr=subprocess.PIPE
        )
        os.close(writing_end)
        process.stdin.write(b"3\n1 2 3\n")
        process.stdin.flush()
        with os.fdopen(reading_end, "rb") as reader:
            self.assertEqual(reader.read(len(harness.PROMPTS)), harness.PROMPTS)
        _, stderr = process.communicate(b"0\n", timeout=harness.TIMEOUT_SECONDS)
        self.assertEqual((process.returncode, stderr), (1, UNWRITABLE))


class UnreadableInput(unittest.TestCase):
    def test_closed_standard_input(self):
        result = run_with(None, stdin=subprocess.DEVNULL, preexec_fn=closing(0))
        self.assertEqual((result.returncode, result.stderr), (1, UNREADABLE))

    def test_directory_as_standard_input(self):
        directory = os.open(os.path.dirname(os.path.abspath(__file__)), os.O_RDONLY)
        try:
            result = run_with(None, stdin=directory)
        finally:
            os.close(directory)
        self.assertEqual((result.returncode, result.stderr), (1, UNREADABLE))


@unittest.skipIf(harness.options.no_memory_limit, "the build reserves address space beyond any limit")
class ExhaustedMemory(unittest.TestCase):
    def run_limited(self, stdin_bytes):
        def limit_memory():
            resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT_BYTES, MEMORY_LIMIT_BYTES))

        return run_with(stdin_bytes, stdout=subprocess.PIPE, preexec_fn=limit_memory)

    def test_elements_beyond_the_memory_limit(self):
        elements = MEMORY_LIMIT_BYTES // 2  # four bytes each would need twice the limit
        result = self.run_limited(b"2000000000\n" + b"1 " * elements)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, harness.PROMPT_COUNT + harness.PROMPT_ELEMENTS)
        self.assertRegex(
            result.stderr.decode(), r"^remove-elements: out of memory after reading \d+ of 2000000000 elements\n$"
        )

    def test_typed_count_reserves_nothing(self):
        result = self.run_limited(b"2000000000\n1 2 3\n")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, harness.PROMPT_COUNT + harness.PROMPT_ELEMENTS)
        self.assertEqual(
            result.stderr, b"remove-elements: cannot read element 4 of 2000000000: the input ended\n"
        )


if __name__ == "__main__":
    harness.main()

"""Faults around the program: standard output that cannot be written,
standard input that cannot be read, a reader that goes away, and memory that
runs out. Each ends in status 1 and one line on standard error, with the
system's reason where there is one; only a reader that went away, where
SIGPIPE is left at its default, ends the program by that signal, silently.

For the Windows build only the program runs under Wine; what Wine cannot
present is left out where it is skipped, with the reason."""

import signal
import subprocess
import tempfile
import unittest

import harness
import skips
import texts
from texts import COUNT, ENDED, OUT_OF_RANGE, PROMPT_COUNT, PROMPTS, TARGET, UNREADABLE, UP_TO_ELEMENTS, UTF16, cannot_read, element, not_an_integer

OPTIONS = harness.command_line(harness.option_parser(__doc__))
PROGRAM = harness.Program(OPTIONS)

TYPICAL_INPUT = b"4\n7 3 7 9\n7\n"

# Each failure's reason as the C runtime names it: glibc's on Linux; on
# Windows, Wine's msvcrt, which maps a pipe without a reader, a file size
# limit and an unusable standard input all to EINVAL.
FULL, CLOSED = "No space left on device", "Bad file descriptor"
AGAIN = "Resource temporarily unavailable"
if PROGRAM.windows:
    BROKEN_PIPE = TOO_LARGE = INPUT_CLOSED = INPUT_DIRECTORY = "Invalid argument"
else:
    BROKEN_PIPE, TOO_LARGE = "Broken pipe", "File too large"
    INPUT_CLOSED, INPUT_DIRECTORY = "Bad file descriptor", "Is a directory"

# Each limit on address space is the program's baseline, the least under
# which it runs a dialogue of no elements, measured to this step, and a
# margin beyond it; each margin holds what the program needs at its test's
# size, and not what the fault that the test guards against needs besides,
# by more than the step (Margins).
BASELINE_STEP_BYTES = 2**20
ELEMENT_BYTES = 4

# Small enough that a few million elements exhaust it, large enough for the
# program's buffers; far below a token of HUGE_TOKEN_BYTES held whole, or
# room reserved for the TYPED_COUNT elements that the input announces.
MEMORY_MARGIN_BYTES = 48 * 2**20
HUGE_TOKEN_BYTES = 100 * 2**20
TYPED_COUNT = 2000000000

# STREAMED_SURVIVORS of ten digits each take 4 MiB as elements, 6 MiB while
# the sequence grows into them, and 12 MB of output: this holds the
# elements twice, and not their output gathered beside them.
STREAMED_SURVIVORS = 10**6
STREAMED_SURVIVOR = 1000000000
STREAMING_MARGIN_BYTES = 12 * 2**20

# 2**22 elements take 16 MiB, and 24 MiB while the sequence grows into them
# from 8 MiB; this holds that with some room, and not a second sequence.
COPIES_ELEMENTS = 2**22
COPIES_MARGIN_BYTES = 28 * 2**20

# The survivors that OutputInBlocks writes, and the most writes that they
# may take: three prompts, then blocks of at least a few hundred bytes
# (libstdc++'s buffer writes 8 KiB at a time; MinGW's, 512 bytes).
BLOCKS_SURVIVORS = 10000
BLOCKS_SURVIVOR = 12345
BLOCK_BYTES = 256


def most_packets(output):
    return 3 + len(output) // BLOCK_BYTES

# How long a program that must not wait for input may take to end.
PROMPT_END_SECONDS = 10


def unwritable(reason):
    return PROGRAM.as_written(texts.unwritable(reason))


def unreadable(what, reason):
    return PROGRAM.as_written(cannot_read(what, texts.with_reason(UNREADABLE, reason)))


def run_with(stdin, stdout=harness.DISCARDED, **options):
    """Runs the program with its standard output discarded unless it is given."""
    return PROGRAM.run(stdin, stdout=stdout, **options)


class UnwritableOutput(unittest.TestCase):
    def assertFailedAtOnce(self, expected_stderr, typed=b"", process=None, **start_options):
        """Standard input stays open after `typed`: the program must report and end without waiting."""
        if process is None:
            process = PROGRAM.start(**start_options)
        self.addCleanup(process.stdin.close)
        process.stdin.write(typed)
        process.stdin.flush()
        try:
            status = process.wait(timeout=PROMPT_END_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            self.fail("still waiting for input after a prompt that could not be written")
        stderr = process.stderr.read()
        process.stderr.close()
        self.assertEqual((status, stderr), (1, expected_stderr))

    def test_failures_before_or_among_the_reads(self):
        # Whatever the input, the prompt that could not be written failed first.
        for name, stdin in [("typical", TYPICAL_INPUT), ("bad count", b"x"), ("empty", b""), ("bad element", b"2\n1 x")]:
            with self.subTest(name, output="full device"):
                result = run_with(stdin, stdout=harness.FULL)
                self.assertEqual((result.returncode, result.stderr), (1, unwritable(FULL)))
            with self.subTest(name, output="closed"):
                result = run_with(stdin, stdout=harness.CLOSED)
                self.assertEqual((result.returncode, result.stderr), (1, unwritable(CLOSED)))

    def test_first_prompt_unwritable_reads_nothing(self):
        self.assertFailedAtOnce(unwritable(FULL), stdout=harness.FULL)

    @unittest.skipIf(PROGRAM.no_file_size_limit, skips.WRITES_FILES_AT_EXIT)
    def test_prompt_beyond_a_file_size_limit_reads_no_answer(self):
        # The file may hold the prompts before the one that fails and not a
        # byte more; the answer to that prompt is never sent.
        cases = [
            ("second prompt", PROMPT_COUNT, b"3\n"),
            ("third prompt", UP_TO_ELEMENTS, b"2\n1 2\n"),
        ]
        for name, fits, typed in cases:
            with self.subTest(name), tempfile.TemporaryFile() as output:
                self.assertFailedAtOnce(
                    unwritable(TOO_LARGE),
                    typed=typed,
                    stdout=output,
                    file_size_limit=len(PROGRAM.as_written(fits)),
                )
                output.seek(0)
                self.assertEqual(output.read(), PROGRAM.as_written(fits))

    @unittest.skipIf(PROGRAM.no_file_size_limit, skips.WRITES_FILES_AT_EXIT)
    def test_beyond_a_file_size_limit_with_the_input_complete(self):
        # The answers all arrive; the write that failed is still the failure
        # reported, with its reason. Many survivors fail while they are
        # written, before the last flush.
        many = 10000
        cases = [
            ("third prompt, then a good value", b"2\n1 2\n5\n", UP_TO_ELEMENTS),
            ("third prompt, then a bad value", b"2\n1 2\nx\n", UP_TO_ELEMENTS),
            ("survivors beyond the output buffer", b"%d\n" % many + b"12345 " * many + b"0\n", PROMPTS),
        ]
        for name, stdin, fits in cases:
            with self.subTest(name), tempfile.TemporaryFile() as output:
                result = run_with(stdin, stdout=output, file_size_limit=len(PROGRAM.as_written(fits)))
                self.assertEqual((result.returncode, result.stderr), (1, unwritable(TOO_LARGE)))

    def test_reader_gone_before_the_first_prompt(self):
        result = run_with(TYPICAL_INPUT, stdout=harness.NO_READER, sigpipe_ignored=True)
        self.assertEqual((result.returncode, result.stderr), (1, unwritable(BROKEN_PIPE)))

    def test_second_prompt_to_a_reader_gone_reads_no_element(self):
        process = self.start_reader_leaving(b"", PROMPT_COUNT)
        self.assertFailedAtOnce(unwritable(BROKEN_PIPE), typed=b"3\n", process=process)

    def start_reader_leaving(self, typed, prompts_read):
        """Starts the program, types `typed`, reads `prompts_read` and closes the reading end."""
        process = PROGRAM.start(sigpipe_ignored=True)
        try:
            process.stdin.write(typed)
            process.stdin.flush()
            received = harness.read_exactly(process.stdout.fileno(), len(PROGRAM.as_written(prompts_read)))
        finally:
            process.stdout.close()
        self.assertEqual(received, PROGRAM.as_written(prompts_read))
        return process

    def run_reader_leaving(self, typed_before, prompts_read, typed_after):
        """As start_reader_leaving, then types `typed_after`, ends the input, and gives the outcome."""
        process = self.start_reader_leaving(typed_before, prompts_read)
        _, stderr = process.communicate(typed_after, timeout=harness.TIMEOUT_SECONDS)
        return process.returncode, stderr

    def test_third_prompt_to_a_reader_gone_reads_no_value(self):
        # The reader leaves after two prompts; the last element arrives only
        # then, and the value to delete never does.
        process = self.start_reader_leaving(b"2\n1 ", UP_TO_ELEMENTS)
        self.assertFailedAtOnce(unwritable(BROKEN_PIPE), typed=b"2\n", process=process)

    def test_third_prompt_to_a_reader_gone_then_the_value(self):
        # Whether the value to delete that follows is good or bad, the failed
        # prompt is what is reported.
        for name, value in [("good value", b"5\n"), ("bad value", b"x\n")]:
            with self.subTest(name):
                outcome = self.run_reader_leaving(
                    b"2\n1 ", UP_TO_ELEMENTS, b"2\n" + value
                )
                self.assertEqual(outcome, (1, unwritable(BROKEN_PIPE)))

    def test_survivors_unwritable(self):
        # The prompts are read; then the reader goes away before the value to
        # delete is typed, so the failure comes with the survivors: a few,
        # which fail at the last flush (the only guard of that flush's check),
        # or more than the output buffer holds, which fail while they are
        # written.
        for count in (3, 10000):
            with self.subTest(survivors=count):
                outcome = self.run_reader_leaving(b"%d\n" % count + b"12345 " * count, PROMPTS, b"0\n")
                self.assertEqual(outcome, (1, unwritable(BROKEN_PIPE)))


@unittest.skipIf(PROGRAM.windows, skips.WINDOWS_HAS_NO_SIGPIPE)
class ReaderGoneQuietly(unittest.TestCase):
    """As `program < input | head -c 5` in a shell: SIGPIPE at its default ends the program silently."""

    def test_no_message_whenever_the_reader_leaves(self):
        # Whether the program ends before or after head leaves is down to
        # timing; many runs of each size try both.
        survivors = 10**6
        inputs = [(TYPICAL_INPUT, 100), (b"%d\n" % survivors + b"1 " * survivors + b"\n0\n", 10)]
        for data, runs in inputs:
            with harness.input_file(data) as file:
                for run in range(runs):
                    status, stderr = PROGRAM.run_into_head(file, 5)
                    with self.subTest(input_size=len(data), run=run):
                        self.assertIn(status, (0, -signal.SIGPIPE))
                        self.assertEqual(stderr, b"")


class UnreadableInput(unittest.TestCase):
    def test_closed_standard_input(self):
        result = run_with(harness.CLOSED)
        self.assertEqual(
            (result.returncode, result.stderr),
            (1, unreadable(COUNT, INPUT_CLOSED)),
        )

    def test_directory_as_standard_input(self):
        result = run_with(harness.FOLDER)
        self.assertEqual(
            (result.returncode, result.stderr),
            (1, unreadable(COUNT, INPUT_DIRECTORY)),
        )


@unittest.skipIf(PROGRAM.windows, skips.WINE_WAITS_ON_NON_BLOCKING_PIPES)
class NonBlockingInput(unittest.TestCase):
    """Standard input is a pipe in non-blocking mode, as a parent that shares
    it may leave it, and holds no more than what was sent: the next read fails
    with EAGAIN instead of waiting. That is reported, not waited out."""

    def test_read_failure_at_each_read(self):
        cases = [
            # (name, what was sent, standard output, the value being read)
            ("before the count", b"", PROMPT_COUNT, COUNT),
            ("inside the count", b"12", PROMPT_COUNT, COUNT),
            ("inside a bad count", b"x", PROMPT_COUNT, COUNT),
            ("after a byte order mark", b"\xef\xbb\xbf", PROMPT_COUNT, COUNT),
            ("inside a byte order mark", b"\xef\xbb", PROMPT_COUNT, COUNT),
            ("before an element", b"3\n1 ", UP_TO_ELEMENTS, element(2, 3)),
            ("after the sign of an element", b"3\n1 -", UP_TO_ELEMENTS, element(2, 3)),
            ("inside a bad element", b"1\nx", UP_TO_ELEMENTS, element(1, 1)),
            ("before the value to delete", b"1\n5\n", PROMPTS, TARGET),
            ("inside a bad value to delete", b"1\n5\nab", PROMPTS, TARGET),
        ]
        for name, sent, stdout, what in cases:
            with self.subTest(name):
                result = self.run_dry(sent)
                self.assertEqual(
                    (result.returncode, result.stdout, result.stderr),
                    (1, stdout, unreadable(what, AGAIN)),
                )

    def test_read_failure_inside_digits_beyond_any_integer(self):
        # A library that converts the digits with strtol (libc++) has it set
        # ERANGE after the failed read: that is no reason for the failure,
        # and the read's own is lost by then.
        result = self.run_dry(b"9" * 20)
        self.assertEqual((result.returncode, result.stdout), (1, PROMPT_COUNT))
        self.assertIn(result.stderr, (unreadable(COUNT, AGAIN), unreadable(COUNT, None)))

    def run_dry(self, sent):
        return run_with(harness.non_blocking_pipe(sent), stdout=harness.CAPTURED)


class OneWritePerMessage(unittest.TestCase):
    """Standard error is a SOCK_SEQPACKET socket, which keeps the boundary of
    every write: each message must arrive as one packet, so that it cannot
    interleave with what others write to the same place."""

    def test_each_message_is_one_write(self):
        cases = [
            ("input ended", b"2\n1\n", None, cannot_read(element(2, 2), ENDED)),
            ("bad token", b"1\nxyz\n", None, cannot_read(element(1, 1), not_an_integer(b"xyz"))),
            ("out of range", b"9999999999\n", None, cannot_read(COUNT, OUT_OF_RANGE)),
            ("byte order mark", b"\xff\xfe4\x00", None, cannot_read(COUNT, UTF16)),
            ("unwritable output", TYPICAL_INPUT, harness.FULL, texts.unwritable(FULL)),
        ]
        for name, stdin, output, text in cases:
            output = output or harness.DISCARDED
            with self.subTest(name), harness.Packets() as stderr:
                result = run_with(stdin, stdout=output, stderr=stderr)
                packets = stderr.received()
                self.assertEqual((result.returncode, packets), (1, [PROGRAM.as_written(text)]))


class OutputInBlocks(unittest.TestCase):
    """Standard output is a SOCK_SEQPACKET socket, on which each write
    arrives as one packet: the survivors must go out in blocks, not a write
    (or a flush) for each of them, and each prompt in one write. The only
    guard of both."""

    def test_survivors_are_written_in_blocks(self):
        with harness.Packets() as stdout:
            result = run_with(b"%d\n" % BLOCKS_SURVIVORS + b"%d " % BLOCKS_SURVIVOR * BLOCKS_SURVIVORS + b"0\n",
                              stdout=stdout)
            packets = stdout.received()
        output = b"".join(packets)
        expected = PROGRAM.as_written(PROMPTS) + texts.survivors(BLOCKS_SURVIVOR) * BLOCKS_SURVIVORS
        # Compared whole, without a diff of seventy kilobytes.
        self.assertEqual((result.returncode, len(output)), (0, len(expected)))
        self.assertTrue(output == expected, "the output is not the prompts and the survivors")
        # Three prompts, each in the one write that writes it out at once,
        # then blocks of at least a few hundred bytes.
        self.assertEqual(packets[:3], [PROGRAM.as_written(prompt) for prompt in PROMPTS.splitlines(keepends=True)])
        self.assertLessEqual(len(packets), most_packets(output))


def streamed_input():
    return b"%d\n" % STREAMED_SURVIVORS + b"%d " % STREAMED_SURVIVOR * STREAMED_SURVIVORS + b"0\n"


def copies_input():
    return b"%d\n" % COPIES_ELEMENTS + b"1 " * COPIES_ELEMENTS + b"2\n"


class Margins(unittest.TestCase):
    """What each margin of ExhaustedMemory and the bound of OutputInBlocks
    must detect: the fault that its test guards against needs more than the
    margin, by more than the baseline's step (a baseline found to that step
    may lie as much above the program's need), at the test's size."""

    def test_each_fault_needs_more_than_its_margin(self):
        faults = [
            # (the fault, the margin, the least that it needs beyond the baseline)
            ("a second copy of the sequence", COPIES_MARGIN_BYTES, 2 * ELEMENT_BYTES * COPIES_ELEMENTS),
            ("the survivors' output gathered beside the elements", STREAMING_MARGIN_BYTES,
             ELEMENT_BYTES * STREAMED_SURVIVORS + len(texts.survivors(STREAMED_SURVIVOR)) * STREAMED_SURVIVORS),
            ("a bad token held whole", MEMORY_MARGIN_BYTES, HUGE_TOKEN_BYTES),
            ("room reserved for the typed count", MEMORY_MARGIN_BYTES, ELEMENT_BYTES * TYPED_COUNT),
        ]
        for fault, margin, needed in faults:
            with self.subTest(fault):
                self.assertGreater(needed, margin + BASELINE_STEP_BYTES,
                                   "the margin of %d MiB lets %s through" % (margin // 2**20, fault))

    def test_a_write_for_each_survivor_exceeds_the_blocks_bound(self):
        output = PROMPTS + texts.survivors(BLOCKS_SURVIVOR) * BLOCKS_SURVIVORS
        self.assertGreater(3 + BLOCKS_SURVIVORS, most_packets(PROGRAM.as_written(output)))


@unittest.skipIf(PROGRAM.address_space_limit_unavailable(), PROGRAM.address_space_limit_unavailable())
class ExhaustedMemory(unittest.TestCase):
    baseline = None

    def setUp(self):
        if ExhaustedMemory.baseline is None:
            ExhaustedMemory.baseline = self.smallest_limit_that_runs(b"0\n0\n")

    def smallest_limit_that_runs(self, stdin_bytes):
        """The least address space, to BASELINE_STEP_BYTES, under which the program runs the dialogue."""
        fails, runs = 0, 2**30
        while runs - fails > BASELINE_STEP_BYTES:
            middle = (fails + runs) // 2
            if self.run_limited(stdin_bytes, middle).returncode == 0:
                runs = middle
            else:
                fails = middle
        return runs

    def run_limited(self, stdin_bytes, limit):
        """Runs the program with at most `limit` bytes of address space."""
        return PROGRAM.run(stdin_bytes, address_space_limit=limit)

    def assertFailed(self, result, stderr):
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, UP_TO_ELEMENTS)
        self.assertEqual(result.stderr, stderr)

    @unittest.skipIf(PROGRAM.under_qemu(), skips.QEMU_LIMIT_HOLDS_FREE_SPACE)
    def test_the_margins_hold_the_elements(self):
        # The baseline is what the program needs with no element, so that
        # each margin beyond it holds the elements themselves, and the
        # faults of Margins do not fit: with less room than the elements
        # take, memory runs out.
        for name, stdin, elements in [("streamed", streamed_input(), STREAMED_SURVIVORS),
                                      ("copies", copies_input(), COPIES_ELEMENTS)]:
            with self.subTest(name):
                result = self.run_limited(stdin, self.baseline + ELEMENT_BYTES * elements - BASELINE_STEP_BYTES)
                stored = texts.stored_before_memory_ran_out(result.stderr, elements)
                self.assertIsNotNone(stored, "%d elements fit in less than their %d bytes beyond the baseline: %r"
                                     % (elements, ELEMENT_BYTES * elements, result.stderr))

    def test_elements_beyond_the_memory_limit(self):
        # The only guard of the report that memory ran out.
        limit = self.baseline + MEMORY_MARGIN_BYTES
        elements = limit // 2  # four bytes each would need twice the limit
        result = self.run_limited(b"%d\n" % TYPED_COUNT + b"1 " * elements, limit)
        stored = texts.stored_before_memory_ran_out(result.stderr, TYPED_COUNT)
        self.assertIsNotNone(stored, result.stderr)
        self.assertFailed(result, texts.out_of_memory(stored, TYPED_COUNT))
        # The message counts exactly the elements that were stored: that many
        # fit under the same limit, and the next one is then awaited.
        self.assertGreater(stored, 0)
        result = self.run_limited(b"%d\n" % TYPED_COUNT + b"1 " * stored, limit)
        self.assertFailed(result, cannot_read(element(stored + 1, TYPED_COUNT), ENDED))

    def test_survivors_are_written_as_they_go(self):
        # A million survivors of ten digits each: their 12 MB of output does
        # not fit under the limit beside the elements, so it must be written
        # out as it is produced rather than gathered first.
        result = self.run_limited(streamed_input(), self.baseline + STREAMING_MARGIN_BYTES)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, PROMPTS + texts.survivors(STREAMED_SURVIVOR) * STREAMED_SURVIVORS)

    def test_sequence_is_held_once(self):
        # The deletion works in place and the survivors are written from the
        # sequence itself: a limit that holds it once is enough (the only
        # guard against a second copy of it).
        result = self.run_limited(copies_input(), self.baseline + COPIES_MARGIN_BYTES)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, PROMPTS + texts.survivors(1) * COPIES_ELEMENTS)

    def test_typed_count_reserves_nothing(self):
        result = self.run_limited(b"%d\n1 2 3\n" % TYPED_COUNT, self.baseline + MEMORY_MARGIN_BYTES)
        self.assertFailed(result, cannot_read(element(4, TYPED_COUNT), ENDED))

    def test_huge_bad_token_is_not_held(self):
        result = self.run_limited(b"1\n" + b"y" * HUGE_TOKEN_BYTES, self.baseline + MEMORY_MARGIN_BYTES)
        self.assertFailed(result, cannot_read(element(1, 1), not_an_integer(b"y" * 100)))


if __name__ == "__main__":
    harness.main(OPTIONS)

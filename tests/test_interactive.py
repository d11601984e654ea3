"""The dialogue with a person at the keyboard: standard input is a pipe that
stays open, and each prompt must arrive before its answer is typed; then a
terminal, where the end of the input is typed and only typed once."""

import signal
import subprocess
import time
import unittest

import harness
import skips
import texts
from texts import COUNT, ENDED, PROMPT_COUNT, PROMPT_ELEMENTS, PROMPT_TARGET, PROMPTS, SIGN_ALONE, TARGET, UP_TO_ELEMENTS, survivors

OPTIONS = harness.command_line(harness.option_parser(__doc__))
PROGRAM = harness.Program(OPTIONS)

WAIT_SECONDS = 10


class Interactive(unittest.TestCase):
    def setUp(self):
        self.start()

    def start(self):
        self.process = PROGRAM.start()
        self.addCleanup(self.stop, self.process)
        self.received = b""

    @staticmethod
    def stop(process):
        if process.poll() is None:
            process.kill()
        process.wait()
        process.stdin.close()
        process.stdout.close()
        process.stderr.close()

    def expect(self, text):
        """Waits, bounded, until standard output has grown by exactly `text`."""
        wanted = self.received + PROGRAM.as_written(text)
        self.received += harness.read_until(
            self.process.stdout.fileno(), lambda data: len(self.received + data) >= len(wanted), seconds=WAIT_SECONDS
        )
        self.assertEqual(self.received, wanted)

    def type(self, text):
        self.process.stdin.write(text)
        self.process.stdin.flush()

    def test_each_prompt_comes_before_its_answer(self):
        self.expect(PROMPT_COUNT)
        self.type(b"3\n")
        self.expect(PROMPT_ELEMENTS)
        self.type(b"1 2\n")
        self.type(b"3\n")
        self.expect(PROMPT_TARGET)
        self.type(b"2\n")
        self.process.stdin.close()
        self.expect(survivors(1, 3))
        self.assertEqual(self.process.wait(timeout=WAIT_SECONDS), 0)

    def test_third_prompt_waits_for_no_element_when_count_is_zero(self):
        self.expect(PROMPT_COUNT)
        self.type(b"0\n")
        self.expect(PROMPT_ELEMENTS + PROMPT_TARGET)
        self.type(b"4\n")
        self.assertEqual(self.process.wait(timeout=WAIT_SECONDS), 0)
        self.assertEqual(self.process.stdout.read(), b"")

    def test_byte_order_mark_arriving_byte_by_byte(self):
        # Looking for the mark waits for each byte, as the extraction would.
        self.expect(PROMPT_COUNT)
        for byte in b"\xef\xbb\xbf":
            self.type(bytes([byte]))
            # Only so that the bytes are likely to arrive one by one.
            time.sleep(0.05)
            self.assertIsNone(self.process.poll())
        self.type(b"1\n")
        self.expect(PROMPT_ELEMENTS)
        self.type(b"5\n")
        self.expect(PROMPT_TARGET)
        self.type(b"6\n")
        self.process.stdin.close()
        self.expect(survivors(5))
        self.assertEqual(self.process.wait(timeout=WAIT_SECONDS), 0)

    def test_long_bad_token_is_reported_without_waiting_for_its_end(self):
        # One byte more than a message shows: a read of one more would wait.
        for name, typed in [("a word", b"1\n" + b"y" * 41), ("the start of a mark", b"\xef" + b"y" * 40)]:
            with self.subTest(name):
                self.start()
                token = typed.split(b"\n")[-1]
                stdout = PROMPT_COUNT if typed.startswith(b"\xef") else UP_TO_ELEMENTS
                what = COUNT if typed.startswith(b"\xef") else texts.element(1, 1)
                self.expect(PROMPT_COUNT)
                self.type(typed)
                self.expect(stdout[len(PROMPT_COUNT) :])
                self.assertEqual(self.process.wait(timeout=WAIT_SECONDS), 1)
                self.assertEqual(
                    self.process.stderr.read(), PROGRAM.as_written(texts.cannot_read(what, texts.not_an_integer(token)))
                )


@unittest.skipIf(PROGRAM.windows, skips.CTRL_D_IS_A_BYTE_UNDER_WINE)
class Terminal(unittest.TestCase):
    """Standard input is a pseudo-terminal. There, the end of the input is not
    sticky: a read after it waits for the user again."""

    def test_each_end_of_input_is_typed_once(self):
        # Ctrl-D at the start of a line ends the input; typed mid-line, the
        # first hands the line over and the next ends the input. The program
        # must end then, without waiting for the user to end it again.
        cases = [
            # (name, typed, standard output, the value being read, what was wrong)
            ("a sign as the count", b"-\x04\x04", PROMPT_COUNT, COUNT, SIGN_ALONE),
            ("a sign as an element", b"2\n5 -\x04\x04", UP_TO_ELEMENTS, texts.element(2, 2), SIGN_ALONE),
            ("a sign as the value to delete", b"1\n5\n+\x04\x04", PROMPTS, TARGET, SIGN_ALONE),
            ("the count", b"3\x04\x04", UP_TO_ELEMENTS, texts.element(1, 3), ENDED),
            ("a count of zero", b"0\x04\x04", PROMPTS, TARGET, ENDED),
            ("the last element", b"2\n1 2\x04\x04", PROMPTS, TARGET, ENDED),
            # The only guard of a look for a byte order mark that waits again
            # once the input has ended.
            ("nothing typed", b"\x04", PROMPT_COUNT, COUNT, ENDED),
            # The only guard of a look for the rest of a bad token that waits
            # again once the input has ended.
            ("a bad token", b"1\nxy\x04\x04", UP_TO_ELEMENTS, texts.element(1, 1), texts.not_an_integer(b"xy")),
            ("a byte order mark", b"\xef\xbb\xbf\x04\x04", PROMPT_COUNT, COUNT, ENDED),
            ("a mark and the count", b"\xef\xbb\xbf1\x04\x04", UP_TO_ELEMENTS, texts.element(1, 1), ENDED),
            ("the start of a mark", b"\xef\xbb\x04\x04", PROMPT_COUNT, COUNT, texts.not_an_integer(b"\xef\xbb")),
        ]
        for name, typed, stdout, what, problem in cases:
            with self.subTest(name):
                status, received, stderr = self.type_at_terminal(typed)
                self.assertEqual((status, received, stderr), (1, stdout, texts.cannot_read(what, problem)))

    def test_ctrl_c_ends_the_program_by_sigint_silently(self):
        # The terminal is the program's own, as a shell's job has it, so that
        # the terminal turns Ctrl-C into SIGINT for it; a shell shows 130.
        # Each line is typed once its prompt has come.
        cases = [
            ("at the count", [(PROMPT_COUNT, b"\x03")]),
            ("among the elements", [(PROMPT_COUNT, b"3\n"), (PROMPT_ELEMENTS, b"1 2\x03")]),
        ]
        for name, steps in cases:
            with self.subTest(name):
                status, received, stderr = PROGRAM.run_at_controlling_terminal(steps, WAIT_SECONDS)
                self.assertEqual((status, received, stderr),
                                 (-signal.SIGINT, b"".join(prompt for prompt, _ in steps), b""))

    def type_at_terminal(self, typed):
        try:
            return PROGRAM.run_with_terminal_input(typed, WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.fail("still waiting at the terminal after the input had ended")


if __name__ == "__main__":
    harness.main(OPTIONS)

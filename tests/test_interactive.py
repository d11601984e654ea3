"""The dialogue with a person at the keyboard: standard input is a pipe that
stays open, and each prompt must arrive before its answer is typed; then a
terminal, where the end of the input is typed and only typed once."""

import os
import pty
import select
import subprocess
import time
import unittest

import harness

WAIT_SECONDS = 10


class Interactive(unittest.TestCase):
    def setUp(self):
        self.process = subprocess.Popen(
            harness.program, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE
        )
        self.addCleanup(self.stop)
        self.received = b""

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()
        self.process.stderr.close()

    def expect(self, text):
        """Waits, bounded, until standard output has grown by exactly `text`."""
        wanted = self.received + harness.as_written(text)
        deadline = time.monotonic() + WAIT_SECONDS
        descriptor = self.process.stdout.fileno()
        while len(self.received) < len(wanted):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([descriptor], [], [], max(left, 0))
            if not ready:
                self.fail("waited %ss for %r; got only %r" % (WAIT_SECONDS, wanted, self.received))
            chunk = os.read(descriptor, 4096)
            if not chunk:
                break
            self.received += chunk
        self.assertEqual(self.received, wanted)

    def type(self, text):
        self.process.stdin.write(text)
        self.process.stdin.flush()

    def test_each_prompt_comes_before_its_answer(self):
        self.expect(harness.PROMPT_COUNT)
        self.type(b"3\n")
        self.expect(harness.PROMPT_ELEMENTS)
        self.type(b"1 2\n")
        self.type(b"3\n")
        self.expect(harness.PROMPT_TARGET)
        self.type(b"2\n")
        self.process.stdin.close()
        self.expect(b"1  3  ")
        self.assertEqual(self.process.wait(timeout=WAIT_SECONDS), 0)

    def test_third_prompt_waits_for_no_element_when_count_is_zero(self):
        self.expect(harness.PROMPT_COUNT)
        self.type(b"0\n")
        self.expect(harness.PROMPT_ELEMENTS + harness.PROMPT_TARGET)
        self.type(b"4\n")
        self.assertEqual(self.process.wait(timeout=WAIT_SECONDS), 0)
        self.assertEqual(self.process.stdout.read(), b"")

    def test_long_bad_token_is_reported_without_waiting_for_its_end(self):
        self.expect(harness.PROMPT_COUNT)
        # One byte more than a message shows: a read of one more would wait.
        self.type(b"1\n" + b"y" * 41)
        self.expect(harness.PROMPT_ELEMENTS)
        self.assertEqual(self.process.wait(timeout=WAIT_SECONDS), 1)
        self.assertEqual(
            self.process.stderr.read(),
            harness.as_written(b'remove-elements: cannot read element 1 of 1: not an integer at "' + b"y" * 40 + b'"...\n'),
        )


@unittest.skipIf(harness.windows, "under Wine in a Unix terminal, Ctrl-D reaches a Windows program as a byte")
class Terminal(unittest.TestCase):
    """Standard input is a pseudo-terminal. There, the end of the input is not
    sticky: a read after it waits for the user again."""

    def test_each_end_of_input_is_typed_once(self):
        # Ctrl-D at the start of a line ends the input; typed mid-line, the
        # first hands the line over and the next ends the input. The program
        # must end then, without waiting for the user to end it again.
        prompts_two = harness.PROMPT_COUNT + harness.PROMPT_ELEMENTS
        sign_alone = "not an integer: a sign without digits"
        cases = [
            ("the count", b"-\x04\x04", harness.PROMPT_COUNT, "the number of elements: " + sign_alone),
            ("an element", b"2\n5 -\x04\x04", prompts_two, "element 2 of 2: " + sign_alone),
            ("the value to delete", b"1\n5\n+\x04\x04", harness.PROMPTS, "the value to delete: " + sign_alone),
            ("nothing typed", b"\x04", harness.PROMPT_COUNT, "the number of elements: the input ended"),
            ("a bad token", b"1\nxy\x04\x04", prompts_two, 'element 1 of 1: not an integer at "xy"'),
            (
                "a byte order mark",
                b"\xef\xbb\xbf\x04\x04",
                harness.PROMPT_COUNT,
                "the number of elements: the input starts with a UTF-8 byte order mark; "
                "save it as plain text (ASCII, or UTF-8 without a byte order mark)",
            ),
        ]
        for name, typed, stdout, text in cases:
            with self.subTest(name):
                status, received, stderr = self.type_at_terminal(typed)
                self.assertEqual(
                    (status, received, stderr), (1, stdout, b"remove-elements: cannot read %s\n" % text.encode())
                )

    def type_at_terminal(self, typed):
        controller, terminal = pty.openpty()
        process = subprocess.Popen(harness.program, stdin=terminal, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        os.close(terminal)
        try:
            os.write(controller, typed)
            stdout, stderr = process.communicate(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail("still waiting at the terminal after the input had ended")
        finally:
            os.close(controller)
        return process.returncode, stdout, stderr


if __name__ == "__main__":
    harness.main()

"""The dialogue with a person at the keyboard: standard input is a pipe that
stays open, and each prompt must arrive before its answer is typed."""

import os
import select
import subprocess
import time
import unittest

import harness

WAIT_SECONDS = 10


class Interactive(unittest.TestCase):
    def setUp(self):
        self.process = subprocess.Popen(harness.program, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(self.stop)
        self.received = b""

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()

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


if __name__ == "__main__":
    harness.main()

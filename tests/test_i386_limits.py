"""What a 32-bit Linux process meets at the end of its address space, with no
limit set: the largest sequence of int it can hold is 2^29 - 1 elements
(2 GiB less 4 bytes), and growing the elements from 2^28 (1 GiB) to that
size needs both blocks at once. The growth before it leaves the first block
about 2 GiB below the top of the 4 GiB address space, under the holes of the
smaller blocks it replaced, so no hole of 2 GiB is left: the program reports
that memory ran out after 2^28 elements. CTest runs this file for 32-bit
Linux builds only."""

import unittest

import harness
import texts

OPTIONS = harness.command_line(harness.option_parser(__doc__))
PROGRAM = harness.Program(OPTIONS)

# One more than the largest sequence of int, so that the count is not what
# stops the reading.
COUNT = 2**29
STORED = 2**28


class AddressSpaceEnd(unittest.TestCase):
    def test_growth_past_a_gibibyte_runs_out_of_memory(self):
        status, stdout, stderr = PROGRAM.run_streaming(COUNT, COUNT)
        self.assertEqual(
            (status, stdout, stderr),
            (
                1,
                texts.UP_TO_ELEMENTS,
                texts.out_of_memory(STORED, COUNT),
            ),
        )


if __name__ == "__main__":
    harness.main(OPTIONS)

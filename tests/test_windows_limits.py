"""What a Windows program meets at its limits under Wine, and what the
Windows guide tells its users of them.

Memory: a 32-bit program has the 4 GiB address space of a large address
aware program on 64-bit Windows, but the system's libraries sit in the
middle of it (Wine's msvcrt.dll near 0x65000000, kernel32.dll and ntdll.dll
near 0x7b000000), so no hole of 2 GiB is left. As on 32-bit Linux
(tests/test_i386_limits.py), growing the elements from 2^28 (1 GiB) to the
largest sequence of int, 2^29 - 1 elements, needs such a hole: the program
reports that memory ran out after 2^28 elements, the figure that the guide
gives. The 64-bit program reads past that.

A file size limit with SIGXFSZ at its default: the signal ends the program
at the write that reaches the limit, with nothing on standard error, as on
Linux. Debian 12's `wine` (Wine 8.0) starts a 64-bit program as a child of
its own and reports the exit code that Wine recorded for it, which is 0 for
a process ended by a signal (`wine64` itself would end by the signal), so
the status differs, and the manual page says so.

CTest runs this file for Windows builds, with the width of the build's
pointers (--bits 32 or 64)."""

import re
import signal
import tempfile
import unittest

import documents
import harness
import skips
import texts

parser = harness.option_parser(__doc__)
parser.add_argument("--bits", type=int, choices=(32, 64), required=True, help="the width of the program's pointers")
OPTIONS = harness.command_line(parser)
PROGRAM = harness.Program(OPTIONS)

BITS = OPTIONS.bits

# The guide's table of how many numbers each program holds.
LIMITS_HEADER = ("program", "numbers at most")


def guide_limit():
    """Where the guide gives the 32-bit program's figure (its row of the
    table of limits, "32-bit  about N million (2^K)"), and the figure:
    (FILE:LINE, (millions, power of 2))."""
    guide = documents.document(documents.GUIDE)
    table = guide.table(LIMITS_HEADER)
    rows = [row for row in table.rows if row.cells[0] == "32-bit"]
    found = re.fullmatch(r"about (\d+) million \(2\^(\d+)\)", rows[0].cells[-1]) if len(rows) == 1 else None
    if not found:
        raise AssertionError("%s: the table of limits has no row '32-bit  about N million (2^K)'; its rows: %s"
                             % (guide.where(table.first, table.last), ["  ".join(row.cells) for row in table.rows]))
    return guide.where(rows[0].number), (int(found.group(1)), int(found.group(2)))


class Memory(unittest.TestCase):
    @unittest.skipUnless(BITS == 32, skips.LIMIT_OF_32_BITS)
    def test_32_bit_program_stops_after_2_to_the_28(self):
        count, stored = 2**29, 2**28
        status, stdout, stderr = PROGRAM.run_streaming(count, count)
        self.assertEqual(
            (status, stdout, stderr),
            (1, PROGRAM.as_written(texts.UP_TO_ELEMENTS), PROGRAM.as_written(texts.out_of_memory(stored, count))),
        )
        place, figure = guide_limit()
        self.assertEqual(figure, (round(stored / 10**6), 28), "%s: the 32-bit program holds %d numbers" % (place, stored))

    @unittest.skipUnless(BITS == 64, skips.REACH_OF_64_BITS)
    def test_64_bit_program_holds_more_than_2_to_the_28(self):
        count = 2**28 + harness.STREAMED_BLOCK_ELEMENTS
        # Every element is deleted, so that the survivors' output is empty.
        status, stdout, stderr = PROGRAM.run_streaming(count, count, tail=b" 1\n")
        self.assertEqual((status, stdout, stderr), (0, PROGRAM.as_written(texts.PROMPTS), b""))


class FileSizeLimit(unittest.TestCase):
    def test_sigxfsz_ends_the_program_silently(self):
        limit = 1024
        count = 100000
        stdin = b"%d\n" % count + b"".join(b"%d\n" % n for n in range(1, count + 1)) + b"0\n"
        with tempfile.TemporaryFile() as output:
            result = PROGRAM.run(stdin, stdout=output, file_size_limit=limit, sigxfsz_ignored=False)
            output.seek(0)
            written = output.read()
        status = {32: -signal.SIGXFSZ, 64: 0}[BITS]
        self.assertEqual(
            (result.returncode, result.stderr, written),
            (status, b"", (PROGRAM.as_written(texts.PROMPTS) + texts.survivors(*range(1, count + 1)))[:limit]),
        )


if __name__ == "__main__":
    harness.main(OPTIONS)

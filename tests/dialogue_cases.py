"""The table of dialogue cases: an input, and the exact standard output, exit
status and standard error that the program must give for it.

Each row is a Case: name, input, standard output, exit status, standard
error, the streams written with "\n" line ends; an error is a single line.
A run that ends well (ok) names the values that survive, which
texts.survivors writes as the program does.
A row whose input holds a Ctrl-Z byte (0x1A) also gives, as `windows`, the
row for the input cut at that byte, which is all that a Windows program
reads of it in text mode.

The rows stand in GROUPS, each named by what its rows have in common, and
CASES holds them all in that order; a row's name is its own. The mutation
gate names a group by its name (tests/mutants_guarding.txt), and a row that
alone guards a fault of the program says so.
"""

from collections import namedtuple

from harness import CTRL_Z
from texts import (
    COUNT,
    ENDED,
    OUT_OF_RANGE,
    PROMPT_COUNT,
    PROMPTS,
    SIGN_ALONE,
    TARGET,
    UP_TO_ELEMENTS,
    UTF16,
    cannot_read,
    element,
    not_an_integer,
    survivors,
)

Case = namedtuple("Case", "name stdin stdout status stderr windows", defaults=[None])


def ok(name, stdin, kept):
    """A run that ends well, keeping these values."""
    return Case(name, stdin, PROMPTS + survivors(*kept), 0, b"")


def failed(name, stdin, output, what, problem):
    return Case(name, stdin, output, 1, cannot_read(what, problem))


def ctrl_z(case, windows):
    """`case`, whose input holds a Ctrl-Z byte, and what Windows gives for that input cut at the byte."""
    assert windows.stdin == case.stdin.split(CTRL_Z, 1)[0]
    return case._replace(windows=windows)


GROUPS = {
    # Successful runs.
    "successful runs": [
        ok("typical run", b"4\n7 3 7 9\n7\n", [3, 9]),
        ok("one number per line", b"4\n7\n3\n7\n9\n7\n", [3, 9]),
        ok("all on one line", b"4 7 3 7 9 7", [3, 9]),
        ok("any whitespace separates", b" \t4\r\n\v7\f3  7\t\t9\r\n\r\n7\r\n", [3, 9]),
        ok("count of zero takes the next number as the target", b"0\n5\n", []),
        ok("negative count reads no elements", b"-3\n8 9 10\n", []),
        ok("no element equals the target", b"3\n1 2 3\n9\n", [1, 2, 3]),
        ok("every element equals the target", b"3\n4 4 4\n4\n", []),
        ok("repeated occurrences adjacent and apart", b"7\n5 5 1 5 2 5 5\n5\n", [1, 2]),
        ok("negative elements and target", b"5\n-1 2 -1 -30 -1\n-1\n", [2, -30]),
        ok("negative survivors keep their sign", b"3\n-7 0 -8\n0\n", [-7, -8]),
        ok("extreme values", b"4\n-2147483648 2147483647 0 0\n0\n", [-2147483648, 2147483647]),
        ok("sign and leading zeros are read, written plainly", b"+4\n+5 007 -0 -012\n+7\n", [5, 0, -12]),
        ok("single element removed", b"1\n42\n42\n", []),
        ok("single element kept", b"1\n42\n41\n", [42]),
        ok("text after the target is left unread", b"2\n1 2\n7abc\n", [1, 2]),
        ok("numbers after the target are left unread", b"2\n1 2\n1 999 x\n", [2]),
        ok("input ending right after the target", b"2\n1 2\n3", [1, 2]),
    ],
    # The input ends before a value.
    "the input ends": [
        failed("empty input", b"", PROMPT_COUNT, COUNT, ENDED),
        failed("only whitespace", b" \n\t\r\n", PROMPT_COUNT, COUNT, ENDED),
        failed("input ends among the elements", b"3\n1 2\n", UP_TO_ELEMENTS, element(3, 3), ENDED),
        failed("input ends before the first element", b"2\n", UP_TO_ELEMENTS, element(1, 2), ENDED),
        failed("input ends before the target", b"2\n1 2\n", PROMPTS, TARGET, ENDED),
        failed("zero count and no target", b"0\n", PROMPTS, TARGET, ENDED),
    ],
    # A token that is not a decimal integer; the message quotes it from
    # where its digits should have started.
    "bad tokens": [
        failed("word as count", b"four\n", PROMPT_COUNT, COUNT, not_an_integer(b"four")),
        failed("sign alone as count", b"-\n", PROMPT_COUNT, COUNT, SIGN_ALONE),
        failed("sign alone at the end of the input", b"2\n1 +", UP_TO_ELEMENTS, element(2, 2), SIGN_ALONE),
        failed("word as element", b"3\n1 x 2\n1\n", UP_TO_ELEMENTS, element(2, 3), not_an_integer(b"x")),
        failed("double sign", b"3\n1 --2\n", UP_TO_ELEMENTS, element(2, 3), not_an_integer(b"-2")),
        failed("signed word", b"2\n1 +abc\n", UP_TO_ELEMENTS, element(2, 2), not_an_integer(b"abc")),
        failed("digits glued to text split the token", b"3\n1 7abc 2\n", UP_TO_ELEMENTS, element(3, 3), not_an_integer(b"abc")),
        failed("decimal fraction as element", b"2\n1.5 2\n", UP_TO_ELEMENTS, element(2, 2), not_an_integer(b".5")),
        failed("hexadecimal count reads 0, then x as target", b"0x10\n", PROMPTS, TARGET, not_an_integer(b"x10")),
        failed("word as target", b"2\n1 2\nseven\n", PROMPTS, TARGET, not_an_integer(b"seven")),
        failed("control bytes are escaped", b"1\n\x1b[31m\x00\x7f\n", UP_TO_ELEMENTS, element(1, 1), not_an_integer(b"\x1b[31m\x00\x7f")),
        failed("quotes and backslashes are escaped", b'1\n"a\\b"\n', UP_TO_ELEMENTS, element(1, 1), not_an_integer(b'"a\\b"')),
        failed("non-ASCII bytes are escaped", "1\n\u00e9t\u00e9\n".encode(), UP_TO_ELEMENTS, element(1, 1), not_an_integer("\u00e9t\u00e9".encode())),
        failed("a no-break space is part of the token", "2\n5\u00a06\n6\n".encode(), UP_TO_ELEMENTS, element(2, 2), not_an_integer(b"\xc2\xa06")),
        failed("bad token before a tab", b"1\nx\t5\n", UP_TO_ELEMENTS, element(1, 1), not_an_integer(b"x")),
        failed("bad token before a carriage return", b"1\n-x\r\n5\n", UP_TO_ELEMENTS, element(1, 1), not_an_integer(b"x")),
        failed("bad token before a vertical tab", b"1\n5\nab\vc\n", PROMPTS, TARGET, not_an_integer(b"ab")),
        failed("bad token before a form feed", b"y\f1\n", PROMPT_COUNT, COUNT, not_an_integer(b"y")),
        failed("sign before a tab", b"1\n+\t5\n", UP_TO_ELEMENTS, element(1, 1), SIGN_ALONE),
        failed("unit separator is part of the token", b"1\n\x1f5 6\n", UP_TO_ELEMENTS, element(1, 1), not_an_integer(b"\x1f5")),
        failed("long token is cut at 40 bytes", b"1\n" + b"y" * 41, UP_TO_ELEMENTS, element(1, 1), not_an_integer(b"y" * 41)),
        failed("token of exactly 40 bytes is shown whole", b"1\n" + b"y" * 40 + b" 1", UP_TO_ELEMENTS, element(1, 1), not_an_integer(b"y" * 40)),
    ],
    # Ctrl-Z is a byte like any other on Unix; on Windows it ends the input.
    "Ctrl-Z": [
        ctrl_z(
            failed("Ctrl-Z among the elements", b"3\n1 \x1a 2 3\n2\n", UP_TO_ELEMENTS, element(2, 3), not_an_integer(b"\x1a")),
            failed("input cut before Ctrl-Z among the elements", b"3\n1 ", UP_TO_ELEMENTS, element(2, 3), ENDED),
        ),
        ctrl_z(
            failed("Ctrl-Z inside a number", b"2\n12\x1a34 5\n5\n", UP_TO_ELEMENTS, element(2, 2), not_an_integer(b"\x1a34")),
            failed("input cut inside a number", b"2\n12", UP_TO_ELEMENTS, element(2, 2), ENDED),
        ),
        ctrl_z(
            failed("Ctrl-Z before the count", b"\x1a4\n7 3 7 9\n7\n", PROMPT_COUNT, COUNT, not_an_integer(b"\x1a4")),
            failed("input cut before the count", b"", PROMPT_COUNT, COUNT, ENDED),
        ),
        ctrl_z(
            ok("Ctrl-Z after the value to delete", b"3\n1 2 3\n2\x1a\n", [1, 3]),
            ok("input cut after the value to delete", b"3\n1 2 3\n2", [1, 3]),
        ),
    ],
    # A UTF-8 byte order mark at the very start of the input is passed over;
    # UTF-16 text is refused. The same bytes anywhere else, and the start of
    # a mark that is not completed, are a bad token.
    "byte order marks": [
        ok("UTF-8 byte order mark before the count", b"\xef\xbb\xbf4\n7 3 7 9\n7\n", [3, 9]),
        ok("UTF-8 byte order mark before whitespace", b"\xef\xbb\xbf\r\n2 5 6 5\r\n", [6]),
        failed("UTF-8 byte order mark alone", b"\xef\xbb\xbf", PROMPT_COUNT, COUNT, ENDED),
        failed("UTF-16 little-endian text", b"\xff\xfe" + "4\n7 3 7 9\n7\n".encode("utf-16-le"), PROMPT_COUNT, COUNT, UTF16),
        # The only row that guards the mark's length: UTF-16 big-endian text
        # has a NUL after its mark, which a look for one byte more of the mark
        # would take for the end of the mark's string, and so for the mark's.
        failed("UTF-16 big-endian text", b"\xfe\xff" + "4\n".encode("utf-16-be"), PROMPT_COUNT, COUNT, UTF16),
        failed("UTF-16 mark alone", b"\xfe\xff", PROMPT_COUNT, COUNT, UTF16),
        failed("UTF-16 little-endian text without a mark", "4\n7 3 7 9\n7\n".encode("utf-16-le"), UP_TO_ELEMENTS, element(1, 4), not_an_integer(b"\x00")),
        failed("UTF-16 big-endian text without a mark", "4\n7 3 7 9\n7\n".encode("utf-16-be"), PROMPT_COUNT, COUNT, not_an_integer(b"\x004\x00")),
        failed("two UTF-8 marks", b"\xef\xbb\xbf\xef\xbb\xbf4\n", PROMPT_COUNT, COUNT, not_an_integer(b"\xef\xbb\xbf4")),
        failed("UTF-8 mark after whitespace", b" \xef\xbb\xbf4\n", PROMPT_COUNT, COUNT, not_an_integer(b"\xef\xbb\xbf4")),
        failed("UTF-8 mark after a sign", b"+\xef\xbb\xbf4\n", PROMPT_COUNT, COUNT, not_an_integer(b"\xef\xbb\xbf4")),
        failed("UTF-8 mark before an element", b"1\n\xef\xbb\xbf5\n5\n", UP_TO_ELEMENTS, element(1, 1), not_an_integer(b"\xef\xbb\xbf5")),
        failed("UTF-8 mark right after the count", b"1\xef\xbb\xbf5\n", UP_TO_ELEMENTS, element(1, 1), not_an_integer(b"\xef\xbb\xbf5")),
        failed("UTF-8 mark as the value to delete", b"0 \xef\xbb\xbf", PROMPTS, TARGET, not_an_integer(b"\xef\xbb\xbf")),
        failed("UTF-8 mark glued to the last element", b"1\n5\xef\xbb\xbf5\n", PROMPTS, TARGET, not_an_integer(b"\xef\xbb\xbf5")),
        failed("UTF-16 mark as the value to delete", b"0\n\xff\xfe", PROMPTS, TARGET, not_an_integer(b"\xff\xfe")),
        failed("two bytes of a UTF-8 mark", b"\xef\xbb4\n", PROMPT_COUNT, COUNT, not_an_integer(b"\xef\xbb4")),
        failed("first byte of a UTF-8 mark before whitespace", b"\xef 4\n", PROMPT_COUNT, COUNT, not_an_integer(b"\xef")),
        failed("first byte of a UTF-8 mark at the end", b"\xef", PROMPT_COUNT, COUNT, not_an_integer(b"\xef")),
        failed("first byte of a UTF-8 mark before a long token", b"\xef" + b"y" * 45, PROMPT_COUNT, COUNT, not_an_integer(b"\xef" + b"y" * 45)),
        failed("first byte of a UTF-16 mark alone", b"\xff4\n", PROMPT_COUNT, COUNT, not_an_integer(b"\xff4")),
        failed("first byte of a UTF-16 mark, then a UTF-8 mark", b"\xff\xef\xbb\xbf4", PROMPT_COUNT, COUNT, not_an_integer(b"\xff\xef\xbb\xbf4")),
        failed("other first byte of a UTF-16 mark, then a UTF-8 mark", b"\xfe\xef\xbb\xbf4", PROMPT_COUNT, COUNT, not_an_integer(b"\xfe\xef\xbb\xbf4")),
        failed("a UTF-16 byte, then the rest of a UTF-8 mark", b"\xfe\xbb\xbf4", PROMPT_COUNT, COUNT, not_an_integer(b"\xfe\xbb\xbf4")),
    ],
    # A number outside the signed 32-bit range.
    "out of range": [
        failed("count just above the range", b"2147483648\n", PROMPT_COUNT, COUNT, OUT_OF_RANGE),
        failed("count just below the range", b"-2147483649\n", PROMPT_COUNT, COUNT, OUT_OF_RANGE),
        failed("element far above the range", b"2\n1 " + b"9" * 30 + b"\n", UP_TO_ELEMENTS, element(2, 2), OUT_OF_RANGE),
        failed("element just below the range", b"1\n-2147483649\n", UP_TO_ELEMENTS, element(1, 1), OUT_OF_RANGE),
        failed("target above the range", b"1\n5\n2147483648\n", PROMPTS, TARGET, OUT_OF_RANGE),
        failed("target below the range", b"1\n5\n-99999999999\n", PROMPTS, TARGET, OUT_OF_RANGE),
    ],
}

CASES = [case for cases in GROUPS.values() for case in cases]

"""A reference model of the whole dialogue, written independently of the
program: what it must write to standard output and standard error, and its
exit status, for any input bytes. The random tests compare the program with it.
"""

from harness import PROMPT_COUNT, PROMPT_ELEMENTS, PROMPT_TARGET

WHITESPACE = b" \t\n\v\f\r"
DIGITS = b"0123456789"
INT_MIN, INT_MAX = -(2**31), 2**31 - 1
SHOWN_TOKEN_LENGTH = 40
# Byte order marks: a file saved as UTF-8 with a mark, or as UTF-16.
UTF8_MARK = b"\xef\xbb\xbf"
UTF16_MARKS = (b"\xff\xfe", b"\xfe\xff")
SAVE_AS_PLAIN_TEXT = "; save it as plain text (ASCII, or UTF-8 without a byte order mark)"


class ReadFailure(Exception):
    pass


def shown_token(token):
    """The token as a message quotes it: printable ASCII as is, other bytes as \\xNN."""
    cut = token[:SHOWN_TOKEN_LENGTH]
    text = "".join(
        chr(b) if 0x20 <= b < 0x7F and b not in b'"\\' else "\\x%02x" % b for b in cut
    )
    return '"' + text + '"' + ("..." if len(token) > SHOWN_TOKEN_LENGTH else "")


def read_integer(data, position):
    """Formatted extraction of an int: returns (value, position after it)."""
    while position < len(data) and data[position] in WHITESPACE:
        position += 1
    if position == len(data):
        raise ReadFailure("the input ended")
    start = position
    if data[position] in b"+-":
        position += 1
    digits_start = position
    while position < len(data) and data[position] in DIGITS:
        position += 1
    if position == digits_start:
        end = position
        while end < len(data) and data[end] not in WHITESPACE:
            end += 1
        if end == position:
            raise ReadFailure("not an integer: a sign without digits")
        raise ReadFailure("not an integer at " + shown_token(data[position:end]))
    value = int(data[start:position])
    if not INT_MIN <= value <= INT_MAX:
        raise ReadFailure("out of range (it must lie between %d and %d)" % (INT_MIN, INT_MAX))
    return value, position


def run(data):
    """Returns (stdout, stderr, status) of the dialogue on input `data`."""
    out = bytearray()
    what = "the number of elements"
    try:
        out += PROMPT_COUNT
        if data.startswith(UTF8_MARK):
            raise ReadFailure("the input starts with a UTF-8 byte order mark" + SAVE_AS_PLAIN_TEXT)
        if data.startswith(UTF16_MARKS):
            raise ReadFailure("the input is UTF-16 text" + SAVE_AS_PLAIN_TEXT)
        count, position = read_integer(data, 0)
        out += PROMPT_ELEMENTS
        elements = []
        for index in range(count):
            what = "element %d of %d" % (index + 1, count)
            element, position = read_integer(data, position)
            elements.append(element)
        out += PROMPT_TARGET
        what = "the value to delete"
        target, position = read_integer(data, position)
    except ReadFailure as failure:
        return bytes(out), ("remove-elements: cannot read %s: %s\n" % (what, failure)).encode(), 1
    for element in elements:
        if element != target:
            out += b"%d  " % element
    return bytes(out), b"", 0

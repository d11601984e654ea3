"""A reference model of the whole dialogue, written independently of the
program: what it must write to standard output and standard error, and its
exit status, for any input bytes. The random tests compare the program with it.
"""

import texts

WHITESPACE = b" \t\n\v\f\r"
DIGITS = b"0123456789"
UTF8_MARK = b"\xef\xbb\xbf"
UTF16_MARKS = (b"\xff\xfe", b"\xfe\xff")


class ReadFailure(Exception):
    pass


def token_end(data, position):
    while position < len(data) and data[position] not in WHITESPACE:
        position += 1
    return position


def read_integer(data, position):
    """Formatted extraction of an int: returns (value, position after it)."""
    while position < len(data) and data[position] in WHITESPACE:
        position += 1
    if position == len(data):
        raise ReadFailure(texts.ENDED)
    start = position
    if data[position] in b"+-":
        position += 1
    digits_start = position
    while position < len(data) and data[position] in DIGITS:
        position += 1
    if position == digits_start:
        end = token_end(data, position)
        if end == position:
            raise ReadFailure(texts.SIGN_ALONE)
        raise ReadFailure(texts.not_an_integer(data[position:end]))
    value = int(data[start:position])
    if not texts.INT_MIN <= value <= texts.INT_MAX:
        raise ReadFailure(texts.OUT_OF_RANGE)
    return value, position


def start_of_numbers(data):
    """Where the numbers start: after a UTF-8 byte order mark at the very start.
    UTF-16 text, and the start of a mark that is not completed, fail."""
    if data.startswith(UTF8_MARK):
        return len(UTF8_MARK)
    if data.startswith(UTF16_MARKS):
        raise ReadFailure(texts.UTF16)
    for mark in (UTF8_MARK,) + UTF16_MARKS:
        begun = next((length for length in range(len(mark), 0, -1) if data.startswith(mark[:length])), 0)
        if begun:
            raise ReadFailure(texts.not_an_integer(data[: token_end(data, begun)]))
    return 0


def run(data):
    """Returns (stdout, stderr, status) of the dialogue on input `data`."""
    out = bytearray()
    what = texts.COUNT
    try:
        out += texts.PROMPT_COUNT
        count, position = read_integer(data, start_of_numbers(data))
        out += texts.PROMPT_ELEMENTS
        elements = []
        for index in range(count):
            what = texts.element(index + 1, count)
            element, position = read_integer(data, position)
            elements.append(element)
        out += texts.PROMPT_TARGET
        what = texts.TARGET
        target, position = read_integer(data, position)
    except ReadFailure as failure:
        return bytes(out), texts.cannot_read(what, str(failure)), 1
    for element in elements:
        if element != target:
            out += texts.survivors(element)
    return bytes(out), b"", 0

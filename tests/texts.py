"""The program's own texts as the tests expect them: its prompts, its
messages and the rule by which a message quotes a token. Every Python test
takes them from here; each is written with "\\n" line ends, as on Unix
(harness.as_written gives them as the platform writes them)."""

PROMPT_COUNT = b"enter the length of array\n"
PROMPT_ELEMENTS = b"Enter elements: \n"
PROMPT_TARGET = b"Enter Element to be deleted\n"
PROMPTS = PROMPT_COUNT + PROMPT_ELEMENTS + PROMPT_TARGET
UP_TO_ELEMENTS = PROMPT_COUNT + PROMPT_ELEMENTS

MESSAGE_START = "remove-elements: "

# What a message says it could not read.
COUNT = "the number of elements"
TARGET = "the value to delete"


def element(number, count):
    return "element %d of %d" % (number, count)


# Why it could not.
INT_MIN, INT_MAX = -(2**31), 2**31 - 1
ENDED = "the input ended"
SIGN_ALONE = "not an integer: a sign without digits"
OUT_OF_RANGE = "out of range (it must lie between %d and %d)" % (INT_MIN, INT_MAX)
UTF16 = "the input is UTF-16 text; save it as plain text (ASCII, or UTF-8 without a byte order mark)"
UNREADABLE = "the input could not be read"

SHOWN_TOKEN_LENGTH = 40


def quoted(token):
    """The token as a message quotes it: at most 40 bytes, printable ASCII as
    it is, any other byte (and " and \\) as \\xNN, then ... if it was cut."""
    text = "".join(
        chr(byte) if 0x20 <= byte < 0x7F and byte not in b'"\\' else "\\x%02x" % byte
        for byte in token[:SHOWN_TOKEN_LENGTH]
    )
    return '"' + text + '"' + ("..." if len(token) > SHOWN_TOKEN_LENGTH else "")


def not_an_integer(token):
    return "not an integer at " + quoted(token)


def with_reason(text, reason):
    return text if reason is None else text + ": " + reason


def line(text):
    """A message as the program writes it to standard error."""
    return (MESSAGE_START + text + "\n").encode()


def cannot_read(what, problem):
    return line("cannot read %s: %s" % (what, problem))


def unwritable(reason=None):
    return line(with_reason("cannot write to standard output", reason))


def out_of_memory(stored, count):
    return line("out of memory after reading %d of %d elements" % (stored, count))

"""Usage: python3 tests/texts.py --header FILE.h

The program's own texts as the tests expect them, in their one home: its
prompts, how it writes the survivors, its messages and the rule by which a
message quotes a token. Every Python test, the model and the benchmark's
peers take them from here; each is written with "\\n" line ends, as on
Unix (Program.as_written in tests/harness.py gives them as the platform
writes them). The C++ tests, the fuzz target's oracle and the benchmark's
bare loop take them from FILE.h, the header that the build writes from
here.

A message is written from TEMPLATES, whose {fields} are filled in: what a
message says it could not read, why, and so on. The documents that list or
show the messages are checked against these by tests/test_docs.py.
"""

import re
import string
import sys

PROMPT_COUNT = b"enter the length of array\n"
PROMPT_ELEMENTS = b"Enter elements: \n"
PROMPT_TARGET = b"Enter Element to be deleted\n"
PROMPTS = PROMPT_COUNT + PROMPT_ELEMENTS + PROMPT_TARGET
UP_TO_ELEMENTS = PROMPT_COUNT + PROMPT_ELEMENTS

# What follows each survivor, written in decimal, in input order.
SURVIVOR_END = b"  "

MESSAGE_START = "remove-elements: "

# What a message says it could not read.
COUNT = "the number of elements"
TARGET = "the value to delete"

# Why it could not.
INT_MIN, INT_MAX = -(2**31), 2**31 - 1
ENDED = "the input ended"
SIGN_ALONE = "not an integer: a sign without digits"
OUT_OF_RANGE = "out of range (it must lie between %d and %d)" % (INT_MIN, INT_MAX)
UTF16 = "the input is UTF-16 text; save it as plain text (ASCII, or UTF-8 without a byte order mark)"
UNREADABLE = "the input could not be read"

UNWRITABLE = "cannot write to standard output"

TEMPLATES = {
    "element": "element {number} of {total}",
    "not_an_integer": "not an integer at {token}",
    "cannot_read": "cannot read {what}: {problem}",
    "out_of_memory": "out of memory after reading {stored} of {total} elements",
    # A failure of the system's, with the reason that it gives.
    "with_reason": "{text}: {reason}",
    # A message as the program writes it to standard error.
    "line": MESSAGE_START + "{text}\n",
}

SHOWN_TOKEN_LENGTH = 40


def survivors(*values):
    """The survivors as the program writes them."""
    return b"".join(b"%d" % value + SURVIVOR_END for value in values)


def element(number, count):
    return TEMPLATES["element"].format(number=number, total=count)


def quoted(token):
    """The token as a message quotes it: at most 40 bytes, printable ASCII as
    it is, any other byte (and " and \\) as \\xNN, then ... if it was cut."""
    text = "".join(
        chr(byte) if 0x20 <= byte < 0x7F and byte not in b'"\\' else "\\x%02x" % byte
        for byte in token[:SHOWN_TOKEN_LENGTH]
    )
    return '"' + text + '"' + ("..." if len(token) > SHOWN_TOKEN_LENGTH else "")


def unquoted(shown):
    """The bytes that quoted() shows as `shown` (bytes, without the quotes
    and the mark of a cut): each \\xNN the byte NN. The probe of
    tests/test_harness.py writes its report's bytes so too."""
    return re.sub(rb"\\x([0-9a-f]{2})", lambda escape: bytes([int(escape.group(1), 16)]), shown)


def not_an_integer(token):
    return TEMPLATES["not_an_integer"].format(token=quoted(token))


def with_reason(text, reason):
    return text if reason is None else TEMPLATES["with_reason"].format(text=text, reason=reason)


def line(text):
    return TEMPLATES["line"].format(text=text).encode()


def cannot_read(what, problem):
    return line(TEMPLATES["cannot_read"].format(what=what, problem=problem))


def unwritable(reason=None):
    return line(with_reason(UNWRITABLE, reason))


def out_of_memory(stored, count):
    return line(TEMPLATES["out_of_memory"].format(stored=stored, total=count))


def stored_before_memory_ran_out(stderr, count):
    """How many elements the out-of-memory message on standard error says
    were stored of `count`, or None if standard error is not that message."""
    text = _pattern(TEMPLATES["out_of_memory"], stored=r"(?P<stored>\d+)", total=re.escape(str(count)))
    found = re.fullmatch(_pattern(TEMPLATES["line"], text=text), stderr.decode("ascii", "replace"))
    return int(found.group("stored")) if found else None


# The messages as documents show them


def _pattern(template, **fields):
    """A regular expression for the template, its fields filled in with these expressions."""
    pattern = ""
    for literal, field, _, _ in string.Formatter().parse(template):
        pattern += re.escape(literal)
        if field is not None:
            pattern += "(?:%s)" % fields[field]
    return pattern


def message_patterns():
    """{kind: compiled expression} of each line that the program can write to
    standard error, as a document shows it: with the values of a run, or with
    a placeholder in capitals (WHAT, TOKEN, REASON, K, N) for a value."""
    placeholder = r"[A-Z]+"
    number = r"[A-Z]|-?\d+"
    what = "|".join([placeholder, re.escape(COUNT), re.escape(TARGET), _pattern(TEMPLATES["element"], number=number, total=number)])
    reason = r".+"

    def maybe_with_reason(text):
        return re.escape(text) + "|" + _pattern(TEMPLATES["with_reason"], text=re.escape(text), reason=reason)

    problems = {
        "ended": re.escape(ENDED),
        "not an integer": _pattern(TEMPLATES["not_an_integer"], token=r'"[^"]*"(?:\.\.\.)?'),
        "sign alone": re.escape(SIGN_ALONE),
        "out of range": re.escape(OUT_OF_RANGE),
        "unreadable": maybe_with_reason(UNREADABLE),
    }
    messages = {kind: _pattern(TEMPLATES["cannot_read"], what=what, problem=problem) for kind, problem in problems.items()}
    messages["UTF-16"] = _pattern(TEMPLATES["cannot_read"], what=re.escape(COUNT), problem=re.escape(UTF16))
    messages["out of memory"] = _pattern(TEMPLATES["out_of_memory"], stored=number, total=number)
    messages["unwritable"] = maybe_with_reason(UNWRITABLE)
    return {kind: re.compile(_pattern(TEMPLATES["line"].rstrip("\n"), text=text)) for kind, text in messages.items()}


# The C++ header


def camel_case(name):
    first, *rest = name.lower().split("_")
    return first + "".join(word.capitalize() for word in rest)


def cxx_literal(text):
    if isinstance(text, str):
        text = text.encode()
    escapes = {ord("\n"): "\\n", ord('"'): '\\"', ord("\\"): "\\\\"}
    body = "".join(
        escapes.get(byte) or (chr(byte) if 0x20 <= byte < 0x7F else "\\%03o" % byte) for byte in text
    )
    return '"' + body + '"'


def cxx_template(name, template):
    """A function that fills in the template's fields, each a std::string (a
    template never holds two literals side by side)."""
    pieces = list(string.Formatter().parse(template))
    fields = [field for _, field, _, _ in pieces if field is not None]
    parameters = ", ".join("const std::string& %s" % camel_case(field) for field in fields)
    terms = []
    for literal, field, _, _ in pieces:
        if literal:
            terms.append(cxx_literal(literal))
        if field is not None:
            terms.append(camel_case(field))
    return "inline std::string %s(%s)\n{\n    return %s;\n}\n" % (camel_case(name), parameters, " + ".join(terms))


def header():
    constants = [
        "PROMPT_COUNT", "PROMPT_ELEMENTS", "PROMPT_TARGET", "SURVIVOR_END", "MESSAGE_START", "COUNT", "TARGET",
        "ENDED", "SIGN_ALONE", "OUT_OF_RANGE", "UTF16", "UNREADABLE", "UNWRITABLE",
    ]
    text = "// The program's texts as the tests expect them, written by tests/texts.py\n"
    text += "// from its own: change them there.\n\n#pragma once\n\n#include <cstddef>\n#include <string>\n\n"
    text += "namespace texts {\n\n"
    for name in constants:
        text += "const char* const %s = %s;\n" % (camel_case(name), cxx_literal(globals()[name]))
    text += "const std::size_t shownTokenLength = %d;\n\n" % SHOWN_TOKEN_LENGTH
    for name, template in TEMPLATES.items():
        text += cxx_template(name, template) + "\n"
    text += "} // namespace texts\n"
    return text


def main(arguments):
    if arguments[:1] in (["-h"], ["--help"]):
        print(__doc__.strip())
        return 0
    if len(arguments) != 2 or arguments[0] != "--header":
        print("usage: python3 tests/texts.py --header FILE.h (see --help)", file=sys.stderr)
        return 2
    with open(arguments[1], "w") as out:
        out.write(header())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

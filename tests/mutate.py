"""A mutation pass over main.cpp, and a gate: makes one change at a time,
rebuilds, runs the native suite, and fails unless the mutants that survive are
exactly those listed, each with its reason, in tests/mutants_known.txt, and
unless each class of the suite, each GoogleTest suite and each group of the
dialogue table has its own mutant in tests/mutants_guarding.txt, killed by
exactly what its entry names (its header tells the form): a check weakened
until it misses its own mutant fails the pass.

    python3 tests/mutate.py [--jobs N] [--only TEXT]   the pass
    python3 tests/mutate.py --list [--only TEXT]       each mutant with its id
    python3 tests/mutate.py --mutant ID                one mutant, with the
                                                       suite's failing output
    python3 tests/mutate.py --killers [--only TEXT]    each mutant's whole
                                                       suite, and where it
                                                       failed: the classes,
                                                       suites and groups (and
                                                       for few, the tests and
                                                       rows); compares nothing

The changes: an operator, a constant, a condition (negated, always true or
false), a return value, a loop's bound one more; a statement deleted; two
adjacent checks, operands of && or || or statements swapped; a catch
widened; a flush dropped or added; a write split into pieces (to standard
error, or to standard output with a flush between them), or a message that
is built as one string streamed in its parts instead; a second copy of the
sequence; the end of the input waited for again after a read that met it;
the quoting of a token changed (its quote, its escapes, which bytes are
escaped, the mark of a cut); the sequence left otherwise than its function
promises (its elements swapped forward, or cut to the survivors); a signal
whose default the program keeps ignored; a stream given the environment's
locale.

A mutant is killed when the suite fails, or when the suite hangs (it is
stopped after a bounded time). A mutant that does not build counts apart.
The suite runs in the C locale, with its Python scripts recording each
outcome (tests/harness.py) and CTest a JUnit report: an own mutant's suite
runs whole, and those tell where it failed; every other mutant's stops at
its first failure. Exit status 0 when the survivors are exactly the listed
ones and each own mutant is killed as listed; 1 when a survivor is not
listed, a listed mutant was killed or no longer exists (each is named with
its exact change), or an own mutant is killed otherwise, or a class or group
has no entry; 2 when the unchanged tree fails. With --only or --mutant, only
the selected mutants are compared with the lists. A full pass takes about 3
minutes on 15 cores and 18 on 2.

Works on copies of the tree in build/mutate/, refreshed from the working tree
at each run, so main.cpp itself is never changed. Each copy is a Release build
whose warnings are not errors, so that a mutant builds or not the same way in
CI and elsewhere, and without the static program.
"""

import argparse
import difflib
import hashlib
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from collections import namedtuple
from concurrent.futures import ThreadPoolExecutor
from xml.etree import ElementTree

import dialogue_cases
from harness import RECORD_VARIABLE

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build", "mutate")
KNOWN = os.path.join(ROOT, "tests", "mutants_known.txt")
GUARDS = os.path.join(ROOT, "tests", "mutants_guarding.txt")

# A normal run of the suite takes seconds; a test that takes this long hangs,
# and a hang kills its mutant.
TEST_TIMEOUT_SECONDS = 60
MUTANT_TIMEOUT_SECONDS = 300

# A mutant replaces lines [start, end) of main.cpp with `lines`.
Mutant = namedtuple("Mutant", "kind start end lines")

# Comparisons are written with a space on each side, which tells them from
# template brackets and stream operators.
OPERATORS = [
    (" <= ", " < "), (" < ", " <= "), (" >= ", " > "), (" > ", " >= "), (" == ", " != "), (" != ", " == "),
    (" && ", " || "), (" || ", " && "), (" += ", " = "), ("++", "--"),
    ("return true", "return false"), ("return false", "return true"),
    ("return 1", "return 0"), ("return 0", "return 1"),
]
NUMBER = re.compile(r"(?<![\w.'\\])(\d+)(?![\w.])")
CONDITION = re.compile(r"\b(if|while) \((.*)\)")
DECLARATION = ("return", "const ", "int ", "std::string ", "std::size_t ")
# An operand that calls, indexes or changes something: only there can the
# order of && or || matter. Two plain comparisons commute.
ACTS = re.compile(r"[\w\])]\s*\(|\[|->|\+\+|--")
CATCH = re.compile(r"catch \(const (std::[\w:]+)&\)")
# Standard error is unbuffered: each insertion is a write of its own. A split
# write to a buffered stream reaches the same buffer, and is left out.
UNBUFFERED = ("std::cerr", "std::clog")
CONTROL = ("for ", "for(", "while ", "while(", "do ", "do{", "try ", "try{", "switch ", "else", "}", "{", "#")


def literals(code):
    """Which characters of a line lie inside a string or character literal."""
    inside = [False] * len(code)
    quote = None
    at = 0
    while at < len(code):
        char = code[at]
        if quote:
            inside[at] = True
            if char == "\\" and at + 1 < len(code):
                inside[at + 1] = True
                at += 1
            elif char == quote:
                quote = None
        elif char in "\"'":
            quote = char
            inside[at] = True
        at += 1
    return inside


def code_of(line):
    """The line without its comment, and which of its characters are inside literals."""
    inside = literals(line)
    for found in re.finditer("//", line):
        if not inside[found.start()]:
            line = line[: found.start()]
            break
    return line.rstrip("\n"), inside


def is_code(line):
    stripped = line.strip()
    return bool(stripped) and not stripped.startswith(("//", "/*", "*"))


def indentation(line):
    return len(line) - len(line.lstrip())


def single_line_mutants(lines):
    """The mutants that change one line: operators, constants, conditions, a deleted statement, swapped
    operands, widened catches, dropped flushes and split writes."""
    for number, line in enumerate(lines):
        code, inside = code_of(line)
        if not is_code(code) or code.lstrip().startswith("#"):
            continue

        def change(kind, start, end, new):
            return Mutant(kind, number, number + 1, [line[:start] + new + line[end:]])

        for old, new in OPERATORS:
            for found in re.finditer(re.escape(old), code):
                if not inside[found.start()]:
                    yield change("operator", found.start(), found.end(), new)
        for found in NUMBER.finditer(code):
            if not inside[found.start()]:
                yield change("constant", found.start(), found.end(), str(int(found.group(1)) + 1))
        for found in CONDITION.finditer(code):
            keyword, condition = found.groups()
            yield change("negate condition", found.start(), found.end(), "%s (!(%s))" % (keyword, condition))
            if keyword == "if":
                for constant in ("true", "false"):
                    yield change("condition always " + constant, found.start(), found.end(), "if (%s)" % constant)
        stripped = code.strip()
        if stripped.endswith(";") and not stripped.startswith(DECLARATION):
            yield Mutant("delete statement", number, number + 1, [line[: indentation(line)] + ";\n"])
        for found in operand_swaps(code, inside):
            yield change("swap operands", *found)
        for found in CATCH.finditer(code):
            widened = ["(...)"] if found.group(1) == "std::exception" else ["(const std::exception&)", "(...)"]
            for new in widened:
                yield change("widen catch", found.start() + len("catch "), found.end(), new)
        for found in re.finditer(r"std::endl\b", code):
            yield change("drop flush", found.start(), found.end(), "'\\n'")
        for found in re.finditer(r"\s*<<\s*std::flush\b", code):
            yield change("drop flush", found.start(), found.end(), "")
        for found in re.finditer(r"\.flush\(\)", code):
            yield change("drop flush", found.start(), found.end(), "")
        for found in split_writes(code, inside):
            yield change("split write", *found)


def operand_swaps(code, inside):
    """(start, end, text) for each pair of adjacent operands of && or || whose order may matter."""
    for found in re.finditer(r"&&|\|\|", code):
        at, operator = found.start(), found.group()
        if inside[at]:
            continue
        left = operand_edge(code, inside, at - 1, -1, operator)
        right = operand_edge(code, inside, at + 2, 1, operator)
        first, second = code[left:at], code[at + 2 : right]
        if not (first.strip() and second.strip()) or not (ACTS.search(first) or ACTS.search(second)):
            continue
        lead = first[: len(first) - len(first.lstrip())]
        trail = second[len(second.rstrip()) :]
        yield left, right, "%s%s %s %s%s" % (lead, second.strip(), operator, first.strip(), trail)


def operand_edge(code, inside, at, step, operator):
    """Where the operand of `operator` that starts at `at` ends, walking in direction `step`."""
    opening, closing = ("([{", ")]}") if step > 0 else (")]}", "([{")
    depth = 0
    while 0 <= at < len(code):
        char = code[at]
        if inside[at]:
            pass
        elif char in opening:
            depth += 1
        elif char in closing:
            if depth == 0:
                break
            depth -= 1
        elif depth == 0:
            pair = code[at : at + 2] if step > 0 else code[at - 1 : at + 1]
            scope = char == ":" and ":" in (code[at - 1 : at], code[at + 1 : at + 2])
            if (char in ";,?:" and not scope) or pair == "||" or (operator == "&&" and pair == "&&"):
                break
            if char == "=" and code[at + 1 : at + 2] != "=" and code[at - 1 : at] not in ("=", "!", "<", ">"):
                break
        at += step
    if step > 0:
        return at
    at += 1
    keyword = re.match(r"\s*return\s+", code[at:])
    return at + keyword.end() if keyword else at


def split_writes(code, inside):
    """(start, end, text) that writes one inserted operand of an unbuffered stream in two pieces."""
    for stream in UNBUFFERED:
        for found in re.finditer(re.escape(stream) + r"\s*<<", code):
            if inside[found.start()]:
                continue
            spans, balanced = chain_operands(code, inside, found.end(), ends=";")
            for index, (at, end) in enumerate(spans):
                operand = code[at:end].strip()
                if not operand or (index == len(spans) - 1 and not balanced):
                    break
                text = operand if re.fullmatch(r"\w+", operand) else "std::string(%s)" % operand
                start = at + len(code[at:end]) - len(code[at:end].lstrip())
                stop = at + len(code[at:end].rstrip())
                yield start, stop, "%s.substr(0, 1) << %s.substr(1)" % (text, text)


def streamed_parts(lines):
    """A message built as one string and written at once, streamed in its parts instead."""
    for number, line in enumerate(lines):
        code, _ = code_of(line)
        found = re.match(r"(\s*)(%s) << (\w+);$" % "|".join(map(re.escape, UNBUFFERED)), code)
        if not found:
            continue
        stream, name = found.group(2), found.group(3)
        start = number
        while start > 0 and not re.match(r"\s*std::string %s = " % name, lines[start]):
            if indentation(lines[start]) == 0:
                break
            start -= 1
        built = re.match(r"(\s*)std::string %s = (.*);$" % name, code_of(lines[start])[0])
        if not built:
            continue
        replaced = ["%sstd::string %s;\n" % (built.group(1), name), "%s%s << (%s);\n" % (built.group(1), stream, built.group(2))]
        for between in lines[start + 1 : number + 1]:
            appended = re.match(r"(\s*)%s \+= (.*);$" % name, code_of(between)[0])
            replaced.append("%s%s << (%s);\n" % (appended.group(1), stream, appended.group(2)) if appended else between)
        yield Mutant("split write", start, number + 1, replaced)


def added_flushes(lines):
    """`<< std::flush` at the end of each write to std::cout that flushes nowhere."""
    for number, line in enumerate(lines):
        code, _ = code_of(line)
        if not code.lstrip().startswith("std::cout <<"):
            continue
        end = number
        while end < len(lines) and not code_of(lines[end])[0].rstrip().endswith(";"):
            end += 1
        statement = "".join(code_of(part)[0] for part in lines[number : end + 1])
        if end == len(lines) or re.search(r"std::(endl|flush)\b|\.flush\(\)", statement):
            continue
        last = lines[end]
        semicolon = code_of(last)[0].rstrip().rindex(";")
        yield Mutant("add flush", number, end + 1, lines[number:end] + [last[:semicolon] + " << std::flush" + last[semicolon:]])


def units(lines):
    """(first, last) line of each statement inside a function body, with its kind: "check" for an if,
    "statement" for a simple statement, None for another compound statement."""
    code_lines = [number for number, line in enumerate(lines) if is_code(line)]
    found = []
    for place, number in enumerate(code_lines):
        depth = indentation(lines[number])
        stripped = lines[number].strip()
        previous = code_of(lines[code_lines[place - 1]])[0].rstrip() if place else ""
        if depth < 4 or stripped.startswith("}") or not previous.endswith((";", "{", "}", ")", "else")):
            continue
        last = number
        for later in code_lines[place + 1 :]:
            text = lines[later].strip()
            if indentation(lines[later]) > depth or (indentation(lines[later]) == depth and text.startswith("}")):
                last = later
            else:
                break
        if stripped.startswith(("if ", "if(")):
            kind = "check"
        elif stripped.startswith(CONTROL):
            kind = None
        else:
            kind = "statement"
        found.append((number, last, kind))
    return found


def swaps(lines):
    """Adjacent checks, and adjacent simple statements, of one block swapped; and adjacent branches of
    an if-else chain."""
    found = units(lines)
    starts = {first: (last, kind) for first, last, kind in found}
    code_lines = [number for number, line in enumerate(lines) if is_code(line)]
    following = {a: b for a, b in zip(code_lines, code_lines[1:])}
    for first, last, kind in found:
        if kind is None:
            continue
        after = following.get(last)
        if after is None or after not in starts or indentation(lines[after]) != indentation(lines[first]):
            continue
        after_last, after_kind = starts[after]
        if after_kind != kind:
            continue
        moved = lines[after : after_last + 1] + lines[last + 1 : after] + lines[first : last + 1]
        yield Mutant("swap checks" if kind == "check" else "swap statements", first, after_last + 1, moved)
    for first, last, kind in found:
        if kind == "check":
            for mutant in branch_swaps(lines, first, last):
                yield mutant


def branch_swaps(lines, first, last):
    header = re.compile(r"(\s*)(\} else )?if \((.*)\) \{$")
    depth = indentation(lines[first])
    branches = []  # (condition, body lines)
    ending = []
    for number in range(first, last + 1):
        line = lines[number]
        code = code_of(line)[0]
        if indentation(line) == depth and is_code(line):
            matched = header.match(code)
            if matched and (number == first) == (matched.group(2) is None):
                branches.append((matched.group(3), []))
                continue
            if branches and not ending and code.strip() != "}":
                ending = lines[number : last + 1]
                break
            if code.strip() == "}":
                ending = lines[number : last + 1]
                break
        if not branches:
            return
        branches[-1][1].append(line)
    if len(branches) < 2:
        return
    indent = " " * depth
    for at in range(len(branches) - 1):
        order = list(branches)
        order[at], order[at + 1] = order[at + 1], order[at]
        moved = []
        for place, (condition, body) in enumerate(order):
            moved.append("%s%sif (%s) {\n" % (indent, "} else " if place else "", condition))
            moved.extend(body)
        yield Mutant("swap checks", first, last + 1, moved + ending)


def split_buffered_writes(lines):
    """Each write to std::cout made two: a flush between two of its operands, or inside a text operand
    between its first byte and the rest."""
    for number, line in enumerate(lines):
        code, inside = code_of(line)
        statement = code.strip()
        if not statement.startswith("std::cout <<") or not statement.endswith(";"):
            continue
        start = code.index("std::cout <<") + len("std::cout <<")
        operands = [operand.strip() for operand in top_level_split(code[start : len(code.rstrip()) - 1], inside[start:])]
        indent = line[: indentation(line)]

        def written(parts):
            return Mutant("split write", number, number + 1, [indent + "std::cout << " + " << ".join(parts) + ";\n"])

        for at, operand in enumerate(operands):
            if operand in ("std::flush", "std::endl"):
                continue
            if re.fullmatch(r'\w+|"[^"]*"', operand):
                text = "std::string(%s)" % operand
                pieces = ["%s.substr(0, 1)" % text, "std::flush", "%s.substr(1)" % text]
                yield written(operands[:at] + pieces + operands[at + 1 :])
            following = operands[at + 1] if at + 1 < len(operands) else None
            if following is not None and following not in ("std::flush", "std::endl"):
                yield written(operands[: at + 1] + ["std::flush"] + operands[at + 1 :])


def chain_operands(code, inside, at=0, ends=""):
    """The (start, end) of each operand of a chain of << from `at`, split
    outside brackets and literals, up to the first character of `ends`
    outside them or the end of the code; and whether the brackets are
    closed where the last operand ends."""
    spans, depth, begin = [], 0, at
    while at < len(code):
        if not inside[at]:
            if code[at] in "([{":
                depth += 1
            elif code[at] in ")]}":
                depth -= 1
            elif depth == 0 and code[at] in ends:
                break
            elif depth == 0 and code[at : at + 2] == "<<":
                spans.append((begin, at))
                begin = at + 2
                at += 1
        at += 1
    return spans + [(begin, at)], depth == 0


def top_level_split(code, inside):
    """The operands of a chain of <<, outside brackets and literals."""
    spans, _ = chain_operands(code, inside)
    return [code[start:end] for start, end in spans]


def second_copies(lines):
    """A sequence that a function is handed copied first, and the copy handed instead: the sequence is
    then held twice."""
    declared = re.compile(r"\s*(std::vector<[\w:]+>) (\w+);$")
    for number, line in enumerate(lines):
        found = declared.match(code_of(line)[0])
        if not found:
            continue
        kind, name = found.groups()
        for later in range(number + 1, len(lines)):
            if lines[later].startswith("}"):
                break
            code, inside = code_of(lines[later])
            if not code.strip().endswith(";"):
                continue
            for argument in re.finditer(r"\b%s\b" % re.escape(name), code):
                before, after = code[: argument.start()].rstrip(), code[argument.end() :].lstrip()
                if inside[argument.start()] or not before.endswith(("(", ",")) or not after.startswith((",", ")")):
                    continue
                indent = lines[later][: indentation(lines[later])]
                copy = name + "Copy"
                changed = lines[later][: argument.start()] + copy + lines[later][argument.end() :]
                yield Mutant("second copy", later, later + 1, ["%s%s %s = %s;\n" % (indent, kind, copy, name), changed])


def loop_bounds_off_by_one(lines):
    """A loop's bound that is a name or a call, one more: the loop runs once more."""
    loop = re.compile(r"\b(?:while|for) \(")
    bound = re.compile(r"(?:(?<= <= )|(?<= < ))([\w:.]+(?:\([^()]*\))?)(?=\)| &&| \|\||;)")
    for number, line in enumerate(lines):
        code, inside = code_of(line)
        if not loop.search(code):
            continue
        for found in bound.finditer(code):
            if inside[found.start()] or re.fullmatch(r"\d+", found.group(1)):
                continue
            yield Mutant("bound off by one", number, number + 1,
                         [line[: found.end()] + " + 1" + line[found.end() :]])


# After a read that met the end of the input, a read again: on a pipe or a
# file the end is there again at once, but at a terminal the user must end
# the input once more.
READ_AGAIN_AT_THE_END = [
    "if (std::cin.eof()) {",
    "    const std::ios::iostate ended = std::cin.rdstate();",
    "    std::cin.clear();",
    "    std::cin.peek();",
    "    std::cin.clear(ended);",
    "}",
]


def end_waited_for_twice(lines):
    """The end of the input waited for again after each extraction, and after each peek that stands as
    a statement of its own."""
    for number, line in enumerate(lines):
        statement = code_of(line)[0].strip()
        extraction = re.fullmatch(r"std::cin >> [\w\[\]]+;", statement)
        if extraction or re.fullmatch(r"(const )?int \w+ = std::cin\.peek\(\);", statement):
            indent = line[: indentation(line)]
            again = [indent + reading + "\n" for reading in READ_AGAIN_AT_THE_END]
            yield Mutant("end of input waited for twice", number, number + 1, [line] + again)


# How a message quotes a token: its quote character, its escapes (which
# bytes, in what form) and the mark of a token cut short. Each pair changes
# the first into the second inside a literal.
QUOTING = [('\\"', "'"), ("\\\\x", "\\\\X"), ("abcdef", "ABCDEF"), ("...", "..")]
QUOTED_CHARACTERS = [("'\"'", "'\\''"), ("'\\\\'", "'/'")]


def quoting_changes(lines):
    """Each literal of the quoting changed: the quote character, an escape's form, the digits of an
    escape, the mark of a cut; and which characters are escaped."""
    for number, line in enumerate(lines):
        code, inside = code_of(line)
        for literal in re.finditer(r'"(?:[^"\\]|\\.)*"', code):
            if not inside[literal.start()]:
                continue
            for old, new in QUOTING:
                if old in literal.group()[1:-1]:
                    changed = '"' + literal.group()[1:-1].replace(old, new) + '"'
                    yield Mutant("quoting changed", number, number + 1,
                                 [line[: literal.start()] + changed + line[literal.end() :]])
        for old, new in QUOTED_CHARACTERS:
            for found in re.finditer(re.escape(old), code):
                yield Mutant("quoting changed", number, number + 1, [line[: found.start()] + new + line[found.end() :]])


def sequences_left_wrong(lines):
    """A compaction that writes the right survivors but leaves the caller's sequence otherwise than it
    promises: its elements swapped rather than copied forward, which leaves the tail changed; or the
    sequence cut to the survivors after the loop."""
    assignment = re.compile(r"(\s*)(\w+)\[(\w+)\] = (\w+)\[(\w+)\];$")
    for number, line in enumerate(lines):
        found = assignment.match(code_of(line)[0])
        if not found or found.group(2) != found.group(4):
            continue
        indent, name, written, _, read = found.groups()
        yield Mutant("sequence left wrong", number, number + 1,
                     ["%sstd::swap(%s[%s], %s[%s]);\n" % (indent, name, written, name, read)])
        # The loop that holds it, outermost in the function body.
        loop = None
        for above in range(number - 1, -1, -1):
            if lines[above].startswith(("}", "{")) or re.match(r"\w", lines[above]):
                break
            if is_code(lines[above]) and lines[above].strip().startswith("for ") and indentation(lines[above]) < len(indent):
                loop = above
        if loop is None:
            continue
        depth = indentation(lines[loop])
        end = next(later for later in range(number + 1, len(lines))
                   if indentation(lines[later]) == depth and lines[later].strip() == "}")
        yield Mutant("sequence left wrong", end, end + 1, [lines[end], "%s%s.resize(%s);\n" % (" " * depth, name, written)])


# The signals whose default the program keeps: a reader that went away, and
# a file size limit, end it silently.
KEPT_SIGNALS = ("SIGPIPE", "SIGXFSZ")


def ignored_signals(lines):
    """A signal whose default the program keeps ignored from the start of main."""
    for number, line in enumerate(lines[:-1]):
        if code_of(line)[0] == "int main()" and lines[number + 1].startswith("{"):
            for name in KEPT_SIGNALS:
                yield Mutant("signal ignored", number, number + 2, ["#include <csignal>\n", line, lines[number + 1],
                                                                   "    std::signal(%s, SIG_IGN);\n" % name])


# The kinds that change a literal, whose identity shows the literal as it stands.
LITERAL_KINDS = ("quoting changed",)


def environment_locales(lines):
    """A standard stream made to take its locale from the environment, from the start of main."""
    for number, line in enumerate(lines[:-1]):
        if code_of(line)[0] == "int main()" and lines[number + 1].startswith("{"):
            for stream in ("std::cin", "std::cout"):
                yield Mutant("locale taken", number, number + 2,
                             [line, lines[number + 1], "    %s.imbue(std::locale(\"\"));\n" % stream])


def all_mutants(lines):
    """Each distinct mutant of the source once, with its identity."""
    generators = [single_line_mutants(lines), streamed_parts(lines), added_flushes(lines), swaps(lines),
                  split_buffered_writes(lines), second_copies(lines), end_waited_for_twice(lines),
                  quoting_changes(lines), sequences_left_wrong(lines), ignored_signals(lines),
                  loop_bounds_off_by_one(lines), environment_locales(lines)]
    seen = set()
    changes = []
    for generator in generators:
        for mutant in generator:
            # A change of a literal is told by the literal itself.
            literal = mutant.kind in LITERAL_KINDS
            before, after = code_text(lines[mutant.start : mutant.end], literal), code_text(mutant.lines, literal)
            unchanged = code_text(lines[mutant.start : mutant.end], True) == code_text(mutant.lines, True)
            if unchanged or (mutant.start, mutant.end, tuple(mutant.lines)) in seen:
                continue
            seen.add((mutant.start, mutant.end, tuple(mutant.lines)))
            changes.append(((mutant.kind, before, after), mutant))
    # The same change at several places is told apart by the code line that
    # follows it, and only where that is not enough, by its order.
    times = {}
    for key, _ in changes:
        times[key] = times.get(key, 0) + 1
    occurrences = {}
    result = []
    for key, mutant in changes:
        following = ""
        if times[key] > 1:
            rest = code_text(lines[mutant.end :])
            following = rest[0] if rest else "(the end)"
        identity = Identity(*key, next=following, occurrence=1)
        occurrences[identity] = occurrences.get(identity, 0) + 1
        result.append((identity._replace(occurrence=occurrences[identity]), mutant))
    result.sort(key=lambda pair: (pair[1].start, pair[1].end))
    return result


def code_text(lines, literal_texts=False):
    """The code lines as a mutant's identity shows them: each stripped, with a run of blanks outside
    literals written as one space, so that realigning a comment leaves the identity alone, and each
    string literal written as "...", so that rewording a message leaves it alone too (with
    literal_texts, as it stands)."""
    shown = []
    for line in lines:
        if is_code(line):
            line = line.strip()
            inside = literals(line)
            kept = []
            at = 0
            while at < len(line):
                end = at + 1
                while end < len(line) and inside[end] == inside[at]:
                    end += 1
                piece = line[at:end]
                if not inside[at]:
                    piece = re.sub(r"\s+", " ", piece)
                elif piece.startswith('"') and not literal_texts:
                    piece = '"..."'
                kept.append(piece)
                at = end
            shown.append("".join(kept))
    return tuple(shown)


class Identity(namedtuple("Identity", "kind before after next occurrence")):
    """A mutant by its kind and exact change, which edits elsewhere in main.cpp leave alone. The same
    change made at several places also carries `next`, the code line after it, and where that is not
    enough either, its `occurrence` among those (1 for the first)."""

    @property
    def id(self):
        text = "\0".join([self.kind, "\n".join(self.before), "\n".join(self.after), self.next, str(self.occurrence)])
        return hashlib.sha1(text.encode()).hexdigest()[:8]

    def entry(self, reason=("why", "TODO: why no input can tell it apart")):
        text = ["kind: " + self.kind]
        text += ["line: " + line for line in self.before]
        text += ["into: " + line for line in self.after]
        if self.next:
            text.append("next: " + self.next)
        if self.occurrence > 1:
            text.append("occurrence: %d" % self.occurrence)
        text.append("%s: %s" % reason)
        return "\n".join(text)

    def short(self):
        return "%s [%s] %s -> %s" % (self.kind, self.id, " | ".join(self.before), " | ".join(self.after) or "(nothing)")


def read_blocks(path, texts):
    """The entries of a list: a dict of fields each, with "line" and "into" lists, and the problems met.
    Entries are separated by blank lines; lines starting with # are comments. A field of `texts`
    continues on lines indented by two spaces."""
    with open(path) as file:
        text = file.read()
    entries, problems = [], []
    for block in re.split(r"\n\s*\n", text):
        fields = {"line": [], "into": [], "also": []}
        last = None
        for row in block.splitlines():
            if row.startswith("#") or not row.strip():
                continue
            if row.startswith("  ") and last in texts:
                fields[last] += " " + row.strip()
                continue
            key, _, value = row.partition(": ")
            if key in ("line", "into", "also"):
                fields[key].append(value)
            elif key in ("kind", "next", "occurrence", "guard") + texts and key not in fields:
                fields[key] = value
            else:
                problems.append("%s: cannot read %r" % (path, row))
            last = key
        if len(fields) > 3 or fields["line"] or fields["into"] or fields["also"]:
            entries.append((fields, block.strip()))
    return entries, problems


def identity_of(fields):
    return Identity(fields["kind"], tuple(fields["line"]), tuple(fields["into"]), fields.get("next", ""),
                    int(fields.get("occurrence", 1)))


def read_known(path):
    """The listed survivors: {Identity: (field, reason)}. The reason, `why:`, says why no input can tell
    the mutant from the program. A mutant that some input would tell apart is not listed: it is a test
    to write."""
    known = {}
    entries, problems = read_blocks(path, ("why",))
    for fields, block in entries:
        if (not fields.get("kind") or not fields["line"] or not fields.get("why", "").strip() or "guard" in fields
                or fields["also"]):
            problems.append("%s: an entry needs kind, line and why: %r" % (path, block))
            continue
        identity = identity_of(fields)
        if identity in known:
            problems.append("%s: listed twice: %s" % (path, identity.short()))
        known[identity] = ("why", fields["why"])
    return known, problems


# A class's or group's own mutant, and the others that also kill it.
Guard = namedtuple("Guard", "identity also")


def read_guards(path):
    """{what it guards: its Guard, or ("none", why no mutant can be its own)}: a test class as
    SCRIPT.CLASS, a GoogleTest suite as remove_elements.SUITE, a group of the dialogue table as
    `dialogue_cases: GROUP`; `also:` names, a line each, what else kills the mutant."""
    guards = {}
    entries, problems = read_blocks(path, ("none",))
    for fields, block in entries:
        mutant = fields.get("kind") and fields["line"] and "none" not in fields
        if not fields.get("guard") or not (mutant or (fields.get("none", "").strip() and not fields.get("kind")
                                                      and not fields["also"])):
            problems.append("%s: an entry needs guard, and kind and line or none: %r" % (path, block))
            continue
        if fields["guard"] in guards:
            problems.append("%s: %s is listed twice" % (path, fields["guard"]))
        if mutant:
            guards[fields["guard"]] = Guard(identity_of(fields), frozenset(fields["also"]))
        else:
            guards[fields["guard"]] = ("none", fields["none"])
    return guards, problems


def run(command, cwd, timeout, environment=None):
    """Status and output of a command, with these variables set beside the environment's own; None for
    the status when it ran out of time. The command and whatever it starts are killed then, and its
    output goes through a file, which a leftover grandchild cannot hold open."""
    with tempfile.TemporaryFile() as output:
        process = subprocess.Popen(command, cwd=cwd, stdout=output, stderr=subprocess.STDOUT, start_new_session=True,
                                   env=dict(os.environ, **(environment or {})))
        try:
            status = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            status = None
        output.seek(0)
        return status, output.read().decode(errors="replace")


def prepare(slot):
    """A copy of the working tree, fresh but for its build folder, configured for a Release build."""
    tree = os.path.join(WORK, "tree-%d" % slot)
    if os.path.isdir(tree):
        for name in os.listdir(tree):
            if name != "build":
                path = os.path.join(tree, name)
                shutil.rmtree(path) if os.path.isdir(path) and not os.path.islink(path) else os.remove(path)
    # Copied with the time of the copy, so that the build sees every file as new.
    ignore = shutil.ignore_patterns("build", ".git", "__pycache__")
    shutil.copytree(ROOT, tree, ignore=ignore, copy_function=shutil.copy, dirs_exist_ok=True)
    # Without the static program: the same source compiled a third time,
    # which behaves as the dynamic program does. A native Release build, its
    # suite skips what the release row's does (tests/skips.py).
    configure = ["cmake", "-S", ".", "-B", "build", "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                 "-DCMAKE_COMPILE_WARNING_AS_ERROR=OFF", "-DREMOVE_ELEMENTS_STATIC=OFF", "-DREMOVE_ELEMENTS_PRESET=release"]
    status, output = run(configure, tree, MUTANT_TIMEOUT_SECONDS)
    if status != 0:
        # Left from another generator or another source folder.
        shutil.rmtree(os.path.join(tree, "build"), ignore_errors=True)
        status, output = run(configure, tree, MUTANT_TIMEOUT_SECONDS)
    return tree, status, output


def try_source(tree, lines, verbose=False, whole=False):
    """"does not build", "killed", "killed (hang)" or "survived", the output that tells, and, with
    `whole`, every test having run, the suite's Report (else None)."""
    with open(os.path.join(tree, "main.cpp"), "w") as source:
        source.writelines(lines)
    status, output = run(["cmake", "--build", "build", "-j", "2"], tree, MUTANT_TIMEOUT_SECONDS)
    if status != 0:
        return "does not build", output, None
    # One test at a time, in the suite's own order, which puts the quick ones
    # first: most mutants fail one of them. The tree's scripts, and the
    # harness's ways proven on the probe, are not the program's, and are
    # left out.
    test = ["ctest", "--test-dir", "build", "--timeout", str(TEST_TIMEOUT_SECONDS), "--parallel", "1",
            "--exclude-regex", "^(scripts|harness)$"]
    test += ["--output-on-failure"] if verbose or whole else ["--stop-on-failure"]
    record, junit = os.path.join(tree, "build", "record.jsonl"), os.path.join(tree, "build", "junit.xml")
    for path in (record, junit):
        if os.path.exists(path):
            os.remove(path)
    if whole:
        test += ["--output-junit", junit]
    # In the C locale, whatever the maker's: a program that takes its locale
    # from the environment then differs only where a test sets one.
    environment = {"LC_ALL": "C"}
    if whole:
        environment[RECORD_VARIABLE] = record
    status, output = run(test, tree, MUTANT_TIMEOUT_SECONDS, environment)
    report = suite_report(tree, record, junit) if whole else None
    if status is None:
        return "killed (hang)", output, report
    return ("survived" if status == 0 else "killed"), output, report


# Where the suite failed: a test class (SCRIPT.CLASS, as tests/skips.py names
# it), or a GoogleTest suite (remove_elements.SUITE), and for a row of the
# dialogue table, the group of tests/dialogue_cases.py that holds it.
Place = namedtuple("Place", "unit group test subtest")
TABLE = "test_dialogue.DialogueTable"
TABLE_TEST = "test_dialogue.DialogueTable.test_cases"


def group_place(group):
    """How a group of the dialogue table is named where the gate names what a mutant failed."""
    return "dialogue_cases: " + group


# What a whole run of the suite tells: the places where it failed, and the
# units (classes and suites) of which some test passed.
Report = namedtuple("Report", "failed ran")


def suite_report(tree, record, junit):
    """The Report of a run, from the Python scripts' own record of their outcomes (harness.main writes
    it where RECORD_VARIABLE says) and CTest's JUnit report of the rest. A CTest test that failed with
    no failure recorded, having ended before it could tell (a crash, a time-out), is its own place,
    ctest:NAME."""
    groups = table_groups()
    failed, ran = set(), set()
    scripts_failed = set()
    if os.path.exists(record):
        with open(record) as lines:
            for line in lines:
                entry = json.loads(line)
                unit = entry["script"] + "." + entry["test"].split(".")[0]
                if entry["outcome"] == "passed":
                    ran.add(unit)
                if entry["outcome"] != "failed":
                    continue
                scripts_failed.add(entry["script"])
                in_table = entry["script"] + "." + entry["test"] == TABLE_TEST
                failed.add(Place(unit, groups.get(entry["subtest"]) if in_table else None, entry["test"], entry["subtest"]))
    scripts = ctest_scripts(tree)
    if os.path.exists(junit):
        for case in ElementTree.parse(junit).getroot().iter("testcase"):
            name = case.get("name")
            passed = case.get("status") == "run" and case.find("failure") is None
            if name in scripts:
                if not passed and scripts[name] not in scripts_failed:
                    failed.add(Place("ctest:" + name, None, name, None))
                continue
            suite = re.fullmatch(r"(\w+)\.(?:\w+/)?(\w+)\.\w+(?:/\w+)?", name)
            unit = "%s.%s" % suite.groups() if suite else "ctest:" + name
            (ran if passed else failed).add(unit if passed else Place(unit, None, name, None))
    return Report(sorted(failed, key=lambda place: tuple(part or "" for part in place)), ran)


def table_groups():
    """{row's name: its group} of the dialogue table."""
    groups = {}
    for group, cases in dialogue_cases.GROUPS.items():
        for case in cases:
            if case.name in groups:
                raise SystemExit("mutate: two rows of the dialogue table are named %r" % case.name)
            groups[case.name] = group
    return groups


def ctest_scripts(tree):
    """{CTest name: the Python script's name without .py} of each test that runs one, from CTest's
    own list of its tests."""
    listed = subprocess.run(["ctest", "--test-dir", "build", "--show-only=json-v1"], cwd=tree, capture_output=True,
                            text=True, check=True).stdout
    scripts = {}
    for test in json.loads(listed)["tests"]:
        words = [word for word in test.get("command", []) if word.endswith(".py")]
        if words:
            scripts[test["name"]] = os.path.splitext(os.path.basename(words[0]))[0]
    return scripts


def shown(places, tests=False):
    """The places, as the gate names them: each class or suite, and each group of the table, once; with
    `tests`, each test and subtest that failed."""
    if tests:
        return "; ".join(place.unit + ": " + place.test.split(".")[-1] + (" [%s]" % place.subtest if place.subtest else "")
                         for place in places) or "nothing"
    names = []
    for place in places:
        for name in (place.unit, group_place(place.group) if place.group else None):
            if name and name not in names:
                names.append(name)
    return ", ".join(names) or "nothing"


def cores():
    """The cores this process may run on, which a container or taskset may limit below the machine's."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def mutated(original, mutant):
    return original[: mutant.start] + mutant.lines + original[mutant.end :]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--jobs", type=int, default=max(1, cores() // 2),
                        help="mutants tried at once, each building and running the suite (default: half the cores)")
    parser.add_argument("--only", help="only mutants whose original lines contain this text")
    parser.add_argument("--list", action="store_true", help="list the mutants with their ids, and try none")
    parser.add_argument("--mutant", metavar="ID", help="try this mutant alone, showing the suite's failures")
    parser.add_argument("--killers", action="store_true",
                        help="run each mutant's whole suite and name where it failed (a class, a suite, a group of "
                        "the table), to find a class's own mutant; compares nothing with the lists")
    parser.add_argument("--known", default=KNOWN, help="the list of known survivors (default: %(default)s)")
    parser.add_argument("--guards", default=GUARDS, help="each class's and group's own mutant (default: %(default)s)")
    options = parser.parse_args()

    with open(os.path.join(ROOT, "main.cpp")) as source:
        original = source.readlines()
    every = all_mutants(original)
    found = [(identity, mutant) for identity, mutant in every
             if options.only is None or any(options.only in line for line in original[mutant.start : mutant.end])]
    if options.mutant:
        found = [pair for pair in found if pair[0].id == options.mutant]
        if not found:
            sys.exit("mutate: no mutant %s (--list shows them)" % options.mutant)
    if options.list:
        for identity, mutant in found:
            print("%s main.cpp:%d %s" % (identity.id, mutant.start + 1, identity.short()))
        return 0

    known, problems = read_known(options.known)
    guards, guard_problems = read_guards(options.guards)
    problems += guard_problems
    for problem in problems:
        print(problem)
    if problems:
        return 1
    # A class's own mutant runs the whole suite, which then tells where it failed.
    own = {guard.identity for guard in guards.values() if isinstance(guard, Guard)}
    whole = own if not options.killers else {identity for identity, _ in found}

    print("%d mutants, %d at once" % (len(found), min(options.jobs, len(found)) or 1), file=sys.stderr)
    jobs = max(1, min(options.jobs, len(found)))
    slots = queue.Queue()
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for tree, status, output in pool.map(prepare, range(jobs)):
            if status != 0:
                print(output)
                print("mutate: cannot configure %s" % tree)
                return 2
            slots.put(tree)
    # The unchanged program must pass, or every mutant would seem killed.
    tree = slots.get()
    outcome, output, unchanged = try_source(tree, original, verbose=True, whole=True)
    slots.put(tree)
    if outcome != "survived":
        print(output)
        print("mutate: the unchanged tree does not pass its tests (%s)" % outcome)
        return 2

    results, reports = {}, {}

    def work(pair):
        identity, mutant = pair
        tree = slots.get()
        try:
            outcome, output, report = try_source(tree, mutated(original, mutant), verbose=options.mutant is not None,
                                                 whole=identity in whole)
        finally:
            slots.put(tree)
        results[identity], reports[identity] = outcome, report
        told = " (by %s)" % shown(report.failed) if report and outcome != "does not build" else ""
        if options.killers and report and len(report.failed) <= 3:
            told += " (in %s)" % shown(report.failed, tests=True)
        print("%-14s main.cpp:%d %s%s" % (outcome, mutant.start + 1, identity.short(), told), file=sys.stderr)
        if options.mutant:
            diff = difflib.unified_diff(original, mutated(original, mutant), "main.cpp", "main.cpp (mutant)")
            print("".join(diff) + "\n" + output)

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        list(pool.map(work, found))
    if options.killers:
        return 0

    # A listed survivor that seems killed, or an own mutant that seems killed
    # elsewhere too, is tried once more alone, in case the load of the other
    # jobs made a test fail.
    for identity, mutant in found:
        guarded = [(name, guard) for name, guard in guards.items() if isinstance(guard, Guard) and guard.identity == identity]
        if (identity in known and results[identity] != "survived") or (
                guarded and not all(killed_by(reports[identity]) == expected_killers(name, guard) for name, guard in guarded)):
            tree = slots.get()
            results[identity], _, reports[identity] = try_source(tree, mutated(original, mutant), whole=identity in whole)
            slots.put(tree)

    counts = {"killed": 0, "does not build": 0, "known": 0, "new": 0}
    new, gone = [], []
    for identity, _ in found:
        outcome = results[identity]
        if outcome.startswith("killed"):
            counts["killed"] += 1
        elif outcome == "does not build":
            counts["does not build"] += 1
        elif identity in known:
            counts["known"] += 1
        else:
            counts["new"] += 1
            new.append(identity)
    selected = set(identity for identity, _ in found)
    existing = set(identity for identity, _ in every)
    for identity in known:
        asked = options.only is None or any(options.only in line for line in identity.before)
        if identity not in existing and asked and options.mutant is None:
            gone.append((identity, "no longer exists"))
        elif identity in selected and results[identity] != "survived":
            gone.append((identity, "no longer survives (%s)" % results[identity]))

    for identity in new:
        print("\nnew survivor %s; kill it with a test, or list it in %s:\n%s"
              % (identity.id, os.path.relpath(options.known), identity.entry()))
    for identity, why in gone:
        print("\nlisted mutant %s; remove it from %s:\n%s" % (why, os.path.relpath(options.known), identity.entry(known[identity])))
    whole_suite = options.only is None and options.mutant is None
    unguarded = guard_findings(guards, results, reports, selected, existing, unchanged if whole_suite else None,
                               options.guards)
    for finding in unguarded:
        print("\n" + finding)
    print("\n%d mutants: %d killed, %d do not build, %d survived (known equivalents), %d survived (new); "
          "%d listed in error; %d findings of the %d classes and groups' own mutants"
          % (len(found), counts["killed"], counts["does not build"], counts["known"], counts["new"], len(gone),
             len(unguarded), len(guards)))
    return 1 if new or gone or unguarded else 0


def killed_by(report):
    """Where a whole run failed, as the gate names it: each class or suite, and each group of the
    table, whose group stands for the table's class too."""
    if report is None:
        return set()
    names = set()
    for place in report.failed:
        names.add(place.unit)
        if place.group:
            names.add(group_place(place.group))
    return names


def expected_killers(name, guard):
    """What an entry says kills its mutant: what it guards (a group, with its table), and its `also:`."""
    return {name} | guard.also | ({TABLE} if name.startswith(group_place("")) else set())


def guard_findings(guards, results, reports, selected, existing, unchanged, path):
    """Each class or group whose own mutant is gone, or is killed otherwise than its entry says: not by
    it, or by another that its `also:` does not name, or not by one that it names; with the unchanged
    tree's Report (of a pass over every mutant), each class or group that has no entry, and each entry
    of one that the suite does not run."""
    path = os.path.relpath(path)
    findings = []
    for name, guard in sorted(guards.items()):
        if not isinstance(guard, Guard):
            continue
        entry = guard.identity.entry(("guard", name))
        if guard.identity not in existing:
            findings.append("the own mutant of %s no longer exists; choose another in %s (--killers shows where each "
                            "mutant fails):\n%s" % (name, path, entry))
            continue
        if guard.identity not in selected:
            continue
        killers = killed_by(reports[guard.identity])
        if killers == expected_killers(name, guard):
            continue
        told = []
        if not killers:
            told.append("by nothing: it %s" % results[guard.identity])
        elif name not in killers:
            told.append("not by %s itself" % name)
        expected = expected_killers(name, guard)
        if killers - expected:
            told.append("also by %s, which its entry does not name" % ", ".join(sorted(killers - expected)))
        if expected - killers - {name}:
            told.append("not by %s, which its entry names" % ", ".join(sorted(expected - killers - {name})))
        findings.append("the own mutant %s of %s is killed %s: a check has weakened, or another has come to kill it;"
                        " restore the check, or choose another mutant or name what kills it in %s (--killers):\n%s"
                        % (guard.identity.id, name, "; ".join(told), path, entry))
    if unchanged is not None:
        units = unchanged.ran | {group_place(group) for group in dialogue_cases.GROUPS}
        for name in sorted(units - set(guards)):
            findings.append("%s has no own mutant in %s: add `guard: %s` with one that it kills (--killers), or "
                            "with `none:` and why no mutant of main.cpp can be" % (name, path, name))
        for name in sorted(set(guards) - units):
            findings.append("%s lists %s, which the suite does not run: remove it" % (path, name))
    return findings


if __name__ == "__main__":
    sys.exit(main())

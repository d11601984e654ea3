"""The dialogue, byte for byte: the table of cases, then a seeded random mix
of well-formed and broken inputs checked against the reference model."""

import os
import random
import re
import unittest
from concurrent.futures import ThreadPoolExecutor

import harness
import model
import skips
import texts
from dialogue_cases import CASES
from texts import PROMPTS, survivors

OPTIONS = harness.command_line(harness.option_parser(__doc__))
PROGRAM = harness.Program(OPTIONS)

# Enough that the mix reaches each path of MIX_PATHS EXPECTED_HITS times
# on average (RandomMix.test_the_mix_reaches_each_path_that_it_guards).
RANDOM_RUNS = 400


def run_all(inputs):
    # The runs are independent, and an emulated program starts slowly.
    with ThreadPoolExecutor(max_workers=8) as pool:
        return list(pool.map(PROGRAM.run, inputs))


class DialogueTest(unittest.TestCase):
    def assertRun(self, result, stdout, status, stderr):
        """The run gave these streams, as the platform writes them, and this status."""
        self.assertEqual(result.stdout, PROGRAM.as_written(stdout))
        self.assertEqual(result.returncode, status)
        self.assertEqual(result.stderr, PROGRAM.as_written(stderr))


class DialogueTable(DialogueTest):
    def test_cases(self):
        results = run_all([case.stdin for case in CASES])
        for case, result in zip(CASES, results):
            expected = case.windows if PROGRAM.windows and case.windows else case
            with self.subTest(case.name, input=case.stdin):
                self.assertRun(result, expected.stdout, expected.status, expected.stderr)

    def test_whatever_the_locale(self):
        # Integers are written in plain decimal whatever the environment
        # asks for, and a locale that is not installed is no failure.
        for variable in ("LC_ALL", "LANG", "LC_NUMERIC"):
            environment = {name: value for name, value in os.environ.items() if not name.startswith("LC_")}
            environment[variable] = "xx_XX.UTF-8"
            with self.subTest(variable):
                self.assertRun(PROGRAM.run(b"3\n12345 -67890 5\n5\n", env=environment), PROMPTS + survivors(12345, -67890), 0, b"")


@unittest.skipIf(PROGRAM.windows, skips.WINDOWS_DOES_NOT_REPOSITION)
class RestOfTheInput(DialogueTest):
    """What follows the value to delete is left to whoever reads the input
    next: in a file, the offset that the program shares with them is just
    past the value when it ends."""

    def test_file_offset_just_past_the_value(self):
        cases = [
            # (name, the file, what is left of it)
            ("more numbers", b"2\n5 6\n5 7 8\n", b" 7 8\n"),
            ("the line end after the value", b"1\n5\n7\nnext line\n", b"\nnext line\n"),
            ("text glued to the value", b"1\n5\n7abc\n", b"abc\n"),
            ("the value at the end of the file", b"1\n5\n7", b""),
            ("a count of zero", b"0 3 4 5", b" 4 5"),
            ("a byte order mark first", b"\xef\xbb\xbf0 5 tail\n", b" tail\n"),
            ("more than a buffer holds", b"1\n5\n5\n" + b"x" * 100000, b"\n" + b"x" * 100000),
        ]
        for name, data, rest in cases:
            with self.subTest(name), harness.input_file(data) as file:
                stdout, stderr, status = model.run(data)
                self.assertRun(PROGRAM.run(file), stdout, status, stderr)
                self.assertEqual(file.read(), rest)

    def test_a_pipe_is_no_failure(self):
        # A pipe cannot be repositioned: the program ends as it does on a file.
        self.assertRun(PROGRAM.run(b"2\n5 6\n5 rest\n"), PROMPTS + survivors(6), 0, b"")


@unittest.skipUnless(PROGRAM.windows, skips.ELSEWHERE_REPOSITIONED)
class RestOfTheInputOnWindows(DialogueTest):
    """Text mode translates line ends as the program reads, so it leaves the
    offset of a file where its reading stopped: a file smaller than the
    stream's buffer is read to its end at once."""

    def test_file_left_where_reading_stopped(self):
        data = b"1\r\n5\r\n7\r\n8\r\n9\r\n"
        with harness.input_file(data) as file:
            self.assertRun(PROGRAM.run(file), PROMPTS + survivors(5), 0, b"")
            self.assertEqual(file.read(), b"")


def mix_seed():
    return int(os.environ.get("REMOVE_ELEMENTS_SEED", "20261222"))


def mix_inputs():
    rng = random.Random(mix_seed())
    return [random_input(rng) for _ in range(RANDOM_RUNS)]


def random_token(rng):
    """A token that reads as an int, or one of the ways a token can be wrong."""
    kind = rng.random()
    if kind < 0.80:
        return str(rng.choice([0, 1, -1, 7, 42, -42, 2147483647, -2147483648, rng.randint(-999, 999)]))
    if kind < 0.84:
        return rng.choice(["+3", "-0", "007", "+0042"])
    if kind < 0.88:
        return str(rng.choice([2147483648, -2147483649, 10**rng.randint(10, 30)]))
    if kind < 0.92:
        return rng.choice(["x", "-", "+", "--1", "1.5", "7abc", "0x1f", "\u00e9", "\x1b[2J"])
    if kind < 0.96:
        return "".join(chr(rng.randint(0, 255)) for _ in range(rng.randint(1, 50)))
    return "y" * rng.randint(38, 42)


def random_input(rng):
    count = rng.choice([0, 1, 2, 3, 5, 8, -1, rng.randint(-3, 12)])
    tokens = [str(count)] + [random_token(rng) for _ in range(max(count, 0) + 1)]
    if rng.random() < 0.1:
        tokens.append(random_token(rng))
    separators = [" ", "\n", "\t", "\r\n", "  ", " \n\v\f"]
    text = "".join(token + rng.choice(separators) for token in tokens)
    data = text.encode("latin-1")
    if rng.random() < 0.03:
        # A byte order mark, or a part of one, before the count.
        data = rng.choice([b"\xef\xbb\xbf", b"\xff\xfe", b"\xfe\xff", b"\xef\xbb", b"\xfe"]) + data
    if rng.random() < 0.15:
        data = data[: rng.randint(0, len(data))]
    return data


def quoted_token(stderr):
    """The token that a message quotes, as the bytes that it shows, and whether it was cut; or None."""
    found = re.search(rb'at "(.*)"(\.\.\.)?\n$', stderr)
    if not found:
        return None
    return texts.unquoted(found.group(1)), bool(found.group(2))


def token_shown_whole(stderr, length):
    token = quoted_token(stderr)
    return token is not None and len(token[0]) == length and not token[1]


def token_ended_by(data, stderr, byte):
    token = quoted_token(stderr)
    return token is not None and not token[1] and token[0] + byte in data


# The paths on which the mix, beside the table, guards a program fault that
# is the own mutant of a class or group (tests/mutants_guarding.txt): the
# path, the fault, and whether an input and its model's standard error take
# it.
MIX_PATHS = [
    ("a token of 40 bytes", "shown as cut (the mix's own)",
     lambda data, stderr: token_shown_whole(stderr, texts.SHOWN_TOKEN_LENGTH)),
    ("a bad token ended by a tab", "a tab taken into the token (the bad tokens' own)",
     lambda data, stderr: token_ended_by(data, stderr, b"\t")),
    ("a number out of range", "reported as not an integer (the out of range rows' own)",
     lambda data, stderr: texts.OUT_OF_RANGE.encode() in stderr),
]

# A path reached this often on average is missed by a mix of another seed
# with a chance of e^-7, under 0.1%; the average is that of this many mixes.
EXPECTED_HITS = 7
SAMPLED_MIXES = 50
SAMPLE_SEED = 1


class RandomMix(DialogueTest):
    def test_the_mix_reaches_each_path_that_it_guards(self):
        rng = random.Random(SAMPLE_SEED)
        sample = [random_input(rng) for _ in range(SAMPLED_MIXES * RANDOM_RUNS)]
        sample = [(data, model.run(PROGRAM.as_read(data))[1]) for data in sample]
        mix = [(data, model.run(PROGRAM.as_read(data))[1]) for data in mix_inputs()]
        for path, fault, taken in MIX_PATHS:
            with self.subTest(path):
                hits = sum(1 for data, stderr in sample if taken(data, stderr)) / SAMPLED_MIXES
                self.assertGreaterEqual(hits, EXPECTED_HITS, "%d runs reach %s %.1f times on average, too few to guard "
                                        "against its being %s" % (RANDOM_RUNS, path, hits, fault))
                self.assertTrue(any(taken(data, stderr) for data, stderr in mix), "this seed's mix does not reach %s" % path)

    def test_matches_model(self):
        seed = mix_seed()
        inputs = mix_inputs()
        failures = 0
        for stdin, result in zip(inputs, run_all(inputs)):
            stdout, stderr, status = model.run(PROGRAM.as_read(stdin))
            with self.subTest(seed=seed, input=stdin):
                self.assertRun(result, stdout, status, stderr)
            failures += status != 0
        # The mix must really exercise both paths.
        self.assertGreater(failures, RANDOM_RUNS // 10)
        self.assertGreater(RANDOM_RUNS - failures, RANDOM_RUNS // 10)


if __name__ == "__main__":
    harness.main(OPTIONS)

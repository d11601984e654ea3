"""Usage: python3 fuzz/write_seeds.py DIRECTORY

Writes the inputs of the dialogue table (tests/dialogue_cases.py) into
DIRECTORY, one file each, as seeds for the fuzzer; fuzz/run.sh runs it.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests"))
from dialogue_cases import CASES  # noqa: E402


def main(directory):
    os.makedirs(directory, exist_ok=True)
    for number, (name, stdin, *_) in enumerate(CASES):
        with open(os.path.join(directory, "case-%02d" % number), "wb") as seed:
            seed.write(stdin)


if __name__ == "__main__":
    if sys.argv[1:] in (["-h"], ["--help"]):
        print(__doc__.strip())
        sys.exit(0)
    if len(sys.argv) != 2:
        sys.exit("usage: python3 fuzz/write_seeds.py DIRECTORY")
    main(sys.argv[1])

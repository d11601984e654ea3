"""Writes the inputs of the dialogue table as seed files for the fuzzer.

    python3 fuzz/write_seeds.py DIRECTORY
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests"))
from dialogue_cases import CASES  # noqa: E402

directory = sys.argv[1]
os.makedirs(directory, exist_ok=True)
for number, (name, stdin, *_) in enumerate(CASES):
    with open(os.path.join(directory, "case-%02d" % number), "wb") as seed:
        seed.write(stdin)

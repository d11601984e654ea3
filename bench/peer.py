"""Usage: python3 bench/peer.py < INPUT

The same dialogue as remove-elements, as a short Python script would do it:
the benchmark's peer, with the program's own prompts and survivors
(tests/texts.py)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests"))
from texts import PROMPTS, SURVIVOR_END  # noqa: E402


def main():
    tokens = sys.stdin.buffer.read().split()
    count = int(tokens[0])
    elements = tokens[1 : 1 + max(count, 0)]
    target = int(tokens[1 + max(count, 0)])
    out = sys.stdout.buffer
    out.write(PROMPTS)
    out.write(b"".join(b"%d%s" % (e, SURVIVOR_END) for e in map(int, elements) if e != target))


if __name__ == "__main__":
    if sys.argv[1:]:
        print(__doc__)
        sys.exit(0 if sys.argv[1:] in (["-h"], ["--help"]) else 2)
    main()

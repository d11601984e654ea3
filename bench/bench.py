"""Measures remove-elements on large inputs, beside a Python and an awk peer.

    python3 bench/bench.py [--sizes 10000,100000,1000000,10000000] [--runs 5]

Builds the release preset, generates each input once (fixed seed; values
spread over about +-10^6, about one in ten equal to the value to delete) and
keeps it under build/bench/. The program runs once to warm up, then --runs
times; the table gives the median. Each peer runs once per size, unless the
previous size suggests it would take over a minute; its output must equal the
program's, and its time is shown as a ratio to the program's median.
"""

import argparse
import hashlib
import os
import random
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build", "bench")
PROGRAM = os.path.join(ROOT, "build", "release", "remove-elements")
PEERS = {
    "python": [sys.executable, os.path.join(ROOT, "bench", "peer.py")],
    "awk": ["awk", "-f", os.path.join(ROOT, "bench", "peer.awk")],
}
SEED = 1
SPREAD = 10**6
TARGET = 12345
PEER_TIME_LIMIT_SECONDS = 60


def build():
    for step in (["cmake", "--preset", "release"], ["cmake", "--build", "--preset", "release"]):
        subprocess.run(step, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)


def input_file(size):
    path = os.path.join(WORK, "input-%d-seed%d.txt" % (size, SEED))
    if not os.path.exists(path):
        rng = random.Random(SEED * 1000003 + size)
        values = [TARGET if rng.random() < 0.1 else rng.randint(-SPREAD, SPREAD) for _ in range(size)]
        with open(path + ".part", "w") as out:
            out.write("%d\n" % size)
            for start in range(0, size, 20):
                out.write(" ".join(map(str, values[start : start + 20])) + "\n")
            out.write("%d\n" % TARGET)
        os.replace(path + ".part", path)
    return path


def run(command, input_path):
    """Runs command on the input; returns (seconds, peak resident MiB, output checksum)."""
    output_path = os.path.join(WORK, "output.txt")
    usage_path = os.path.join(WORK, "usage.txt")
    # Started by /usr/bin/time, not forked from this large Python process,
    # whose resident pages would otherwise count in the child's peak.
    measured = ["/usr/bin/time", "-f", "%M", "-o", usage_path] + command
    with open(input_path, "rb") as stdin, open(output_path, "wb") as stdout:
        started = time.perf_counter()
        status = subprocess.run(measured, stdin=stdin, stdout=stdout).returncode
        seconds = time.perf_counter() - started
    if status != 0:
        sys.exit("bench: %s exited with status %d" % (command[0], status))
    with open(usage_path) as usage:
        peak_kib = int(usage.read().split()[-1])
    digest = hashlib.sha256()
    with open(output_path, "rb") as output:
        for block in iter(lambda: output.read(1 << 20), b""):
            digest.update(block)
    return seconds, peak_kib / 1024, digest.hexdigest()[:12]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", default="10000,100000,1000000,10000000")
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    sizes = [int(size) for size in options.sizes.split(",")]

    os.makedirs(WORK, exist_ok=True)
    build()
    header = "| elements | input MB | median s | elements/s | peak RSS MiB | checksum | python time | awk time |"
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    medians = {}
    peer_last_seconds = {}
    for size in sizes:
        path = input_file(size)
        megabytes = os.path.getsize(path) / 1e6
        run([PROGRAM], path)  # warm-up: caches and page tables
        results = [run([PROGRAM], path) for _ in range(options.runs)]
        median = statistics.median(seconds for seconds, _, _ in results)
        peak = max(rss for _, rss, _ in results)
        checksum = results[0][2]
        if any(result[2] != checksum for result in results):
            sys.exit("bench: the program's output changed between runs at %d elements" % size)
        medians[size] = median

        ratios = []
        for name, command in PEERS.items():
            last = peer_last_seconds.get(name)
            if last is not None and last * size / last_size > PEER_TIME_LIMIT_SECONDS:
                ratios.append("skipped (over a minute)")
                continue
            seconds, _, peer_checksum = run(command, path)
            if peer_checksum != checksum:
                sys.exit("bench: the %s peer's output differs from the program's at %d elements" % (name, size))
            peer_last_seconds[name] = seconds
            ratios.append("%.1fx" % (seconds / median))
        last_size = size
        print(
            "| %d | %.1f | %.3f | %.3g | %.1f | %s | %s |"
            % (size, megabytes, median, size / median, peak, checksum, " | ".join(ratios))
        )

    print("\nPeer times are ratios to the program's median time.")
    largest = sizes[-1]
    print(
        "Memory budget at %d elements (twice 4 bytes each, plus 8 MiB): %.1f MiB"
        % (largest, 2 * 4 * largest / 2**20 + 8)
    )
    if 10**6 in medians and 10**7 in medians:
        print("Growth from 10^6 to 10^7 elements: %.1f times the time" % (medians[10**7] / medians[10**6]))


if __name__ == "__main__":
    main()

"""Measures remove-elements on large inputs, beside a Python and an awk peer.

    python3 bench/bench.py [--sizes 10000,100000,1000000,10000000] [--runs 5]
                           [--libcxx] [--against BUILD_DIR]
                           [--chart PATH | --no-chart]

Builds the release preset, generates each input once (fixed seed; values
spread over about +-10^6, about one in ten equal to the value to delete) and
keeps it under build/bench/. The program runs once to warm up, then --runs
times; the table gives the median. With --libcxx the libcxx preset's build
(clang and libc++) is built and measured the same way, as a column of its
own; so is, with --against, the program already built in BUILD_DIR (for
example one configured with -DREMOVE_ELEMENTS_HARDEN=OFF). The builds take
turns, run by run, so that a drift of the machine's speed falls on all of
them alike. Each peer runs once per size, unless the previous size suggests it would
take over a minute; its output must equal the program's, and its time is
shown as a ratio to the program's median. Progress goes to standard error,
the table to standard output, and a chart of time against elements (both
axes logarithmic) to --chart, by default build/bench/scaling.png; drawing it
needs matplotlib (Debian: python3-matplotlib).
"""

import argparse
import hashlib
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build", "bench")
PROGRAM = os.path.join(ROOT, "build", "release", "remove-elements")
PROGRAM_LIBCXX = os.path.join(ROOT, "build", "libcxx", "remove-elements")
CHART_SCRIPT = os.path.join(ROOT, "bench", "chart.py")
PEERS = {
    "python": [sys.executable, os.path.join(ROOT, "bench", "peer.py")],
    "awk": ["awk", "-f", os.path.join(ROOT, "bench", "peer.awk")],
}
CHART_LABELS = {"python": "Python peer", "awk": "awk peer"}
SEED = 1
SPREAD = 10**6
TARGET = 12345
PEER_TIME_LIMIT_SECONDS = 60


def progress(text):
    print("bench: " + text, file=sys.stderr, flush=True)


def build(preset):
    progress("building the %s preset" % preset)
    for step in (["cmake", "--preset", preset], ["cmake", "--build", "--preset", preset]):
        subprocess.run(step, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)


def chart_interpreter():
    """A Python that can import matplotlib: this one, or the system's (Debian's
    packages are seen only by /usr/bin/python3 where another Python is first on PATH)."""
    candidates = [sys.executable, shutil.which("python3"), "/usr/bin/python3"]
    for candidate in dict.fromkeys(c for c in candidates if c):
        found = subprocess.run([candidate, "-c", "import matplotlib"], stderr=subprocess.DEVNULL)
        if found.returncode == 0:
            return candidate
    return None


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


def measure(builds, path, size, runs):
    """Runs each build of the program, {name: path}, once to warm up, then
    `runs` times, taking turns; returns {name: (median s, peak MiB, checksum)}."""
    results = {name: [] for name in builds}
    for name, program in builds.items():
        progress("%d elements: %s, warm-up" % (size, name))
        run([program], path)  # caches and page tables
    for number in range(runs):
        for name, program in builds.items():
            progress("%d elements: %s, run %d of %d" % (size, name, number + 1, runs))
            results[name].append(run([program], path))
    measured = {}
    for name, runs_of_build in results.items():
        checksum = runs_of_build[0][2]
        if any(result[2] != checksum for result in runs_of_build):
            sys.exit("bench: the %s's output changed between runs at %d elements" % (name, size))
        median = statistics.median(seconds for seconds, _, _ in runs_of_build)
        measured[name] = median, max(rss for _, rss, _ in runs_of_build), checksum
    return measured


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", default="10000,100000,1000000,10000000")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--libcxx", action="store_true", help="also measure the libc++ build")
    parser.add_argument("--against", metavar="BUILD_DIR", help="also measure the program built in BUILD_DIR")
    parser.add_argument("--chart", default=os.path.join(WORK, "scaling.png"), help="where to draw the chart")
    parser.add_argument("--no-chart", action="store_true", help="draw no chart")
    options = parser.parse_args()
    sizes = [int(size) for size in options.sizes.split(",")]

    interpreter = None
    if not options.no_chart:
        interpreter = chart_interpreter()
        if interpreter is None:
            sys.exit("bench: drawing the chart needs matplotlib (Debian: apt-get install python3-matplotlib), or pass --no-chart")

    os.makedirs(WORK, exist_ok=True)
    build("release")
    if options.libcxx:
        build("libcxx")
    columns = ["elements", "input MB", "median s", "elements/s", "peak RSS MiB", "checksum"]
    columns += ["libc++ build"] * options.libcxx
    columns += ["%s build" % options.against] * bool(options.against) + ["%s time" % name for name in PEERS]
    builds = {"the program": PROGRAM}
    if options.libcxx:
        builds["the libc++ build"] = PROGRAM_LIBCXX
    if options.against:
        builds["the %s build" % options.against] = os.path.join(os.path.abspath(options.against), "remove-elements")
        if not os.path.exists(builds["the %s build" % options.against]):
            sys.exit("bench: no program in %s; configure and build it first" % options.against)
    header = "| " + " | ".join(columns) + " |"
    rows = []
    # Seconds at each size, for each program measured: the chart's lines.
    series = {}
    medians = series.setdefault("remove-elements", {})
    peer_last_seconds = {}
    last_size = None
    for size in sizes:
        path = input_file(size)
        megabytes = os.path.getsize(path) / 1e6
        measured = measure(builds, path, size, options.runs)
        median, peak, checksum = measured.pop("the program")
        medians[size] = median

        ratios = []
        for name, (other_median, _, other_checksum) in measured.items():
            if other_checksum != checksum:
                sys.exit("bench: %s's output differs from the program's at %d elements" % (name, size))
            if name == "the libc++ build":
                series.setdefault("remove-elements, libc++", {})[size] = other_median
            # Three digits: a build option may cost a few percent.
            ratios.append("%.3fx" % (other_median / median))
        for name, command in PEERS.items():
            last = peer_last_seconds.get(name)
            if last is not None and last * size / last_size > PEER_TIME_LIMIT_SECONDS:
                ratios.append("skipped (over a minute)")
                continue
            progress("%d elements: the %s peer" % (size, name))
            seconds, _, peer_checksum = run(command, path)
            if peer_checksum != checksum:
                sys.exit("bench: the %s peer's output differs from the program's at %d elements" % (name, size))
            peer_last_seconds[name] = seconds
            series.setdefault(CHART_LABELS[name], {})[size] = seconds
            ratios.append("%.1fx" % (seconds / median))
        last_size = size
        rows.append(
            "| %d | %.1f | %.3f | %.3g | %.1f | %s | %s |"
            % (size, megabytes, median, size / median, peak, checksum, " | ".join(ratios))
        )

    print(header)
    print("|" + "---|" * len(columns))
    print("\n".join(rows))

    print("\nThe other builds' and the peers' times are ratios to the program's median time.")
    largest = sizes[-1]
    print(
        "Memory budget at %d elements (twice 4 bytes each, plus 8 MiB): %.1f MiB"
        % (largest, 2 * 4 * largest / 2**20 + 8)
    )
    if 10**6 in medians and 10**7 in medians:
        print("Growth from 10^6 to 10^7 elements: %.1f times the time" % (medians[10**7] / medians[10**6]))

    if interpreter is not None:
        data_path = os.path.join(WORK, "scaling.json")
        with open(data_path, "w") as data:
            json.dump({name: sorted(points.items()) for name, points in series.items()}, data)
        progress("drawing the chart into %s" % options.chart)
        subprocess.run([interpreter, CHART_SCRIPT, data_path, options.chart], check=True)


if __name__ == "__main__":
    main()

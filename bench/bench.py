"""Measures remove-elements on large inputs, beside a Python and an awk peer.

    python3 bench/bench.py [--sizes 10000,100000,1000000,10000000] [--runs 5]
                           [--libcxx] [--against BUILD_DIR]
                           [--chart PATH | --no-chart]
    python3 bench/bench.py --check [--jobs N]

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

With --check, which takes no other option, nothing is timed, no chart is
drawn and no peer runs: valgrind (Debian: valgrind) counts what the release
build does, and the exit status is 1, with one line on standard error for
each bound that a figure exceeds. Besides the program it builds
bench/bare_loop.cpp (the CMake target bench-bare-loop), the same formatted
reads and writes with the same flags and nothing else. Callgrind counts the
instructions and the system calls of both at 10^4 and 4*10^5 elements;
massif the program's peak heap (mem_heap_B + mem_heap_extra_B, exact to the
byte) at 10^6. Every figure is per element, less that of an input of no
element, which is start-up alone. A count does not change from run to run
of one build, so one run of each is enough; the runs go side by side, one
per processor (at most N with --jobs). The bounds, and why:

- Instructions per element at most 1.10 times the bare loop's, at each
  size. The program measures 1.03: its checks of each read add about 39
  instructions to the 1220 of the library's extraction and insertion, and
  it makes a message only when a read fails. 1.10 leaves it room for a few
  percent more under another compiler or library, and fails even the
  cheapest of the faults it guards against: a flush after each survivor
  (1.19), std::unitbuf (1.34), the message made before every read (1.66).
- Instructions per element at 4*10^5 elements at most 1.05 times those at
  10^4: the work per element does not grow with the input, 1.002 measured.
  A sequence grown by a fixed step of 4096 copies all of it again each time,
  work that grows with the square of its length: 1.15. How many
  instructions a copy takes depends on the C library's choice of method for
  the processor; the heap bound catches this fault as well.
- System calls per element at most 0.01: the input comes in, and the
  survivors go out, in blocks of the stream's buffer, 0.002 measured. A
  write for each survivor is 0.9 or more.
- Peak heap per element at most 1.75 times sizeof(int), 7 bytes. 10^6 lies
  just below 2^20, where a vector that doubles holds 2^20 ints (4 MiB) and
  for a moment the 2 MiB block it grew from: 6.3 bytes per element, the
  program's figure. A second copy of the elements, or shrink_to_fit's new
  block beside the old, adds 4 bytes per element (8.2), the last two blocks
  of a growth by a fixed step are 8.0, and the smallest second copy, of the
  survivors alone, 7.8: 7 lies between. Just above a power of two a
  doubling vector itself peaks at 12 bytes per element, as much as a copy
  beside the final block, which would no longer show.

The figures are those of GCC 12, libstdc++ and valgrind 3.19 on x86-64.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build", "bench")
PROGRAM = os.path.join(ROOT, "build", "release", "remove-elements")
PROGRAM_LIBCXX = os.path.join(ROOT, "build", "libcxx", "remove-elements")
BARE_LOOP = os.path.join(ROOT, "build", "release", "bench", "bench-bare-loop")
CHART_SCRIPT = os.path.join(ROOT, "bench", "chart.py")
# Runs a Python that has a given Debian module, or says what to install.
PYTHON_WITH = os.path.join(ROOT, ".ci", "python-with")
sys.path.insert(0, os.path.join(ROOT, "tests"))
from texts import PROMPTS, SURVIVOR_END  # noqa: E402


def awk_value(text):
    """A -v value that awk reads as these bytes: it reads the escapes of one, so line ends go as \\n."""
    return text.decode().replace("\n", "\\n")


PEERS = {
    "python": [sys.executable, os.path.join(ROOT, "bench", "peer.py")],
    "awk": [
        "awk", "-v", "prompts=" + awk_value(PROMPTS), "-v", "survivor_end=" + awk_value(SURVIVOR_END),
        "-f", os.path.join(ROOT, "bench", "peer.awk"),
    ],
}
CHART_LABELS = {"python": "Python peer", "awk": "awk peer"}
SEED = 1
SPREAD = 10**6
TARGET = 12345
PEER_TIME_LIMIT_SECONDS = 60
# --check's sizes and bounds; the header says why these values.
CHECK_SIZES = (10**4, 4 * 10**5)
CHECK_HEAP_SIZE = 10**6
MAX_INSTRUCTIONS_RATIO = 1.10
MAX_INSTRUCTIONS_GROWTH = 1.05
MAX_SYSTEM_CALLS = 0.01
MAX_PEAK_HEAP = 1.75 * 4


# How the benchmark starts a program: on its own files, under /usr/bin/time
# or a valgrind tool.


def run_between_files(command, input_path, output_path):
    """Runs `command` with standard input from the file at input_path and
    standard output into the file at output_path; returns its status."""
    with open(input_path, "rb") as stdin, open(output_path, "wb") as stdout:
        return subprocess.run(command, stdin=stdin, stdout=stdout).returncode


def measured_by_time(usage_path):
    """The command prefix that starts a program under /usr/bin/time, which
    writes its peak resident KiB to usage_path: started by it, not forked
    from a large Python process, whose resident pages would otherwise count
    in the child's peak."""
    return ["/usr/bin/time", "-f", "%M", "-o", usage_path]


def under_valgrind(tool, log_path, out_path, options=()):
    """The command prefix that starts a program under a valgrind tool, its log and its tool's output in these files."""
    return ["valgrind", "--tool=" + tool, "--log-file=" + log_path, "--%s-out-file=%s" % (tool, out_path)] + list(options)


def progress(text):
    print("bench: " + text, file=sys.stderr, flush=True)


def build(preset, targets=()):
    progress("building the %s preset%s" % (preset, "".join(", " + target for target in targets)))
    building = ["cmake", "--build", "--preset", preset] + ["--target=" + target for target in targets]
    for step in (["cmake", "--preset", preset], building):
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
    started = time.perf_counter()
    status = run_between_files(measured_by_time(usage_path) + command, input_path, output_path)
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


def valgrind(tool, options, program, input_path, name):
    """Runs the program on the input under a valgrind tool, its files named
    after name; returns (the program's standard output, the tool's output)."""
    paths = {kind: os.path.join(WORK, "check-%s.%s" % (name, kind)) for kind in ("log", "out", "stdout")}
    command = under_valgrind(tool, paths["log"], paths["out"], options) + [program]
    status = run_between_files(command, input_path, paths["stdout"])
    if status != 0:
        sys.exit("bench: %s under %s exited with status %d; see %s" % (program, tool, status, paths["log"]))
    with open(paths["stdout"], "rb") as output, open(paths["out"]) as counts:
        return output.read(), counts.read()


def instructions(program, input_path, name):
    """(instructions, system calls, standard output) of the program on the input, by callgrind."""
    # The system calls' time, which comes with their count, is not used.
    output, counts = valgrind("callgrind", ["--collect-systime=yes"], program, input_path, name)
    events = re.search(r"^events: (.*)$", counts, re.M).group(1).split()
    summary = re.search(r"^summary: (.*)$", counts, re.M).group(1).split()
    totals = dict(zip(events, map(int, summary)))
    return totals["Ir"], totals["sysCount"], output


def peak_heap(program, input_path, name):
    """(bytes on the heap at the program's peak, standard output) on the input, by massif."""
    # With no inaccuracy allowed the peak is exact: the program allocates
    # seldom enough for that to cost nothing.
    output, snapshots = valgrind(
        "massif", ["--pages-as-heap=no", "--peak-inaccuracy=0.0"], program, input_path, name
    )
    found = re.findall(r"^mem_heap_B=(\d+)\nmem_heap_extra_B=(\d+)$", snapshots, re.M)
    return max(int(heap) + int(extra) for heap, extra in found), output


def check(jobs):
    """Counts the program's instructions, system calls and heap, and prints
    them with each check's verdict; returns a line for each check that failed."""
    if shutil.which("valgrind") is None:
        sys.exit("bench: --check needs valgrind (Debian: apt-get install valgrind)")
    os.makedirs(WORK, exist_ok=True)
    build("release", ["remove-elements", "bench-bare-loop"])
    runs = [(peak_heap, PROGRAM, size) for size in (0, CHECK_HEAP_SIZE)]
    runs += [(instructions, program, size) for program in (PROGRAM, BARE_LOOP) for size in (0,) + CHECK_SIZES]
    # The longest first, so that they end near together.
    runs.sort(key=lambda job: -job[2])
    processors = jobs or len(os.sched_getaffinity(0))
    progress("%d runs under valgrind, %d at a time" % (len(runs), processors))
    with concurrent.futures.ThreadPoolExecutor(max_workers=processors) as pool:
        futures = {}
        for counter, program, size in runs:
            name = "%s-%s-%d" % (counter.__name__, os.path.basename(program), size)
            futures[counter, program, size] = pool.submit(counter, program, input_file(size), name)
        results = {key: future.result() for key, future in futures.items()}

    def per_element(counter, program, size, figure=0):
        return (results[counter, program, size][figure] - results[counter, program, 0][figure]) / size

    figures = {}  # size: (instructions, the bare loop's, system calls), per element
    for size in CHECK_SIZES:
        survivors = results[instructions, BARE_LOOP, size][2]
        if not survivors or not results[instructions, PROGRAM, size][2].endswith(survivors):
            sys.exit("bench: at %d elements the program's survivors differ from the bare loop's" % size)
        figures[size] = (
            per_element(instructions, PROGRAM, size),
            per_element(instructions, BARE_LOOP, size),
            per_element(instructions, PROGRAM, size, 1),
        )
    heap = per_element(peak_heap, PROGRAM, CHECK_HEAP_SIZE)

    print("| elements | instructions/element | bare loop's | ratio | system calls/element | peak heap bytes/element |")
    print("|---|---|---|---|---|---|")
    for size, (ours, bare, calls) in figures.items():
        print("| %d | %.1f | %.1f | %.3f | %.4f | |" % (size, ours, bare, ours / bare, calls))
    print("| %d | | | | | %.3f |" % (CHECK_HEAP_SIZE, heap))

    small, large = CHECK_SIZES
    checks = [  # (what, measured, bound)
        ("instructions per element over the bare loop's at %d elements" % size, ours / bare, MAX_INSTRUCTIONS_RATIO)
        for size, (ours, bare, _) in figures.items()
    ]
    checks.append(
        (
            "instructions per element at %d elements over those at %d" % (large, small),
            figures[large][0] / figures[small][0],
            MAX_INSTRUCTIONS_GROWTH,
        )
    )
    checks += [
        ("system calls per element at %d elements" % size, calls, MAX_SYSTEM_CALLS)
        for size, (_, _, calls) in figures.items()
    ]
    checks.append(("peak heap bytes per element at %d elements" % CHECK_HEAP_SIZE, heap, MAX_PEAK_HEAP))

    print("\n| check | measured | at most | verdict |")
    print("|---|---|---|---|")
    failures = []
    for what, measured, bound in checks:
        passed = measured <= bound
        print("| %s | %.4g | %.4g | %s |" % (what, measured, bound, "passed" if passed else "FAILED"))
        if not passed:
            failures.append("%s: %.4g, over %.4g" % (what, measured, bound))
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", default="10000,100000,1000000,10000000")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--libcxx", action="store_true", help="also measure the libc++ build")
    parser.add_argument("--against", metavar="BUILD_DIR", help="also measure the program built in BUILD_DIR")
    parser.add_argument("--chart", default=os.path.join(WORK, "scaling.png"), help="where to draw the chart")
    parser.add_argument("--no-chart", action="store_true", help="draw no chart")
    parser.add_argument(
        "--check", action="store_true", help="count instructions, system calls and heap with valgrind; no timing"
    )
    parser.add_argument("--jobs", type=int, help="with --check: at most this many runs at once")
    options = parser.parse_args()
    if options.check:
        if any(getattr(options, name) != parser.get_default(name) for name in vars(options) if name not in ("check", "jobs")):
            parser.error("--check takes no other option but --jobs")
        failures = check(options.jobs)
        for failure in failures:
            print("bench: check failed: " + failure, file=sys.stderr)
        sys.exit(1 if failures else 0)
    if options.jobs is not None:
        parser.error("--jobs goes with --check")
    sizes = [int(size) for size in options.sizes.split(",")]

    if not options.no_chart and subprocess.run([PYTHON_WITH, "matplotlib", "-c", ""]).returncode != 0:
        sys.exit("bench: drawing the chart needs matplotlib, or pass --no-chart")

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

    if not options.no_chart:
        data_path = os.path.join(WORK, "scaling.json")
        with open(data_path, "w") as data:
            json.dump({name: sorted(points.items()) for name, points in series.items()}, data)
        progress("drawing the chart into %s" % options.chart)
        subprocess.run([PYTHON_WITH, "matplotlib", CHART_SCRIPT, data_path, options.chart], check=True)


if __name__ == "__main__":
    main()

"""Usage: python3 bench/chart.py DATA.json CHART.png

Draws the benchmark's scaling chart: time against elements, both axes
logarithmic, one line for each measured program.

DATA.json maps each program's name to its [elements, seconds] points, as
bench/bench.py writes it. Needs matplotlib (Debian: python3-matplotlib).
"""

import json
import sys


def main(data_path, chart_path):
    import matplotlib

    matplotlib.use("Agg")  # draws to a file; no display needed
    import matplotlib.pyplot as plt

    with open(data_path) as data:
        series = json.load(data)
    figure, axes = plt.subplots(figsize=(7, 4.5), dpi=100)
    for (name, points), marker in zip(series.items(), "osD^v"):
        sizes = [size for size, _ in points]
        seconds = [time for _, time in points]
        axes.plot(sizes, seconds, marker=marker, label=name)
    axes.set_xscale("log")
    axes.set_yscale("log")
    axes.set_xlabel("elements")
    axes.set_ylabel("seconds (median of the runs; peers: one run)")
    axes.set_title("remove-elements: time against input size")
    axes.grid(True, which="both", linewidth=0.3)
    axes.legend()
    figure.tight_layout()
    # No timestamp in the file, so that the same figures give the same bytes.
    figure.savefig(chart_path, metadata={"Software": None})


if __name__ == "__main__":
    if sys.argv[1:] in (["-h"], ["--help"]):
        print(__doc__.strip())
        sys.exit(0)
    if len(sys.argv) != 3:
        sys.exit("usage: python3 bench/chart.py DATA.json CHART.png")
    main(*sys.argv[1:])

"""A mutation pass over main.cpp: changes one operator, constant, call or
return at a time, rebuilds, runs the native suite, and lists each mutant that
the suite did not kill.

    python3 tests/mutate.py [--jobs N] [--only TEXT]

Works on a copy of the tree in build/mutate/, so main.cpp itself is never
changed. Takes a few minutes; a survivor is either a gap in the suite or a
change that cannot alter what the program does (an equivalent mutant).
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build", "mutate")

# Comparisons are written with a space on each side, which tells them from
# template brackets and stream operators.
OPERATORS = [
    (" <= ", " < "), (" < ", " <= "), (" >= ", " > "), (" > ", " >= "), (" == ", " != "), (" != ", " == "),
    (" && ", " || "), (" || ", " && "), (" += ", " = "), ("++", "--"),
    ("return true", "return false"), ("return false", "return true"),
    ("return 1", "return 0"), ("return 0", "return 1"),
]
NUMBER = re.compile(r"(?<![\w.])(\d+)(?![\w.])")
CONDITION = re.compile(r"\b(if|while) \((.*)\)")


def mutants(lines):
    """Yields (line number, description, mutated line) for each single change."""
    for number, line in enumerate(lines):
        code = line.split("//", 1)[0]
        if not code.strip() or code.lstrip().startswith(("#", "*")):
            continue
        in_string = lambda at: code[:at].count('"') % 2 == 1  # noqa: E731
        for old, new in OPERATORS:
            for found in re.finditer(re.escape(old), code):
                at = found.start()
                if in_string(at):
                    continue
                yield number, "%r -> %r" % (old, new), line[:at] + new + line[at + len(old) :]
        for found in NUMBER.finditer(code):
            if in_string(found.start()):
                continue
            value = int(found.group(1))
            yield number, "%d -> %d" % (value, value + 1), line[: found.start()] + str(value + 1) + line[found.end() :]
        for found in CONDITION.finditer(code):
            condition = found.group(2)
            replaced = "%s (!(%s))" % (found.group(1), condition)
            yield number, "negate %s condition" % found.group(1), line[: found.start()] + replaced + line[found.end() :]
            if found.group(1) == "if":
                for constant in ("true", "false"):
                    replaced = "if (%s)" % constant
                    yield number, "if condition always %s" % constant, line[: found.start()] + replaced + line[found.end() :]
        stripped = code.strip()
        if stripped.endswith(";") and not stripped.startswith(("return", "const ", "int ", "std::string ", "std::size_t ")):
            yield number, "delete statement", line[: len(line) - len(line.lstrip())] + ";\n"


def run(command, cwd, timeout=None):
    return subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)


def try_mutant(slot, original, number, mutated):
    tree = os.path.join(WORK, "tree-%d" % slot)
    lines = list(original)
    lines[number] = mutated
    with open(os.path.join(tree, "main.cpp"), "w") as source:
        source.writelines(lines)
    if run(["cmake", "--build", "build"], tree).returncode != 0:
        return "does not build"
    try:
        tested = run(["ctest", "--test-dir", "build", "--timeout", "60", "--stop-on-failure"], tree, timeout=600)
    except subprocess.TimeoutExpired:
        return "killed (hang)"
    return "killed" if tested.returncode != 0 else "SURVIVED"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 3))
    parser.add_argument("--only", help="try only mutants whose line contains this text")
    options = parser.parse_args()

    with open(os.path.join(ROOT, "main.cpp")) as source:
        original = source.readlines()
    found = [m for m in mutants(original) if options.only is None or options.only in original[m[0]]]
    print("%d mutants" % len(found), file=sys.stderr)

    for slot in range(options.jobs):
        tree = os.path.join(WORK, "tree-%d" % slot)
        shutil.copytree(ROOT, tree, ignore=shutil.ignore_patterns("build", ".git"), dirs_exist_ok=True)
        if not os.path.isdir(os.path.join(tree, "build")):
            configured = run(["cmake", "-S", ".", "-B", "build", "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"], tree)
            if configured.returncode != 0:
                sys.exit(configured.stdout.decode())

    free = list(range(options.jobs))
    results = {}

    def work(index):
        slot = free.pop()
        try:
            number, description, mutated = found[index]
            outcome = try_mutant(slot, original, number, mutated)
        finally:
            free.append(slot)
        print("%-14s main.cpp:%d %s: %s" % (outcome, number + 1, description, mutated.strip()), file=sys.stderr)
        results[index] = outcome

    with ThreadPoolExecutor(max_workers=options.jobs) as pool:
        list(pool.map(work, range(len(found))))

    counts = {}
    for outcome in results.values():
        counts[outcome] = counts.get(outcome, 0) + 1
    print("\n" + ", ".join("%d %s" % (n, outcome) for outcome, n in sorted(counts.items())))
    for index in sorted(results):
        if results[index] == "SURVIVED":
            number, description, mutated = found[index]
            print("survived: main.cpp:%d %s: %s" % (number + 1, description, mutated.strip()))


if __name__ == "__main__":
    main()

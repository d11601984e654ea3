#!/usr/bin/env bash
# Usage: fuzz/run.sh [SECONDS]
#
# Fuzzes the whole dialogue with libFuzzer for the given number of seconds
# (default 60), starting from the dialogue table's inputs and the corpus of
# earlier runs in build/fuzz/corpus. Ends with one line that says what was
# found; exits non-zero on a finding, whose input is left in build/fuzz/ as
# crash-* (or leak-*, timeout-*).
set -euo pipefail
case "${1:-}" in
  -h | --help) sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
esac
if [ $# -gt 1 ] || ! [[ ${1:-60} =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: fuzz/run.sh [SECONDS]" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
cmake --build build/fuzz
python3 fuzz/write_seeds.py build/fuzz/seeds
mkdir -p build/fuzz/corpus
log=build/fuzz/fuzz.log
echo "fuzzing for $seconds seconds; the whole log is in $log"
if ! build/fuzz/fuzz/remove-elements-fuzz -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/ build/fuzz/corpus build/fuzz/seeds >"$log" 2>&1; then
  tail -n 60 "$log"
  saved=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
  echo "fuzz: a finding, saved in ${saved:-build/fuzz/}" >&2
  exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "fuzz: no findings in ${runs:-?} runs over $seconds seconds"

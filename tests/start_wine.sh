#!/bin/sh
# Usage: sh tests/start_wine.sh EMULATOR-WORDS... PROGRAM.exe
# Starts a persistent wineserver for the Wine prefix that the emulator words
# name, then runs the program once with every stream on /dev/null, so that
# Wine's background services start there and not inside a test's pipes.
set -eu
case "${1:-}" in
  -h | --help) sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
esac
for word in "$@"; do
  # The word is NAME=VALUE, exported as it stands.
  # shellcheck disable=SC2163
  case "$word" in WINEPREFIX=*) export "$word" ;; esac
done
mkdir -p "$WINEPREFIX"
export WINEDEBUG=-all
# The server ends by itself once nothing has used it for two minutes. It
# refuses to start while an earlier run's server still serves the prefix,
# which then serves this run as well.
wineserver -p120 </dev/null >/dev/null 2>&1 || true
"$@" </dev/null >/dev/null 2>&1 || true

#!/bin/sh
# Usage: start_wine.sh EMULATOR-WORDS... PROGRAM.exe
# Starts a persistent wineserver for the Wine prefix that the emulator words
# name, then runs the program once with every stream on /dev/null, so that
# Wine's background services start there and not inside a test's pipes.
set -eu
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

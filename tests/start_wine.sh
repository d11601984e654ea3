#!/bin/sh
# Usage: sh tests/start_wine.sh EMULATOR... PROGRAM.exe
# Starts a persistent wineserver for the Wine prefix that the emulator (the
# row's command prefix, a word an argument) names, then runs the program
# once with every stream on /dev/null, so that Wine's background services
# start there and not inside a test's pipes.
#
# The emulator starts Wine under `setarch -R` (CMakePresets.json's wine
# preset). Debian's Wine has no preloader to hold its fixed addresses free,
# and the kernel starts a 64-bit process's heap anywhere in the gibibyte
# after wine64's image (0x7d000000): about one start in 8000 then finds its
# heap on the page at 0x7ffe0000 where Wine maps its shared user data, and
# fails with "Application could not be started, or no application
# associated with the specified file" on standard output. Without address
# randomization the heap starts right after the image, far below that page.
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

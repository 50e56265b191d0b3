#!/usr/bin/env bash
# Runs a command with a fresh private Wine prefix and a running Wine server, both removed
# afterwards whatever the command's outcome. Windows programs the command starts (directly
# or through CMake's emulator setting) then run in that prefix.
set -u
prefix=$(mktemp -d "${TMPDIR:-/tmp}/gridlume-wine-XXXXXX")
cleanup() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  rm -rf "$prefix"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export WINEPREFIX=$prefix
# A 64-bit prefix only (there is no wine32 here), and none of Wine's own diagnostics: real
# failures show in the tests' results.
export WINEARCH=win64
export WINEDEBUG=-all
# A user name outside ASCII: every path under the profile (AppData among them) has one too.
export USER="${GRIDLUME_WINE_USER:-Jörg ミュージック}"
# No sound (there is no sound card), and no prompts to install Wine's Mono or Gecko.
export WINEDLLOVERRIDES="winealsa.drv=d;mscoree=d;mshtml=d"
# Start the server and let it finish setting up the prefix once, before any test program:
# otherwise each program waits for Wine's helpers on its own.
wineserver -p
if ! wine cmd /c exit >/dev/null 2>&1; then
  echo "with_wine: cannot set up a Wine prefix" >&2
  exit 1
fi
"$@"

#!/usr/bin/env bash
# Lists the tests of the last ctest run in a build folder that skipped themselves, each with
# the reason it gave (GoogleTest prints it under "Skipped" before "[  SKIPPED ]").
set -euo pipefail
log=${1:?usage: skipped-tests.sh BUILD_FOLDER}/Testing/Temporary/LastTest.log
[[ -f "$log" ]] || exit 0
awk '
  /: Skipped$/ { getline reason; next }
  /^\[  SKIPPED \] [^ ]+ \(/ { print "skipped: " $4 " (" (reason == "" ? "no reason given" : reason) ")"; reason = "" }
' "$log" | sort -u

#!/usr/bin/env bash
# The setup program as a Windows user meets it, under Wine in a fresh prefix (run through
# tests/integration/with_xvfb.sh and tests/windows/with_wine.sh):
# - a silent install puts the program, the uninstaller and the licences in
#   %LOCALAPPDATA%\Programs\Gridlume, a Start menu shortcut, the Apps entry with this version
#   and the start at sign-in; the installed program runs;
# - installing again over a running copy ends it, replaces the files and starts it again, and
#   the presets stay byte for byte;
# - the silent uninstall removes all of it and leaves %APPDATA%\Gridlume alone.
set -uo pipefail
setup=${1:?usage: installer_test.sh SETUP_EXE VERSION}
version=${2:?usage: installer_test.sh SETUP_EXE VERSION}
# shellcheck source=test_support.sh
source "$(dirname "$0")/test_support.sh"
require_wine_and_display
profile="$WINEPREFIX/drive_c/users/$USER"
installed="$profile/AppData/Local/Programs/Gridlume"
shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Gridlume.lnk"
data_folder="$profile/AppData/Roaming/Gridlume"
font_cache="$profile/AppData/Local/Gridlume/fonts"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Gridlume'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

failures=0
check() {  # check DESCRIPTION COMMAND...
  local description=$1
  shift
  if "$@"; then
    echo "ok: $description"
  else
    echo "FAILED: $description"
    failures=$((failures + 1))
    ps -eo pid,args | grep '^ *[0-9]* [A-Z]:' | sed 's/^/  running under Wine: /'
  fi
}
registry_value() {  # registry_value KEY NAME: the value's data, or nothing
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# The installed program's processes in this prefix. Wine's processes carry their Windows
# command line: the program's own, not start.exe's.
gridlume_processes() {
  local pid
  for pid in $(pgrep -f '^[A-Z]:.*Programs.Gridlume.gridlume\.exe'); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
}
none_runs() { [[ -z "$(gridlume_processes)" ]]; }
one_runs() { [[ -n "$(gridlume_processes)" ]]; }
window_shown() { xdotool search --onlyvisible --name '^Gridlume$' >/dev/null 2>&1; }
all_ended() {  # all_ended PID...: each is gone, or a zombie nobody has reaped yet
  local pid
  for pid in "$@"; do [[ "$(ps -o stat= -p "$pid" 2>/dev/null)" == [^Z]* ]] && return 1; done
  return 0
}
uninstalled() { [[ ! -e "$installed" ]]; }
sign_in_start() { [[ "$(registry_value "$run_key" Gridlume)" == *gridlume.exe* ]]; }
no_sign_in_start() { ! sign_in_start; }

mkdir -p "$data_folder"
printf '[{"name":"Stage","grid":[[[255,0,0]]]}]' >"$data_folder/presets.json"
cp "$data_folder/presets.json" "$WINEPREFIX/presets.before"

# A silent install.
check "the silent install ends with status 0" wine "$setup" /S
for file in gridlume.exe uninstall.exe README.md LICENSE THIRD-PARTY-NOTICES; do
  check "$file is installed" test -f "$installed/$file"
done
check "the Start menu has its shortcut" test -f "$shortcut"
check "the Apps entry shows version $version" \
  test "$(registry_value "$uninstall_key" DisplayVersion)" == "$version"
for name in DisplayName DisplayIcon Publisher UninstallString QuietUninstallString \
  EstimatedSize; do
  check "the Apps entry has $name" test -n "$(registry_value "$uninstall_key" "$name")"
done
check "it starts at sign-in" sign_in_start
check "the installed program runs" \
  test "$(wine "$installed/gridlume.exe" --list-presets 2>/dev/null | tr -d '\r')" == "Stage"

# Installing over a running copy.
wine start /b /unix "$installed/gridlume.exe" >/dev/null 2>&1
check "the installed program starts" wait_for 60 window_shown
before=$(gridlume_processes)
check "it is seen running" test -n "$before"
touch -d '2000-01-01' "$installed/gridlume.exe" "$WINEPREFIX/replaced.before"
check "installing over it ends with status 0" wine "$setup" /S
check "the program file was replaced" test "$installed/gridlume.exe" -nt "$WINEPREFIX/replaced.before"
# shellcheck disable=SC2086 # one process id a word
check "the copy that ran has ended" all_ended $before
check "it runs again" wait_for 30 one_runs
check "the presets are unchanged" cmp -s "$data_folder/presets.json" "$WINEPREFIX/presets.before"
check "the fonts drawn are kept" bash -c "compgen -G '$font_cache/font-atlas-*.bin' >/dev/null"
check "--quit ends it" wine "$installed/gridlume.exe" --quit
check "none runs" wait_for 10 none_runs

# The silent uninstall (the uninstaller runs from a copy of itself and returns at once).
check "the silent uninstall starts" wine "$installed/uninstall.exe" /S
check "the program folder goes" wait_for 30 uninstalled
check "the shortcut goes" test ! -e "$shortcut"
check "the Apps entry goes" bash -c "! wine reg query '$uninstall_key' >/dev/null 2>&1"
check "the start at sign-in goes" no_sign_in_start
check "the font cache goes" test ! -e "$font_cache"
check "the presets stay byte for byte" \
  cmp -s "$data_folder/presets.json" "$WINEPREFIX/presets.before"

if ((failures > 0)); then
  echo "installer: $failures checks failed"
  exit 1
fi
echo "installer: every check passed"

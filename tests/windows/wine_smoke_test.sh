#!/usr/bin/env bash
# The Windows program for real under Wine on an X display (run through with_xvfb.sh and
# with_wine.sh): its window opens and draws, its icon sits in Wine's system tray, a preset
# named in the window is saved in the roaming AppData folder (whose path holds the
# non-ASCII user name with_wine.sh sets), the tray menu brings a hidden window back, and the
# tray's Quit ends the program with status 0; at 144 DPI the window opens one and a half
# times as large. Other programs reach it over OSC on loopback (liblo's oscsend and oscdump,
# on this side of Wine), and a --forward-port or --feedback-port that names no port costs one
# line. Screenshots
# and the program's error stream are kept in the artifact folder.
set -euo pipefail
exe=${1:?usage: wine_smoke_test.sh GRIDLUME_EXE ARTIFACT_DIR}
artifacts=${2:?usage: wine_smoke_test.sh GRIDLUME_EXE ARTIFACT_DIR}
# shellcheck source=test_support.sh
source "$(dirname "$0")/test_support.sh"
require_wine_and_display
mkdir -p "$artifacts"
data_folder="$WINEPREFIX/drive_c/users/$USER/AppData/Roaming/Gridlume"

fail() {
  echo "FAILED: $*" >&2
  import -window root "$artifacts/wine-failure.png" 2>/dev/null || true
  exit 1
}

program_pid=""
oscdump_pid=""
cleanup() {
  [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null
  [[ -n "$oscdump_pid" ]] && kill "$oscdump_pid" 2>/dev/null
  rm -rf "$data_folder"
}
trap cleanup EXIT


colour_count() {  # distinct colours in a window, or in a WxH+X+Y part of it
  import -window "$1" ${2:+-crop "$2"} png:- 2>/dev/null | convert png:- -format %k info:
}
window_is_drawn() { (($(colour_count "$1") > 20)); }
window_gone() { ! xwininfo -id "$1" >/dev/null 2>&1; }
# xdotool gives up with an X error when one of Wine's short-lived windows vanishes while it
# searches, so searches are polled and retried rather than trusted once (or run with --sync).
find_window() {  # sets $found to the first match of the search
  found=$(xdotool search "$@" 2>/dev/null | head -n1)
  [[ -n "$found" ]]
}
shown_program_windows() {  # never empty (the main window is shown), so an empty search failed
  local list=""
  wait_for 5 eval 'list=$(xdotool search --onlyvisible --class gridlume.exe 2>/dev/null)' || true
  sort <<<"$list"
}
program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }

# Starts the program (with any further arguments) and waits until its window is shown at
# WIDTHxHEIGHT and drawn; sets $program_pid and $window, and keeps a screenshot under the
# name given.
open_window() {  # GEOMETRY SCREENSHOT [ARGUMENT...]
  WINEDEBUG=-all wine start /wait /b /unix "$exe" "${@:3}" 2>>"$artifacts/wine-stderr.txt" &
  program_pid=$!
  wait_for 60 find_window --onlyvisible --name '^Gridlume$' || fail "no window appeared ($1)"
  window=$found
  xdotool getwindowgeometry "$window" | grep -q "Geometry: $1" ||
    fail "the window is not $1: $(xdotool getwindowgeometry "$window")"
  wait_for 30 window_is_drawn "$window" || fail "the window stays blank ($1)"
  import -window "$window" "$artifacts/$2"
}

# Presses and releases a mouse button at a point of a window, held long enough for a frame to
# see it.
click() {
  xdotool mousemove --window "$1" "$2" "$3" sleep 0.2 mousedown "$4" sleep 0.2 mouseup "$4"
}

# Opens the tray icon's context menu and clicks the entry whose centre is $1 pixels above the
# menu's bottom edge. Wine draws the menu as a new unnamed window of the program.
choose_from_tray_menu() {
  local before menu geometry
  before=$(shown_program_windows)
  # With no window manager the program's window may cover Wine's tray window.
  xdotool windowraise "$tray"
  click "$tray" 8 10 3
  find_menu() {
    menu=$(comm -13 <(echo "$before") <(shown_program_windows) | head -n1)
    [[ -n "$menu" ]]
  }
  wait_for 10 find_menu || fail "the tray menu did not open"
  sleep 0.3
  import -window root "$artifacts/wine-tray-menu.png"
  geometry=$(xwininfo -id "$menu" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
  read -r width height <<<"$geometry"
  click "$menu" $((width / 2)) $((height - $1)) 1
}

# The window opens at its default size and draws its first frame.
# Started through `start /wait`, whose status is the program's Windows exit code. The status
# of a plain `wine` was once 137 (killed) on a loaded machine although Quit had ended the
# program normally: Wine kills a process that is slow to tear down.
: >"$artifacts/wine-stderr.txt"
# UDP ports for OSC: one for oscdump to receive pad states on, one for the program to listen on.
osc_out=$((20000 + RANDOM % 20000))
osc_in=$((osc_out + 1))
oscdump -L "$osc_out" >"$artifacts/wine-oscdump.txt" 2>&1 &
oscdump_pid=$!
open_window 900x820 wine-window.png --forward-port "No Such Port" \
  --feedback-port "No Feedback Port" --osc-send "127.0.0.1:$osc_out" --osc-listen "$osc_in"

# Wine's tray shows an icon: the program's own, a picture of many colours.
wait_for 20 find_window --name '^Wine System Tray$' || fail "no system tray icon"
tray=$found
(($(colour_count "$tray" 16x16+0+2) > 8)) || fail "the tray icon has no picture"
import -window "$tray" "$artifacts/wine-tray.png"

# Naming a preset in the presets panel and pressing Enter saves it.
click "$window" 590 566 1
xdotool type --delay 60 "Wine smoke"
xdotool key --delay 40 Return
saved() { grep -q '"name":"Wine smoke"' "$data_folder/presets.json" 2>/dev/null; }
recorded() { grep -qx 'Wine smoke' "$data_folder/last_preset.txt" 2>/dev/null; }
wait_for 10 saved || fail "no preset was saved in $data_folder"
wait_for 5 recorded || fail "the last preset was not recorded"

# OSC on loopback: the preset applied by name from another program is told back as
# /gridlume/preset, then all 64 pads as /gridlume/pad.
oscsend 127.0.0.1 "$osc_in" /gridlume/preset s "Wine smoke"
told() { (($(grep -c '/gridlume/pad iii' "$artifacts/wine-oscdump.txt") == 64)); }
wait_for 10 told || fail "OSC: the pad states did not come back: $(head -c 600 "$artifacts/wine-oscdump.txt")"
grep -q '/gridlume/preset s "Wine smoke"' "$artifacts/wine-oscdump.txt" ||
  fail "OSC: no /gridlume/preset came back"
# The missing forward port was told once, however many watcher passes went by since.
forward_lines=$(grep -c "forward: no output port named 'No Such Port'" "$artifacts/wine-stderr.txt" || true)
((forward_lines == 1)) || fail "the missing forward port was told $forward_lines times"
feedback_lines=$(grep -c "feedback: no port named 'No Feedback Port'" "$artifacts/wine-stderr.txt" || true)
((feedback_lines == 1)) || fail "the missing feedback port was told $feedback_lines times"

# Entries from the bottom of the menu: Quit, then Presets, then Show Window.
QUIT_FROM_BOTTOM=12
SHOW_FROM_BOTTOM=72
# Closing the window (Alt+F4 is Windows' close command) hides it into the tray: the window
# and its OpenGL context are let go. The tray makes it again, where it was and as large.
place_of() { xdotool getwindowgeometry --shell "$1" | grep -v '^WINDOW='; }
placed=$(place_of "$window")
xdotool key --delay 40 alt+F4
wait_for 10 window_gone "$window" || fail "closing the window did not let it go"
choose_from_tray_menu "$SHOW_FROM_BOTTOM"
wait_for 10 find_window --onlyvisible --name '^Gridlume$' || fail "Show Window did not bring the window back"
window=$found
[[ "$(place_of "$window")" == "$placed" ]] ||
  fail "the window came back elsewhere: $(place_of "$window"), not $placed"
wait_for 30 window_is_drawn "$window" || fail "the window shown again stays blank"

# Quit ends the program at once with status 0.
choose_from_tray_menu "$QUIT_FROM_BOTTOM"
wait_for 15 program_ended || fail "Quit did not end the program"
# Wine tells of the end before the process has let go of its X connection: its window goes
# a moment later, and must not be taken for the next start's.
wait_for 10 window_gone "$window" || fail "the window stayed after Quit"
status=0
wait "$program_pid" || status=$?
program_pid=""
((status == 0)) || fail "the program ended with status $status"

# At 150 % scaling (144 DPI) the window, its fonts and its pads are one and a half times as
# large: GLFW makes the process per-monitor DPI aware, so Windows no longer enlarges it.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
open_window 1350x1230 wine-window-144dpi.png

# One copy per session: a second start shows the running copy's hidden window and ends with
# status 0; --list-presets prints the stored names.
xdotool key --delay 40 alt+F4
wait_for 10 window_gone "$window" || fail "closing the scaled window did not hide it"
WINEDEBUG=-all timeout 20 wine start /wait /b /unix "$exe" 2>>"$artifacts/wine-stderr.txt" ||
  fail "a second start ended with status $?"
wait_for 10 find_window --onlyvisible --name '^Gridlume$' ||
  fail "a second start did not show the running window"
window=$found
WINEDEBUG=-all timeout 20 wine start /wait /b /unix "$exe" --list-presets >"$artifacts/wine-list.txt" ||
  fail "--list-presets ended with status $?"
tr -d '\r' <"$artifacts/wine-list.txt" | grep -qx 'Wine smoke' || fail "--list-presets printed: $(cat "$artifacts/wine-list.txt")"

# A start facing a stopped copy gives up on its answer after two seconds, with status 1 (not a
# hang: `timeout` would end it with 124). Wine names the program's process by its Windows path;
# `start`, whose arguments name the program too, is another process.
copy_pid=$(pgrep -f '^[A-Z]:\\[^ ]*\\gridlume\.exe( |$)' | head -n1)
[[ -n "$copy_pid" ]] || fail "the running copy's process was not found: $(pgrep -af gridlume)"
kill -STOP "$copy_pid"
began=$(date +%s%N)
status=0
WINEDEBUG=-all timeout 20 wine start /wait /b /unix "$exe" --preset "Wine smoke" \
  >"$artifacts/wine-stopped.txt" 2>&1 || status=$?
took_ms=$((($(date +%s%N) - began) / 1000000))
kill -CONT "$copy_pid"
((status == 1)) ||
  fail "a start facing a stopped copy ended with status $status after $took_ms ms: $(cat "$artifacts/wine-stopped.txt")"
echo "a start facing a stopped copy ended with status 1 after $took_ms ms"
echo "window, tray icon, saved preset, Show Window and Quit all work under Wine, also at 144 DPI;" \
  "a second start shows the running window"

#!/usr/bin/env bash
# Window benchmarks on a real X server with no MIDI server (run through
# tests/integration/with_xvfb.sh and dbus-run-session, as `make bench` does, with the fake tray
# watcher named by FAKE_WATCHER so the tray thread runs too), each next to a bare GLFW +
# OpenGL 3 window opened the same way on the same display (bench/bare_window.c) as the floor:
# - launch to the first frame on screen, alternating the two, as a ratio of medians;
# - idle CPU of the whole process with the window visible, and hidden;
# - idle resident memory, visible and hidden, as a ratio to the bare window's, and to the
#   toolkit's floor: the same window with Dear ImGui drawing one line (the shader compiler
#   and state of the GL driver that any text needs); and what it is made of
#   (bench/memory_map.py).
# Usage: window_bench.sh GRIDLUME X11_PROBE BARE_WINDOW BARE_IMGUI_WINDOW
set -eu
program=$1 probe=$2 bare=$3 bare_imgui=$4
data_home=$(mktemp -d)
trap 'kill "${pid:-}" "${watcher_pid:-}" 2>/dev/null; rm -rf "$data_home"' EXIT
mkdir -p "$data_home/Gridlume"
printf '%s' '[{"name":"Bench","grid":[[[255,0,0]]]}]' >"$data_home/Gridlume/presets.json"
printf 'Bench' >"$data_home/Gridlume/last_preset.txt"
export XDG_DATA_HOME=$data_home JACK_NO_START_SERVER=1
if [[ -n "${FAKE_WATCHER:-}" && -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  /usr/bin/python3 "$FAKE_WATCHER" >/dev/null &
  watcher_pid=$!
  sleep 1
fi

now_ms() { echo $(($(date +%s%N) / 1000000)); }
window_of() { xdotool search --onlyvisible --name '^Gridlume$' 2>/dev/null | head -n1; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Starts a command whose window is titled Gridlume; sets $pid and $window once it shows.
start() {
  "$@" 2>/dev/null &
  pid=$!
  until window=$(window_of) && [[ -n "$window" ]]; do sleep 0.002; done
}
stop() { kill "$pid"; wait "$pid" 2>/dev/null || true; }

# Launch to the first frame on screen: pad (0, 0) shows the restored preset's red, which
# the bare window paints everywhere.
ours=() floor=()
for _ in $(seq ${LAUNCHES:-9}); do
  for which in ours floor; do
    begin=$(now_ms)
    if [[ $which == ours ]]; then start "$program"; else start "$bare" Gridlume; fi
    "$probe" wait-pixel "$window" 70 80 FF0000 10 >/dev/null
    elapsed=$(($(now_ms) - begin))
    if [[ $which == ours ]]; then ours+=("$elapsed"); else floor+=("$elapsed"); fi
    stop
  done
done
ours_median=$(median "${ours[@]}") floor_median=$(median "${floor[@]}")
echo "launch to first frame: median $ours_median ms, bare window $floor_median ms," \
  "ratio $(awk -v a="$ours_median" -v b="$floor_median" 'BEGIN { printf "%.2f", a / b }')×"
echo "  runs: ${ours[*]}; bare: ${floor[*]}"

# Idle CPU over 30 s. perf's task clock counts exactly; /proc's tick counts overcharge short
# periodic wake-ups.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
measure() {
  if command -v perf >/dev/null && perf stat -e task-clock true >/dev/null 2>&1; then
    perf stat -x, -e task-clock -p "$pid" -- sleep 30 2>&1 >/dev/null |
      awk -F, '/task-clock/ { printf "%.3f %% of a core (perf task clock)", $1 / 30000 * 100 }'
  else
    local before after
    before=$(cpu_ticks "$pid"); sleep 30; after=$(cpu_ticks "$pid")
    awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" \
      'BEGIN { printf "%.3f %% of a core (tick counts)", 100 * t / hz / 30 }'
  fi
}
start "$bare" Gridlume
sleep 2
echo "idle CPU, bare window:     $(measure)"
memory_map=$(dirname "$0")/memory_map.py
rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
bare_rss=$(rss_kib "$pid")
"$memory_map" "$pid" "idle memory, bare window"
stop
start "$bare_imgui" Gridlume
sleep 2
toolkit_rss=$(rss_kib "$pid")
"$memory_map" "$pid" "idle memory, bare ImGui window"
stop
start "$program"
sleep 5  # past the few frames that follow the last input
echo "idle CPU, window visible:  $(measure)"
visible_rss=$(rss_kib "$pid")
"$memory_map" "$pid" "idle memory, window visible"
xdotool windowunmap "$window"
sleep 1
echo "idle CPU, window hidden:   $(measure)"
hidden_rss=$(rss_kib "$pid")
"$memory_map" "$pid" "idle memory, window hidden"
awk -v v="$visible_rss" -v h="$hidden_rss" -v b="$bare_rss" -v t="$toolkit_rss" 'BEGIN {
  printf "idle memory against the bare window: %.2f× visible, %.2f× hidden\n", v / b, h / b
  printf "idle memory against the bare ImGui window: %.2f× visible, %.2f× hidden\n", v / t, h / t }'

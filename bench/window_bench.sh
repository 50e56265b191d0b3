#!/usr/bin/env bash
# Window benchmarks on a real X server (run through tests/integration/with_xvfb.sh, as
# `make bench` does): launch to first frame, and idle CPU with the window visible and hidden.
# Usage: window_bench.sh GRIDLUME X11_PROBE
set -eu
program=$1 probe=$2
data_home=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null; rm -rf "$data_home"' EXIT
mkdir -p "$data_home/Gridlume"
printf '%s' '[{"name":"Bench","grid":[[[255,0,0]]]}]' >"$data_home/Gridlume/presets.json"
printf 'Bench' >"$data_home/Gridlume/last_preset.txt"
export XDG_DATA_HOME=$data_home JACK_NO_START_SERVER=1

now_ms() { echo $(($(date +%s%N) / 1000000)); }
window_of() { xdotool search --onlyvisible --name '^Gridlume$' 2>/dev/null | head -n1; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Launch to the first frame on screen (the restored red pad appears).
launches=()
for _ in 1 2 3 4 5; do
  start=$(now_ms)
  "$program" 2>/dev/null &
  pid=$!
  until window=$(window_of) && [[ -n "$window" ]]; do sleep 0.002; done
  "$probe" wait-pixel "$window" 70 80 FF0000 10 >/dev/null
  launches+=($(($(now_ms) - start)))
  kill "$pid"; wait "$pid" 2>/dev/null || true
done
sorted=($(printf '%s\n' "${launches[@]}" | sort -n))
echo "launch to first frame: median ${sorted[2]} ms (runs: ${launches[*]})"

# Idle CPU over 30 s, visible then hidden (unmapped).
"$program" 2>/dev/null &
pid=$!
until window=$(window_of) && [[ -n "$window" ]]; do sleep 0.01; done
sleep 2
hz=$(getconf CLK_TCK)
# perf's task clock counts exactly; /proc's tick counts overcharge short periodic wake-ups.
measure() {
  if command -v perf >/dev/null && perf stat -e task-clock true >/dev/null 2>&1; then
    perf stat -x, -e task-clock -p "$pid" -- sleep 30 2>&1 >/dev/null |
      awk -F, '/task-clock/ { printf "%.3f %% of a core (perf task clock)", $1 / 30000 * 100 }'
  else
    local before after
    before=$(cpu_ticks "$pid"); sleep 30; after=$(cpu_ticks "$pid")
    awk -v t=$((after - before)) -v hz="$hz" 'BEGIN { printf "%.3f %% of a core (tick counts)", 100 * t / hz / 30 }'
  fi
}
echo "idle CPU, window visible: $(measure)"
xdotool windowunmap "$window"
sleep 1
echo "idle CPU, window hidden:  $(measure)"

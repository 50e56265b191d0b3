#!/usr/bin/env bash
# Window benchmarks on a real X server with no MIDI server (run through
# tests/integration/with_xvfb.sh and dbus-run-session, as `make bench` does, with the fake tray
# watcher named by FAKE_WATCHER so the tray thread runs too), each next to bare windows opened
# the same way on the same display as the floor: a bare GLFW + OpenGL 3 window
# (bench/bare_window.c), and the same window with Dear ImGui drawing one line
# (bench/bare_imgui_window.cpp: the shader compiler and state of the GL driver that any text
# needs).
# - launch to the first frame on screen, alternating the three, as a ratio of medians;
# - with a tray: the tray's "Show Window" to the first frame on screen, against the bare
#   Dear ImGui window's launch to its first frame;
# - idle CPU of the whole process with the window visible, and hidden in the tray;
# - idle resident memory, visible and hidden, as a ratio to the bare windows', and what it is
#   made of (bench/memory_map.py); and after ten times hidden and shown again.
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
  /usr/bin/python3 "$FAKE_WATCHER" >"$data_home/watcher.log" &
  watcher_pid=$!
  sleep 1
fi
tray_item() { grep -o '^registered .*' "$data_home/watcher.log" | tail -n1 | cut -d' ' -f2; }

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Starts a command whose window is titled Gridlume; sets $pid and $window once it shows with
# pad (0, 0) red.
start() {
  "$@" 2>/dev/null &
  pid=$!
  window=$(first_frame)
}
# The window once it is on screen with pad (0, 0) in the restored preset's red, which the bare
# windows paint everywhere.
first_frame() { "$probe" wait-shown Gridlume 70 80 FF0000 20; }
stop() { kill "$pid"; wait "$pid" 2>/dev/null || true; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Launch to the first frame on screen.
ours=() floor=() toolkit=()
for _ in $(seq ${LAUNCHES:-9}); do
  for which in ours floor toolkit; do
    begin=$(now_ms)
    case $which in
      ours) start "$program" ;;
      floor) start "$bare" Gridlume ;;
      toolkit) start "$bare_imgui" Gridlume ;;
    esac
    elapsed=$(($(now_ms) - begin))
    case $which in
      ours) ours+=("$elapsed") ;;
      floor) floor+=("$elapsed") ;;
      toolkit) toolkit+=("$elapsed") ;;
    esac
    stop
  done
done
ours_median=$(median "${ours[@]}") floor_median=$(median "${floor[@]}")
toolkit_median=$(median "${toolkit[@]}")
echo "launch to first frame: median $ours_median ms; bare window $floor_median ms, ratio" \
  "$(ratio "$ours_median" "$floor_median")×; bare ImGui window $toolkit_median ms, ratio" \
  "$(ratio "$ours_median" "$toolkit_median")×"
echo "  runs: ${ours[*]}; bare: ${floor[*]}; bare ImGui: ${toolkit[*]}"

# The tray's "Show Window" entry, and a click on it as a tray host sends it.
show_window_entry() {
  busctl --user --json=short call -- "$(tray_item)" /MenuBar com.canonical.dbusmenu \
    GetLayout iias 0 -1 0 | grep -o '\[[0-9]*,{"label":{"type":"s","data":"Show Window"' |
    grep -o '^\[[0-9]*' | tr -d '['
}
click_in_tray() {
  busctl --user call -- "$(tray_item)" /MenuBar com.canonical.dbusmenu Event isvu "$1" \
    clicked s "" 0
}
# The close button: into the tray, until no window is left.
hide_to_tray() {
  "$probe" close "$window" >/dev/null
  while xdotool search --name '^Gridlume$' >/dev/null 2>&1; do sleep 0.01; done
}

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
if [[ -z "$(tray_item)" ]]; then
  echo "no tray: the window is only unmapped for the hidden figures"
  xdotool windowunmap "$window"
  sleep 1
  echo "idle CPU, window hidden:   $(measure)"
  hidden_rss=$(rss_kib "$pid")
  "$memory_map" "$pid" "idle memory, window hidden"
  stop
else
  hide_to_tray
  sleep 2
  echo "idle CPU, hidden in the tray: $(measure)"
  hidden_rss=$(rss_kib "$pid")
  "$memory_map" "$pid" "idle memory, hidden in the tray"
  if grep -qE 'libGLX|libgallium|swrast|_dri\.so' "/proc/$pid/maps"; then
    echo "  hidden, the process maps the GL driver:"
    grep -oE '[^ ]*(libGLX|libgallium|swrast|_dri\.so)[^ ]*$' "/proc/$pid/maps" | sort -u | sed 's/^/    /'
  else
    echo "  hidden, the process maps no GL driver (libGLX, libgallium, swrast)"
  fi
  shows=()
  for cycle in $(seq ${CYCLES:-10}); do
    sleep 1
    entry=$(show_window_entry)
    begin=$(now_ms)
    click_in_tray "$entry"
    window=$(first_frame)
    shows+=($(($(now_ms) - begin)))
    sleep 1
    hide_to_tray
    sleep 1
    [[ $cycle == 1 ]] && after_first=$(rss_kib "$pid")
  done
  after_last=$(rss_kib "$pid")
  show_median=$(median "${shows[@]}")
  echo "show from the tray to the first frame: median $show_median ms, against the bare ImGui" \
    "window's launch $toolkit_median ms, ratio $(ratio "$show_median" "$toolkit_median")×"
  echo "  runs: ${shows[*]}"
  awk -v a="$after_first" -v b="$after_last" -v n="${#shows[@]}" 'BEGIN {
    printf "hidden after being shown once %.1f MiB, after %d times %.1f MiB (%+.2f MiB)\n",
      a / 1024, n, b / 1024, (b - a) / 1024 }'
  stop
fi
awk -v v="$visible_rss" -v h="$hidden_rss" -v b="$bare_rss" -v t="$toolkit_rss" 'BEGIN {
  printf "idle memory against the bare window: %.2f× visible, %.2f× hidden\n", v / b, h / b
  printf "idle memory against the bare ImGui window: %.2f× visible, %.2f× hidden\n", v / t, h / t }'

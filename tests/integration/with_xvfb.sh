#!/usr/bin/env bash
# Runs a command on a private Xvfb display, started here and stopped afterwards whatever the
# command's outcome. The display number is chosen by Xvfb itself (-displayfd). The command
# gets a runtime folder of its own too: a Gridlume running elsewhere is not the one it sees.
set -u
display_file=$(mktemp)
cleanup() {
  [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -f "$display_file"
  rm -rf "${runtime_dir:-}"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

Xvfb -displayfd 3 -screen 0 1920x1440x24 -nolisten tcp -noreset 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 500); do
  [[ -s "$display_file" ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.01
done
if [[ ! -s "$display_file" ]]; then
  echo "with_xvfb: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$display_file")"
runtime_dir=$(mktemp -d)
export XDG_RUNTIME_DIR=$runtime_dir
"$@"

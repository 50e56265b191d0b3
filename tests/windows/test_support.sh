# Sourced by the Wine tests.

# They run through tests/integration/with_xvfb.sh and tests/windows/with_wine.sh.
require_wine_and_display() {
  [[ -n "${DISPLAY:-}" && -n "${WINEPREFIX:-}" ]] && return
  echo "run through tests/integration/with_xvfb.sh and tests/windows/with_wine.sh" >&2
  exit 2
}

# wait_for SECONDS COMMAND... polls the command every 0.2 s until it succeeds (status 0) or
# the time is up (status 1).
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 5))); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

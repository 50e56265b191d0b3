#!/usr/bin/env bash
# Runs a command against a private JACK server with the dummy driver, started here and
# stopped and cleaned up afterwards, whatever the command's outcome.
set -u
name="gridlume-test-$$-$RANDOM"
export JACK_DEFAULT_SERVER="$name" JACK_NO_START_SERVER=1

# JACK keeps a registry of servers in shared memory; servers that were killed leave entries
# (and 100 MB segments) behind until it is full ("Too many servers already active"). With no
# JACK server running at all, everything JACK left in /dev/shm is stale.
remove_stale_jack_state() {
  pgrep -x jackd >/dev/null 2>&1 && return
  rm -rf /dev/shm/jack-shm-registry /dev/shm/jack-"$(id -u)"-* /dev/shm/jack_db-"$(id -u)" \
    /dev/shm/jack_sem.* /dev/shm/jack_*_"$(id -u)"_* 2>/dev/null
}

registry="$(dirname "$0")/jack_registry.py"

# Waits until a client can open on the server named $1 (started as $2), at most 5 s.
wait_until_answers() {
  for _ in $(seq 250); do
    JACK_DEFAULT_SERVER="$1" timeout 2 jack_lsp >/dev/null 2>&1 && return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.02
  done
  return 1
}

# Stops a server as a user would, so that it takes its entry out of the registry: SIGTERM and
# a wait; SIGKILL only when it does not end in 10 s.
stop_server() {
  kill -TERM "$1" 2>/dev/null || return 0
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  echo "with_jack: the JACK server $1 did not end on SIGTERM" >&2
  kill -KILL "$1" 2>/dev/null
}

# A killed server's entry is taken back only by a server started later under the same name:
# one is started and stopped for each dead entry of this run (a test may have killed the
# server), and of earlier runs whose with_jack.sh no longer runs (gridlume-test-PID-…).
reclaim_dead_entries() {
  local pid state dead_name owner
  while read -r pid state dead_name; do
    [[ $dead_name == gridlume-test-* ]] || continue
    owner=${dead_name#gridlume-test-}
    owner=${owner%%-*}
    if [[ $dead_name != "$name" ]] && kill -0 "$owner" 2>/dev/null; then continue; fi
    jackd -r -n "$dead_name" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
    local reclaimer=$!
    wait_until_answers "$dead_name" "$reclaimer"
    stop_server "$reclaimer"
    wait "$reclaimer" 2>/dev/null
    rm -rf /dev/shm/jack_sem.*_"$dead_name"_* /dev/shm/jack_"$dead_name"_* 2>/dev/null
  done < <("$registry" --dead)
}

cleanup() {
  if [[ -n "${jackd_pid:-}" ]]; then
    stop_server "$jackd_pid"
    wait "$jackd_pid" 2>/dev/null
  fi
  rm -rf /dev/shm/jack_sem.*_"$name"_* /dev/shm/jack_"$name"_* 2>/dev/null
  reclaim_dead_entries
  remove_stale_jack_state
}
trap cleanup EXIT
trap 'exit 130' INT TERM

remove_stale_jack_state
reclaim_dead_entries
jackd -r -n "$name" -d dummy -r 48000 -p 256 >"${TMPDIR:-/tmp}/$name.log" 2>&1 &
jackd_pid=$!

if ! wait_until_answers "$name" "$jackd_pid"; then
  echo "with_jack: the JACK server did not start:" >&2
  cat "${TMPDIR:-/tmp}/$name.log" >&2
  exit 1
fi
rm -f "${TMPDIR:-/tmp}/$name.log"

# Tests that stop and restart the server take it over through this.
export GRIDLUME_JACKD_PID=$jackd_pid
"$@"

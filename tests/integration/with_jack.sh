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

cleanup() {
  if [[ -n "${jackd_pid:-}" ]] && kill -0 "$jackd_pid" 2>/dev/null; then
    kill -INT "$jackd_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$jackd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$jackd_pid" 2>/dev/null
  fi
  rm -rf /dev/shm/jack_sem.*_"$name"_* /dev/shm/jack_"$name"_* 2>/dev/null
  remove_stale_jack_state
}
trap cleanup EXIT
trap 'exit 130' INT TERM

remove_stale_jack_state
jackd -r -n "$name" -d dummy -r 48000 -p 256 >"${TMPDIR:-/tmp}/$name.log" 2>&1 &
jackd_pid=$!

ready=0
for _ in $(seq 250); do
  if timeout 2 jack_lsp >/dev/null 2>&1; then ready=1; break; fi
  kill -0 "$jackd_pid" 2>/dev/null || break
  sleep 0.02
done
if [[ $ready -ne 1 ]]; then
  echo "with_jack: the JACK server did not start:" >&2
  cat "${TMPDIR:-/tmp}/$name.log" >&2
  exit 1
fi
rm -f "${TMPDIR:-/tmp}/$name.log"

# Tests that stop and restart the server take it over through this.
export GRIDLUME_JACKD_PID=$jackd_pid
"$@"

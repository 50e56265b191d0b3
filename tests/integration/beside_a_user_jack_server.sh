#!/usr/bin/env bash
# Runs a command while a user's own JACK server runs beside it (as the README has one started
# in another terminal), and fails when the command left an entry in JACK's registry of servers
# (only dead ones of earlier runs may have gone), or when the user's server cannot start again
# afterwards. Killed servers leave their entries there, and once 8 are left no JACK server
# starts on the machine.
set -u
registry="$(dirname "$0")/jack_registry.py"
user_server="gridlume-user-$$"

start_user_server() {
  JACK_NO_START_SERVER=1 jackd -r -n "$user_server" -d dummy -r 48000 -p 256 \
    >"${TMPDIR:-/tmp}/$user_server.log" 2>&1 &
  user_pid=$!
  for _ in $(seq 250); do
    JACK_DEFAULT_SERVER="$user_server" timeout 2 jack_lsp >/dev/null 2>&1 && return 0
    kill -0 "$user_pid" 2>/dev/null || break
    sleep 0.02
  done
  echo "beside_a_user_jack_server: the user's JACK server did not start:" >&2
  cat "${TMPDIR:-/tmp}/$user_server.log" >&2
  "$registry" >&2
  return 1
}

stop_user_server() {
  kill -TERM "$user_pid" 2>/dev/null
  wait "$user_pid" 2>/dev/null
}

start_user_server || exit 1
trap 'stop_user_server; rm -f "${TMPDIR:-/tmp}/$user_server.log"' EXIT
before=$("$registry")

"$@"
status=$?

after=$("$registry")
added=$(comm -13 <(sort <<<"$before") <(sort <<<"$after"))
gone_alive=$(comm -23 <(sort <<<"$before") <(sort <<<"$after") | grep -v ' dead ')
if [[ -n "$added" || -n "$gone_alive" ]]; then
  echo "beside_a_user_jack_server: JACK's registry of servers changed." >&2
  echo "before:" >&2; echo "$before" >&2
  echo "after:" >&2; echo "$after" >&2
  status=1
fi
stop_user_server
if ! start_user_server; then status=1; fi
exit $status

#!/usr/bin/env bash
# Runs a command on the test sequencer: its daemon on a private socket, started here and
# stopped after the command (never before: a client whose sequencer vanished would spin on
# POLLHUP), and the shim preloaded, so that every ALSA program the command starts finds
# /dev/snd/seq. GRIDLUME_TEST_SEQ names the socket; a test can stop and start the daemon
# itself (SEQ_DAEMON) to play a sequencer that comes later.
# Usage: with_alsa_seq.sh FIXTURE_DIR COMMAND...  (FIXTURE_DIR holds seq_daemon and the shim)
set -u
fixture=$(cd "$1" && pwd)
shift
folder=$(mktemp -d)
cleanup() {
  [[ -n "${daemon_pid:-}" ]] && kill "$daemon_pid" 2>/dev/null && wait "$daemon_pid" 2>/dev/null
  rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export GRIDLUME_TEST_SEQ=$folder/seq.socket SEQ_DAEMON=$fixture/seq_daemon
"$SEQ_DAEMON" "$GRIDLUME_TEST_SEQ" >"$folder/ready" &
daemon_pid=$!
for _ in $(seq 500); do
  [[ -s "$folder/ready" ]] && break
  kill -0 "$daemon_pid" 2>/dev/null || break
  sleep 0.01
done
if [[ ! -s "$folder/ready" ]]; then
  echo "with_alsa_seq: the test sequencer did not start" >&2
  exit 1
fi
# After any preload already there: AddressSanitizer's runtime must come first.
export LD_PRELOAD=${LD_PRELOAD:+$LD_PRELOAD:}$fixture/libgridlume_test_seq.so
"$@"

#!/usr/bin/env bash
# Runs a test program as an ordinary user: as `nobody` when called as root (who may write any
# file, so refused writes cannot be tested as root), else as the caller. The program is run
# from a copy in a folder of its own, which `nobody` can reach wherever the build lies.
set -euo pipefail
program=${1:?usage: as_ordinary_user.sh PROGRAM [ARGUMENT...]}
shift
if [[ $(id -u) -ne 0 ]]; then
  exec "$program" "$@"
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$program" "$folder/"
chmod 755 "$folder"
cd "$folder"
setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$folder" \
  "$folder/$(basename "$program")" "$@"

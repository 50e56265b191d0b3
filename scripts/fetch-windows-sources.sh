#!/usr/bin/env bash
# Fetches the Debian source packages the Windows build compiles with the cross toolchain
# (Dear ImGui, RtMidi, GLFW, oscpack) into the given folder, unpacked with Debian's patches
# applied. Does nothing when they are already there.
set -euo pipefail

dest=${1:?usage: fetch-windows-sources.sh FOLDER}
packages=(imgui rtmidi glfw3 oscpack)
# The stamp names the packages fetched: a folder from before a package was added is fetched again.
stamp="$dest/.fetched"
[[ -f "$stamp" && "$(cat "$stamp")" == "${packages[*]}" ]] && exit 0

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi

# `apt-get source` needs a deb-src twin of the configured Debian source list.
if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "Adding Debian source package lists"
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
    "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/gridlume-deb-src.sources >/dev/null
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
fi

rm -rf "$dest"
mkdir -p "$dest"
cd "$dest"
apt-get source -qq --download-only "${packages[@]}" 2>apt-source.log ||
  { cat apt-source.log >&2; exit 1; }
# apt verified the downloads against the signed index; dpkg-source still checks the checksums.
for dsc in *.dsc; do
  dpkg-source -x "$dsc" >/dev/null 2>>apt-source.log
done
echo "${packages[*]}" >"$stamp"

#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Gridlume need.
# Idempotent: installs only what is missing, and runs `apt-get update` only then.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build make pkg-config
  libgtest-dev libbenchmark-dev
  nlohmann-json3-dev
  librtmidi-dev libjack-jackd2-dev
  libimgui-dev libglfw3-dev libgl-dev libstb-dev libx11-dev fonts-dejavu-core
  libglib2.0-dev
  # fuzzing (clang with its libFuzzer runtime)
  clang libclang-rt-14-dev
  # test services: a JACK server, an X server and tools to drive a window, a private D-Bus
  # session bus (dbus-run-session), busctl and python3-gi for the fake tray watcher
  jackd2
  xvfb xauth x11-utils xdotool xclip imagemagick
  dbus-daemon python3-gi systemd
)

missing=()
for package in "${packages[@]}"; do
  [[ "$package" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"

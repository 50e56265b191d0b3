#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Gridlume need; with the
# argument `windows`, those of the Windows cross-build and its tests under Wine instead.
# Idempotent: installs only what is missing, and runs `apt-get update` only then.
set -euo pipefail

linux_packages=(
  # build
  g++ cmake ninja-build make pkg-config
  libgtest-dev libbenchmark-dev
  nlohmann-json3-dev
  librtmidi-dev libjack-jackd2-dev libasound2-dev
  libimgui-dev libglfw3-dev libgl-dev libstb-dev libx11-dev fonts-dejavu-core
  libfontconfig-dev
  libglib2.0-dev
  liboscpack-dev
  # pad actions: HTTP requests, and keys typed through XTest
  libcurl4-openssl-dev libxtst-dev
  # fuzzing (clang with its libFuzzer runtime)
  clang libclang-rt-14-dev
  # test services: a JACK server, an X server and tools to drive a window, a private D-Bus
  # session bus (dbus-run-session), busctl and python3-gi for the fake tray watcher
  jackd2
  # aconnect and aseqdump: ALSA's own sequencer tools, on the tests' user-space sequencer
  alsa-utils
  xvfb xauth x11-utils xdotool xclip imagemagick
  dbus-daemon python3-gi systemd
  # oscsend and oscdump: another OSC implementation to talk to
  liblo-tools
  # notify-send and ss, used by the README's OSC example
  libnotify-bin iproute2
  # desktop-file-validate, to read back the start-at-login entry
  desktop-file-utils
  # libdbusmenu-glib, the menu client library of desktop tray hosts, for python3-gi
  gir1.2-dbusmenu-glib-0.4
  # a Japanese font, for names in scripts the built-in font lacks
  fonts-ipafont-gothic
  # checking the Debian package: lintian, and AppStream's validator
  lintian appstream
)

windows_packages=(
  g++-mingw-w64-x86-64-posix cmake ninja-build make
  # the icon is drawn by a program built for this machine
  g++
  # `apt-get source` unpacks with dpkg-source
  dpkg-dev
  # header-only libraries and GoogleTest's sources, the embedded font
  nlohmann-json3-dev libstb-dev googletest fonts-dejavu-core
  # running the build's programs and tests: Wine on a private Xvfb display, driven with xdotool
  wine wine64 xvfb xauth x11-utils xdotool imagemagick libgl1-mesa-dri
  # oscsend and oscdump, to talk OSC with the program
  liblo-tools
  # the setup program
  nsis
)

if [[ "${1:-}" == windows ]]; then
  packages=("${windows_packages[@]}")
else
  packages=("${linux_packages[@]}")
fi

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

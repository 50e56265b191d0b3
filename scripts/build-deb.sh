#!/usr/bin/env bash
# Builds dist/gridlume_<V>_amd64.deb from a Release build folder (make release runs it):
# the program installed under /usr, stripped, with its manual page, desktop entry, icons,
# AppStream description and the machine-readable copyright file; Depends is what the
# program's shared libraries need (dpkg-shlibdeps), and libcurl and fontconfig, which it loads
# itself.
set -euo pipefail
build=${1:?usage: build-deb.sh RELEASE_BUILD_FOLDER OUTPUT_FOLDER}
out=${2:?usage: build-deb.sh RELEASE_BUILD_FOLDER OUTPUT_FOLDER}
cd "$(dirname "$0")/.."
version=$(head -n1 VERSION)
architecture=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/gridlume"

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
# As Debian's own packages are stripped: nothing left of the compiler's notes either.
strip --remove-section=.comment --remove-section=.note "$root/usr/bin/gridlume"
doc="$root/usr/share/doc/gridlume"
mkdir -p "$doc"
install -m 0644 packaging/debian/copyright "$doc/copyright"
gzip -9n -c README.md >"$doc/README.md.gz"
gzip -9n "$root/usr/share/man/man1/gridlume.1"
# A native package's changelog is in Debian's own format: the top entry of CHANGELOG.md.
date=$(sed -n "s/^## $version - //p" CHANGELOG.md | head -n1)
{
  echo "gridlume ($version) unstable; urgency=medium"
  echo
  echo "  * Release $version; see /usr/share/doc/gridlume/README.md.gz for what it does."
  echo
  echo " -- The Gridlume authors <authors@gridlume.org>  $(date -u -R -d "$date 12:00")"
} | gzip -9n >"$doc/changelog.gz"

# dpkg-shlibdeps reads the package's name from a source tree's control file.
mkdir -p "$work/source/debian"
printf 'Source: gridlume\n\nPackage: gridlume\nArchitecture: any\n' >"$work/source/debian/control"
depends=$(cd "$work/source" && dpkg-shlibdeps -O -e "$root/usr/bin/gridlume" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
# libcurl and fontconfig are loaded when first needed, so dpkg-shlibdeps does not see them.
depends="$depends, libcurl4 (>= 7.85.0), libfontconfig1 (>= 2.12.6)"

find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root/usr/bin/gridlume"
mkdir -p "$root/DEBIAN"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums"
cat >"$root/DEBIAN/control" <<CONTROL
Package: gridlume
Version: $version
Architecture: $architecture
Maintainer: The Gridlume authors <authors@gridlume.org>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Recommends: jackd2 | alsa-utils
Section: sound
Priority: optional
Description: paint and play the pads of a USB RGB pad controller
 Gridlume turns an Akai APC mini mk2, a Novation Launchpad Mini [MK3] or a
 Launchpad X into a programmable light-and-button surface. Paint the pad grid
 in a window, a colour and a behaviour (Static, Momentary, Toggle, Radio group)
 per pad, and Gridlume keeps the controller's LEDs equal to that grid over MIDI
 (JACK or the ALSA sequencer), answers pad presses, stores layouts as named
 presets, reconnects when the cable is replugged and lives in the system tray.
CONTROL
mkdir -p "$out"
dpkg-deb --root-owner-group -Zxz --build "$root" "$out/gridlume_${version}_${architecture}.deb" >/dev/null
echo "$out/gridlume_${version}_${architecture}.deb"

#!/usr/bin/env bash
# What `make release` left in the given folder, checked as a user would meet it: exactly the
# release's files, their checksums, a lintian-clean Debian package whose desktop entry and
# AppStream description validate and whose program runs (extracted, and installed with apt
# when run as root), a zip with the program and its licences, and the setup program and its
# uninstaller under Wine (tests/windows/installer_test.sh).
set -uo pipefail
dist=${1:?usage: release_test.sh DIST_FOLDER}
cd "$(dirname "$0")/../.."
version=$(head -n1 VERSION)
deb="gridlume_${version}_$(dpkg --print-architecture).deb"
zip="Gridlume-$version-windows-x64.zip"
setup="Gridlume-$version-setup.exe"
failures=0
check() {  # check DESCRIPTION COMMAND...: runs the command, says whether it passed
  local description=$1
  shift
  if output=$("$@" 2>&1); then
    echo "ok: $description"
  else
    echo "FAILED: $description"
    printf '%s\n' "$output" | sed 's/^/  /'
    failures=$((failures + 1))
  fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check "dist holds exactly the release's files" \
  test "$(ls "$dist" | LC_ALL=C sort | tr '\n' ' ')" == \
  "$(printf '%s\n' "$deb" "$setup" "$zip" SHA256SUMS | LC_ALL=C sort | tr '\n' ' ')"
check "SHA256SUMS matches" sh -c "cd '$dist' && sha256sum --quiet -c SHA256SUMS"

# The Debian package.
check "lintian finds no error or warning" lintian --fail-on error,warning "$dist/$deb"
dpkg-deb -x "$dist/$deb" "$work/root"
check "the desktop entry validates" \
  desktop-file-validate "$work/root/usr/share/applications/gridlume.desktop"
check "the AppStream description validates" \
  appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.gridlume.Gridlume.metainfo.xml"
check "the AppStream release is this version" \
  grep -q "<release version=\"$version\"" "$work/root/usr/share/metainfo/org.gridlume.Gridlume.metainfo.xml"
check "the copyright file is machine-readable" \
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$work/root/usr/share/doc/gridlume/copyright"
check "the manual page reads" sh -c "MANWIDTH=80 man -l '$work/root/usr/share/man/man1/gridlume.1.gz' | grep -q 'gridlume - paint and play'"
check "the package's version is this version" \
  test "$(dpkg-deb -f "$dist/$deb" Version)" == "$version"
check "the extracted program says its version" \
  test "$("$work/root/usr/bin/gridlume" --version)" == "gridlume $version"
mkdir -p "$work/data/Gridlume"
printf '[{"name":"Warm","grid":[]},{"name":"Cold: blue","grid":[]}]' >"$work/data/Gridlume/presets.json"
check "the extracted program lists presets" test "$(XDG_DATA_HOME="$work/data" \
  "$work/root/usr/bin/gridlume" --list-presets | tr '\n' '|')" == "Warm|Cold: blue|"
# Only where no gridlume package is installed already (one removed earlier left its state
# behind unless purged, which does not count).
if [[ $(id -u) -eq 0 ]] &&
  [[ "$(dpkg-query -W -f='${Status}' gridlume 2>/dev/null)" != "install ok installed" ]]; then
  check "apt installs the package with what it depends on" \
    env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "$(realpath "$dist/$deb")"
  check "the installed program says its version" test "$(/usr/bin/gridlume --version)" == \
    "gridlume $version"
  check "apt removes it" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
    remove --purge -y -qq gridlume
  check "nothing of it is left" test ! -e /usr/bin/gridlume
fi

# The portable zip.
check "the zip holds the program, the README and the licences" test "$(python3 -c '
import sys, zipfile
print(" ".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$dist/$zip")" == \
  "LICENSE README.md THIRD-PARTY-NOTICES gridlume.exe"

# The setup program, in a fresh Wine prefix on a private display.
tests/integration/with_xvfb.sh tests/windows/with_wine.sh tests/windows/installer_test.sh \
  "$(realpath "$dist/$setup")" "$version" || failures=$((failures + 1))

if ((failures > 0)); then
  echo "release: $failures checks failed"
  exit 1
fi
echo "release: every check passed"

#!/usr/bin/env bash
# Fills the given folder (make release: dist/) with what reaches users, and nothing else: the
# Debian package, the Windows setup program, the portable Windows zip and SHA256SUMS over them.
# usage: release.sh RELEASE_BUILD_FOLDER WINDOWS_BUILD_FOLDER OUTPUT_FOLDER
set -euo pipefail
release_build=${1:?usage: release.sh RELEASE_BUILD_FOLDER WINDOWS_BUILD_FOLDER OUTPUT_FOLDER}
windows_build=${2:?usage: release.sh RELEASE_BUILD_FOLDER WINDOWS_BUILD_FOLDER OUTPUT_FOLDER}
out=${3:?usage: release.sh RELEASE_BUILD_FOLDER WINDOWS_BUILD_FOLDER OUTPUT_FOLDER}
cd "$(dirname "$0")/.."
version=$(head -n1 VERSION)

rm -rf "$out"
mkdir -p "$out"
scripts/build-deb.sh "$release_build" "$out" >/dev/null

# The setup program (NSIS, from Debian's package, builds it here).
makensis -V2 -DVERSION="$version" -DSOURCE="$PWD" -DBUILD="$(realpath "$windows_build")" \
  -DOUTFILE="$(realpath "$out")/Gridlume-$version-setup.exe" packaging/windows/installer.nsi

# The portable zip: the program and what must travel with it, at the top of the archive.
python3 - "$out/Gridlume-$version-windows-x64.zip" "$windows_build/gridlume.exe" \
  README.md LICENSE THIRD-PARTY-NOTICES <<'PYTHON'
import sys, zipfile
archive, *files = sys.argv[1:]
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as zip:
    for name in files:
        zip.write(name, name.rsplit("/", 1)[-1])
PYTHON

(cd "$out" && find . -maxdepth 1 -type f ! -name 'SHA256SUMS*' -printf '%f\n' | LC_ALL=C sort | xargs sha256sum -- >SHA256SUMS.new &&
  mv SHA256SUMS.new SHA256SUMS)
ls -l "$out"

#!/usr/bin/env bash
# make package-windows: the Windows programs that scripts/build-windows.sh
# made in WINDOWS_BUILD, stripped, with freeglut's DLL, the two meshes and a
# README.txt with Windows' line ends, as OUT_DIR/varnholt-VERSION-windows-x86_64.zip,
# all in one folder of that name: unpacked anywhere, it runs from there.
# Usage: scripts/package-windows.sh WINDOWS_BUILD OUT_DIR
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: scripts/package-windows.sh WINDOWS_BUILD OUT_DIR" >&2; exit 2; }
cd "$(dirname "$0")/.."
windows_build=$1
mkdir -p "$2"
out=$(cd "$2" && pwd)
name=varnholt-$(scripts/version.sh)-windows-x86_64
work=$(mktemp -d "${TMPDIR:-/tmp}/varnholt-zip-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/$name"
cp "$windows_build/varnholt.exe" "$windows_build/varnholt-fit.exe" "$windows_build/libfreeglut.dll" \
  data/cow.obj data/camera.obj "$work/$name/"
# The same zip from the same commit: the programs' own time stamps, and the
# files' in the zip, are the commit's, and the files come in one order.
stamp=$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)
# Without their symbols, as a release hands programs out: a third the size.
SOURCE_DATE_EPOCH=$stamp x86_64-w64-mingw32-strip "$work/$name"/*.exe "$work/$name"/*.dll
sed 's/$/\r/' data/windows-readme.txt >"$work/$name/README.txt"
find "$work/$name" -exec touch -d "@$stamp" {} +
rm -f "$out/$name.zip"
(cd "$work" && find "$name" | LC_ALL=C sort | zip -q -X -@ "$out/$name.zip")
echo "$out/$name.zip"

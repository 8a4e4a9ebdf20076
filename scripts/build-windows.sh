#!/usr/bin/env bash
# Builds freeglut, varnholt.exe and varnholt-fit.exe for 64-bit Windows with
# MinGW-w64 into WINDOWS_BUILD, with freeglut's DLL beside them, and checks
# that the programs need no DLL but Windows' own and freeglut's.
# Usage: scripts/build-windows.sh WINDOWS_BUILD JOBS
#
# freeglut's build is kept in ${XDG_CACHE_HOME:-~/.cache}/varnholt.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: scripts/build-windows.sh WINDOWS_BUILD JOBS" >&2; exit 2; }
windows_build=$1
jobs=$2
cd "$(dirname "$0")/.."
cache="${XDG_CACHE_HOME:-$HOME/.cache}/varnholt"

echo "== freeglut for MinGW-w64"
freeglut=$(scripts/freeglut-mingw.sh "$cache")

echo "== varnholt.exe and varnholt-fit.exe in $windows_build"
cmake -S . -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_PREFIX_PATH="$freeglut" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$windows_build" -j "$jobs" --target varnholt varnholt-fit
cp "$freeglut"/bin/*.dll "$windows_build/"
# Windows' own DLLs, the C runtime among them, and freeglut's: nothing else
# may be needed beside the programs.
system_dlls='^(kernel32|user32|gdi32|advapi32|shell32|ole32|winmm|msvcrt|ucrtbase|opengl32|glu32|ws2_32|api-ms-win-.*)\.dll$'
for program in "$windows_build/varnholt.exe" "$windows_build/varnholt-fit.exe"; do
  others=$(x86_64-w64-mingw32-objdump -p "$program" | awk '/DLL Name:/ { print $3 }' |
           while read -r dll; do
             name=$(echo "$dll" | tr 'A-Z' 'a-z')
             [[ $name =~ $system_dlls ]] || [ -f "$freeglut/bin/$dll" ] || echo "$dll"
           done)
  if [ -n "$others" ]; then
    echo "$program needs DLLs that are neither Windows' nor freeglut's:" $others >&2
    exit 1
  fi
done

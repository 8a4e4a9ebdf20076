#!/usr/bin/env bash
# make test-windows: unpacks the Windows zip (make package-windows) into a
# folder whose path holds a blank, and runs the suite's end-to-end and
# fitting tool tests (built for Linux in LINUX_BUILD) against its programs
# under Wine, on the suite's Xvfb.
# Usage: scripts/test-windows.sh LINUX_BUILD ZIP JOBS
#
# A Wine prefix made once (slow: some 20 s) is kept in
# ${XDG_CACHE_HOME:-~/.cache}/varnholt. Every test process that runs at the
# same time gets a copy of that prefix of its own, which CTest hands out as
# a resource; the copies, and the Wine servers that serve them, are gone at
# the end.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: scripts/test-windows.sh LINUX_BUILD ZIP JOBS" >&2; exit 2; }
linux_build=$1
zip=$(realpath "$2")
jobs=$3
cd "$(dirname "$0")/.."
cache="${XDG_CACHE_HOME:-$HOME/.cache}/varnholt"

work=$(mktemp -d "${TMPDIR:-/tmp}/varnholt-windows-XXXXXX")
prefixes=()
finish() {
  local prefix
  for prefix in "${prefixes[@]}"; do WINEPREFIX="$prefix" wineserver -k 2>/dev/null || :; done
  for prefix in "${prefixes[@]}"; do WINEPREFIX="$prefix" wineserver -w 2>/dev/null || :; done
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# Wine's servers keep their sockets in a folder in TMPDIR that they may
# leave behind: this one goes at the end.
mkdir "$work/tmp"
export TMPDIR="$work/tmp"

echo "== $(basename "$zip"), unpacked"
unpacked="$work/unpacked programs"
mkdir "$unpacked"
unzip -q "$zip" -d "$unpacked"
programs=$(echo "$unpacked"/*/)
programs=${programs%/}
for file in varnholt.exe varnholt-fit.exe libfreeglut.dll cow.obj camera.obj README.txt; do
  [ -f "$programs/$file" ] || { echo "$(basename "$zip") has no $file" >&2; exit 1; }
done

echo "== Wine prefixes"
export WINEDEBUG=-all
# No .NET or browser engine to offer to install, no menu entries written.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
template="$cache/wine-prefix-$(wine --version | tr -c 'A-Za-z0-9.\n-' '_')"
if ! [ -f "$template/made" ]; then
  rm -rf "$template.partial"
  # Without a display: nothing of this shows on the user's screen.
  WINEPREFIX="$template.partial" env -u DISPLAY wineboot --init >/dev/null 2>&1
  WINEPREFIX="$template.partial" wineserver -w
  # Names the server's folder in TMPDIR, which is gone after this run.
  rm -f "$template.partial/wineserver"
  touch "$template.partial/made"
  rm -rf "$template"
  mv "$template.partial" "$template"
fi
resources="$work/resources.json"
{
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"wineprefix": ['
  for ((i = 0; i < jobs; ++i)); do
    prefixes+=("$work/prefix/$i")
    [ "$i" -eq 0 ] || printf ', '
    printf '{"id": "%d", "slots": 1}' "$i"
  done
  printf ']}]}\n'
} >"$resources"
# Wine's own programs and libraries, some 700 MB that Wine only reads, are
# hard links into the template where the file system allows; the registry
# and the users' folders, which Wine writes, are copies.
copy_prefix() {
  mkdir -p "$2/drive_c"
  if ! cp -al "$1/drive_c/windows" "$2/drive_c/" 2>/dev/null; then
    rm -rf "$2/drive_c/windows"
    cp -a "$1/drive_c/windows" "$2/drive_c/"
  fi
  tar -C "$1" --exclude=./drive_c/windows --exclude=./wineserver -cf - . | tar -C "$2" -xf -
}
# Each prefix's Wine server, and the Windows services that the first
# program starts, run for the whole run, with none of a test's pipes: else
# every program that a test starts starts them anew, a second or more. The
# server (kept in the foreground, so that its end is seen) is waited for
# until it listens: a program started before would start a second server
# for the prefix, and one of the two would outlive the run.
server_socket() {
  local folder
  folder=$(cat "$1/wineserver" 2>/dev/null) || return 1
  printf '%s/%s/server-%x-%x/socket' "$TMPDIR" "$folder" $(stat -c '%d %i' "$1")
}
start_prefix() {
  copy_prefix "$template" "$1"
  WINEPREFIX="$1" wineserver --persistent --foreground </dev/null >/dev/null 2>&1 &
  local server=$! socket
  until socket=$(server_socket "$1") && [ -S "$socket" ]; do
    kill -0 "$server" 2>/dev/null || { echo "Wine's server for $1 did not start" >&2; return 1; }
    sleep 0.05
  done
  WINEPREFIX="$1" env -u DISPLAY wine cmd.exe /c exit </dev/null >/dev/null 2>&1
}
starting=()
for prefix in "${prefixes[@]}"; do
  start_prefix "$prefix" &
  starting+=($!)
done
for pid in "${starting[@]}"; do wait "$pid"; done

echo "== the tests under Wine"
# The tests that start the viewer or the tool; those that cannot apply to
# a Windows program skip themselves and say why.
VARNHOLT_WINDOWS_PROGRAMS="$programs" VARNHOLT_WINE_PREFIXES="$work/prefix" \
  scripts/xvfb.sh ctest --test-dir "$linux_build" --output-on-failure -j "$jobs" --resource-spec-file "$resources" \
  -L _PROGRAMS

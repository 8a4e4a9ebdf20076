#!/usr/bin/env bash
# Runs two builds of varnholt-fit on each file and fails unless both end
# with the same status, the same messages and the same bytes written.
# Usage: scripts/same-fit.sh FIT_A FIT_B FILE...
set -uo pipefail
[ $# -ge 3 ] || { echo "usage: scripts/same-fit.sh FIT_A FIT_B FILE..." >&2; exit 2; }
a=$1 b=$2
shift 2
folder=$(mktemp -d "${TMPDIR:-/tmp}/varnholt-same-fit-XXXXXX") || exit 1
trap 'rm -rf "$folder"' EXIT
status=0
for file in "$@"; do
  "$a" "$file" "$folder/a.obj" >"$folder/a.out" 2>"$folder/a.err"
  sa=$?
  "$b" "$file" "$folder/b.obj" >"$folder/b.out" 2>"$folder/b.err"
  sb=$?
  if [ $sa -ne $sb ] || ! cmp -s "$folder/a.out" "$folder/b.out" || ! cmp -s "$folder/a.err" "$folder/b.err" ||
     { [ $sa -eq 0 ] && ! cmp -s "$folder/a.obj" "$folder/b.obj"; }; then
    echo "$file: the two builds differ (status $sa and $sb)"
    status=1
  fi
  rm -f "$folder"/*
done
[ $status -eq 0 ] && echo "The two builds' copies of $# files are the same"
exit $status

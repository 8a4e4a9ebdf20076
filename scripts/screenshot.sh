#!/usr/bin/env bash
# Starts the viewer in a folder, waits for its first frame and saves the
# window as PNG files, one per camera: the first through camera 0, then one
# after each of the given keys (the viewer's own key commands).
# Usage: scripts/screenshot.sh VIEWER MESH_DIR OUT_PREFIX [KEY...]
# Writes OUT_PREFIX.png, then OUT_PREFIX-KEY.png for each key. Needs DISPLAY.
set -euo pipefail
viewer=$(realpath "$1"); dir=$2; out=$3; shift 3
scripts=$(dirname "$(realpath "$0")")
log=$(mktemp)
(cd "$dir" && exec "$viewer") >"$log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -f "$log"' EXIT

window=""
for _ in $(seq 100); do
  window=$(xwininfo -root -children 2>/dev/null | awk '/"Varnholt - Reference"/ {print $1; exit}')
  [ -n "$window" ] && break
  kill -0 $pid 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "no viewer window appeared" >&2; exit 1; }

# Whether two pictures differ in any pixel; a measure that cannot be read
# ends the script.
differ() {
  local measured
  measured=$("$scripts/compare-pictures.sh" "$1" "$2") || exit 1
  awk -v count="${measured%% *}" 'BEGIN { exit !(count > 0) }'
}

# The window is mapped before its first frame is drawn: wait until it shows
# more than one colour, and after a key until it shows another picture than
# the one before (given as the second argument).
capture() {
  for _ in $(seq 300); do
    import -window "$window" "$1"
    if [ "$(identify -format '%k' "$1")" -gt 1 ] && { [ -z "${2:-}" ] || differ "$1" "$2"; }; then
      return 0
    fi
    sleep 0.1
  done
  echo "the window showed no new picture" >&2; return 1
}
capture "$out.png"
echo "$out.png"
last=$out.png
for key in "$@"; do
  xdotool key --window "$window" "$key"
  capture "$out-$key.png" "$last"
  echo "$out-$key.png"
  last=$out-$key.png
done

#!/usr/bin/env bash
# Frame time while the cow turns, and time to the first frame, of the viewer
# against f3d (or against another build of the viewer) on the same mesh.
#
# Every run is a fresh process with bench's swap_times shim preloaded, which
# logs when each glXSwapBuffers returns. The first frame is the time from
# starting the process to the swap of its first whole picture (f3d's first
# swap shows only a corner; see runF3d), the first swap is also reported. Frame time: the viewer is set
# turning with 'r' and the gaps between its next swaps are its frames; f3d
# plays an interaction log that drags the mouse across its window, and the
# gaps between the swaps of that drag are its frames. Each run gives the
# median of its gaps; the two contenders alternate round by round, and the
# ratios (ours / the other's) are taken per round.
#
# Needs an X display (run it under scripts/xvfb.sh, as make bench does).
# Usage: bench/frame_time.sh --build BUILD --mesh FILE [--rounds N] [--frames N]
#                            [--viewer BIN] [--against BIN]
#   --viewer BIN   the viewer to measure (default BUILD/varnholt)
#   --against BIN  compare with this viewer instead of f3d (before/after checks)
#   --once         one run of the viewer alone, its line as summarize prints
#                  it (bench/web_bench.py takes turns with the browser so)
set -euo pipefail

build=build rounds=9 frames=12 mesh= viewer= against= once=
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2 ;;
    --mesh) mesh=$2 ;;
    --rounds) rounds=$2 ;;
    --frames) frames=$2 ;;
    --viewer) viewer=$2 ;;
    --against) against=$2 ;;
    --once) once=1; shift; continue ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
viewer=$(realpath "${viewer:-$build/varnholt}")
shim=$(realpath "$build/bench/libswap_times.so")
[ -n "$against" ] && against=$(realpath "$against")
[ -f "$mesh" ] || { echo "no mesh: --mesh FILE" >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "no X display" >&2; exit 2; }
[ -n "$against$once" ] || command -v f3d >/dev/null || { echo "f3d is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The viewer's folder: the mesh as cow.obj beside our camera marker.
scene="$work/scene"
mkdir "$scene"
ln -s "$(realpath "$mesh")" "$scene/cow.obj"
ln -s "$(realpath "$(dirname "$0")/../data/camera.obj")" "$scene/camera.obj"
# A drag from left to right across f3d's 800 x 600 window, one motion event
# per frame: f3d renders after each.
drag="$work/drag.log"
{
  echo "# StreamVersion 1.1"
  echo "MouseMoveEvent 200 300 0 0 0 0"
  echo "LeftButtonPressEvent 200 300 0 0 0 0"
  for i in $(seq 1 $((frames + 2))); do echo "MouseMoveEvent $((200 + 10 * i)) 300 0 0 0 0"; done
  echo "LeftButtonReleaseEvent $((200 + 10 * (frames + 2))) 300 0 0 0 0"
} > "$drag"

# median(a, n) of a[1..n], for any awk (sorts a copy by insertion).
medianAwk='
  function median(a, n,   b, i, j, x) {
    for (i = 1; i <= n; i++) {
      x = a[i]
      for (j = i - 1; j >= 1 && b[j] > x; j--) b[j + 1] = b[j]
      b[j + 1] = x
    }
    return n % 2 ? b[(n + 1) / 2] : (b[n / 2] + b[n / 2 + 1]) / 2
  }'

swaps() { [ -f "$1" ] && wc -l < "$1" || echo 0; }

# Waits until the file holds at least N swaps, or the process is gone, or a
# minute has passed; false unless the swaps came.
awaitSwaps() {
  local file=$1 count=$2 pid=$3
  for _ in $(seq 1200); do
    [ "$(swaps "$file")" -ge "$count" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# Stops the run's process (its caller's pid) and gives up on the run.
fail() {
  stop "$pid"
  echo "$1" >&2
  exit 1
}

# Prints "FIRST_SWAP_S FIRST_FRAME_S FRAME_MS FRAME_PROCESSOR_MS": the first
# swap and the first whole frame (swap number FULL) from START_NS, and the
# medians of the wall-clock and processor-time gaps between swaps FROM and
# FROM + frames (one-based). Usage: summarize LOG START_NS FULL FROM
summarize() {
  awk -v start="$2" -v full="$3" -v from="$4" -v n="$frames" "$medianAwk"'
    { t[NR] = $1; c[NR] = $2 }
    END {
      if (NR < from + n) exit 1
      for (i = 1; i <= n; i++) {
        gap[i] = (t[from + i] - t[from + i - 1]) / 1e6
        work[i] = (c[from + i] - c[from + i - 1]) / 1e6
      }
      printf "%.4f %.4f %.2f %.2f\n", (t[1] - start) / 1e9, (t[full] - start) / 1e9, median(gap, n), median(work, n)
    }' "$1"
}

# One run of a build of the viewer: start, first frame, 'r', then frames.
runViewer() {
  local bin=$1 log="$work/swaps" start pid window turnedAt
  rm -f "$log"
  start=$(date +%s%N)
  (cd "$scene" && SWAP_TIMES_FILE="$log" LD_PRELOAD="$shim" exec "$bin" >/dev/null 2>&1) &
  pid=$!
  awaitSwaps "$log" 1 "$pid" || fail "the viewer drew no frame"
  window=$(xdotool search --sync --name "^Varnholt - Reference$" | head -1)
  xdotool key --window "$window" r 2>/dev/null
  turnedAt=$(($(swaps "$log") + 1))
  awaitSwaps "$log" $((turnedAt + frames + 1)) "$pid" || fail "the viewer stopped turning"
  stop "$pid"
  # The first frame is whole. The first gap after the key may still hold
  # the wait for it.
  summarize "$log" "$start" 1 $((turnedAt + 1))
}

runF3d() {
  local log="$work/swaps" start pid
  rm -f "$log"
  start=$(date +%s%N)
  SWAP_TIMES_FILE="$log" LD_PRELOAD="$shim" f3d --dry-run --resolution=800,600 \
    --interaction-test-play="$drag" "$scene/cow.obj" >/dev/null 2>&1 &
  pid=$!
  # f3d (VTK) swaps twice before the drag: first a frame drawn at VTK's
  # default 300 x 300 size into a corner of the window, then the whole
  # 800 x 600 frame, its first real picture (screenshots taken at each swap
  # show this). Then one frame per motion event; the first motion's gap
  # holds the start of the interaction.
  awaitSwaps "$log" $((frames + 4)) "$pid" || fail "f3d drew too few frames"
  stop "$pid"
  summarize "$log" "$start" 2 3
}

runOther() { if [ -n "$against" ]; then runViewer "$against"; else runF3d; fi; }

if [ -n "$once" ]; then
  runViewer "$viewer"
  exit
fi

results="$work/rounds"
for _ in $(seq "$rounds"); do
  ours=$(runViewer "$viewer") || exit 1
  theirs=$(runOther) || exit 1
  echo "$ours $theirs" >> "$results"
done

other=${against:+the other build}
other=${other:-f3d}
# Min / median / max of a column, and of the per-round ratios.
awk -v other="$other" -v rounds="$rounds" -v frames="$frames" "$medianAwk"'
  function med(a, n) { return median(a, n) }
  function lo(a, n,   i, m) { m = a[1]; for (i = 2; i <= n; i++) if (a[i] < m) m = a[i]; return m }
  function hi(a, n,   i, m) { m = a[1]; for (i = 2; i <= n; i++) if (a[i] > m) m = a[i]; return m }
  { fs[NR] = $1; ff[NR] = $2; ft[NR] = $3; fp[NR] = $4; ofs[NR] = $5; off[NR] = $6; oft[NR] = $7; ofp[NR] = $8
    rfs[NR] = $1 / $5; rff[NR] = $2 / $6; rft[NR] = $3 / $7; rfp[NR] = $4 / $8 }
  function row(what, format, a, b, r) {
    printf "| %s | " format " | " format " | %.3f / **%.3f** / %.3f |\n", what, med(a, n), med(b, n), lo(r, n), med(r, n), hi(r, n)
  }
  END {
    n = NR
    printf "| measure | ours | %s | ours / %s (min / median / max) |\n|---|---|---|---|\n", other, other
    row("frame time while turning, ms", "%.0f", ft, oft, rft)
    row("processor time per frame, all threads, ms", "%.0f", fp, ofp, rfp)
    row("first whole frame from start, s", "%.3f", ff, off, rff)
    row("first swap from start, s", "%.3f", fs, ofs, rfs)
    printf "\n%d rounds, a fresh process for each run; frame times: the median of %d frames in each run.\n", rounds, frames
  }' "$results"

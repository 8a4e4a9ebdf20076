#!/usr/bin/env bash
# make bench: builds the OBJ reader's benchmark, runs it against
# tinyobjloader and, when their sources are given, fast_obj and rapidobj, on
# generated meshes (kept in BUILD/bench-data, never in the source tree), and
# the fitting tool against the reader, then the viewer's frames against
# f3d's (bench/frame_time.sh) and the page's against the viewer's
# (bench/web_bench.py), and writes the results to docs/bench.md and
# the plot docs/load-time.png.
# Usage: scripts/bench.sh [BUILD] [ROUNDS] [PEERS_DIR]
# PEERS_DIR holds fast_obj/ and rapidobj/ as their authors publish them;
# empty or missing, those two are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-9}
peers=${3:-}
if [ -n "$peers" ] && [ ! -d "$peers" ]; then
  echo "No peers folder $peers: fast_obj and rapidobj are left out"
  peers=
fi
[ -n "$peers" ] && peers=$(cd "$peers" && pwd)
scripts/deps.sh build test bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVARNHOLT_PEERS_DIR="$peers" \
  -DVARNHOLT_WERROR="${VARNHOLT_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target obj_bench varnholt swap_times
data="$build/bench-data"
mkdir -p "$data"
results="$data/results.md"
load=$(cut -d' ' -f1 /proc/loadavg)
scripts/xvfb.sh \
  "$build/bench/obj_bench" --rounds "$rounds" --data "$data" --plot "$data/load-time.dat" | tee "$results"
f3d=$(dpkg-query -W -f='${Version}' f3d)
{
  echo "## Frames against f3d (cow.obj = 1,000,000 triangles v//vn)"
  echo
  echo "bench/frame_time.sh: the viewer turning the cow ('r') and f3d $f3d (Debian package) playing a mouse drag"
  echo "that turns the same mesh, both in 800 x 600 windows on Mesa's software renderer under Xvfb. Frame"
  echo "time: the gaps between buffer swaps, timed by a glXSwapBuffers shim; first whole frame: from starting"
  echo "the process to the swap of its first complete picture (f3d's first swap shows a 300 x 300 corner of"
  echo "its window; its second is the whole frame). The two alternate round by round, a fresh process each run."
  echo
  scripts/xvfb.sh \
    bench/frame_time.sh --build "$build" --mesh "$data/tri-vn-1m.obj" --rounds "$rounds"
  echo
} | tee -a "$results"

scripts/deps.sh web browser
scripts/web.sh build-wasm build-web "$(nproc)" >/dev/null
chromium=$(dpkg-query -W -f='${Version}' chromium-headless-shell)
emscripten=$(dpkg-query -W -f='${Version}' emscripten)
{
  echo "## The page against the Linux viewer"
  echo
  echo "bench/web_bench.py: the page (make web, Emscripten $emscripten) in headless Chromium $chromium"
  echo "(WebGL on its software renderer, SwiftShader) against the Linux viewer (Mesa's software renderer"
  echo "under Xvfb), both at 800 x 600. First frame: the page's from the start of its navigation (its files"
  echo "from 127.0.0.1), the viewer's from starting its process. The page shows at most one frame per"
  echo "animation frame (60 a second), so with our small scene its frame time is the display's, not its work."
  echo
  scripts/xvfb.sh /usr/bin/python3 bench/web_bench.py "$build" build-web "$data/tri-vn-1m.obj" "$rounds"
  echo
} | tee -a "$results"

cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
memory=$(awk '/^MemTotal/ {printf "%.1f GB", $2 / 1048576}' /proc/meminfo)
tinyobj=$(dpkg-query -W -f='${Version}' libtinyobjloader-dev)
{
  echo "# Reader benchmark"
  echo
  echo "Made by \`make bench\` (scripts/bench.sh, bench/obj_bench.cpp) on $(date -u +%Y-%m-%d)."
  echo "Machine: $(nproc) processors, $cpu, $memory of memory; $(uname -sr); g++ $(g++ -dumpfullversion), Release build."
  echo "Yardsticks: tinyobjloader $tinyobj (Debian package, its default single-precision build),"
  echo "\`tinyobj::LoadObj\` with triangulation off."
  if [ -n "$peers" ]; then
    echo "fast_obj (\`fast_obj_read\`) and rapidobj (\`rapidobj::ParseFile\`, materials ignored), built from their"
    echo "unmodified sources with the same compiler and flags; rapidobj once with its own threads (one per"
    echo "processor) and once pinned to one processor (\"one core\"), where its threads take turns."
  else
    echo "fast_obj and rapidobj were not measured: their sources were not given (VARNHOLT_PEERS_DIR)."
  fi
  echo "Files are generated torus grids and a noisy sphere with CR LF line ends, read from the page cache."
  echo "Each load runs in a fresh process. Ours and each other reader take turns in a run of their own, in an"
  echo "order shuffled each round (for the growth table all readers share the rounds). Ratios are ours over"
  echo "the other's, per round. Ours is single-threaded. The machine was shared with other work"
  echo "(load average $load when the run began), which slows loads at random; hence the medians."
  echo
  echo "![load time against file size](load-time.png)"
  echo
  cat "$results"
} > docs/bench.md
readers=$(awk -F'"' 'NR == 1 {print (NF - 1) / 2; exit}' "$data/load-time.dat")
gnuplot -e "data='$data/load-time.dat'; readers=$readers; out='docs/load-time.png'" bench/load_time.gp
echo "Wrote docs/bench.md and docs/load-time.png"

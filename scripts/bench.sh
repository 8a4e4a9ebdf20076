#!/usr/bin/env bash
# make bench: builds the OBJ reader's benchmark, runs it against
# tinyobjloader on generated torus meshes (kept in BUILD/bench-data, never
# in the source tree) and writes the results to docs/bench.md and the plot
# docs/load-time.png. Usage: scripts/bench.sh [BUILD] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-7}
scripts/deps.sh libtinyobjloader-dev gnuplot-nox
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target obj_bench
data="$build/bench-data"
mkdir -p "$data"
results="$data/results.md"
load=$(cut -d' ' -f1 /proc/loadavg)
xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/bench/obj_bench" --rounds "$rounds" --data "$data" --plot "$data/load-time.dat" | tee "$results"

cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
memory=$(awk '/^MemTotal/ {printf "%.1f GB", $2 / 1048576}' /proc/meminfo)
tinyobj=$(dpkg-query -W -f='${Version}' libtinyobjloader-dev)
{
  echo "# Reader benchmark"
  echo
  echo "Made by \`make bench\` (scripts/bench.sh, bench/obj_bench.cpp) on $(date -u +%Y-%m-%d)."
  echo "Machine: $(nproc) processors, $cpu, $memory of memory; $(uname -sr); g++ $(g++ -dumpfullversion), Release build."
  echo "Yardstick: tinyobjloader $tinyobj (Debian package, its default single-precision build),"
  echo "\`tinyobj::LoadObj\` with triangulation off. Files are generated torus grids, read from the page cache."
  echo "Each load runs in a fresh process; ours and tinyobjloader alternate round by round, and each ratio"
  echo "is the median of the per-round ratios. Single-threaded. The machine was shared with other work"
  echo "(load average $load when the run began), which slows loads at random; hence the medians."
  echo
  echo "![load time against file size](load-time.png)"
  echo
  cat "$results"
} > docs/bench.md
gnuplot -e "data='$data/load-time.dat'; out='docs/load-time.png'" bench/load_time.gp
echo "Wrote docs/bench.md and docs/load-time.png"

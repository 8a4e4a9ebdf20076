#!/usr/bin/env bash
# make web: the viewer and the fitting tool compiled to WebAssembly with this
# release's Emscripten (in WASM_BUILD), and the page made of them in
# PAGE_DIR: index.html, its script, the worker, the programs and the meshes,
# a folder that any static web server serves as it is.
# Usage: scripts/web.sh WASM_BUILD PAGE_DIR JOBS
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: scripts/web.sh WASM_BUILD PAGE_DIR JOBS" >&2; exit 2; }
cd "$(dirname "$0")/.."
wasm_build=$1
page=$2
jobs=$3
# Debian's Emscripten finds its JavaScript modules (acorn, for its
# optimiser) where Debian keeps them, also under a node that does not look
# there itself.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B "$wasm_build" -DCMAKE_BUILD_TYPE=Release ${VARNHOLT_WERROR:+-DVARNHOLT_WERROR=$VARNHOLT_WERROR} >/dev/null
cmake --build "$wasm_build" -j "$jobs" --target varnholt varnholt-fit
rm -rf "$page"
mkdir -p "$page"
cp src/web/page/index.html src/web/page/page.js src/web/page/fit-worker.js "$page/"
cp "$wasm_build"/varnholt.js "$wasm_build"/varnholt.wasm "$wasm_build"/varnholt-fit.js "$wasm_build"/varnholt-fit.wasm "$page/"
cp data/cow.obj data/camera.obj "$page/"
cp data/icons/varnholt-64.png "$page/icon.png"
echo "$page"

#!/usr/bin/env bash
# make run: the viewer in the folder of the default meshes. Without an X
# display it runs on a virtual one and saves a screenshot instead (the
# virtual display's packages are installed only then).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  cd data && exec ../build/varnholt
fi
scripts/deps.sh screen
echo "No X display: running the viewer on a virtual X server (Xvfb) and saving a screenshot."
scripts/xvfb.sh scripts/screenshot.sh build/varnholt data build/screenshot

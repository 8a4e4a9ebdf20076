#!/usr/bin/env bash
# SHA256SUMS beside the files that the release commands made in a folder
# (make dist, make package, make package-windows), over all of them.
# Usage: scripts/checksums.sh DIR
set -euo pipefail
cd "$1"
files=()
for file in *.tar.gz *.deb *.zip; do [ -f "$file" ] && files+=("$file"); done
if [ ${#files[@]} -gt 0 ]; then sha256sum "${files[@]}" >SHA256SUMS.part && mv SHA256SUMS.part SHA256SUMS; fi

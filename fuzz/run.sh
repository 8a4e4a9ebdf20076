#!/usr/bin/env bash
# Runs a fuzzer (obj_fuzzer by default, or fit_fuzzer) on a virtual X
# server for SECONDS seconds (default 60), seeded with tests/corpus; the
# corpus it grows (fuzz-corpus-FUZZER) and anything it finds (in
# fuzz-findings, named after the fuzzer) stay in the build folder. Fails
# when it finds anything. Usage:
#   fuzz/run.sh BUILD_DIR [SECONDS] [WORKERS] [FUZZER]
# With WORKERS > 1 it runs that many fuzzing processes side by side (fork
# mode) and keeps going past a finding, so one run can collect several.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build folder}
seconds=${2:-60}
workers=${3:-1}
fuzzer=${4:-obj_fuzzer}
corpus="$build/fuzz-corpus-$fuzzer"
prefix="$build/fuzz-findings/$fuzzer-"
mkdir -p "$corpus" "$build/fuzz-findings"
rm -f "$prefix"*
options=(-rss_limit_mb=2560 -timeout=10 -max_len=65536 -max_total_time="$seconds"
         -artifact_prefix="$prefix" -print_final_stats=1)
if [ "$workers" -gt 1 ]; then options+=(-fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1); fi
# The GL driver keeps caches of its own for the process's lifetime.
export ASAN_OPTIONS=detect_leaks=0
# Nor does it read or fill its code cache in the user's cache folder.
export MESA_SHADER_CACHE_DISABLE=true
# fit_fuzzer's files, and whatever a process that was ended leaves of them,
# in a folder of this run's own, so that runs side by side keep theirs.
TMPDIR=$(mktemp -d "$build/fuzz-tmp-$fuzzer-XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
status=0
scripts/xvfb.sh \
  "$build/fuzz/$fuzzer" "${options[@]}" "$corpus" tests/corpus || status=$?
findings=$(find "$build/fuzz-findings" -type f -path "$prefix*" | wc -l)
echo "fuzz: $fuzzer status $status, $findings finding(s) in $build/fuzz-findings"
[ "$status" -eq 0 ] && [ "$findings" -eq 0 ]

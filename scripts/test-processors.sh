#!/usr/bin/env bash
# make test-processors: the reference-picture test run as on processors this
# machine does not have, each emulated by qemu's user mode, so that a
# reference that holds on one processor only is caught before it lands.
# The software rasteriser compiles its drawing code for the processor it
# finds, so each model draws through the code that processor would get.
# Usage: scripts/test-processors.sh BUILD MODEL... (qemu-x86_64 -cpu help
# lists the models). Needs DISPLAY.
set -uo pipefail
build=${1:?build folder}
shift
test=$build/tests/reference_picture_test
failed=()
for model in "$@"; do
  log=$(qemu-x86_64 -cpu "$model" "$test" 2>&1)
  if [ $? -eq 0 ]; then
    echo "$model: passed"
  else
    echo "$log"
    echo "$model: FAILED"
    failed+=("$model")
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "The reference pictures fail on: ${failed[*]}"; exit 1; }

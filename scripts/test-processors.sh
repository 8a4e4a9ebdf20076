#!/usr/bin/env bash
# make test-processors: the reference-picture test run as on processors this
# machine does not have, each emulated by qemu's user mode, so that a
# reference that holds on one processor only is caught before it lands.
# The software rasteriser compiles its drawing code for the processor it
# finds, so each model draws through the code that processor would get: the
# test program keeps the driver from taking code from its disk cache, where
# a run on the real processor may have left code that the model lacks.
# Usage: scripts/test-processors.sh BUILD MODEL... (qemu-x86_64 -cpu help
# lists the models). Needs DISPLAY.
#
# A model whose run ends by a signal (an instruction the model lacks, say) is
# a failed emulation, not a picture that differs: the line for it names the
# signal.
set -uo pipefail
build=${1:?build folder}
shift
test=$build/tests/reference_picture_test
# qemu writes a core file into the working folder for a program that a
# signal ends.
ulimit -c 0
failed=()
for model in "$@"; do
  log=$(qemu-x86_64 -cpu "$model" "$test" 2>&1)
  status=$?
  if [ $status -eq 0 ]; then
    echo "$model: passed"
  elif [ $status -gt 128 ]; then
    echo "$log" | tail -n 20
    echo "$model: FAILED: the emulation died by signal $((status - 128)) (SIG$(kill -l $((status - 128)))), not by a picture"
    failed+=("$model")
  else
    echo "$log"
    echo "$model: FAILED: the pictures differ from their references (status $status)"
    failed+=("$model")
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "The reference pictures fail on: ${failed[*]}"; exit 1; }

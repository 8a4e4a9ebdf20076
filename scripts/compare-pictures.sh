#!/usr/bin/env bash
# How far apart two pictures of one size are, as ImageMagick's compare
# measures it. Prints "PIXELS STEP": how many pixels differ at all, and the
# largest difference in one channel of one pixel, as a share of full scale
# (1/255 is one step of an 8-bit channel).
# Usage: scripts/compare-pictures.sh A.png B.png
#
# compare prints each measure on standard error: alone (ImageMagick 6, "0",
# "18595") or with its share of the picture in brackets (7, "0 (0)",
# "18595.5 (0.0387)"; the largest difference always so), after any warning
# lines of its own. The measure is read from its last line; anything else is
# an error (status 2), never taken for a count.
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: scripts/compare-pictures.sh A.png B.png" >&2; exit 2; }

number='[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?'

# measure METRIC: the last line of compare's answer, which exits 0 for the
# same pictures and 1 for different ones.
measure() {
  local text status
  text=$(compare -metric "$1" "$2" "$3" null: 2>&1)
  status=$?
  if [ $status -gt 1 ]; then
    echo "compare -metric $1 failed (status $status): $text" >&2
    return 2
  fi
  printf '%s\n' "${text##*$'\n'}"
}

# The count of differing pixels, the first number of its line.
pixels=$(measure AE "$1" "$2") || exit 2
[[ $pixels =~ ^$number(\ \($number\))?$ ]] || { echo "compare printed as its count: $pixels" >&2; exit 2; }
pixels=${pixels%% *}

# The largest difference, the share in brackets (the number before it is in
# the picture's own quantum).
step=$(measure PAE "$1" "$2") || exit 2
[[ $step =~ ^$number\ \($number\)$ ]] || { echo "compare printed as its largest difference: $step" >&2; exit 2; }
step=${step#*(}
echo "$pixels ${step%)}"

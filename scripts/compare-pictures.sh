#!/usr/bin/env bash
# How far apart two pictures of one size are. Prints "PIXELS STEP": how many
# pixels differ at all, and the largest difference in one channel of one
# pixel, as a share of full scale (1/255 is one step of an 8-bit channel).
# Usage: scripts/compare-pictures.sh A.png B.png
#
# Both are measured with ImageMagick on the pictures' difference, as numbers
# that this script asks for, not with compare's metrics, whose meaning
# ImageMagick changes between versions (7.1.2 reports for "AE" not the
# pixels that differ but the sum of their differences). Each answer must be
# a plain number on standard output (what ImageMagick warns of goes to
# standard error); anything else, or pictures of other sizes, is an error
# (status 2), never taken for a measure.
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: scripts/compare-pictures.sh A.png B.png" >&2; exit 2; }

fail() { echo "scripts/compare-pictures.sh: $*" >&2; exit 2; }

# ask PATTERN COMMAND...: the command's standard output, which must match
# the pattern.
count='^[0-9]+$'
share='^[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?$'
ask() {
  local pattern=$1 answer
  shift
  answer=$("$@" 2>/dev/null) || fail "$1 failed on $A and $B"
  [[ $answer =~ $pattern ]] || fail "$1 answered \"$answer\""
  printf '%s\n' "$answer"
}
A=$1 B=$2

size='^[0-9]+x[0-9]+$'
sizeA=$(ask "$size" identify -format '%wx%h' "$A") || exit 2
sizeB=$(ask "$size" identify -format '%wx%h' "$B") || exit 2
[ "$sizeA" = "$sizeB" ] || fail "the pictures' sizes differ: $sizeA and $sizeB"

# The difference of the two, each channel on its own; a pixel counts where
# any of its channels is not 0.
pixels=$(ask "$count" convert "$A" "$B" -compose difference -composite -separate -evaluate-sequence max \
  -threshold 0 -format '%[fx:round(mean*w*h)]' info:) || exit 2
step=$(ask "$share" convert "$A" "$B" -compose difference -composite -format '%[fx:maxima]' info:) || exit 2
echo "$pixels $step"

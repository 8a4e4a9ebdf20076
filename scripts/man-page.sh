#!/usr/bin/env sh
# A man page in roff from its scdoc source: scdoc's output with the paragraph
# breaks that break nothing dropped (one right after a heading or another
# break, one right before a heading or the end, which man page checkers warn
# of), one before the end of an indented block moved after it, where it
# spaces the next item as it was meant to, and the date in the title line
# as a date (scdoc 1.11.4 escapes its hyphens, which makes it none). The
# text that man shows stays the same.
# Usage: scripts/man-page.sh SOURCE.scd PAGE.1
set -eu
scdoc <"$1" | awk '
  BEGIN { paragraph = "^\\.(P|PP|LP)$" }
  { line[NR] = $0 }
  /^\.TH / { gsub(/\\-/, "-", line[NR]) }
  END {
    kept = 0
    for (i = 1; i <= NR; ++i) {
      if (line[i] ~ paragraph && line[i + 1] == ".RE") {
        line[i + 1] = line[i]
        line[i] = ".RE"
      }
      if (line[i] ~ paragraph) {
        if (kept > 0 && out[kept] ~ /^\.(SH|SS|P|PP|LP)( |$)/) continue
        if (i == NR || line[i + 1] ~ /^\.(SH|SS|P|PP|LP)( |$)/) continue
      }
      out[++kept] = line[i]
    }
    for (i = 1; i <= kept; ++i) print out[i]
  }' >"$2.part"
mv "$2.part" "$2"

#!/usr/bin/env bash
# Runs a command with DISPLAY set to a virtual X server (Xvfb) of its own,
# 1280 x 1024 in 24 bits, that lives exactly as long as the command.
# Usage: scripts/xvfb.sh COMMAND [ARG...]
#
# The server never resets: by default an X server resets whenever its last
# client leaves, and a test that connects while it does fails to open the
# display. Xvfb picks a free display number itself and writes it once it
# accepts connections, so parallel runs never meet. The server and this
# script's folder are gone when it ends, whatever ended it; the status is the
# command's own.
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: scripts/xvfb.sh COMMAND [ARG...]" >&2; exit 2; }

folder=$(mktemp -d "${TMPDIR:-/tmp}/varnholt-xvfb-XXXXXX") || exit 1
server=
command=
finish() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$folder"
}
# A signal ends the command (with TERM: a command run in the background
# ignores INT), or the script at once if the command has not started.
pass() {
  if [ -n "$command" ]; then kill -TERM "$command" 2>/dev/null; else exit $((128 + $1)); fi
}
trap finish EXIT
trap 'pass 1' HUP
trap 'pass 2' INT
trap 'pass 15' TERM

mkfifo "$folder/ready"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$folder/ready" </dev/null >/dev/null 2>"$folder/log" &
server=$!
# Blocks until Xvfb has written its number, or has ended without one.
read -r number <"$folder/ready"
if [ -z "${number:-}" ]; then
  echo "Xvfb did not start:" >&2
  cat "$folder/log" >&2
  exit 1
fi

# Run in the background and waited for, so that a signal reaches the trap
# while the command runs rather than after it.
DISPLAY=":$number" "$@" &
command=$!
until wait "$command"; status=$?; ! kill -0 "$command" 2>/dev/null; do :; done
exit "$status"

#!/usr/bin/env bash
# Makes sure the Debian packages that a command needs are installed: installs
# the missing ones when run as root, otherwise prints the apt-get line to run.
# Usage: scripts/deps.sh GROUP...
#
# A group is what one command needs on top of the others it is run with (make
# test asks for build and test). Each word of a group is one need; a need
# that the releases name differently lists its names with '|', and the first
# one that this release's apt knows is taken. A need that no name fits is
# reported, the rest is installed all the same, and the script fails. The names
# carry no compiler version: each release's own clang goes with its own
# sanitizer and fuzzer runtime.
set -euo pipefail

declare -A groups=(
  # Building the viewer and varnholt-fit and their man pages (scdoc), and
  # running the viewer on a display (xdpyinfo tells whether there is one).
  [build]="cmake make g++ libgl-dev|libgl1-mesa-dev libglu1-mesa-dev libglut-dev|freeglut3-dev
           libx11-dev libgl1-mesa-dri x11-utils scdoc"
  # make run without a display: the viewer on Xvfb, its first frame saved.
  [screen]="xvfb imagemagick"
  # The test suite: gtest, PNG pictures, XTest input, its own Xvfb, and the
  # checkers of the desktop entry, the AppStream data and the man pages.
  [test]="libgtest-dev libpng-dev libxtst-dev xvfb desktop-file-utils appstream mandoc"
  # make screenshots: the screen's tools and key presses.
  [screenshots]="xvfb imagemagick xdotool"
  # make test-processors: other processor models, emulated.
  [processors]="qemu-user"
  # make fuzz: clang with its sanitizer and libFuzzer runtime, on Xvfb.
  [fuzz]="clang libclang-rt-dev xvfb"
  # make bench: the yardsticks, the plot, key presses for the frame timing.
  [bench]="libtinyobjloader-dev gnuplot-nox f3d xdotool xvfb"
  # make test-releases: the roots of other releases.
  [releases]="debootstrap debian-archive-keyring zstd"
  # make package-windows and test-windows: the MinGW-w64 cross compiler,
  # dpkg-source for apt-get source, the zip and its unpacking, and Wine
  # (whose package brings its 64-bit loader).
  [windows]="g++-mingw-w64-x86-64-posix wine dpkg-dev zip unzip"
  # make package: Debian's package tools and their checker.
  [package]="build-essential dpkg-dev debhelper lintian"
  # make web: the release's Emscripten (its optimiser runs on node, which
  # it brings) and Python for make serve-web's server.
  [web]="emscripten python3"
  # make test-web: Chromium's headless shell and Firefox ESR, driven over
  # the web sockets of the DevTools protocol and of WebDriver BiDi.
  [browser]="chromium-headless-shell firefox-esr python3-websocket"
  # make build-portable: clang with libc++, the C++ library of macOS.
  [portable]="clang libc++-dev libc++abi-dev"
)

[ $# -gt 0 ] || { echo "usage: scripts/deps.sh GROUP... (groups: ${!groups[*]})" >&2; exit 2; }
needs=()
for group in "$@"; do
  [ -n "${groups[$group]+set}" ] || { echo "scripts/deps.sh: no group $group (groups: ${!groups[*]})" >&2; exit 2; }
  read -r -a words <<<"${groups[$group]//$'\n'/ }"
  needs+=("${words[@]}")
done

# (The tools' output is taken whole: grep -q would stop reading early, and
# the pipe's writer would fail.)
installed() {
  [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == "install ok installed" ]]
}
# A name this release's package lists offer (a version to install).
known() {
  [[ $(apt-cache policy "$1" 2>/dev/null) =~ $'\n'"  Candidate: "[^\(] ]]
}

# Needs that one of their names already fulfils are done; the others wait
# for the package lists.
missing=()
for need in "${needs[@]}"; do
  IFS='|' read -r -a names <<<"$need"
  done=
  for name in "${names[@]}"; do installed "$name" && { done=1; break; }; done
  [ -n "$done" ] || [[ " ${missing[*]} " == *" $need "* ]] || missing+=("$need")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages; run: sudo apt-get install -y ${missing[*]//|*/}"
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 update -qq
chosen=()
unknown=()
for need in "${missing[@]}"; do
  IFS='|' read -r -a names <<<"$need"
  pick=
  for name in "${names[@]}"; do known "$name" && { pick=$name; break; }; done
  if [ -n "$pick" ]; then chosen+=("$pick"); else unknown+=("$need"); fi
done
if [ ${#chosen[@]} -gt 0 ]; then
  echo "Installing ${chosen[*]}"
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${chosen[@]}" >/dev/null
fi
if [ ${#unknown[@]} -gt 0 ]; then
  echo "This release has no package named ${unknown[*]}: installed the others" >&2
  exit 1
fi

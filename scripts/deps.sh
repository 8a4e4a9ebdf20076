#!/usr/bin/env bash
# Makes sure the Debian packages that the build and the tests need are
# installed: installs the missing ones when run as root, otherwise prints the
# apt-get line to run. Usage: scripts/deps.sh [windows] [extra packages...]
set -euo pipefail
# The group "windows": what make test-windows adds, the MinGW-w64 cross
# compiler, Wine (whose package brings its 64-bit loader, wine64, first of
# its alternatives) and dpkg-source for apt-get source.
if [ "${1:-}" = windows ]; then
  shift
  set -- g++-mingw-w64-x86-64-posix wine dpkg-dev "$@"
fi
packages=(cmake make g++ libgl1-mesa-dev libglu1-mesa-dev freeglut3-dev libgl1-mesa-dri
          libgtest-dev libpng-dev libx11-dev libxtst-dev xvfb x11-utils xdotool imagemagick qemu-user
          clang-14 libclang-rt-14-dev
          libc++-dev libc++abi-dev
          "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing packages; run: sudo apt-get install -y ${missing[*]}"
  exit 1
fi

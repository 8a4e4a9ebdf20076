#!/usr/bin/env bash
# One root of scripts/test-releases.sh: mounts what a system needs into ROOT,
# and, in the home folder of ROOT's root user, makes a fresh clone of the
# repository copied there as varnholt-source and runs the README's make run
# and make test in it, as root with a clean environment. Run it in a mount
# and process namespace of its own (as test-releases does), so that its
# mounts and processes end with it.
# Usage: scripts/release-root.sh ROOT DEB_CACHE
# The last line names the failed step: "release-root: FAILED at STEP".
set -uo pipefail
root=$(realpath "$1")
debs=$(realpath "$2")

mounts=()
unmount_all() {
  local i
  # The first process of its own process namespace (as test-releases runs
  # it) ends what it started there before unmounting; anywhere else it
  # leaves processes alone.
  if [ $$ -eq 1 ]; then kill -KILL -1 2>/dev/null; sleep 0.2; fi
  for ((i = ${#mounts[@]} - 1; i >= 0; --i)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"
  done
  mounts=()
}
trap unmount_all EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

fail() { echo "release-root: FAILED at $1"; exit 1; }
mount_in() {  # mount_in TARGET MOUNT-ARGUMENTS...
  local target=$root$1
  shift
  mkdir -p "$target" && mount "$@" "$target" || return 1
  mounts+=("$target")
}
mount_in /proc -t proc proc &&
  mount_in /sys -t sysfs -o ro sysfs &&
  mount_in /dev --bind /dev &&
  mount_in /dev/pts --bind /dev/pts &&
  mount_in /dev/shm -t tmpfs -o mode=1777,nosuid,nodev tmpfs &&
  mount_in /tmp -t tmpfs -o mode=1777,nosuid,nodev tmpfs &&
  mount_in /var/cache/apt/archives --bind "$debs" || fail "mounting /proc, /sys, /dev, /tmp"

cp /etc/resolv.conf "$root/etc/resolv.conf" || fail "copying resolv.conf"
# A snapshot of testing may be past the date its Release file gives.
echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/90varnholt-snapshot"
# Packages installed here start no services.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d" && chmod +x "$root/usr/sbin/policy-rc.d"

# As a new user's root shell, in its home folder: nothing of this
# environment but the path.
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 VARNHOLT_WERROR=ON /bin/bash -c "cd && $1"
}
step() {  # step NAME COMMAND
  echo "=== $1"
  local started=$SECONDS
  # In the background and waited for, so that a signal is handled at once.
  in_root "$2" &
  wait $! || fail "$1"
  echo "=== $1: $((SECONDS - started)) s"
}

step "installing git and make" \
  'DEBIAN_FRONTEND=noninteractive apt-get -qq update &&
   DEBIAN_FRONTEND=noninteractive apt-get -qq install -y --no-install-recommends git make ca-certificates >/dev/null'
step "git clone" 'git clone -q varnholt-source varnholt'
step "make run" 'cd varnholt && make run'
# The first frame is the scene: it matches the README's picture as the
# reference pictures match, no channel more than one step off and at most
# 6 pixels differing.
step "make run's screenshot" '
  cd varnholt && test -s build/screenshot.png &&
  measured=$(scripts/compare-pictures.sh build/screenshot.png docs/camera.png) &&
  echo "pixels that differ from docs/camera.png: ${measured%% *}, largest step: ${measured#* } of full scale" &&
  awk -v count="${measured%% *}" -v peak="${measured#* }" "BEGIN { exit !(count <= 6 && peak <= 1.5 / 255) }"'
step "make test" 'cd varnholt && make test'

#!/usr/bin/env bash
# One root of scripts/test-releases.sh: mounts what a system needs into ROOT
# and runs one job there, as root with a clean environment, in the home
# folder of ROOT's root user. Run it in a mount and process namespace of its
# own (as test-releases does), so that its mounts and processes end with it.
# Usage: scripts/release-root.sh ROOT DEB_CACHE build [web]
#        scripts/release-root.sh ROOT DEB_CACHE install
#
# build: a fresh clone of the repository copied there as varnholt-source;
# the README's make run in it, its first frame checked; the source release
# of the commit (make dist) unpacked, and make test and make package run in
# that, which has no .git (and, given web, make test-web). The package is
# left as varnholt/dist/*.deb.
# install: into a root that has never seen the project's build
# dependencies, the dependencies of the package copied there as
# varnholt.deb, as apt resolves them, then the package with apt install;
# the viewer started in its meshes' folder and its first frame checked,
# varnholt-fit run; then the package purged, and nothing of it may be left:
# the root holds the files and folders, and the alternatives, that it held
# before the package came. Needs the checks' files copied there as
# varnholt-check (scripts/ and docs/camera.png).
# The last line names the failed step: "release-root: FAILED at STEP".
set -uo pipefail
root=$(realpath "$1")
debs=$(realpath "$2")
job=$3
web=${4:-}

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
    HOME=/root LANG=C.UTF-8 VARNHOLT_WERROR=ON DEBIAN_FRONTEND=noninteractive /bin/bash -c "cd && $1"
}
step() {  # step NAME COMMAND
  echo "=== $1"
  local started=$SECONDS
  # In the background and waited for, so that a signal is handled at once.
  in_root "$2" &
  wait $! || fail "$1"
  echo "=== $1: $((SECONDS - started)) s"
}

# A first frame as the README's picture, as the reference pictures match
# it: no channel more than one step off, at most 6 pixels differing.
frame_matches() {  # frame_matches SCRIPTS PICTURE REFERENCE
  echo "measured=\$($1/compare-pictures.sh $2 $3) &&
    echo \"pixels that differ from the README's picture: \${measured%% *}, largest step: \${measured#* } of full scale\" &&
    awk -v count=\"\${measured%% *}\" -v peak=\"\${measured#* }\" 'BEGIN { exit !(count <= 6 && peak <= 1.5 / 255) }'"
}

step "apt's package lists" 'apt-get -qq update'

if [ "$job" = build ]; then
  step "installing git and make" \
    'apt-get -qq install -y --no-install-recommends git make ca-certificates >/dev/null'
  step "git clone" 'git clone -q varnholt-source varnholt'
  step "make run" 'cd varnholt && make run'
  step "make run's screenshot" "cd varnholt && test -s build/screenshot.png && $(frame_matches scripts build/screenshot.png docs/camera.png)"
  step "make dist" 'cd varnholt && make dist && mkdir -p ../release && tar -C ../release -xzf build/dist/varnholt-*.tar.gz'
  step "make test, in the source release" 'cd release/varnholt-* && test ! -e .git && make test'
  # The page with this release's own Emscripten and Chromium.
  if [ "$web" = web ]; then
    step "make test-web, in the source release" 'cd release/varnholt-* && make test-web'
  fi
  step "make package, in the source release" \
    'cd release/varnholt-* && make package && mkdir -p ~/varnholt/dist && cp build/dist/*.deb ~/varnholt/dist/ &&
     ls -l build/dist/*.deb && dpkg-deb -c build/dist/*.deb'
elif [ "$job" = install ]; then
  # What the root holds, but for what its use changes anyway: the package
  # manager's own records and caches, logs, the root user's home.
  snapshot='find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /run -o -path /root \
    -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log \) -prune -o -print | LC_ALL=C sort'
  step "the package's dependencies, as apt resolves them" \
    'apt-get -qq satisfy -y "$(dpkg-deb -f varnholt.deb Depends)" >/dev/null'
  step "the tools of the checks" \
    "apt-get -qq install -y --no-install-recommends xvfb x11-utils xdotool imagemagick >/dev/null &&
     update-alternatives --get-selections >alternatives-before.txt && $snapshot >files-before.txt"
  step "apt install ./varnholt.deb" 'apt-get -qq install -y ./varnholt.deb >/dev/null'
  step "varnholt in /usr/share/varnholt, its first frame" \
    "cd varnholt-check && scripts/xvfb.sh scripts/screenshot.sh /usr/bin/varnholt /usr/share/varnholt ~/first-frame &&
     $(frame_matches scripts ~/first-frame.png docs/camera.png)"
  step "varnholt-fit" 'varnholt-fit --version && varnholt-fit /usr/share/varnholt/cow.obj fitted.obj &&
    test -s fitted.obj && ! cmp -s fitted.obj /usr/share/varnholt/cow.obj'
  step "apt purge varnholt, nothing left" \
    "apt-get -qq purge -y varnholt >/dev/null && ! dpkg -s varnholt >/dev/null 2>&1 &&
     $snapshot | diff files-before.txt - &&
     update-alternatives --get-selections | diff alternatives-before.txt -"
else
  fail "a job of its own: $job"
fi

#!/usr/bin/env bash
# make test-releases: the README's make run and make test, as a new user runs
# them, in fresh minimal roots of the Debian releases: each gets a fresh
# clone of this repository's HEAD and runs make run there, then make test
# and make package in the source release of that commit (make dist; in
# Debian 13's root make test-web too), as root with a clean environment;
# the package is then installed into a root of its own, run and purged
# (scripts/release-root.sh, in mount and process namespaces of their own).
# Warnings are errors there, as in CI.
# Usage: scripts/test-releases.sh [RELEASE...]   (default: bookworm trixie testing)
#
# The roots come from the Debian mirror that this machine's apt sources name
# for its own release. Each bare root is kept as a tarball in the cache folder
# (VARNHOLT_CACHE, else XDG_CACHE_HOME/varnholt, else /var/cache/varnholt),
# and the packages that its apt downloads beside it, so that a later run
# neither bootstraps nor downloads again. Logs: build/test-releases/RELEASE.log
# and RELEASE-install.log.
set -uo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "make test-releases needs root (debootstrap, chroot and mounts): run it as root" >&2
  exit 2
fi
releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(bookworm trixie testing)
for release in "${releases[@]}"; do
  # Names its files in the cache, so a name and nothing else.
  [[ $release =~ ^[a-z][a-z0-9-]*$ ]] || { echo "Not a Debian release's name: $release" >&2; exit 2; }
done
scripts/deps.sh releases || exit 1

source=$(pwd)
commit=$(git rev-parse HEAD) || exit 1
cache=${VARNHOLT_CACHE:-${XDG_CACHE_HOME:-/var/cache}/varnholt}
logs=$source/build/test-releases
mkdir -p "$cache" "$logs" || exit 1

# The first URI of an apt source of type deb that serves this machine's own
# release from its main component, in one-line (.list) or deb822 (.sources)
# form.
host_mirror() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || return 1
  {
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$list" ] || continue
      # deb [options] URI SUITE COMPONENT...
      sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$list" |
        awk -v suite="$codename" '$1 == "deb" && $3 == suite { for (i = 4; i <= NF; ++i) if ($i == "main") { print $2; break } }'
    done
    for list in /etc/apt/sources.list.d/*.sources; do
      [ -f "$list" ] || continue
      awk -v suite="$codename" '
        function stanza_end() {
          if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") &&
              (" " components " ") ~ / main / && enabled != "no") { split(uris, u, " "); print u[1] }
          types = uris = suites = components = enabled = ""
        }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { stanza_end(); next }
        { key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
          if (key == "types") types = $0; else if (key == "uris") uris = $0
          else if (key == "suites") suites = $0; else if (key == "components") components = $0
          else if (key == "enabled") enabled = tolower($0) }
        END { stanza_end() }' "$list"
    done
  } | head -n 1 | grep .
}
mirror=$(host_mirror) || {
  echo "No apt source of this machine names a Debian mirror for its own release" >&2
  exit 1
}
[[ $mirror =~ ^(https?|file):// ]] || { echo "Not a mirror URI: $mirror" >&2; exit 1; }

# A clone of HEAD to copy into each root.
work=$(mktemp -d /var/tmp/varnholt-releases-XXXXXX) || exit 1
inside=
# A root is removed only when nothing is mounted at or below it (as this
# process sees the mounts; the namespaces' own mounts end with them).
mounts_below() {
  awk -v root="$1" '{ gsub(/\\040/, " ", $5); if ($5 == root || index($5, root "/") == 1) print $5 }' \
    /proc/self/mountinfo | sort -r
}
# Removes a root, unless something stays mounted below it: each mount is
# unmounted, the deepest first; one that will not go is only detached, and
# the root is left in place.
remove_root() {
  local mount
  if [ -n "$(mounts_below "$1")" ]; then
    while IFS= read -r mount; do umount "$mount" 2>/dev/null; done < <(mounts_below "$1")
    if [ -n "$(mounts_below "$1")" ]; then
      while IFS= read -r mount; do umount -l "$mount" 2>/dev/null; done < <(mounts_below "$1")
      echo "Something was still mounted below $1: detached, and the folder left in place" >&2
      return 1
    fi
  fi
  rm -rf --one-file-system "$1"
}
remove_work() {
  local root kept=
  for root in "$work"/*/; do
    [ -d "$root" ] && { remove_root "${root%/}" || kept=1; }
  done
  [ -n "$kept" ] || rm -rf "$work"
}
# Whether a process still runs in one of the roots.
root_in_use() {
  local process
  for process in /proc/[0-9]*; do
    [[ $(readlink "$process/root" 2>/dev/null) == "$work"/* ]] && return 0
  done
  return 1
}
# unshare itself ignores TERM while it waits: the namespace's first process
# (its child) is told to end, which ends what runs in the root and unmounts.
finish() {
  if [ -n "$inside" ]; then
    local first
    for first in $(cat /proc/"$inside"/task/*/children 2>/dev/null); do kill -TERM "$first"; done
    wait "$inside" 2>/dev/null
    for _ in $(seq 300); do root_in_use || break; sleep 0.1; done
  fi
  remove_work
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

git clone -q --no-hardlinks "$source" "$work/source" || exit 1
git -C "$work/source" checkout -q --detach "$commit" || exit 1

# RELEASE: the root's tarball, bootstrapped once.
bare_root() {
  local release=$1 tarball=$cache/$1-minbase.tar.zst started
  [ -s "$tarball" ] && return 0
  echo "$release: bootstrapping a minimal root from $mirror"
  started=$SECONDS
  mkdir -p "$cache/$release-debs" "$work/bootstrap-$release" || return 1
  debootstrap --variant=minbase --cache-dir="$cache/$release-debs" \
    "$release" "$work/bootstrap-$release" "$mirror" >"$logs/$release-debootstrap.log" 2>&1 || {
    tail -n 20 "$logs/$release-debootstrap.log"; return 1
  }
  # Its packages are kept beside it already.
  rm -f "$work/bootstrap-$release"/var/cache/apt/archives/*.deb
  tar -C "$work/bootstrap-$release" --numeric-owner -cf - . | zstd -q -T0 >"$tarball.part" &&
    mv "$tarball.part" "$tarball" || { rm -f "$tarball.part"; return 1; }
  remove_root "$work/bootstrap-$release" || return 1
  echo "$release: bootstrapped in $((SECONDS - started)) s, kept as $tarball"
}

# unpack_root RELEASE ROOT: a fresh root of the release, from its tarball.
unpack_root() {
  mkdir -p "$2" "$cache/$1-debs" && zstd -q -d -c "$cache/$1-minbase.tar.zst" | tar -C "$2" --numeric-owner -xf -
}

# run_job RELEASE ROOT JOB LOG [web]: release-root.sh's job in the root, in mount
# and process namespaces of its own, so that what it mounts and starts ends
# with it, however it ends; the failed step, if any, in $step.
run_job() {
  unshare --mount --propagation private --pid --kill-child=TERM \
    scripts/release-root.sh "$2" "$cache/$1-debs" "$3" ${5:+"$5"} >"$4" 2>&1 &
  inside=$!
  wait "$inside"
  local status=$?
  inside=
  step=$(sed -n 's/^release-root: FAILED at //p' "$4" | tail -n 1)
  [ -n "$step" ] || [ $status -eq 0 ] || step="its start (status $status)"
  return $status
}

failed=()
for release in "${releases[@]}"; do
  # Another run that uses this release's cache (its tarball, its packages)
  # goes first.
  [ -z "${lock:-}" ] || exec {lock}>&-
  exec {lock}>"$cache/$release.lock" && flock "$lock" || exit 1
  started=$SECONDS
  if ! bare_root "$release"; then
    echo "$release: FAILED at debootstrap ($logs/$release-debootstrap.log)"
    failed+=("$release (debootstrap)")
    continue
  fi
  # The build: the two commands, the source release and the package.
  root=$work/$release
  log=$logs/$release.log
  unpack_root "$release" "$root" || { echo "$release: FAILED unpacking its root"; failed+=("$release (unpacking)"); continue; }
  cp -a "$work/source" "$root/root/varnholt-source"
  # The page is tested in Debian 13's root, with its Emscripten and Chromium.
  web=
  [ "$release" = trixie ] && web=web
  if run_job "$release" "$root" build "$log" $web; then
    deb=$work/$release.deb
    cp "$root"/root/varnholt/dist/varnholt_*.deb "$deb"
  else
    tail -n 40 "$log"
    echo "$release: FAILED at $step after $((SECONDS - started)) s ($log)"
    failed+=("$release ($step)")
    deb=
  fi
  remove_root "$root" || exit 1
  [ -n "$deb" ] || continue
  echo "$release: built, tested and packaged in $((SECONDS - started)) s ($log)"
  # The package in a root of its own, which has never seen the build.
  root=$work/$release-install
  log=$logs/$release-install.log
  unpack_root "$release" "$root" || { echo "$release: FAILED unpacking its root"; failed+=("$release (unpacking)"); continue; }
  cp "$deb" "$root/root/varnholt.deb"
  mkdir -p "$root/root/varnholt-check/docs" &&
    cp -a "$work/source/scripts" "$root/root/varnholt-check/" && cp "$work/source/docs/camera.png" "$root/root/varnholt-check/docs/"
  if run_job "$release" "$root" install "$log"; then
    echo "$release: the package installed, ran and purged cleanly; passed in $((SECONDS - started)) s ($log)"
  else
    tail -n 40 "$log"
    echo "$release: FAILED at $step, with the package, after $((SECONDS - started)) s ($log)"
    failed+=("$release (package: $step)")
  fi
  remove_root "$root" || exit 1
done
[ ${#failed[@]} -eq 0 ] || { echo "test-releases failed on: ${failed[*]}"; exit 1; }
echo "test-releases: ${releases[*]} passed"

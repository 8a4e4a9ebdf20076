#!/usr/bin/env bash
# make package: the Debian package of the viewer and varnholt-fit for the
# release that this machine runs, built as Debian builds packages
# (dpkg-buildpackage, debhelper with the CMake build, the dependencies
# computed from what the programs link) from the commit at HEAD, or, in an
# unpacked source release, from its files; then checked by lintian, which
# must report neither an error nor a warning. The version is CMake's
# (project VERSION in CMakeLists.txt), written into the package's
# debian/changelog here, so that it comes from one place.
# Usage: scripts/package.sh OUT_DIR    (writes varnholt_VERSION_ARCH.deb there)
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p "$1"
out=$(cd "$1" && pwd)
version=$(scripts/version.sh)
work=$(mktemp -d "${TMPDIR:-/tmp}/varnholt-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/varnholt-$version
mkdir "$stage"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git archive HEAD | tar -x -C "$stage"
  date=$(git log -1 --format=%cD)
else
  # A source release's files, without what its builds have made.
  tar -c --exclude='./build*' . | tar -x -C "$stage"
  date=$(date -R -r CMakeLists.txt)
fi
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-unstable}")
cat >"$stage/debian/changelog" <<EOT
varnholt ($version) $release; urgency=medium

  * Version $version, built for $release.

 -- The Varnholt developers <developers@varnholt.org>  $date
EOT
echo "Building the package of varnholt $version for $release"
(cd "$stage" && dpkg-buildpackage -b -us -uc) >"$work/build.log" 2>&1 || {
  tail -n 40 "$work/build.log"
  echo "scripts/package.sh: dpkg-buildpackage failed" >&2
  exit 1
}
deb=varnholt_${version}_$(dpkg --print-architecture).deb
# Every tag that lintian has to say, informational ones too; only errors and
# warnings fail.
echo "lintian on $deb, every tag (none: nothing to say):"
lintian --fail-on error,warning --display-info --pedantic "$work/$deb" 2> >(grep -v 'root privileges' >&2) ||
  { echo "scripts/package.sh: lintian reports an error or a warning" >&2; exit 1; }
cp "$work/$deb" "$out/"
echo "$out/$deb"

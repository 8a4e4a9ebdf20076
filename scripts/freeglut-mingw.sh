#!/usr/bin/env bash
# Builds freeglut for 64-bit Windows with MinGW-w64 from Debian's source
# package and prints the folder it is installed in (bin/ holds the DLL,
# lib/ the import library and CMake package, include/GL the headers).
# Usage: scripts/freeglut-mingw.sh CACHE_FOLDER
#
# The source comes through apt with a configuration of its own: the Debian
# mirror and suites that this machine's apt sources name, as source
# entries, with their keyrings, so apt checks the signed Release file and
# every file's hash as for any package. The machine's own apt state is
# neither read nor changed. A build stays in CACHE_FOLDER under the
# package's version, and a later run uses it as it is.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: scripts/freeglut-mingw.sh CACHE_FOLDER" >&2; exit 2; }
cache=$1
mkdir -p "$cache"

work=$(mktemp -d "${TMPDIR:-/tmp}/varnholt-freeglut-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The machine's Debian entries (deb822 .sources files and one-line .list
# files) as deb-src entries. Entries of other archives are left out: the
# package comes from Debian alone.
debian_sources() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'function flush() {
           if (types ~ /(^| )deb( |$)/ && uris ~ /debian/ && suites != "")
             printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n%s\n", uris, suites, components,
                    signed == "" ? "" : "Signed-By: " signed "\n"
           types = uris = suites = components = signed = ""
         }
         /^[[:space:]]*#/ { next }
         /^[[:space:]]+[^[:space:]]/ { next }
         /^[[:space:]]*$/ { flush(); next }
         { key = $1; sub(/:$/, "", key); $1 = ""; sub(/^ /, "") }
         key == "Types" { types = $0 } key == "URIs" { uris = $0 } key == "Suites" { suites = $0 }
         key == "Components" { components = $0 } key == "Signed-By" { signed = $0 }
         END { flush() }' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    # deb [options] URI SUITE COMPONENT...: the same line as deb-src.
    awk '$1 == "deb" && /debian/ { $1 = "deb-src"; print }' "$file" >"$work/$(basename "$file").part"
  done
}

mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/source"
debian_sources >"$work/apt/sources.list.d/debian.sources"
cat "$work"/*.part >"$work/apt/sources.list" 2>/dev/null || : >"$work/apt/sources.list"
if ! [ -s "$work/apt/sources.list.d/debian.sources" ] && ! [ -s "$work/apt/sources.list" ]; then
  echo "no Debian archive in this machine's apt sources" >&2
  exit 1
fi
apt_options=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache")
# As root apt fetches as its own unprivileged user, who cannot write here.
[ "$(id -u)" -ne 0 ] || apt_options+=(-o "APT::Sandbox::User=root")
apt-get "${apt_options[@]}" -qq update
version=$(apt-cache "${apt_options[@]}" showsrc freeglut | awk '$1 == "Version:" { print $2; exit }')
[ -n "$version" ] || { echo "no source package freeglut in the apt sources" >&2; exit 1; }

prefix="$cache/freeglut-$version-x86_64-w64-mingw32"
if [ -f "$prefix/built" ]; then
  echo "$prefix"
  exit 0
fi
(cd "$work/source" && apt-get "${apt_options[@]}" -qq source "freeglut=$version" >/dev/null)
tree=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'freeglut-*')
# Built and installed beside the final folder, which then appears whole.
rm -rf "$prefix.partial"
cmake -S "$tree" -B "$work/build" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64 \
  -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres \
  -DCMAKE_BUILD_TYPE=Release -DFREEGLUT_BUILD_DEMOS=OFF -DFREEGLUT_BUILD_STATIC_LIBS=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix.partial" >/dev/null
cmake --build "$work/build" -j "$(nproc)" >/dev/null 2>"$work/build.log" || { cat "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >/dev/null
touch "$prefix.partial/built"
rm -rf "$prefix"
mv "$prefix.partial" "$prefix"
echo "$prefix"

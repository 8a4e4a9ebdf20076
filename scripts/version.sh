#!/usr/bin/env sh
# The version, as CMakeLists.txt's project() gives it to the whole build.
sed -n 's/^project(varnholt VERSION \([0-9][0-9.]*\) .*/\1/p' "$(dirname "$0")/../CMakeLists.txt"

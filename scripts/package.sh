#!/bin/bash
# Builds the Debian package build/wayfern_<version>_amd64.deb (or under $WAYFERN_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WAYFERN_BUILD_DIR:-$root/build}
"$root/scripts/install_deps.sh" run
"$root/scripts/build.sh"
cd "$build" && cpack -G DEB >/dev/null
ls "$build"/wayfern_*_amd64.deb

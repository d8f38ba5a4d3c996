#!/bin/bash
# Configures and builds into build/ (or $WAYFERN_BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WAYFERN_BUILD_DIR:-$root/build}
werror=OFF
[ "${CI:-}" = true ] && werror=ON
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWAYFERN_WERROR=$werror "$@" >/dev/null
elif [ $# -gt 0 ] || [ "${CI:-}" = true ]; then
  cmake -S "$root" -B "$build" -DWAYFERN_WERROR=$werror "$@" >/dev/null
fi
cmake --build "$build" -j "$(nproc)"

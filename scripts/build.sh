#!/bin/bash
# Configures and builds into build/ (or $WAYFERN_BUILD_DIR). Options: --target T (build only T);
# other arguments go to cmake. Configuring is quick and always done, so that packages installed
# since the last build (for instance the test libraries) are picked up.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WAYFERN_BUILD_DIR:-$root/build}
targets=()
cmake_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --target) targets+=(--target "$2"); shift 2 ;;
    *) cmake_args+=("$1"); shift ;;
  esac
done
werror=OFF
[ "${CI:-}" = true ] && werror=ON
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
cmake -S "$root" -B "$build" "${generator[@]}" -DWAYFERN_WERROR=$werror "${cmake_args[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" "${targets[@]}"

#!/bin/bash
# Builds Wayfern and renders its screens with sample content to docs/screenshots/ (or to the
# folder given), off screen. Runs inside a loopback-only network namespace when it can, although
# the tool keeps its networking on loopback anyway.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WAYFERN_BUILD_DIR:-$root/build}
out=${1:-$root/docs/screenshots}
# The whole tree is built, tests included, so their packages are needed too.
"$root/scripts/install_deps.sh" test
"$root/scripts/build.sh"
tool=("$build/tools/wayfern_screenshots" "$out")
if "$root/scripts/netns.sh" can-sandbox; then
  exec "$root/scripts/netns.sh" sandbox "${tool[@]}"
fi
exec "${tool[@]}"

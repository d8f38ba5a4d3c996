#!/bin/bash
# Installs what is missing, builds and starts Wayfern.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install_deps.sh" run
"$root/scripts/build.sh" --target wayfern
exec "${WAYFERN_BUILD_DIR:-$root/build}/src/wayfern" "$@"

#!/bin/bash
# Builds and runs the transfer benchmark: a 1 GiB file (or the size given, e.g. 4G) moved between
# two processes over loopback, for Wayfern -> Wayfern, a raw TCP copy and a Node ws peer. Installs
# the Node peer's packages (ws, bufferutil) into bench/node_modules first, then runs every case
# inside the loopback-only network sandbox. Not part of the test command.
#   bash bench/run_transfer_bench.sh [SIZE] [CASES]     e.g. 4G a
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WAYFERN_BUILD_DIR:-$root/build}
size=${1:-1G}
cases=${2:-a,b,c,d,e,f}
if [ ! -f "$build/build.ninja" ]; then
  "$root/scripts/install_deps.sh" test
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target transfer_bench
command -v node >/dev/null && command -v npm >/dev/null || { echo "run_transfer_bench: the Node peer needs node and npm" >&2; exit 2; }
if [ ! -d "$root/bench/node_modules/ws" ] || [ ! -d "$root/bench/node_modules/bufferutil" ]; then
  (cd "$root/bench" && npm install --no-package-lock --no-audit --no-fund --loglevel=error)
fi
exec "$root/scripts/netns.sh" sandbox "$build/bench/transfer_bench" run --size "$size" --cases "$cases" \
  --node-peer "$root/bench/node_peer.js"

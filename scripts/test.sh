#!/bin/bash
# Installs what is missing, builds and runs the whole test suite; exits non-zero on any failure.
# The suite runs inside a fresh network namespace with loopback only whenever that can be had,
# so that no beacon can leave the machine. Tests that would broadcast skip when it cannot.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WAYFERN_BUILD_DIR:-$root/build}
"$root/scripts/install_deps.sh" test
"$root/scripts/build.sh"
export AVAHI_COMPAT_NOWARN=1
ctest_cmd=(ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" "$@")
if "$root/scripts/netns.sh" can-sandbox; then
  exec "$root/scripts/netns.sh" sandbox "${ctest_cmd[@]}"
fi
echo "test.sh: no private network namespace here; tests that broadcast will be skipped" >&2
exec "${ctest_cmd[@]}"

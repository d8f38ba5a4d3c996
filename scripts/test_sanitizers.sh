#!/bin/bash
# Builds the test suite with AddressSanitizer and UndefinedBehaviorSanitizer and runs it the way
# scripts/test.sh does (inside the loopback-only network namespace when it can). Exits non-zero on
# any failure, and any sanitizer report fails its test. Extra arguments go to ctest.
#
# WAYFERN_ASAN_BUILD_DIR is the build (default: the normal build directory, $WAYFERN_BUILD_DIR or
# build, with -asan). It is lean on purpose, to keep CI short: no optimisation and no debug info
# (compiling is most of the time; the suite itself runs in about a minute), precompiled headers
# for the tests, neither benchmarks nor tools; reports still name every function.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WAYFERN_ASAN_BUILD_DIR:-${WAYFERN_BUILD_DIR:-$root/build}-asan}
"$root/scripts/install_deps.sh" test
werror=OFF
[ "${CI:-}" = true ] && werror=ON
if [ ! -f "$build/build.ninja" ]; then
  # Debug keeps Q_ASSERT and Qt's own checks on.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g0" \
    -DWAYFERN_SANITIZE=ON -DWAYFERN_PCH=ON -DWAYFERN_BENCH=OFF -DWAYFERN_TOOLS=OFF -DWAYFERN_WERROR=$werror >/dev/null
else
  cmake -S "$root" -B "$build" -DWAYFERN_WERROR=$werror >/dev/null
fi
cmake --build "$build" -j "$(nproc)"

export AVAHI_COMPAT_NOWARN=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:check_initialization_order=1:strict_init_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Kernels that randomise mmap with more than 28 bits leave ASan's shadow no room; without address
# randomisation it always fits.
run=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ]; then
  run=(setarch "$(uname -m)" -R)
fi
ctest_cmd=("${run[@]}" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@")
if "$root/scripts/netns.sh" can-sandbox; then
  exec "$root/scripts/netns.sh" sandbox "${ctest_cmd[@]}"
fi
echo "test_sanitizers.sh: no private network namespace here; tests that broadcast will be skipped" >&2
exec "${ctest_cmd[@]}"

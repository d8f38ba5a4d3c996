#!/bin/bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a bounded time, starting
# from the seed corpus in fuzz/corpus. Exits non-zero when a target finds a fault; the input that
# shows it is written next to the build as crash-*, leak-*, timeout-* or oom-*.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     SECONDS per target (default 60); targets:
#                                             stream_parser_fuzz beacon_fuzz websocket_frames_fuzz
#                                             (default all three)
#
# WAYFERN_FUZZ_BUILD_DIR is the build (default: the normal build directory, $WAYFERN_BUILD_DIR or
# build, with -fuzz); inputs found worth keeping collect in its corpus/ folder, so a later run goes
# on from there. WAYFERN_FUZZ_JOBS runs that many fuzzing processes per target in parallel
# (default 1). WAYFERN_FUZZ_SCRATCH is where the parser target writes files (default the system
# temporary folder). Extra libFuzzer flags: WAYFERN_FUZZ_FLAGS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WAYFERN_FUZZ_BUILD_DIR:-${WAYFERN_BUILD_DIR:-$root/build}-fuzz}
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(stream_parser_fuzz beacon_fuzz websocket_frames_fuzz)
jobs=${WAYFERN_FUZZ_JOBS:-1}

"$root/scripts/install_deps.sh" fuzz
werror=OFF
[ "${CI:-}" = true ] && werror=ON
if [ ! -f "$build/build.ninja" ]; then
  # Debug keeps Q_ASSERT; -O1 is what libFuzzer and the sanitizers are tuned for; line tables are
  # all a report needs to name file and line, and much quicker to build than full debug info.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DWAYFERN_FUZZ=ON -DWAYFERN_TESTS=OFF -DWAYFERN_BENCH=OFF \
    -DWAYFERN_TOOLS=OFF -DWAYFERN_WERROR=$werror >/dev/null
else
  cmake -S "$root" -B "$build" -DWAYFERN_WERROR=$werror >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
# Reports name functions and lines only with a symbolizer; llvm-14 installs it off the PATH.
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || echo /usr/lib/llvm-14/bin/llvm-symbolizer)}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The targets run side by side, so the whole run takes SECONDS whatever their number; each one's
# output goes to its own log next to the build and is shown when it ends.
logs=$build/logs
mkdir -p "$logs" "$build/artifacts"
pids=()
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1
         -artifact_prefix="$build/artifacts/$name-")
  [ -f "$root/fuzz/$name.dict" ] && flags+=(-dict="$root/fuzz/$name.dict")
  if [ "$jobs" -gt 1 ]; then
    flags+=(-jobs="$jobs" -workers="$jobs")
  fi
  echo "fuzz.sh: $target for ${seconds}s ($jobs job(s)), corpus $corpus, log $logs/$name.log" >&2
  # New inputs go to the first folder; the seeds in the repository are only read.
  # shellcheck disable=SC2086
  "$build/fuzz/$target" "${flags[@]}" ${WAYFERN_FUZZ_FLAGS:-} "$corpus" "$root/fuzz/corpus/$name" \
    >"$logs/$name.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  name=${target%_fuzz}
  if wait "${pids[$i]}"; then
    echo "fuzz.sh: $target passed: $(grep -E '^Done [0-9]+ runs' "$logs/$name.log" | tail -1)" >&2
  else
    tail -n 60 "$logs/$name.log" >&2
    echo "fuzz.sh: $target found a fault; the input is in $build/artifacts/" >&2
    status=1
  fi
done
exit $status

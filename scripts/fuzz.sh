#!/bin/sh
# Builds the libFuzzer targets with clang in their own build folder and runs
# each for a bounded time from the committed seeds: the BMP target, then the
# picture target (BMP, PNG and JPEG chosen by signature), sharing the run time.
# Fails on a crash, leak, sanitizer report or timeout; the reproducer lands in
# $BUILD/artifacts.
#   FUZZ_SECONDS  total run time (default 60), half for each target, at least 1 s each
#   FUZZ_BUILD    build folder (default build-fuzz)
#   CXXFLAGS      extra compiler flags for the whole build
set -eu

cd "$(dirname "$0")/.."
BUILD=${FUZZ_BUILD:-build-fuzz}
SECONDS_TO_RUN=${FUZZ_SECONDS:-60}
# -max_total_time=0 would mean "no limit", so neither share may drop to 0.
PICTURE_SECONDS=$((SECONDS_TO_RUN / 2))
[ "$PICTURE_SECONDS" -ge 1 ] || PICTURE_SECONDS=1
BMP_SECONDS=$((SECONDS_TO_RUN - PICTURE_SECONDS))
[ "$BMP_SECONDS" -ge 1 ] || BMP_SECONDS=1

# The library is instrumented for coverage and the sanitizers; only the fuzz
# targets themselves link the libFuzzer runtime.
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRELO_BUILD_FUZZ=ON -DKESTRELO_BUILD_TESTS=OFF -DKESTRELO_BUILD_BENCH=OFF \
  -DKESTRELO_SANITIZE=address,undefined \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link ${CFLAGS:-}" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link ${CXXFLAGS:-}"
cmake --build "$BUILD" -j2 --target kestrelo_fuzz_bmp kestrelo_fuzz_picture

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrelo-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$BUILD/artifacts"

# fuzz TARGET SECONDS SEED...: runs on a scratch copy of the seeds, so the
# committed corpus never changes.
fuzz() {
  target=$1
  seconds=$2
  shift 2
  mkdir "$work/$target"
  cp "$@" "$work/$target"/
  "$BUILD/fuzz/$target" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 -timeout=10 \
    -artifact_prefix="$BUILD/artifacts/" -print_final_stats=1 \
    "$work/$target"
}

fuzz kestrelo_fuzz_bmp "$BMP_SECONDS" fuzz/corpus/bmp/*.bmp
fuzz kestrelo_fuzz_picture "$PICTURE_SECONDS" fuzz/corpus-picture/* fuzz/corpus/bmp/*.bmp

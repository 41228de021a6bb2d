#!/bin/sh
# Builds the libFuzzer targets with clang in their own build folder and runs
# each for a bounded time from the committed seeds, one after another: the
# BMP reader, the picture reader (BMP, PNG and JPEG chosen by signature), card
# templates, table files (key, type ranges, roster, results), pasted roster
# text, pasted answer text, the GBK conversion and damaged session stores.
# Fails on a crash, leak, sanitizer report or timeout; the reproducer lands
# in $BUILD/artifacts.
#   FUZZ_SECONDS  total run time (default 60), shared evenly, at least 1 s each
#   FUZZ_TARGETS  the targets to run (default all), e.g. "table gbk"
#   FUZZ_BUILD    build folder (default build-fuzz)
#   CXXFLAGS      extra compiler flags for the whole build
set -eu

cd "$(dirname "$0")/.."
BUILD=${FUZZ_BUILD:-build-fuzz}
SECONDS_TO_RUN=${FUZZ_SECONDS:-60}
TARGETS=${FUZZ_TARGETS:-bmp picture template table roster_paste answer_text gbk session_store}

count=0
for t in $TARGETS; do count=$((count + 1)); done
# -max_total_time=0 would mean "no limit", so no share may drop to 0.
EACH=$((SECONDS_TO_RUN / count))
[ "$EACH" -ge 1 ] || EACH=1

# The library is instrumented for coverage and the sanitizers; only the fuzz
# targets themselves link the libFuzzer runtime.
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRELO_BUILD_FUZZ=ON -DKESTRELO_BUILD_TESTS=OFF -DKESTRELO_BUILD_BENCH=OFF -DKESTRELO_WERROR=ON \
  -DKESTRELO_SANITIZE=address,undefined,float-cast-overflow \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link ${CFLAGS:-}" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link ${CXXFLAGS:-}"
build_targets=
for t in $TARGETS; do build_targets="$build_targets kestrelo_fuzz_$t"; done
# shellcheck disable=SC2086
cmake --build "$BUILD" -j2 --target $build_targets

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

for t in $TARGETS; do
  case $t in
    bmp) fuzz kestrelo_fuzz_bmp "$EACH" fuzz/corpus/bmp/*.bmp ;;
    picture) fuzz kestrelo_fuzz_picture "$EACH" fuzz/corpus-picture/* fuzz/corpus/bmp/*.bmp ;;
    template) fuzz kestrelo_fuzz_template "$EACH" fuzz/corpus-template/* ;;
    table) fuzz kestrelo_fuzz_table "$EACH" fuzz/corpus-table/* ;;
    roster_paste) fuzz kestrelo_fuzz_roster_paste "$EACH" fuzz/corpus-roster-paste/* ;;
    answer_text) fuzz kestrelo_fuzz_answer_text "$EACH" fuzz/corpus-answer-text/* ;;
    gbk) fuzz kestrelo_fuzz_gbk "$EACH" fuzz/corpus-gbk/* ;;
    session_store) fuzz kestrelo_fuzz_session_store "$EACH" fuzz/corpus-session-store/* ;;
    *) echo "fuzz.sh: no target '$t'" >&2; exit 2 ;;
  esac
done

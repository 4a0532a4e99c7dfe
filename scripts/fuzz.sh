#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on, in build-fuzz/) and runs each target for
# SECONDS seconds (default 20), one after the other. New inputs go to
# build-fuzz/corpus/TARGET; the committed seeds in tests/fuzz/corpus/TARGET
# are read, never written. A finding is saved as build-fuzz/findings/TARGET-*
# and fails the script.
#
#   scripts/fuzz.sh            # 20 s per target
#   scripts/fuzz.sh 3600       # an hour per target
#   FUZZ_TARGETS=decode scripts/fuzz.sh 600
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-20}
targets=${FUZZ_TARGETS:-line_reader decode roundtrip yenc scan mime}
build=$root/build-fuzz

flags="-O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
# 64 KiB channel blocks: a new worker per input costs less, and lines cross
# blocks more often.
flags+=" -DOMBREL_CHANNEL_BUFFER_KIB=64"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_CXX_FLAGS="$flags" \
  -DOMBREL_FUZZ=ON -DOMBREL_BUILD_WINDOW=OFF -DOMBREL_WERROR=ON >/dev/null
cmake --build "$build" -j 2 --target $(printf 'fuzz_%s ' $targets)

mkdir -p "$build/findings"
# The targets write files on every input, in a work folder of their own:
# in memory when it can be, and removed here, since libFuzzer ends a timed
# run without the targets' own clean-up.
base=${TMPDIR:-/tmp}
[[ -d /dev/shm && -w /dev/shm ]] && base=/dev/shm
TMPDIR=$(mktemp -d "$base/ombrel-fuzz-run-XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in $targets; do
  mkdir -p "$build/corpus/$t"
  echo "fuzzing $t for ${seconds}s"
  dict=()
  [[ -f tests/fuzz/$t.dict ]] && dict=(-dict="$root/tests/fuzz/$t.dict")
  # The targets move into a temporary folder of their own: paths are absolute.
  "$build/fuzz_$t" "${dict[@]}" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$t-" \
    "$build/corpus/$t" "$root/tests/fuzz/corpus/$t" 2>"$build/fuzz-$t.log" || {
    tail -n 60 "$build/fuzz-$t.log" >&2
    echo "fuzz target $t found a problem: see $build/findings/ and $build/fuzz-$t.log" >&2
    exit 1
  }
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$build/fuzz-$t.log" |
    sed "s/^/  $t /"
done

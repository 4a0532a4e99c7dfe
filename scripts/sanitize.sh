#!/usr/bin/env bash
# Builds the codec, the command-line program and every test suite with
# AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan/, the
# window left out) and runs the tests there. Any report stops the test that
# made it, so the run fails: -fno-sanitize-recover=all, or UBSan would only
# print and go on. Then the suites of the file layer, the worker and the
# command line again with ThreadSanitizer (in build-tsan/).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DOMBREL_BUILD_WINDOW=OFF -DOMBREL_STATIC_RUNTIME=OFF -DOMBREL_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j "$jobs"

# ThreadSanitizer over what has a second thread: the channels read ahead
# and write behind on one (build-tsan/).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="-O1 -g -fno-omit-frame-pointer -fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DOMBREL_BUILD_WINDOW=OFF -DOMBREL_STATIC_RUNTIME=OFF -DOMBREL_WERROR=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target files_tests worker_tests cli_tests ombrel-cli
export TSAN_OPTIONS=halt_on_error=1
for suite in files_tests worker_tests cli_tests; do
  (cd build-tsan && "./$suite" --gtest_brief=1)
done

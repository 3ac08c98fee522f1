#!/usr/bin/env bash
# Builds the core, its tests and the evaluator with GCC under AddressSanitizer and
# UndefinedBehaviorSanitizer (every finding fatal) in build-asan/, without the desktop
# program, and runs their tests with ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DARIF_GUI=OFF -DARIF_TESTS=ON -DARIF_FUZZ=OFF -DARIF_BENCH=OFF >/dev/null
cmake --build build-asan -j 2
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/scripts/lsan-suppressions.txt":print_suppressions=0 \
  ctest --test-dir build-asan --output-on-failure -j 2

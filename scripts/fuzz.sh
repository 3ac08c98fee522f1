#!/usr/bin/env bash
# Builds the libFuzzer target with clang in build-fuzz/ (the core instrumented for coverage,
# AddressSanitizer and UndefinedBehaviorSanitizer on, every finding fatal) and runs it from the
# seed corpus in tests/fuzz/corpus for ARIF_FUZZ_SECONDS seconds (30 by default). Fails on any
# crash, sanitizer report, failed check, leak or time-out; the input that did it is left in
# build-fuzz/ as crash-*, leak-* or timeout-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${ARIF_FUZZ_SECONDS:-30}
sanitizers="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
  -DARIF_GUI=OFF -DARIF_TESTS=ON -DARIF_FUZZ=ON >/dev/null
cmake --build build-fuzz --target arif_fuzz_core -j 2

# The working corpus grows as the fuzzer finds new paths; the seeds stay as they are.
corpus=build-fuzz/corpus
mkdir -p "$corpus"
cp tests/fuzz/corpus/* "$corpus"/
echo "Fuzzing for ${seconds} s..."
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build-fuzz/tests/fuzz/arif_fuzz_core -max_total_time="$seconds" -timeout=20 \
  -rss_limit_mb=2048 -max_len=4096 -artifact_prefix=build-fuzz/ -print_final_stats=1 \
  "$corpus" 2> build-fuzz/fuzz.log || {
    tail -n 60 build-fuzz/fuzz.log >&2
    echo "The fuzzer found a fault; see build-fuzz/fuzz.log and the crash-* file there." >&2
    exit 1
  }
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' build-fuzz/fuzz.log || true

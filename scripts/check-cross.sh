#!/usr/bin/env bash
# Cross-builds the arithmetic core, its tests and arifmometr-eval for arm64, 32-bit ARM (armhf)
# and s390x (big-endian) with Debian's cross compilers and runs them under qemu-user, with the
# target's C and C++ libraries from Debian's cross packages (qemu -L /usr/<triple>; a static
# glibc cannot load the locales that the separator tests compile): the core's tests, then a million and more generated evaluations whose answers must
# equal the native evaluator's byte for byte. GoogleTest is built for each target from
# /usr/src/googletest. The MPFR reference tests are native only (no MPFR for the targets).
#   scripts/check-cross.sh [LINES]      (default 1,000,000 lines with "." and 100,000 with ",")
# Builds in build-cross/: native/ (the x86-64 evaluator to agree with) and one folder per target.
# Every configure, build and test step writes its whole output to build-cross/logs/<step>.log;
# a step that fails prints the part of its log that explains it (the compiler's errors, the
# failed tests' output, the log's end) and its path, and the script stops.
set -euo pipefail
cd "$(dirname "$0")/.."
lines=${1:-1000000}
root=$PWD
jobs=2
logs=$root/build-cross/logs
mkdir -p "$logs"

# step NAME COMMAND...: runs the command with its output in $logs/NAME.log.
step() {
  local name=$1 log=$logs/$1.log
  shift
  local status=0
  "$@" >"$log" 2>&1 || status=$?
  if ((status == 0)); then
    return 0
  fi
  {
    echo "== $name failed (status $status): $*"
    # The compiler's and the linker's messages, and each failed test's output (ctest
    # --output-on-failure prints it between the test's line and the next test's).
    grep -n -E -A 12 \
      'error:|Error |FAILED:|undefined reference|\*\*\*Failed|\*\*\*Exception|\[  FAILED  \]' \
      "$log" | head -n 150 || true
    echo "-- the end of $log:"
    tail -n 30 "$log"
  } >&2
  exit "$status"
}

targets=(
  "aarch64 aarch64-linux-gnu qemu-aarch64"
  "armhf arm-linux-gnueabihf qemu-arm"
  "s390x s390x-linux-gnu qemu-s390x"
)

# The native evaluator that the others must agree with.
step native-configure cmake -S . -B build-cross/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DARIF_GUI=OFF -DARIF_TESTS=OFF
step native-build cmake --build build-cross/native -j "$jobs" --target arifmometr-eval
native_eval=$root/build-cross/native/cli/arifmometr-eval

work=$root/build-cross/corpus
mkdir -p "$work"
# Generated once; the generator and its arguments fix the bytes.
stamp="$lines $(sha1sum scripts/gen-evaluations.py | cut -d' ' -f1)"
if [[ ! -f $work/stamp || "$(cat "$work/stamp")" != "$stamp" ]]; then
  python3 scripts/gen-evaluations.py "$lines" --seed 12 >"$work/point.tsv"
  python3 scripts/gen-evaluations.py $((lines / 10)) --seed 13 --separator , >"$work/comma.tsv"
  echo "$stamp" >"$work/stamp"
fi
LC_ALL=C "$native_eval" --batch <"$work/point.tsv" >"$work/point.native"
LC_ALL=C "$native_eval" --separator=, --batch <"$work/comma.tsv" >"$work/comma.native"

for target in "${targets[@]}"; do
  read -r arch triple qemu <<<"$target"
  dir=$root/build-cross/$arch
  gtest_root=$dir/googletest-root
  cross=(
    -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo --no-warn-unused-cli
    -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="${triple%%-*}"
    -DCMAKE_C_COMPILER="$triple-gcc" -DCMAKE_CXX_COMPILER="$triple-g++"
    -DCMAKE_FIND_ROOT_PATH="/usr/$triple;$gtest_root"
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
    -DCMAKE_CROSSCOMPILING_EMULATOR="$qemu;-L;/usr/$triple"
  )
  echo "== $arch ($triple)"
  if [[ ! -f $gtest_root/lib/cmake/GTest/GTestConfig.cmake ]]; then
    step "$arch-googletest-configure" cmake -S /usr/src/googletest -B "$dir/googletest" \
      "${cross[@]}" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$gtest_root"
    step "$arch-googletest-build" cmake --build "$dir/googletest" -j "$jobs"
    step "$arch-googletest-install" cmake --install "$dir/googletest"
  fi
  step "$arch-configure" cmake -S . -B "$dir/arif" "${cross[@]}" -DARIF_GUI=OFF \
    -DARIF_TESTS=ON -DGTest_DIR="$gtest_root/lib/cmake/GTest"
  step "$arch-build" cmake --build "$dir/arif" -j "$jobs"
  step "$arch-tests" ctest --test-dir "$dir/arif" --output-on-failure -j "$jobs"
  tail -n 3 "$logs/$arch-tests.log"

  eval_bin=$dir/arif/cli/arifmometr-eval
  for corpus in point comma; do
    options=(--batch)
    [[ $corpus == comma ]] && options=(--separator=, --batch)
    LC_ALL=C "$qemu" -L "/usr/$triple" "$eval_bin" "${options[@]}" <"$work/$corpus.tsv" >"$work/$corpus.$arch"
    if ! cmp -s "$work/$corpus.native" "$work/$corpus.$arch"; then
      echo "$arch: answers differ from x86-64 ($corpus.tsv); first differences:" >&2
      diff <(paste "$work/$corpus.tsv" "$work/$corpus.native") \
           <(paste "$work/$corpus.tsv" "$work/$corpus.$arch") | head -n 20 >&2
      exit 1
    fi
    echo "$arch: $(wc -l <"$work/$corpus.tsv") evaluations ($corpus) identical to x86-64"
  done
done
echo "Cross-architecture checks passed."

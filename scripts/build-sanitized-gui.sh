#!/usr/bin/env bash
# Builds the desktop program alone with GCC under AddressSanitizer and
# UndefinedBehaviorSanitizer (every undefined-behaviour finding fatal) in build-asan-gui/,
# for the real-window robustness checks (scripts/check-gui-robustness.sh: the monkeys of
# tests/x11/monkey.py and tests/wayland/wayland_monkey.py, tests/x11/leaks.py).
# Prints the path of the built program on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitizers="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"

cmake -S . -B build-asan-gui -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DARIF_GUI=ON -DARIF_TESTS=OFF -DARIF_FUZZ=OFF -DARIF_BENCH=OFF \
  -DARIF_FAULT_INJECTION=OFF >/dev/null
cmake --build build-asan-gui -j 2 --target arifmometr >&2
echo "$PWD/build-asan-gui/app/arifmometr"

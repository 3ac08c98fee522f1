#!/usr/bin/env bash
# Builds arifmometr and runs every test: the core, window and packaging tests, the real-window
# tests under a virtual X display, a headless sway and a headless mutter (started by the tests
# themselves), the core tests again under AddressSanitizer and UndefinedBehaviorSanitizer, a
# short fuzzing run, the monkey (random input to the sanitized program on each display server),
# and the core and the evaluator cross-built for arm64, armhf and s390x and run under qemu.
# Installs missing Debian packages first (as root), or prints the apt-get command.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test

jobs=$(nproc)
# Every warning is an error here: the build is to stay clean of them.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DARIF_TESTS=ON \
  -DARIF_FAULT_INJECTION=ON -DARIF_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
# The real-window tests start Xvfb themselves; no display of the caller's is used.
env -u DISPLAY -u WAYLAND_DISPLAY ctest --test-dir build --output-on-failure -j "$jobs"

for extra in scripts/check-sanitizers.sh scripts/fuzz.sh scripts/check-gui-robustness.sh \
             scripts/check-cross.sh; do
  if [[ -f "$extra" ]]; then
    bash "$extra"
  fi
done
echo "All tests passed."

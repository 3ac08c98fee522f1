#!/usr/bin/env bash
# Builds the desktop program and the evaluator for 64-bit ARM on this amd64 machine, with
# Debian's multiarch Qt and libjpeg for arm64 (not part of the test command: it adds the arm64
# architecture to dpkg and installs about 200 packages). As root the packages are installed;
# otherwise the commands are printed. The result runs under qemu-user on an amd64 desktop:
#   qemu-aarch64 build-arm64/app/arifmometr
# `dpkg --remove-architecture arm64` (after `apt-get purge '?architecture(arm64)'`) undoes it.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(qt6-base-dev:arm64 qt6-base-private-dev:arm64 libjpeg-dev:arm64 libglib2.0-dev:arm64)
installed() {
  local p
  for p in "${packages[@]}"; do
    [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) == "install ok installed" ]] || return 1
  done
}
if ! installed; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Run: sudo dpkg --add-architecture arm64 && sudo apt-get update &&" \
         "sudo apt-get install --no-install-recommends ${packages[*]}" >&2
    exit 1
  fi
  bash scripts/deps.sh test
  dpkg --add-architecture arm64
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${packages[@]}"
fi

export PKG_CONFIG_LIBDIR=/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig
cmake -S . -B build-arm64 -G Ninja -DCMAKE_BUILD_TYPE=Release -DARIF_TESTS=OFF \
  -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 \
  -DCMAKE_C_COMPILER=aarch64-linux-gnu-gcc -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++ \
  -DCMAKE_LIBRARY_ARCHITECTURE=aarch64-linux-gnu -DCMAKE_PREFIX_PATH=/usr/lib/aarch64-linux-gnu/cmake \
  -DQT_HOST_PATH=/usr "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-aarch64;-L;/usr/aarch64-linux-gnu" >/dev/null
cmake --build build-arm64 -j "$(nproc)"
file build-arm64/app/arifmometr build-arm64/cli/arifmometr-eval

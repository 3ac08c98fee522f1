#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running or testing arifmometr needs.
#   scripts/deps.sh run    what building and running the calculator needs
#   scripts/deps.sh test   that, plus what the whole test suite needs
#   scripts/deps.sh bench  that, plus what the benchmarks need (bench/README.md)
# As root the missing packages are installed with apt-get; otherwise the command is printed.
set -euo pipefail

run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libjpeg-dev libxcb1-dev libglib2.0-dev
  libwayland-dev fonts-liberation qt6-translations-l10n
  xvfb x11-utils xdotool imagemagick
)
test_packages=(
  "${run_packages[@]}"
  libgtest-dev googletest libbenchmark-dev libmpfr-dev libgmp-dev locales
  clang libclang-rt-14-dev
  openbox python3 python3-xlib wmctrl xclip x11-xserver-utils x11-xkb-utils
  desktop-file-utils appstream dpkg-dev file groff-base man-db fontconfig fakeroot binutils
  at-spi2-core python3-pyatspi dbus dbus-x11 gir1.2-atspi-2.0 python3-gi python3-icu
  qt6-wayland sway wl-clipboard grim mutter pipewire lintian
  qt6-gtk-platformtheme
  wireplumber gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-s390x-linux-gnu qemu-user
)
bench_packages=(
  "${test_packages[@]}"
  libxcb-damage0-dev valgrind
)

case "${1:-run}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  bench) wanted=("${bench_packages[@]}") ;;
  *) echo "usage: $0 run|test|bench" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing packages. Run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

#!/usr/bin/env bash
# Builds arifmometr and starts the calculator on your display. Without a display it starts
# the program on a virtual one (Xvfb), saves a screenshot and says where.
# Installs missing Debian packages first (as root), or prints the apt-get command.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run

cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DARIF_TESTS=OFF >/dev/null
cmake --build build-run -j "$(nproc)"
program=build-run/app/arifmometr

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec "$program"
fi

shot=${ARIF_SCREENSHOT:-$PWD/arifmometr-screenshot.png}
echo "No display: starting arifmometr on a virtual display."
exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
read -r display <&3
export DISPLAY=":$display"
"$program" &
pid=$!
window=
for _ in $(seq 50); do
  window=$(xdotool search --onlyvisible --name '^Калькулятор$' 2>/dev/null | head -n 1) && [[ -n "$window" ]] && break
  sleep 0.1
done
sleep 0.5
import -window "${window:-root}" "$shot"
echo "Screenshot of the calculator window saved to $shot"
kill -TERM "$pid"
wait "$pid" || true

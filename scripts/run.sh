#!/usr/bin/env bash
# Builds arifmometr and starts the calculator on your display. Without a display it starts
# the program on a virtual one (Xvfb), saves a screenshot of the calculator window once the
# window has been painted, says where, and ends everything it started (also when something
# fails or on Ctrl+C).
# Installs missing Debian packages first (as root), or prints the apt-get command.
#
# ARIF_SCREENSHOT=FILE   where the screenshot goes (default ./arifmometr-screenshot.png)
# ARIF_PROGRAM=PATH      run this already built program instead of building one (for tests)
# ARIF_RUN_TIMEOUT=S     how long to wait for the window without a display (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -n "${ARIF_PROGRAM:-}" ]]; then
  program=$ARIF_PROGRAM
else
  bash scripts/deps.sh run
  cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DARIF_TESTS=OFF >/dev/null
  cmake --build build-run -j "$(nproc)"
  program=build-run/app/arifmometr
fi

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec "$program"
fi

shot=${ARIF_SCREENSHOT:-$PWD/arifmometr-screenshot.png}
timeout=${ARIF_RUN_TIMEOUT:-30}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/arifmometr-run.XXXXXX")
xvfb_pid=
program_pid=

# Whether a child of this script is still running (an ended one stays a zombie until waited).
alive() {
  local state
  state=$(sed -n 's/.*) \(.\).*/\1/p' "/proc/$1/stat" 2>/dev/null) && [[ -n "$state" && "$state" != Z ]]
}

finish() {
  local status=$?
  trap - EXIT INT TERM HUP
  local pid tries
  # Every child still running: also one whose process number was not yet noted when a
  # signal came (the program first, the X server last).
  local children
  children=$(printf '%s\n' $program_pid $(jobs -p) $xvfb_pid | awk '!seen[$0]++')
  for pid in $children; do
    kill -TERM "$pid" 2>/dev/null || continue
    # A few seconds to end cleanly, then no choice.
    for ((tries = 0; tries < 50; tries++)); do
      alive "$pid" || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Waits (a bounded poll) until the command succeeds; fails with the message when it never does
# or when the program has ended.
wait_for() {
  local what=$1
  shift
  local deadline=$((SECONDS + timeout))
  until "$@"; do
    if [[ -n "$program_pid" ]] && ! alive "$program_pid"; then
      echo "arifmometr ended before $what." >&2
      return 1
    fi
    if ((SECONDS >= deadline)); then
      echo "No $what within $timeout s." >&2
      return 1
    fi
    sleep 0.1
  done
}

echo "No display: starting arifmometr on a virtual display."
Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
display_known() { (($(wc -l <"$scratch/display") > 0)); }
wait_for "virtual display" display_known
export DISPLAY=":$(tr -d '\n' <"$scratch/display")"
# No session bus: the program must not autolaunch one that would outlive this script.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-bus"

echo "Waiting for the calculator window."
"$program" &
program_pid=$!
window=
find_window() {
  window=$(xdotool search --onlyvisible --name '^Калькулятор$' 2>/dev/null | head -n 1) &&
    [[ -n "$window" ]]
}
wait_for "calculator window" find_window
# The window is mapped; it has been painted once its own colours show: the silver of the
# window and the red of its labels (until then it shows what the screen had there).
painted() {
  import -window "$window" "$scratch/window.ppm" 2>/dev/null &&
    colours=$(convert "$scratch/window.ppm" -depth 8 -unique-colors txt:- 2>/dev/null) &&
    [[ $colours == *"#C0C0C0"* && $colours == *"#FF0000"* ]]
}
wait_for "painted calculator window" painted
convert "$scratch/window.ppm" "$shot"
echo "Screenshot of the calculator window saved to $shot"

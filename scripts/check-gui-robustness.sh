#!/usr/bin/env bash
# Builds the desktop program under AddressSanitizer and UndefinedBehaviorSanitizer
# (scripts/build-sanitized-gui.sh, in build-asan-gui/) and drives it on a private virtual X
# display with a window manager:
#   tests/x11/monkey.py  random bursts of clicks, keys, texts, pastes and window handling for
#                        about a minute; the program must survive each with no sanitizer
#                        report, still calculate, and end by "Выход" with exit code 0;
#   tests/x11/leaks.py   a run with LeakSanitizer on must end cleanly with no leak report;
#   tests/wayland/wayland_monkey.py  random bursts under sway (Wayland), likewise checked.
# ARIF_MONKEY_SECONDS (default 60) and ARIF_MONKEY_SEED (default: a new one, printed) set the
# monkey's run; a failure prints the seed that replays it:
#   /usr/bin/python3 tests/x11/monkey.py --program build-asan-gui/app/arifmometr --seed N -v
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(bash scripts/build-sanitized-gui.sh | tail -n 1)

export PYTHONDONTWRITEBYTECODE=1
# Debian's python3: the one with python3-xlib
python=/usr/bin/python3
seed_option=()
[[ -n "${ARIF_MONKEY_SEED:-}" ]] && seed_option=(--seed "$ARIF_MONKEY_SEED")
# The tests start their own X server; no display of the caller's is used.
env -u DISPLAY -u WAYLAND_DISPLAY "$python" tests/x11/monkey.py --program "$program" \
  --seconds "${ARIF_MONKEY_SECONDS:-60}" "${seed_option[@]}"
env -u DISPLAY -u WAYLAND_DISPLAY "$python" tests/x11/leaks.py --program "$program"
# The same kind of monkey on Wayland, under a headless sway of its own, with a fixed seed
# (ARIF_WAYLAND_MONKEY_SEED) so that a failure here replays as it is:
#   python3 tests/wayland/wayland_monkey.py --program build-asan-gui/app/arifmometr --seed N -v
env -u DISPLAY -u WAYLAND_DISPLAY "$python" tests/wayland/wayland_monkey.py --program "$program" \
  --seconds "${ARIF_MONKEY_SECONDS:-60}" --seed "${ARIF_WAYLAND_MONKEY_SEED:-18}"
echo "GUI robustness checks passed."

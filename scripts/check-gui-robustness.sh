#!/usr/bin/env bash
# Builds the desktop program under AddressSanitizer and UndefinedBehaviorSanitizer
# (scripts/build-sanitized-gui.sh, in build-asan-gui/) and gives it random input on private
# display servers, with one engine (tests/support/monkey.py) and a driver for each:
#   tests/x11/monkey.py          random bursts of clicks, keys, texts, pastes and window handling
#                                on a virtual X display with openbox, a new seed each run;
#   tests/x11/leaks.py           a run with LeakSanitizer on must end cleanly with no leak report;
#   tests/wayland/wayland_monkey.py  the same under a headless sway and a headless mutter
#                                (GNOME's compositor, with the program's own title bars and
#                                mutter's Super+H, Alt+Tab and Alt+F4): on each a fixed seed
#                                (sway 18, mutter 1) that replays as it is, and a new one
#                                each run (ARIF_WAYLAND_NEW_SEEDS=0 leaves the new ones out).
# The program must survive each burst with no sanitizer report, close every window it opened,
# still calculate, and end by its own way out with exit code 0. A fault prints the last burst's
# steps, the whole sanitizer report and a folder with the program's log, the window tree and a
# screenshot. Every run prints its seed; the failed ones are listed at the end with the command
# that replays each.
# ARIF_MONKEY_SECONDS (default 60) and ARIF_MONKEY_SEED (default: a new one) set the X11 run;
# ARIF_WAYLAND_MONKEY_SECONDS (default 40) each Wayland run; ARIF_WAYLAND_MONKEY_SEED (18) and
# ARIF_MUTTER_MONKEY_SEED (1) the fixed seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(bash scripts/build-sanitized-gui.sh | tail -n 1)

export PYTHONDONTWRITEBYTECODE=1
# Debian's python3: the one with python3-xlib and python3-gi
python=/usr/bin/python3
failed=()

# Runs one monkey (its script and arguments); a failure is noted with the command that
# replays it (the seed it printed), and the next runs go on.
monkey() {
  local log status
  local -a seed
  log=$(mktemp)
  # The tests start their own display servers; none of the caller's is used.
  set +e
  env -u DISPLAY -u WAYLAND_DISPLAY "$python" "$@" --program "$program" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  if [[ $status -ne 0 ]]; then
    seed=()
    [[ " $* " == *" --seed "* ]] ||
      seed=(--seed "$(grep -m 1 -o 'seed [0-9]*' "$log" | cut -d' ' -f2 || true)")
    failed+=("$python $1 --program $program ${*:2} ${seed[*]} -v (status $status)")
  fi
  rm -f "$log"
}

x11_seed=()
[[ -n "${ARIF_MONKEY_SEED:-}" ]] && x11_seed=(--seed "$ARIF_MONKEY_SEED")
monkey tests/x11/monkey.py --seconds "${ARIF_MONKEY_SECONDS:-60}" "${x11_seed[@]}"
env -u DISPLAY -u WAYLAND_DISPLAY "$python" tests/x11/leaks.py --program "$program"

seconds=${ARIF_WAYLAND_MONKEY_SECONDS:-40}
for compositor in sway mutter; do
  if [[ $compositor == sway ]]; then
    fixed=${ARIF_WAYLAND_MONKEY_SEED:-18}
  else
    fixed=${ARIF_MUTTER_MONKEY_SEED:-1}
  fi
  monkey tests/wayland/wayland_monkey.py --compositor "$compositor" --seconds "$seconds" \
    --seed "$fixed"
  if [[ "${ARIF_WAYLAND_NEW_SEEDS:-1}" != 0 ]]; then
    monkey tests/wayland/wayland_monkey.py --compositor "$compositor" --seconds "$seconds"
  fi
done

if [[ ${#failed[@]} -ne 0 ]]; then
  echo "GUI robustness checks FAILED; to replay:" >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "GUI robustness checks passed."

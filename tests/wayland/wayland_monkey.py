#!/usr/bin/env python3
"""The monkey on Wayland: random bursts of a person's worst against the sanitized calculator
(scripts/build-sanitized-gui.sh) under a headless sway of its own, through the compositor's
virtual pointer and keyboard.

Each burst draws actions at random: clicks with any button anywhere on the program's windows
(title bars, frames, entry boxes, buttons, labels, blank client area, the menu bar short of
"Выход"), pointer sweeps across the windows and their title bars, key presses with and
without modifiers, typed texts, huge pastes through the clipboard (the X11 monkey's texts,
in several scripts), the two information windows opened from the menu and clicked, typed
into, resized, moved and closed, error boxes (5 / 0) dismissed by Enter, Esc, Space, a click
on OK or the compositor's close, and clicks on the blocked calculator while a modal window is
up. After every burst the program must still run with no sanitizer report on its standard
error, every window but the calculator must close when the compositor asks it to, and the
calculator must still calculate (two random integers, "+", the answer read back through the
clipboard). At the end the compositor's close must end the program with exit code 0.

The seed is printed; --seed S repeats the same random choices (the program's timing can make
a replay differ in detail).

    python3 tests/wayland/wayland_monkey.py --program build-asan-gui/app/arifmometr [--seconds 60]
                                    [--seed N] [--verbose]
Exit status 0: no fault found; 1: a fault (described, with the last burst's actions);
2: nothing to test or a tool missing.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import time

from compositor import (BTN_LEFT, BTN_MIDDLE, BTN_RIGHT, CHARS, MOD_ALT, MOD_CONTROL,
                        MOD_SHIFT, Sway, end_process, poll)

# The X11 monkey's texts and its sanitizer patterns (tests/x11 is on the path).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "x11"))
from monkey import NUMERIC, PROGRAM_ENV, SANITIZER_REPORT, huge_text, text_of  # noqa: E402

CAPTION = "Калькулятор"
BOX = "arifmometr"
FORMS = ("Form2", "Form3")
CLIENT_HEIGHT = 200
STALL_LIMIT = 60.0  # a sanitized build may be busy for a while after a huge paste
# Places in the calculator's client area (below its menu bar), from its definition.
EDITS = [(100, 34), (100, 66), (100, 98)]
BUTTONS = {"+": (52, 148), "-": (108, 148), "*": (164, 148), "/": (220, 148)}
MENU_ITEMS = {"Form2": 30, "Form3": 127}
MENU_LIMIT = 172  # "Выход" starts to the right of this, in the menu bar
KEYS = ["Tab", "Left", "Right", "Up", "Down", "Return", "KP_Enter", "space", "Escape",
        "BackSpace", "Delete", "Home", "End", "Prior", "Next", "Insert", "Menu", "F1", "F2",
        "a", "z", "e", "E", "x", "0", "1", "5", "9", ".", ",", "-", "+", "*", "/"]
TYPED = NUMERIC + "abcxyzQWE!@#$%^&*()_=[]{};:'\"<>?/|\\`~"


class Fault(Exception):
    """Something the program did wrong (as opposed to the monkey's own trouble)."""


class Monkey:
    def __init__(self, sway, program_path, seed, verbose):
        self.sway = sway
        self.input = sway.input
        self.rng = random.Random(seed)
        self.seed = seed
        self.verbose = verbose
        self.steps = []
        self.counts = {}
        env = dict(sway.env(), QT_QPA_PLATFORM="wayland", **PROGRAM_ENV)
        self.log_path = os.path.join(sway.tmp, "program.log")
        self.log = open(self.log_path, "wb")
        self.program = subprocess.Popen([program_path], env=env, cwd=env["HOME"],
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)

    def close(self):
        end_process(self.program)
        self.log.close()

    def note(self, text):
        self.steps.append(text)
        if self.verbose:
            print("  " + text, flush=True)

    def output(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def check_alive(self, when):
        report = SANITIZER_REPORT.search(self.output())
        if report:
            raise Fault(f"sanitizer report {when}:\n{self.output()[-4000:]}")
        if self.program.poll() is not None:
            raise Fault(f"the program ended ({self.program.returncode}) {when}:\n"
                        f"{self.output()[-4000:]}")

    # -- the windows ------------------------------------------------------------------------
    def views(self):
        return {v.get("name"): v for v in self.sway.views(self.program.pid)}

    def calculator(self):
        return self.views().get(CAPTION)

    @staticmethod
    def client(view):
        """The screen position of a window's contents and its menu bar's height."""
        rect, inner = view["rect"], view["window_rect"]
        return rect["x"] + inner["x"], rect["y"] + inner["y"], inner["height"] - CLIENT_HEIGHT

    def calculator_point(self, x, y, below_menu=True):
        view = self.calculator()
        if view is None:
            return None
        left, top, menu = self.client(view)
        return left + x, top + (menu if below_menu else 0) + y

    def random_point(self, view, fx, fy):
        """A point anywhere on the window, its title bar and frame included, clear of the
        calculator's "Выход"."""
        rect = view["rect"]
        x, y = rect["x"] + int(fx * rect["width"]), rect["y"] + int(fy * rect["height"])
        if view.get("name") == CAPTION:
            left, top, menu = self.client(view)
            if top <= y < top + menu and x >= left + MENU_LIMIT:
                x = left + MENU_LIMIT - 1
        return x, y

    # -- actions (each draws its random numbers first, whatever the state) ------------------
    def act_click_window(self):
        fx, fy = self.rng.random(), self.rng.random()
        button = self.rng.choice([BTN_LEFT] * 6 + [BTN_RIGHT, BTN_MIDDLE])
        double = self.rng.random() < 0.2
        views = sorted(self.views().values(), key=lambda v: v["id"])
        if not views:
            return
        view = views[self.rng.randrange(len(views))]
        x, y = self.random_point(view, fx, fy)
        self.note(f"click {button:#x}{' twice' if double else ''} on {view.get('name')!r} "
                  f"at {x},{y}")
        for _ in range(2 if double else 1):
            self.input.click(x, y, button)

    def act_click_control(self):
        name = self.rng.choice(["edit1", "edit2", "edit3", *BUTTONS])
        place = EDITS[int(name[-1]) - 1] if name.startswith("edit") else BUTTONS[name]
        point = self.calculator_point(*place)
        if point is not None:
            self.note(f"click {name}")
            self.input.click(*point)

    def act_menu(self):
        form = self.rng.choice(FORMS)
        view = self.calculator()
        if view is not None:
            left, top, menu = self.client(view)
            self.note(f"menu {form}")
            self.input.click(left + MENU_ITEMS[form], top + menu // 2)

    def act_keys(self):
        key = self.rng.choice(KEYS)
        modifiers = self.rng.choice([0] * 6 + [MOD_SHIFT, MOD_CONTROL, MOD_CONTROL | MOD_SHIFT])
        self.note(f"key {key} (modifiers {modifiers})")
        self.input.press(key, modifiers)

    def act_type(self):
        text = text_of(self.rng, self.rng.randint(1, 40), TYPED)
        edit = self.rng.randrange(3)
        point = self.calculator_point(*EDITS[edit])
        self.note(f"type {text!r} into edit {edit + 1}")
        if point is not None:
            self.input.click(*point)
        self.input.type(c for c in text if c in CHARS)

    def act_paste(self):
        text = huge_text(self.rng)
        edit = self.rng.randrange(3)
        self.note(f"paste {len(text)} characters into edit {edit + 1}")
        subprocess.run(["wl-copy", "--", text], env=self.sway.env(), timeout=15,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        point = self.calculator_point(*EDITS[edit])
        if point is not None:
            self.input.click(*point)
        self.input.press("v", MOD_CONTROL)

    def act_sweep(self):
        """The pointer across the windows, their title bars and frames, and off them."""
        path = [(self.rng.randrange(1024), self.rng.randrange(768)) for _ in range(3)]
        views = list(self.views().values())
        for view in views:
            rect = view["rect"]
            path += [(rect["x"] + rect["width"] // 2, rect["y"] + 2),
                     (rect["x"] + 1, rect["y"] + rect["height"] // 2),
                     (rect["x"] + rect["width"] - 2, rect["y"] + rect["height"] - 2)]
        self.rng.shuffle(path)
        self.note(f"sweep through {path}")
        for x, y in path:
            self.input.move(x, y)

    def act_form(self):
        how = self.rng.choice(["type", "click", "resize", "move", "close"])
        size = (self.rng.randint(50, 900), self.rng.randint(50, 700))
        text = text_of(self.rng, self.rng.randint(1, 30), TYPED)
        fx, fy = self.rng.random(), self.rng.random()
        forms = [v for name, v in self.views().items() if name in FORMS]
        if not forms:
            return
        form = forms[0]
        name = form.get("name")
        self.note(f"{how} {name}")
        if how == "type":
            self.input.type(c for c in text if c in CHARS)
        elif how == "click":
            self.input.click(*self.random_point(form, fx, fy))
        elif how == "resize":
            self.swaymsg(f"[pid={self.program.pid} title={name}] resize set {size[0]} {size[1]}")
        elif how == "move":
            self.swaymsg(f"[pid={self.program.pid} title={name}] move absolute position "
                         f"{int(fx * 700)} {int(fy * 500)}")
        else:
            self.swaymsg(f"[pid={self.program.pid} title={name}] kill")

    def act_box(self):
        how = self.rng.choice(["Return", "Escape", "space", "OK", "close"])
        box = self.views().get(BOX)
        if box is None:
            self.note("5 / 0")
            for edit, digit in ((0, "5"), (1, "0")):
                point = self.calculator_point(*EDITS[edit])
                if point is None:
                    return
                self.input.click(*point)
                self.input.press("a", MOD_CONTROL)
                self.input.type(digit)
            point = self.calculator_point(*BUTTONS["/"])
            if point is not None:
                self.input.click(*point)
            return
        self.note(f"dismiss the box by {how}")
        if how == "OK":  # at the box's lower right, where its button is
            rect = box["rect"]
            self.input.click(rect["x"] + rect["width"] - 50, rect["y"] + rect["height"] - 22)
        elif how == "close":
            self.swaymsg(f"[pid={self.program.pid} title={BOX}] kill")
        else:
            self.input.press(how)

    def act_blocked_click(self):
        fx, fy = self.rng.random(), self.rng.random()
        view = self.calculator()
        if view is None or len(self.views()) < 2:
            return
        point = self.random_point(view, fx, fy)
        self.note(f"click on the calculator at {point} with {sorted(self.views())} up")
        self.input.click(*point)

    ACTIONS = (("click_window", 12), ("click_control", 10), ("menu", 4), ("keys", 10),
               ("type", 8), ("paste", 3), ("sweep", 5), ("form", 6), ("box", 6),
               ("blocked_click", 4))

    def swaymsg(self, command):
        self.sway.tool(["swaymsg", "-s", self.sway.ipc, command], check=False)

    # -- after each burst -------------------------------------------------------------------
    def tidy(self):
        """Popups closed, and every window but the calculator closed by the compositor."""
        for _ in range(2):
            self.input.press("Escape")
        deadline = time.monotonic() + STALL_LIMIT
        while True:
            self.check_alive("while its windows were being closed")
            others = [name for name in self.views() if name != CAPTION]
            if not others:
                break
            if time.monotonic() > deadline:
                raise Fault(f"windows {others} still open {STALL_LIMIT:g} s after being "
                            "closed")
            for name in others:
                self.swaymsg(f"[pid={self.program.pid} title=\"{name}\"] kill")
            time.sleep(0.1)
        if self.calculator() is None:
            raise Fault("the calculator window is gone")

    def read_edit(self, edit):
        self.sway.clear_clipboard()
        self.input.click(*self.calculator_point(*EDITS[edit]))
        self.input.press("a", MOD_CONTROL)
        self.input.press("c", MOD_CONTROL)
        return poll(self.sway.clipboard, STALL_LIMIT, f"edit {edit + 1}'s text on the clipboard")

    def calculate(self):
        a, b = self.rng.randint(0, 999), self.rng.randint(0, 999)
        for edit, value in ((0, a), (1, b)):
            self.input.click(*self.calculator_point(*EDITS[edit]))
            self.input.press("a", MOD_CONTROL)
            self.input.type(str(value))
        self.input.click(*self.calculator_point(*BUTTONS["+"]))
        try:
            answer = self.read_edit(2)
        except AssertionError as e:
            raise Fault(f"the calculator gave no answer for {a} + {b}: {e}") from None
        if answer != str(a + b):
            raise Fault(f"{a} + {b} gave {answer!r}")

    def burst(self):
        names = [a for a, _ in self.ACTIONS]
        weights = [w for _, w in self.ACTIONS]
        self.steps = []
        for _ in range(self.rng.randint(3, 10)):
            name = self.rng.choices(names, weights)[0]
            self.counts[name] = self.counts.get(name, 0) + 1
            getattr(self, "act_" + name)()
            self.check_alive(f"after {self.steps[-1] if self.steps else name}")
        for attempt in range(3):
            self.tidy()
            try:
                self.calculate()
                break
            except Fault:
                # A modal window that a click on the calculator brings back is unmapped and
                # mapped anew: closing may have met the moment between, and the check's keys
                # then went to it. Tidied again, the check is repeated.
                if attempt == 2 or set(self.views()) == {CAPTION}:
                    raise
                self.note(f"check repeated: {sorted(self.views())} up")
        self.check_alive("after the burst's check")

    def run(self, seconds):
        self.sway.wait_view(CAPTION, self.program.pid, self.program)
        # Keys in the window's first moments may be lost: the check is repeated until it works.
        poll(self._first_calculation, 30, "a first calculation")
        deadline = time.monotonic() + seconds
        bursts = 0
        while time.monotonic() < deadline:
            bursts += 1
            try:
                self.burst()
            except Fault:
                self.dump(bursts)
                raise
        self.swaymsg(f"[pid={self.program.pid} title={CAPTION}] kill")
        try:
            code = self.program.wait(STALL_LIMIT)
        except subprocess.TimeoutExpired:
            raise Fault("the program did not end after its window was closed") from None
        if code != 0 or SANITIZER_REPORT.search(self.output()):
            raise Fault(f"ended with {code}:\n{self.output()[-4000:]}")
        return bursts

    def _first_calculation(self):
        try:
            self.calculate()
            return True
        except Fault:
            self.check_alive("at start-up")
            return False

    def dump(self, burst):
        print(f"--- burst {burst} (seed {self.seed}), its steps:", flush=True)
        for step in self.steps:
            print("  " + step, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--verbose", "-v", action="store_true")
    options = parser.parse_args()
    for tool in ("sway", "swaymsg", "wl-copy", "wl-paste", "setpriv"):
        if shutil.which(tool) is None:
            print(f"monkey: {tool} is not installed (scripts/deps.sh test)", file=sys.stderr)
            return 2
    if not os.access(options.program, os.X_OK):
        print(f"monkey: no program at {options.program}", file=sys.stderr)
        return 2
    seed = options.seed if options.seed is not None else int.from_bytes(os.urandom(4), "big")
    print(f"monkey (Wayland, sway): seed {seed}, {options.seconds:g} s, program "
          f"{options.program}", flush=True)
    started = time.monotonic()
    sway = Sway()
    monkey = None
    try:
        monkey = Monkey(sway, os.path.abspath(options.program), seed, options.verbose)
        bursts = monkey.run(options.seconds)
    except Fault as fault:
        print(f"monkey: FAULT (seed {seed}): {fault}", flush=True)
        return 1
    finally:
        if monkey is not None:
            monkey.close()
        sway.close()
    counts = ", ".join(f"{name} {n}" for name, n in sorted(monkey.counts.items()))
    print(f"monkey: passed (seed {seed}): {bursts} bursts in "
          f"{time.monotonic() - started:.0f} s; actions: {counts}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A monkey: a person's worst, at random, against the calculator under the sanitizers.

For a bounded time the program (built with AddressSanitizer and UndefinedBehaviorSanitizer,
see scripts/build-sanitized-gui.sh) gets random bursts of input on a private X display with a
window manager: clicks anywhere in the calculator window (entry boxes, buttons, menu bar,
labels, blank client area; left, middle and right button, double clicks, drags), key presses,
typed texts in several scripts, huge pastes through the clipboard and the primary selection,
the two information windows opened from the menu, resized, moved, maximized, scrolled,
clicked, typed into and closed in every way the window manager offers, and every error box
that comes up dismissed in one of several ways.

After every action the monkey waits until the program has handled it (a round trip through
the program's event queue and the window manager, never a guessed pause), so that what it
checks and does next meets the state that action led to. After every burst the program must
still run, its standard error must hold no sanitizer
report, every window it opened must close again, and the calculator must still calculate
(two random integers typed into Edit1 and Edit2, a button pressed, Edit3 read back through the
clipboard and compared with the exact answer). At the end "Выход" must end the program with
exit code 0 and no report.

The seed is printed; --seed S repeats the same random choices (the program's timing can still
make a replay differ in detail). The one menu item the monkey never clicks at random is
"Выход", and Alt+F4 goes only to an information window or an error box once it is the active
window: both would end the program.

    /usr/bin/python3 tests/x11/monkey.py --program build-asan-gui/app/arifmometr [--seconds 60]
                                [--seed N] [--verbose]
Exit status 0: no fault found; 1: a fault (described, with the last burst's actions);
2: nothing to test or a tool missing.
"""

import argparse
import os
import random
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import REPO, SCREEN_SIZE, Calculator, Session, Window, poll  # noqa: E402

SANITIZER_REPORT = re.compile(r"ERROR: AddressSanitizer|AddressSanitizer:DEADLYSIGNAL|"
                              r"runtime error:|LeakSanitizer|UndefinedBehaviorSanitizer|"
                              r"SUMMARY: \w*Sanitizer")
PROGRAM_ENV = {
    "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=0:handle_abort=1",
    "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1",
}

# A window asked to close must be gone within STALL_LIMIT seconds (the program may be busy for
# a while after a huge paste and much typing into a text box, which is slow in a sanitized
# build); one that takes longer than SLOW_CLOSE is reported.
STALL_LIMIT = 60.0
SLOW_CLOSE = 5.0

MAIN_CAPTION = "Калькулятор"
FORMS = ("Form2", "Form3")
BOX_CAPTION = "arifmometr"

# Keys a person presses (never Alt on its own or F10: they enter the menu bar, and the keys
# after them could walk it to "Выход").
KEYS = ["Tab", "shift+Tab", "Left", "Right", "Up", "Down", "Return", "KP_Enter", "space",
        "Escape", "BackSpace", "Delete", "Home", "End", "Prior", "Next", "shift+Left",
        "shift+Right", "shift+Home", "shift+End", "ctrl+a", "ctrl+c", "ctrl+x", "ctrl+v",
        "ctrl+z", "ctrl+y", "shift+Insert", "ctrl+Insert", "ctrl+shift+z", "Menu",
        "a", "z", "q", "e", "E", "x", "0", "1", "5", "9",
        "period", "comma", "minus", "plus", "KP_Add", "KP_Subtract", "KP_Multiply",
        "KP_Divide", "KP_1", "KP_Decimal", "F1", "F2", "Insert"]

NUMERIC = "0123456789" * 3 + ".,eE-+ "
SCRIPTS = ("абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙЯ"
           "αβγδεζηθΩΣ" "日本語中文字" "العربية" "עברית" "हिन्दी" "ßẞ€£¥µ°±×÷½²³"
           "ĄąŁłŞşĞğ" "ﬁ\u00a0\u2009\u202f\u066b\u066c" "😀𝟘")


def prepare_keyboard(session, characters):
    """Gives every character the monkey types a key of its own, in place of the multimedia
    keys of the virtual keyboard, as a keyboard layout of those scripts would. (Otherwise
    xdotool changes the key map for each such character; the storm of mapping changes makes
    the window manager drop clicks and xdotool drop characters, which is no fault of the
    program.)"""
    table = session.tool(["xmodmap", "-pke"])
    modifiers = session.tool(["xmodmap", "-pm"])
    taken = {int(code, 16) for code in re.findall(r"\(0x([0-9a-f]+)\)", modifiers)}
    free = []
    for line in table.splitlines():
        m = re.match(r"keycode\s+(\d+)\s*=(.*)$", line)
        if m and int(m.group(1)) not in taken and all(
                sym.startswith("XF86") or sym == "NoSymbol" for sym in m.group(2).split()):
            free.append(int(m.group(1)))
    wanted = sorted({ch for ch in characters if ord(ch) > 126})
    pairs = [wanted[i:i + 2] for i in range(0, len(wanted), 2)]
    if len(pairs) > len(free):
        raise AssertionError(f"{len(wanted)} characters, keys for only {2 * len(free)}")
    lines = [f"keycode {code} = " + " ".join(f"U{ord(ch):04X}" for ch in pair)
             for code, pair in zip(free, pairs)]
    session.tool(["xmodmap", "-"], input="\n".join(lines).encode())


def text_of(rng, length, pool):
    return "".join(rng.choice(pool) for _ in range(length))


def huge_text(rng):
    """A few thousand characters of the kind that ends up on a clipboard by mistake."""
    n = rng.randint(2000, 9000)
    kind = rng.randrange(7)
    if kind == 0:
        return "9" * n
    if kind == 1:
        return "0." + "0" * n + "1"
    if kind == 2:
        return "1" + "0" * (n // 2) + "e" + "9" * 12
    if kind == 3:
        return text_of(rng, n, NUMERIC)
    if kind == 4:
        return text_of(rng, n, SCRIPTS + NUMERIC)
    if kind == 5:
        return "-" * (n // 3) + "1e-" + "9" * 50
    # lines and controls: what a copied table or listing brings along
    return "\n".join(text_of(rng, 60, NUMERIC + "\t\r\x01\x7f") for _ in range(n // 60))


class Fault(Exception):
    """Something the program did wrong (as opposed to the monkey's own trouble)."""


class Monkey:
    def __init__(self, session, program_path, seed, verbose, artifacts, env):
        self.session = session
        self.artifacts = artifacts
        self.rng = random.Random(seed)
        self.seed = seed
        self.verbose = verbose
        self.program = session.launch(program_path, env=env)
        self.calc = Calculator(session, self.program, timeout=60)
        # The menu bar's items are found on the screen before any input could highlight one.
        self.calc.menu_item_positions()
        self.main = self.calc.window
        self.burst_log = []
        self.counts = {}
        self.started = time.monotonic()
        self._known = {}  # id: (window, name, kind) of the windows visible at the last look
        self.appeared = {}  # kind of window: how often one came up during a burst
        self.visible = {}  # id: kind of the windows visible after the last action
        self.boxes_dismissed = 0
        self.forms_closed = 0
        self.probes = 0
        self.close_button_misses = 0
        self.desktop_resets = 0
        self.slow_closes = []
        self.holders = []
        self._menu_limit = None

    # -- bookkeeping ------------------------------------------------------------------------
    def note(self, text):
        self.burst_log.append(text)
        if self.verbose:
            print(f"  {time.monotonic() - self.started:7.2f}  {text}", flush=True)

    def check(self, when):
        """The program runs and has written no sanitizer report."""
        err = self.program.stderr()
        m = SANITIZER_REPORT.search(err)
        if m:
            raise Fault(f"sanitizer report {when}:\n{err[max(0, m.start() - 200):][:12000]}")
        if not self.program.running():
            code = self.program.process.returncode
            raise Fault(f"the program ended {when} (status {code}); standard error:\n"
                        f"{err[-6000:]}")

    # -- windows ----------------------------------------------------------------------------
    def windows(self):
        """The program's visible top-level windows: (window, name, type) with type one of
        main, form, box, popup, other."""
        out = self.session.tool(["xdotool", "search", "--onlyvisible", "--pid",
                                 str(self.program.pid)], check=False)
        known, self._known = self._known, {}
        found = []
        for wid in (int(word) for word in out.split() if word.isdigit()):
            # A window keeps its name and type while it stays visible.
            entry = known.get(wid) or self._classify(Window(self.session, wid))
            self._known[wid] = entry
            found.append(entry)
        return found

    def _classify(self, w):
        name = w.name()
        kind = w.prop("_NET_WM_WINDOW_TYPE")
        if w == self.main:
            return w, name, "main"
        if name in FORMS:
            return w, name, "form"
        # Menus, tooltips and drag images bypass the window manager (override-redirect).
        info = self.session.tool(["xwininfo", "-id", str(w.id)], check=False)
        if "Override Redirect State: yes" in info or any(
                t in kind for t in ("POPUP_MENU", "DROPDOWN", "TOOLTIP", "_DND", "COMBO")):
            return w, name, "popup"
        if name == BOX_CAPTION and "DIALOG" in kind:
            return w, name, "box"
        return w, name, "other"

    def of_kind(self, *kinds):
        return [w for w, _, k in self.windows() if k in kinds]

    def rect(self, window):
        try:
            return window.client_rect()
        except (AssertionError, AttributeError):
            return None  # gone meanwhile

    def safe_point(self, window, rng_values):
        """A point inside the window's client area (fractions from rng_values)."""
        r = self.rect(window)
        if r is None:
            return None
        x, y, w, h = r
        fx, fy = rng_values
        px = min(max(x + int(fx * w), 0), SCREEN_SIZE[0] - 1)
        py = min(max(y + int(fy * h), 0), SCREEN_SIZE[1] - 1)
        return px, py

    def menu_limit(self):
        """Screen x from which the menu bar belongs to "Выход": left of the gap between the
        text of "Об авторе" and the text of "Выход"."""
        if self._menu_limit is None:
            items = self.calc.menu_item_positions()
            about, leave = items["Об авторе"][0], items["Выход"][0]
            # "Об авторе" is about 60 pixels of text; its item ends before the midpoint of
            # the two centres less half of "Выход"'s text (about 36 pixels).
            self._menu_limit = (about + leave) // 2 - 10
        return self._menu_limit

    def calculator_point(self, fx, fy):
        """A point in the calculator's client area, menu bar included, never on "Выход"."""
        x, y, w, h = self.calc.client_rect
        px, py = x + int(fx * w), y + int(fy * h)
        if py < y + self.calc.menu_height and px >= self.menu_limit():
            px = x + int(fx * (self.menu_limit() - x))
        return px, py

    # -- actions ----------------------------------------------------------------------------
    # Every action draws its random numbers first, whatever the state, so that a seed gives
    # the same choices again.
    def act_click_calculator(self):
        rng = self.rng
        fx, fy = rng.random(), rng.random()
        button = rng.choices(("1", "2", "3"), (8, 1, 1))[0]
        repeat = rng.choices((1, 2, 3), (6, 3, 1))[0]
        x, y = self.calculator_point(fx, fy)
        self.note(f"click {button} x{repeat} at {x},{y}")
        self.session.xdo("mousemove", str(x), str(y), "click", "--repeat", str(repeat),
                         "--delay", "40", button)

    def act_click_control(self):
        rng = self.rng
        controls = {**self.calc.EDITS, **self.calc.BUTTONS}
        name = rng.choice(sorted(controls))
        fx, fy = rng.random(), rng.random()
        cx, cy, w, h = controls[name]
        x, y = self.calc.to_screen(cx + int(fx * w), cy + int(fy * h))
        self.note(f"click {name} at {x},{y}")
        self.session.xdo("mousemove", str(x), str(y), "click", "1")

    def act_menu(self):
        item = self.rng.choice(("Текст программы", "Об авторе"))
        self.note(f"menu {item}")
        self.calc.choose(item)

    def act_keys(self):
        rng = self.rng
        keys = [rng.choice(KEYS) for _ in range(rng.randint(1, 10))]
        self.note("keys " + " ".join(keys))
        self.session.xdo("key", "--delay", "15", *keys)

    def click_into_edit(self, choice, fx):
        """Clicks into an entry box (choice 0..2) at a random place, or nowhere (3)."""
        if choice > 2:
            return []
        name = f"Edit{choice + 1}"
        cx, cy, w, h = self.calc.EDITS[name]
        x, y = self.calc.to_screen(cx + 1 + int(fx * (w - 2)), cy + h // 2)
        self.note(f"click {name} at {x},{y}")
        return ["mousemove", str(x), str(y), "click", "1"]

    def act_type(self):
        rng = self.rng
        pool = rng.choice((NUMERIC, NUMERIC, SCRIPTS, NUMERIC + SCRIPTS, NUMERIC + "\n\t"))
        text = text_of(rng, rng.randint(1, 30), pool)
        click = self.click_into_edit(rng.randrange(5), rng.random())
        self.note(f"type {text!r}")
        self.session.xdo(*click, "type", "--delay", "12", "--", text)

    def act_type_long(self):
        """A long text typed key by key into an entry box (plain characters only, so that no
        key map change is needed for each)."""
        rng = self.rng
        text = text_of(rng, rng.randint(1000, 3000), "0123456789" * 4 + ".e-+ ")
        choice, fx = rng.randrange(3), rng.random()
        if self.of_kind("form"):
            # Typed into an information window's text box after a huge paste, this would keep
            # the program busy for a minute (the toolkit lays the whole paragraph out again
            # for each key); short texts go there instead.
            return
        click = self.click_into_edit(choice, fx)
        self.note(f"type {len(text)} characters {text[:20]!r}...")
        self.session.tool(["xdotool", *click, "type", "--delay", "1", "--", text], timeout=60)

    def _hold(self, text, selection):
        self.holders.append(self.session.hold_selection(text, selection))

    def _release_holders(self):
        for holder in self.holders:
            self.session.release(holder)
        self.holders.clear()

    def settle(self):
        """Waits until the program has handled every action so far (it may be busy for a
        while after a huge paste or much typing)."""
        self.calc.settle(STALL_LIMIT)

    def act_paste(self):
        rng = self.rng
        text = huge_text(rng)
        target = rng.choice(("Edit1", "Edit2", "Edit3", "focus", "form"))
        how = rng.choice(("ctrl+v", "shift+Insert", "ctrl+v ctrl+v ctrl+v", "middle"))
        fx, fy = rng.random(), rng.random()
        self.note(f"paste {len(text)} characters {text[:16]!r}... into {target} by {how}")
        selection = "primary" if how == "middle" else "clipboard"
        self._hold(text, selection)
        if target.startswith("Edit"):
            x, y = self.calc.to_screen(*Calculator._centre(self.calc.EDITS[target]))
        elif target == "form":
            forms = self.of_kind("form")
            point = self.safe_point(forms[0], (fx, fy)) if forms else None
            x, y = point if point else self.calculator_point(fx, fy)
        else:
            x = y = None
        if how == "middle":
            if x is None:
                x, y = self.calc.to_screen(*Calculator._centre(self.calc.EDITS["Edit1"]))
            self.session.xdo("mousemove", str(x), str(y), "click", "2")
        else:
            clicks = [] if x is None else ["mousemove", str(x), str(y), "click", "1"]
            self.session.xdo(*clicks, "key", "--delay", "30", *how.split())
        # The program fetches the text while handling the key or click, while xclip holds it.
        self.settle()

    def act_drag(self):
        rng = self.rng
        a = (rng.random(), rng.random())
        b = (rng.random(), rng.random())
        on_form = rng.random() < 0.3
        forms = self.of_kind("form") if on_form else []
        if forms:
            p, q = self.safe_point(forms[0], a), self.safe_point(forms[0], b)
            if p is None or q is None:
                return
        else:
            p, q = self.calculator_point(*a), self.calculator_point(*b)
        # The pointer stops half way too (never over "Выход": a press dragged onto a menu bar
        # item and released there chooses it).
        x0, y0, _, _ = self.calc.client_rect
        mid = ((p[0] + q[0]) // 2, (p[1] + q[1]) // 2)
        if mid[1] < y0 + self.calc.menu_height and mid[0] >= self.menu_limit():
            mid = p
        self.note(f"drag {p} -> {q}")
        self.session.xdo("mousemove", str(p[0]), str(p[1]), "mousedown", "1",
                         "mousemove", str(mid[0]), str(mid[1]),
                         "sleep", "0.1", "mousemove", str(q[0]), str(q[1]),
                         "sleep", "0.1", "mouseup", "1")

    def act_form(self):
        """Something done to an open information window (if none is open, one is opened
        first, or nothing is done)."""
        rng = self.rng
        what = rng.choice(("resize", "resize", "scroll", "scroll", "scrollbar", "click",
                           "type", "move", "maximize", "close"))
        w = rng.choice((1, 40, 100, 200, 342, 500, 800, 1024, 3000))
        h = rng.choice((1, 30, 80, 176, 300, 425, 600, 768, 3000))
        fx, fy = rng.random(), rng.random()
        wheel = rng.choice(("4", "5", "6", "7"))
        count = rng.randint(1, 25)
        text = text_of(rng, rng.randint(1, 20), NUMERIC + SCRIPTS)
        close_how = rng.choice(("wmctrl", "alt+F4", "button"))
        open_one = rng.random() < 0.5
        forms = self.of_kind("form")
        if not forms:
            if not open_one:
                return
            # Opened first (a click on the menu is ignored while an error box is up).
            self.note(f"menu {'Текст программы' if fx < 0.5 else 'Об авторе'}")
            self.calc.choose("Текст программы" if fx < 0.5 else "Об авторе")
            try:
                forms = [poll(lambda: self.of_kind("form"), 5.0, "an information window")[0]]
            except AssertionError:
                return
        form = forms[0]
        name = form.name()
        if what == "resize":
            self.note(f"{name}: size {w}x{h}")
            self.session.tool(["xdotool", "windowsize", str(form.id), str(w), str(h)],
                              check=False)
        elif what == "scroll":
            point = self.safe_point(form, (fx, fy))
            if point:
                self.note(f"{name}: wheel {wheel} x{count} at {point}")
                self.session.xdo("mousemove", *map(str, point), "click", "--repeat",
                                 str(count), "--delay", "10", wheel)
        elif what == "scrollbar":
            r = self.rect(form)
            if r:
                x, y, cw, ch = r
                if fx < 0.5:   # the vertical bars at the right edge
                    point = (x + cw - 1 - int(fx * 30), y + int(fy * ch))
                else:          # the horizontal bars at the bottom
                    point = (x + int(fy * cw), y + ch - 1 - int((fx - 0.5) * 30))
                self.note(f"{name}: scroll bar click x{count % 5 + 1} at {point}")
                self.session.xdo("mousemove", *map(str, point), "click", "--repeat",
                                 str(count % 5 + 1), "--delay", "30", "1")
        elif what == "click":
            point = self.safe_point(form, (fx, fy))
            if point:
                self.note(f"{name}: click at {point}")
                self.session.xdo("mousemove", *map(str, point), "click", "1")
        elif what == "type":
            self.note(f"{name}: type {text!r}")
            self.session.xdo("type", "--delay", "12", "--", text)
        elif what == "move":
            x, y = int(fx * 900) - 100, int(fy * 700) - 50
            self.note(f"{name}: move to {x},{y}")
            form.move(x, y)
        elif what == "maximize":
            self.note(f"{name}: toggle maximized")
            self.session.tool(["wmctrl", "-i", "-r", f"0x{form.id:x}", "-b",
                               "toggle,maximized_vert,maximized_horz"], check=False)
        else:
            self.close_form(form, name, close_how)

    def close_form(self, form, name, how):
        self.note(f"{name}: close by {how}")
        if how == "alt+F4":
            # Only to the information window itself: to the calculator it would end the run.
            if self.session.active_window() != form.id:
                self.session.tool(["wmctrl", "-i", "-a", f"0x{form.id:x}"], check=False)
                try:
                    self.session.wait_active(form, timeout=3)
                except AssertionError:
                    how = "wmctrl"
            if how == "alt+F4":
                self.session.key("alt+F4")
        popups = ""
        if how == "button":
            popups = " (a popup menu took the click)" if self.of_kind("popup") else ""
            self.click_close_button(form)
        if how == "wmctrl":
            form.close()
        if not self.wait_gone(form, SLOW_CLOSE if how == "button" else STALL_LIMIT):
            if how == "button":
                self.close_button_misses += 1
                self.note(f"the click did not close it{popups}: close request instead")
                form.close()
                if self.wait_gone(form):
                    self.forms_closed += 1
                    return
            raise Fault(f"{name} did not close on {how}")
        self.forms_closed += 1

    def click_close_button(self, window):
        """Clicks the close button of the window manager's frame (its centre is 11 pixels
        left of the frame's right edge, 10 below its top); a button off the screen is out
        of reach, and the window manager is asked instead."""
        try:
            x, y, w, _ = window.outer_rect()
        except (AssertionError, AttributeError):
            return
        bx, by = x + w - 11, y + 10
        if 0 <= bx < SCREEN_SIZE[0] and 0 <= by < SCREEN_SIZE[1]:
            self.note(f"close button at {bx},{by}")
            self.session.click(bx, by)
        else:
            self.note(f"close button at {bx},{by} is off the screen: close request instead")
            window.close()

    def wait_gone(self, window, timeout=STALL_LIMIT):
        """Whether the window went away within timeout; one that takes longer than
        SLOW_CLOSE is noted (the program was busy, e.g. laying out a huge text)."""
        t0 = time.monotonic()
        try:
            self.session.wait_gone(window, timeout)
        except AssertionError:
            return False
        took = time.monotonic() - t0
        if took > SLOW_CLOSE:
            self.slow_closes.append(round(took, 1))
            self.note(f"(it went away only after {took:.1f} s)")
        return True

    def act_box(self):
        """Dismisses an error box, if one is up, in one of the ways a person would."""
        rng = self.rng
        how = rng.choice(("Return", "Escape", "space", "KP_Enter", "click OK", "close button",
                          "wmctrl", "alt+F4", "click text"))
        boxes = self.of_kind("box")
        if boxes:
            self.dismiss_box(boxes[0], how)

    def dismiss_box(self, box, how):
        self.note(f"error box: {how}")
        if how in ("Return", "Escape", "space", "KP_Enter", "alt+F4"):
            if self.session.active_window() != box.id:
                self.session.tool(["wmctrl", "-i", "-a", f"0x{box.id:x}"], check=False)
                try:
                    self.session.wait_active(box, timeout=3)
                except AssertionError:
                    how = "wmctrl"
            if how != "wmctrl":
                self.session.key(how)
        if how == "click OK":
            r = self.rect(box)
            if r:  # the OK button sits at the bottom right of the box
                x, y, w, h = r
                self.session.click(x + w - 50, y + h - 20)
        if how == "click text":
            r = self.rect(box)
            if r:
                x, y, w, h = r
                self.session.click(x + w // 2, y + h // 3)
                self.session.key("Return")
        popups = " (a popup menu took the click)" if self.of_kind("popup") else ""
        if how == "close button":
            self.click_close_button(box)
        if how == "wmctrl":
            box.close()
        clicked = how in ("click OK", "close button")
        if not self.wait_gone(box, SLOW_CLOSE if clicked else STALL_LIMIT):
            if clicked:
                self.close_button_misses += 1
                self.note(f"the click did not close it{popups}: close request instead")
                box.close()
                if self.wait_gone(box):
                    self.boxes_dismissed += 1
                    return
            raise Fault(f"the error box did not go away on {how}; its text is "
                        f"{box.name()!r}")
        self.boxes_dismissed += 1

    def act_calculate(self):
        """A calculation with whatever the boxes hold (often an error box)."""
        label = self.rng.choice(("+", "-", "*", "/"))
        self.note(f"press {label}")
        self.calc.click_button(label)

    def act_resize_main(self):
        """The calculator has a fixed size: asking for another must change nothing."""
        w, h = self.rng.choice(((1, 1), (100, 50), (800, 600), (5000, 5000)))
        self.note(f"calculator: size {w}x{h}")
        self.session.tool(["xdotool", "windowsize", str(self.main.id), str(w), str(h)],
                          check=False)
        self.settle()
        size = self.main.client_rect()[2:]
        if size != self.calc.client_rect[2:]:
            raise Fault(f"the calculator took the size {size} (asked for {w}x{h}); its "
                        f"size is fixed at {self.calc.client_rect[2:]}")

    def act_pause(self):
        seconds = self.rng.choice((0.05, 0.2, 0.5, 1.0))
        self.note(f"pause {seconds}")
        time.sleep(seconds)

    ACTIONS = (("click_calculator", 12), ("click_control", 10), ("menu", 5), ("keys", 10),
               ("type", 10), ("type_long", 1), ("paste", 4), ("drag", 3), ("form", 12),
               ("box", 5), ("calculate", 10), ("resize_main", 1), ("pause", 2))

    def burst(self):
        names = [a for a, _ in self.ACTIONS]
        weights = [w for _, w in self.ACTIONS]
        for _ in range(self.rng.randint(3, 10)):
            name = self.rng.choices(names, weights)[0]
            self.counts[name] = self.counts.get(name, 0) + 1
            getattr(self, "act_" + name)()
            self.check(f"after '{self.burst_log[-1] if self.burst_log else name}'")
            self.settle()
            now = {window.id: kind for window, _, kind in self.windows()}
            for wid, kind in now.items():
                if wid not in self.visible:
                    self.appeared[kind] = self.appeared.get(kind, 0) + 1
            self.visible = now
        self._release_holders()

    # -- between bursts ---------------------------------------------------------------------
    def tidy(self):
        """Closes every window the burst left open: popups, error boxes, information
        windows; each must go."""
        rng = self.rng
        for _ in range(12):
            self.ensure_first_desktop()
            self.settle()
            wins = self.windows()
            kinds = [k for _, _, k in wins]
            if "main" not in kinds:
                raise Fault("the calculator window is not visible")
            if "popup" in kinds:
                self.note("popup: Escape")
                self.session.key("Escape")
                self.wait_gone(next(w for w, _, k in wins if k == "popup"), 3.0)
                continue
            box = next((w for w, _, k in wins if k == "box"), None)
            if box is not None:
                self.dismiss_box(box, rng.choice(("Return", "Escape", "space", "click OK",
                                                  "close button", "wmctrl")))
                continue
            form = next(((w, n) for w, n, k in wins if k == "form"), None)
            if form is not None:
                self.close_form(form[0], form[1], rng.choice(("wmctrl", "alt+F4", "button")))
                continue
            other = [(w, n) for w, n, k in wins if k == "other"]
            if other:
                raise Fault(f"unexpected windows of the program: {other}")
            return
        raise Fault(f"windows keep coming up: {self.windows()}")

    def ensure_first_desktop(self):
        """A wheel turn or click that missed a window (it had just moved) can switch the
        window manager's desktop; the calculator lives on the first."""
        text = self.session.tool(["xprop", "-root", "_NET_CURRENT_DESKTOP"], check=False)
        m = re.search(r"= (\d+)", text)
        if m and m.group(1) != "0":
            self.desktop_resets += 1
            self.note("window manager: back to desktop 0")
            self.session.tool(["wmctrl", "-s", "0"], check=False)

    def probe(self):
        """The calculator still finds its window and calculates: a random sum, difference or
        product of integers typed in, read back through the clipboard."""
        rng = self.rng
        a, b = rng.randint(-999, 9999), rng.randint(0, 9999)
        op = rng.choice("+-*")
        expected = str({"+": a + b, "-": a - b, "*": a * b}[op])
        found = self.session.tool(["xdotool", "search", "--name", f"^{MAIN_CAPTION}$"],
                                  check=False).split()
        if str(self.main.id) not in found:
            raise Fault("xdotool search no longer finds the calculator window")
        self.settle()
        if self.session.active_window() != self.main.id:
            self.main.activate()
        self.calc.calculate(str(a), op, str(b))
        got = self.calc.read("Edit3")
        self.probes += 1
        self.note(f"probe {a} {op} {b} -> {got!r}")
        if got != expected:
            raise Fault(f"{a} {op} {b} gave {got!r} in Edit3, not {expected!r}")

    def run(self, seconds):
        start = time.monotonic()
        deadline = start + seconds
        bursts = 0
        while time.monotonic() < deadline:
            bursts += 1
            self.burst_log = []
            t0 = time.monotonic()
            try:
                self.burst()
                self.tidy()
                self.visible = {}
                self.check("after closing the burst's windows")
                t1 = time.monotonic()
                self.probe()
                probe_time = time.monotonic() - t1
                self.check("after the calculation check")
            except Fault:
                self.dump(bursts)
                raise
            except AssertionError as trouble:
                self.dump(bursts)
                self.check(f"in burst {bursts}")  # a fault of the program explains it first
                raise Fault(f"burst {bursts}: {trouble}") from None
            finally:
                self._release_holders()
            print(f"burst {bursts}: {len(self.burst_log)} steps in "
                  f"{time.monotonic() - t0:.1f} s (calculation check {probe_time:.1f} s), ok",
                  flush=True)
        self.burst_log = []
        self.tidy()
        self.note("menu Выход")
        self.calc.choose("Выход")
        try:
            status = self.program.wait_exit(60)
        except AssertionError:
            raise Fault("the program did not end within 60 s of Выход") from None
        err = self.program.stderr()
        m = SANITIZER_REPORT.search(err)
        if m:
            raise Fault(f"sanitizer report at the end:\n{err[max(0, m.start() - 200):]}")
        if status != 0:
            raise Fault(f"Выход ended the program with status {status}, not 0; "
                        f"standard error:\n{err[-4000:]}")
        return bursts, time.monotonic() - start, err

    def dump(self, burst):
        print(f"--- burst {burst} (seed {self.seed}), its steps:", flush=True)
        for line in self.burst_log:
            print("    " + line)
        try:
            print("--- the program's windows now: " + ", ".join(
                f"{w!r} {n!r} ({k})" for w, n, k in self.windows()))
            path = os.path.join(self.artifacts, f"monkey-{self.seed}-burst{burst}.png")
            self.session.screenshot().save_png(path)
            print(f"--- screenshot: {path}", flush=True)
        except (AssertionError, OSError) as trouble:
            print(f"--- no screenshot: {trouble}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.environ.get("ARIF_PROGRAM") or os.path.join(
        REPO, "build-asan-gui", "app", "arifmometr"))
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--verbose", "-v", action="store_true")
    parser.add_argument("--detect-leaks", action="store_true",
                        help="LeakSanitizer on too (a leak report at the end is a fault)")
    parser.add_argument("--artifacts", default=tempfile.gettempdir(),
                        help="where a failure's screenshot goes")
    options = parser.parse_args()
    options.program = os.path.abspath(options.program)  # it runs in a home of its own
    if not os.access(options.program, os.X_OK):
        print(f"monkey: no program at {options.program} "
              "(bash scripts/build-sanitized-gui.sh)", file=sys.stderr)
        return 2
    for tool in ("Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import", "xclip",
                 "wmctrl", "xmodmap"):
        if shutil.which(tool) is None:
            print(f"monkey: {tool} is not installed (scripts/deps.sh test)", file=sys.stderr)
            return 2
    seed = options.seed if options.seed is not None else int.from_bytes(os.urandom(4), "big")
    print(f"monkey: seed {seed}, {options.seconds:g} s, program {options.program}", flush=True)

    session = Session(wm=True)
    monkey = None
    try:
        prepare_keyboard(session, SCRIPTS)
        # the window manager has taken the new key map once it answers a request sent after it
        session.settler.window_manager_round_trip(STALL_LIMIT)
        env = dict(PROGRAM_ENV)
        if options.detect_leaks:
            env["ASAN_OPTIONS"] = env["ASAN_OPTIONS"].replace("detect_leaks=0", "detect_leaks=1")
            supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
            env["LSAN_OPTIONS"] = "print_suppressions=1" + (
                ":suppressions=" + supp if os.path.exists(supp) else "")
        monkey = Monkey(session, options.program, seed, options.verbose, options.artifacts,
                        env)
        bursts, elapsed, err = monkey.run(options.seconds)
    except Fault as fault:
        print(f"monkey: FAULT (seed {seed}): {fault}", flush=True)
        return 1
    finally:
        if monkey is not None:
            monkey._release_holders()
        session.close()
    others = [line for line in err.splitlines() if line.strip()]
    counts = ", ".join(f"{k} {v}" for k, v in sorted(monkey.counts.items()))
    print(f"monkey: passed (seed {seed}): {bursts} bursts in {elapsed:.0f} s; actions: "
          f"{counts}; windows that came up: error boxes {monkey.appeared.get('box', 0)}, "
          f"information windows {monkey.appeared.get('form', 0)}, popups "
          f"{monkey.appeared.get('popup', 0)}; closed by the monkey: error boxes "
          f"{monkey.boxes_dismissed}, information windows {monkey.forms_closed}; "
          f"calculation checks {monkey.probes}, frame button "
          f"misses {monkey.close_button_misses}, desktop resets {monkey.desktop_resets}, "
          f"slow closes (over {SLOW_CLOSE:g} s) {monkey.slow_closes or 'none'}; "
          f"Выход: exit code 0, {len(others)} other lines on standard error", flush=True)
    # Qt's font fallback warns once per font for a script without shaping support; one line
    # stands for them all.
    shaping = [line for line in others if "OpenType support missing" in line]
    if shaping:
        print(f"    stderr: {len(shaping)} lines 'OpenType support missing for <font>, script "
              "<n>' (the toolkit's font fallback)")
    rest = sorted({line for line in others if "OpenType support missing" not in line})
    for line in rest[:30]:
        print("    stderr: " + line)
    if len(rest) > 30:
        print(f"    stderr: ... and {len(rest) - 30} more distinct lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())

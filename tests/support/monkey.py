"""The monkey's engine: a person's worst, at random, against the calculator under the sanitizers,
the same on every display server.

A run gives the program (built with AddressSanitizer and UndefinedBehaviorSanitizer, see
scripts/build-sanitized-gui.sh) random bursts of input for a bounded time: clicks with any
button anywhere on its windows (title bars and frames too, the calculator's entry boxes,
buttons, labels, menu bar short of "Выход"), drags, pointer sweeps, wheel turns, key presses
with and without modifiers, typed texts in several scripts, huge pastes, the two information
windows opened from the menu and clicked, typed into, scrolled, resized, moved and closed,
error boxes (5 / 0) dismissed in every way a person has, clicks on the blocked calculator while
a modal window is up, the title bars' buttons, and the compositor's own keys.

After every action the program must still run with no sanitizer report. After every burst
every window but the calculator must close again in a way a person has (a modal window the
compositor minimized must come back by the compositor's own means), and the calculator must
still calculate: two random integers typed in, a button pressed, the answer read back. At the
end the calculator's own way out must end the program with exit code 0 and no report.

The display server is a driver's business (tests/x11/monkey.py: X11 with openbox;
tests/wayland/wayland_monkey.py: sway and mutter): it starts the program, knows its windows,
sends input and asks the window manager. The engine draws every random choice itself, before
it looks at the state, so that a seed gives the same choices again on the same driver (the
program's timing can still make a replay differ in detail).

On a fault the engine prints the last burst's steps and what went wrong, keeps the program's
log, the compositor's window tree and a screenshot in a folder whose path it prints, waits
(bounded) for the program to end (one that still runs is asked for its stack by SIGABRT, which
the sanitizer answers with a report), and prints the whole sanitizer report.
"""

import argparse
import os
import random
import re
import shutil
import signal
import sys
import tempfile
import time
import traceback

from support.poll import poll
from support.runner import missing_tools  # noqa: F401  (the monkeys' check of their tools)

SANITIZER_REPORT = re.compile(r"ERROR: AddressSanitizer|AddressSanitizer:DEADLYSIGNAL|"
                              r"runtime error:|LeakSanitizer|UndefinedBehaviorSanitizer|"
                              r"SUMMARY: \w*Sanitizer")
# Lines of a failed assertion or a toolkit's fatal message before a report (the report's start).
REPORT_LEAD = re.compile(r"Assertion `|Assertion failed|qFatal|FATAL|terminate called|"
                         r"Aborted|Segmentation fault")
PROGRAM_ENV = {
    "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=0:handle_abort=1",
    "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1",
}

# A window asked to close must be gone within STALL_LIMIT seconds (the program may be busy for
# a while after a huge paste and much typing into a text box, which is slow in a sanitized
# build); one that takes longer than SLOW_CLOSE is reported.
STALL_LIMIT = 60.0
SLOW_CLOSE = 5.0
# How long a program that faulted gets to end (and write its report) before it is ended.
REPORT_WAIT = 30.0

MAIN_CAPTION = "Калькулятор"
FORMS = ("Form2", "Form3")
BOX_CAPTION = "arifmometr"
MENU_FORMS = {"Form2": "Текст программы", "Form3": "Об авторе"}

# The calculator's controls in its client area below the menu bar: x, y, width, height.
CLIENT = (317, 200)
EDITS = {"Edit1": (32, 24, 137, 21), "Edit2": (32, 56, 137, 21), "Edit3": (32, 88, 137, 21)}
BUTTONS = {"+": (32, 128, 41, 41), "-": (88, 128, 41, 41), "*": (144, 128, 41, 41),
           "/": (200, 128, 41, 41)}

# Keys a person presses (never Alt on its own or F10: they enter the menu bar, and the keys
# after them could walk it to "Выход"), by their X keysym names; modifiers as in "ctrl+a".
KEYS = ["Tab", "shift+Tab", "Left", "Right", "Up", "Down", "Return", "KP_Enter", "space",
        "Escape", "BackSpace", "Delete", "Home", "End", "Prior", "Next", "shift+Left",
        "shift+Right", "shift+Home", "shift+End", "ctrl+a", "ctrl+c", "ctrl+x", "ctrl+v",
        "ctrl+z", "ctrl+y", "shift+Insert", "ctrl+Insert", "ctrl+shift+z", "Menu", "shift+Menu",
        "a", "z", "q", "e", "E", "x", "0", "1", "5", "9",
        "period", "comma", "minus", "plus", "KP_Add", "KP_Subtract", "KP_Multiply",
        "KP_Divide", "KP_1", "KP_Decimal", "F1", "F2", "Insert"]
# What the keysym names above type, for drivers that type by character.
KEY_CHARACTERS = {"period": ".", "comma": ",", "minus": "-", "plus": "+", "space": " ",
                  "slash": "/", "asterisk": "*"}

NUMERIC = "0123456789" * 3 + ".,eE-+ "
SCRIPTS = ("абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙЯ"
           "αβγδεζηθΩΣ" "日本語中文字" "العربية" "עברית" "हिन्दी" "ßẞ€£¥µ°±×÷½²³"
           "ĄąŁłŞşĞğ" "ﬁ\u00a0\u2009\u202f\u066b\u066c" "😀𝟘")
# What a US keyboard types without a layout of another script.
ASCII = NUMERIC + "abcxyzQWE!@#$%^&*()_=[]{};:'\"<>?/|\\`~"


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


def first_line(error):
    """An error's message up to its first line break (a message may quote the program's
    output, which the report prints whole anyway)."""
    return str(error).split("\n", 1)[0][:300]


def centre(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


class Fault(Exception):
    """Something the program did wrong (as opposed to the monkey's own trouble)."""


class View:
    """One top-level window of the program as the driver sees it: kind is one of main, form,
    box, popup, other; rect (x, y, width, height on the screen, title bar and frame included)
    is None where the driver does not know it; handle is the driver's own."""

    def __init__(self, handle, name, kind, rect):
        self.handle, self.name, self.kind, self.rect = handle, name, kind, rect

    def __repr__(self):
        return f"{self.name!r} ({self.kind})"


class Geometry:
    """Where the calculator is: client, the screen rectangle of its client area (menu bar
    included, title bar excluded); menu_height; menu_items, the screen centres of the two
    menu items that open Form2 and Form3 (by window name); limit, the screen x from which the
    menu bar belongs to "Выход"."""

    def __init__(self, client, menu_height, menu_items, limit):
        self.client, self.menu_height = client, menu_height
        self.menu_items, self.limit = menu_items, limit

    def control(self, rect, fx=0.5, fy=0.5):
        """A screen point in a control (x, y, w, h below the menu bar), at fractions of it."""
        x, y = self.client[:2]
        cx, cy, w, h = rect
        return x + cx + int(fx * (w - 1)), y + self.menu_height + cy + int(fy * (h - 1))

    def point(self, fx, fy):
        """A point in the client area, menu bar included, never on "Выход"."""
        x, y, w, h = self.client
        px, py = x + int(fx * w), y + int(fy * h)
        if py < y + self.menu_height and px >= self.limit:
            px = x + int(fx * (self.limit - x))
        return px, py


class Driver:
    """What the engine needs of a display server. Points are screen coordinates; keys are
    X keysym names with modifiers ("ctrl+shift+Left", "super+h"). Where the display server
    offers nothing for an operation, the driver returns False and the engine notes it."""

    name = "?"
    extra_keys = ()  # keys for the program that only this display server has
    compositor_keys = ()  # the compositor's own keys ("super+h", "alt+Tab")
    weights = {}  # of actions: factors on the engine's weights (0: never)
    alt_f4_closes = True  # whether the window manager closes the active window on Alt+F4
    process = None  # the program's Popen

    def note(self, text):
        """Notes a step of the driver's own among the monkey's (set by the monkey)."""

    def start(self, program, env):
        """Starts the program and returns once its calculator takes input."""
        raise NotImplementedError

    def output(self):
        """What the program wrote to its standard error (and output), without noise."""
        raise NotImplementedError

    def logs(self):
        """Paths of the program's logs, to keep on a fault."""
        raise NotImplementedError

    def views(self):
        """The program's windows: [View]."""
        raise NotImplementedError

    def geometry(self):
        """Where the calculator is (Geometry), or None if the driver cannot tell now."""
        raise NotImplementedError

    def main_title_bar_safe(self, x, y, blocked):
        """Whether a click at the point on the calculator's title bar or frame (above its
        client area) leaves the program running: not on a button that closes it while nothing
        blocks it."""
        return True

    def settle(self):
        """Returns once the program has handled the input sent so far, as far as the display
        server lets anyone know."""

    def click(self, x, y, button=1, repeat=1):
        raise NotImplementedError

    def drag(self, path):
        """The left button pressed at the first point, moved through the others and released
        at the last."""
        raise NotImplementedError

    def move(self, x, y):
        raise NotImplementedError

    def wheel(self, x, y, button, count):
        """count wheel clicks at the point: button 4 up, 5 down, 6 left, 7 right."""
        raise NotImplementedError

    def keys(self, keys):
        raise NotImplementedError

    def type(self, text):
        raise NotImplementedError

    def typeable(self, text):
        """The part of the text the driver can type."""
        return text

    def offer(self, text, selection):
        """Offers the text as the clipboard ("clipboard") or primary selection ("primary")
        until release_offers(); False if it cannot."""
        return False

    def release_offers(self):
        pass

    def window_manager(self, view, op, *args):
        """Asks the window manager to do op to the window: close, move (x, y), resize (w, h),
        maximize; False where it has no such request."""
        return False

    def activate(self, view):
        """Makes the window the active one as a person would; False if it cannot."""
        raise NotImplementedError

    def close_button(self, view):
        """The screen centre of the window's close button on its title bar, or None."""
        return None

    def title_buttons(self, view):
        """Buttons the program draws on its own title bars: name -> screen centre."""
        return {}

    def press_title_button(self, view, name, point, repeat=1):
        """A click (repeat times) on one of those buttons."""
        self.click(*point, 1, repeat)

    def wait_gone(self, view, timeout):
        """Whether the window went away within timeout seconds."""
        raise NotImplementedError

    def recover(self):
        """Puts back what a person would between bursts (the first desktop, the calculator
        brought back from its minimized state); raises Fault where a person cannot."""

    def probe(self, a, op, b):
        """Types a and b into the first two boxes, presses op and returns the third box's
        text (None if it could not be read)."""
        raise NotImplementedError

    def quit(self):
        """Ends the program the calculator's own way; returns the exit status, or None if it
        did not end within STALL_LIMIT seconds."""
        raise NotImplementedError

    def collect(self, folder):
        """Writes the compositor's window tree and a screenshot into the folder; returns lines
        that say what was or was not kept."""
        return []

    def summary(self):
        """Counts of the driver's own, for the closing line."""
        return ""

    def close(self):
        pass


class Monkey:
    def __init__(self, driver, seed, verbose=False, report_root=None, report_here=False):
        self.driver = driver
        driver.note = self.note  # the driver's own steps go into the list of steps
        self.rng = random.Random(seed)
        self.seed = seed
        self.verbose = verbose
        self.report_root = report_root or tempfile.gettempdir()
        self.report_here = report_here  # the report goes into report_root itself
        self.steps = []
        self.counts = {}
        self.appeared = {}
        self.visible = set()
        self.boxes_dismissed = 0
        self.forms_closed = 0
        self.probes = 0
        self.close_button_misses = 0
        self.slow_closes = []
        self.started = time.monotonic()
        self.report_folder = None

    # -- bookkeeping ------------------------------------------------------------------------
    def note(self, text):
        self.steps.append(text)
        if self.verbose:
            print(f"  {time.monotonic() - self.started:7.2f}  {text}", flush=True)

    def check(self, when):
        """The program runs and has written no sanitizer report."""
        if SANITIZER_REPORT.search(self.driver.output()):
            raise Fault(f"sanitizer report {when}")
        if self.driver.process.poll() is not None:
            raise Fault(f"the program ended {when} (status {self.driver.process.returncode})")

    def views(self, *kinds):
        return [v for v in self.driver.views() if not kinds or v.kind in kinds]

    def modal_up(self):
        return bool(self.views("box", "form"))

    def geometry(self):
        return self.driver.geometry()

    def point_in(self, view, fx, fy):
        """A point anywhere on the window, its title bar and frame included; on the calculator
        clear of "Выход" and of its own close button while nothing blocks it."""
        if view.rect is None:
            return None
        x, y, w, h = view.rect
        px, py = x + int(fx * w), y + int(fy * h)
        if view.kind == "main":
            geometry = self.geometry()
            if geometry is None:
                return None
            cx, cy, cw, ch = geometry.client
            if py >= cy:
                return geometry.point((px - cx) / max(cw, 1), (py - cy) / max(ch, 1))
            if not self.driver.main_title_bar_safe(px, py, self.modal_up()):
                return None
        return px, py

    # -- actions ----------------------------------------------------------------------------
    # Every action draws its random numbers first, whatever the state, so that a seed gives
    # the same choices again.
    def act_click_window(self):
        rng = self.rng
        fx, fy, pick = rng.random(), rng.random(), rng.random()
        button = rng.choices((1, 2, 3), (8, 1, 1))[0]
        repeat = rng.choices((1, 2, 3), (6, 3, 1))[0]
        views = sorted(self.views("main", "form", "box"), key=lambda v: (v.kind, v.name))
        if not views:
            return
        view = views[int(pick * len(views))]
        point = self.point_in(view, fx, fy)
        if point is None:
            return
        if view.kind != "main":
            # A click that closes the window (its close button, the error box's OK) would
            # pass the next one to whatever lies below: the calculator's "Выход" or close.
            repeat = 1
        self.note(f"click {button} x{repeat} on {view} at {point[0]},{point[1]}")
        self.driver.click(*point, button, repeat)

    def act_click_control(self):
        rng = self.rng
        controls = {**EDITS, **BUTTONS}
        name = rng.choice(sorted(controls))
        fx, fy = rng.random(), rng.random()
        geometry = self.geometry()
        if geometry is None:
            return
        x, y = geometry.control(controls[name], fx, fy)
        self.note(f"click {name} at {x},{y}")
        self.driver.click(x, y)

    def act_menu(self):
        form = self.rng.choice(FORMS)
        geometry = self.geometry()
        if geometry is None:
            return
        self.note(f"menu {MENU_FORMS[form]}")
        self.driver.click(*geometry.menu_items[form])

    def act_keys(self):
        rng = self.rng
        pool = KEYS + list(self.driver.extra_keys)
        keys = [rng.choice(pool) for _ in range(rng.randint(1, 10))]
        self.note("keys " + " ".join(keys))
        self.driver.keys(keys)

    def click_into_edit(self, choice, fx):
        """Clicks into an entry box (choice 0..2) at a random place, or nowhere (3, 4)."""
        geometry = self.geometry()
        if choice > 2 or geometry is None:
            return
        name = f"Edit{choice + 1}"
        x, y = geometry.control(EDITS[name], fx)
        self.note(f"click {name} at {x},{y}")
        self.driver.click(x, y)

    def act_type(self):
        rng = self.rng
        pool = rng.choice((NUMERIC, NUMERIC, SCRIPTS, NUMERIC + SCRIPTS, NUMERIC + "\n\t", ASCII))
        text = text_of(rng, rng.randint(1, 30), pool)
        choice, fx = rng.randrange(5), rng.random()
        self.click_into_edit(choice, fx)
        text = self.driver.typeable(text)
        self.note(f"type {text!r}")
        self.driver.type(text)

    def act_type_long(self):
        """A long text typed key by key into an entry box (as fast as the program takes it:
        the driver lets it keep up)."""
        rng = self.rng
        text = text_of(rng, rng.randint(1000, 3000), "0123456789" * 4 + ".e-+ ")
        choice, fx = rng.randrange(3), rng.random()
        if self.views("form"):
            # Typed into an information window's text box after a huge paste, this would keep
            # the program busy for a minute (the toolkit lays the whole paragraph out again
            # for each key); short texts go there instead.
            return
        self.click_into_edit(choice, fx)
        self.note(f"type {len(text)} characters {text[:20]!r}...")
        self.driver.type(text)

    def act_paste(self):
        rng = self.rng
        text = huge_text(rng)
        target = rng.choice(("Edit1", "Edit2", "Edit3", "focus", "form"))
        how = rng.choice(("ctrl+v", "shift+Insert", "ctrl+v ctrl+v ctrl+v", "middle"))
        fx, fy = rng.random(), rng.random()
        selection = "primary" if how == "middle" else "clipboard"
        offered = self.driver.offer(text, selection)
        self.note(f"paste {len(text)} characters {text[:16]!r}... into {target} by {how}"
                  + ("" if offered else f" (no {selection} offer here: what it holds)"))
        geometry = self.geometry()
        if geometry is None:
            return
        point = None
        if target.startswith("Edit"):
            point = geometry.control(EDITS[target])
        elif target == "form":
            forms = self.views("form")
            point = self.point_in(forms[0], fx, fy) if forms else None
            point = point or geometry.point(fx, fy)
        if how == "middle":
            self.driver.click(*(point or geometry.control(EDITS["Edit1"])), 2)
        else:
            if point is not None:
                self.driver.click(*point)
            self.driver.keys(how.split())
        # The program fetches the text while handling the key or click, while it is offered.
        self.driver.settle()

    def act_drag(self):
        rng = self.rng
        a = (rng.random(), rng.random())
        b = (rng.random(), rng.random())
        on_form = rng.random() < 0.3
        forms = self.views("form") if on_form else []
        geometry = self.geometry()
        if geometry is None:
            return
        if forms:
            p, q = self.point_in(forms[0], *a), self.point_in(forms[0], *b)
            if p is None or q is None:
                return
        else:
            p, q = geometry.point(*a), geometry.point(*b)
        # The pointer stops half way too (never over "Выход": a press dragged onto a menu bar
        # item and released there chooses it).
        mid = ((p[0] + q[0]) // 2, (p[1] + q[1]) // 2)
        y0 = geometry.client[1]
        if mid[1] < y0 + geometry.menu_height and mid[0] >= geometry.limit:
            mid = p
        self.note(f"drag {p} -> {q}")
        self.driver.drag([p, mid, q])

    def act_sweep(self):
        """The pointer across the windows, their title bars and frames, and off them."""
        rng = self.rng
        path = [(rng.randrange(1024), rng.randrange(768)) for _ in range(3)]
        order = rng.random()
        for view in self.views():
            if view.rect is None:
                continue
            x, y, w, h = view.rect
            path += [(x + w // 2, y + 2), (x + 1, y + h // 2), (x + w - 2, y + h - 2)]
        random.Random(order).shuffle(path)
        self.note(f"sweep through {path}")
        for x, y in path:
            self.driver.move(x, y)

    def act_form(self):
        """Something done to an open information window (if none is open, one is opened
        first, or nothing is done)."""
        rng = self.rng
        what = rng.choice(("resize", "resize", "scroll", "scroll", "scrollbar", "click",
                           "type", "move", "maximize", "close"))
        w = rng.choice((1, 40, 100, 200, 342, 500, 800, 1024, 3000))
        h = rng.choice((1, 30, 80, 176, 300, 425, 600, 768, 3000))
        fx, fy = rng.random(), rng.random()
        wheel = rng.choice((4, 5, 6, 7))
        count = rng.randint(1, 25)
        text = text_of(rng, rng.randint(1, 20), NUMERIC + SCRIPTS)
        close_how = rng.choice(("window manager", "alt+F4", "button"))
        open_one = rng.random() < 0.5
        forms = self.views("form")
        if not forms:
            geometry = self.geometry()
            if not open_one or geometry is None:
                return
            # Opened first (a click on the menu is ignored while an error box is up).
            form = "Form2" if fx < 0.5 else "Form3"
            self.note(f"menu {MENU_FORMS[form]}")
            self.driver.click(*geometry.menu_items[form])
            try:
                forms = poll(lambda: self.views("form"), 5.0, "an information window")
            except AssertionError:
                return
        form = forms[0]
        if what == "resize":
            self.note(f"{form}: size {w}x{h}")
            self.window_manager(form, "resize", w, h)
        elif what == "scroll":
            point = self.point_in(form, fx, fy)
            if point:
                self.note(f"{form}: wheel {wheel} x{count} at {point}")
                self.driver.wheel(*point, wheel, count)
        elif what == "scrollbar":
            if form.rect:
                x, y, cw, ch = form.rect
                if fx < 0.5:   # the vertical bars at the right edge
                    point = (x + cw - 2 - int(fx * 30), y + int(fy * ch))
                else:          # the horizontal bars at the bottom
                    point = (x + int(fy * cw), y + ch - 2 - int((fx - 0.5) * 30))
                self.note(f"{form}: scroll bar click x{count % 5 + 1} at {point}")
                self.driver.click(*point, 1, count % 5 + 1)
        elif what == "click":
            point = self.point_in(form, fx, fy)
            if point:
                self.note(f"{form}: click at {point}")
                self.driver.click(*point)
        elif what == "type":
            text = self.driver.typeable(text)
            self.note(f"{form}: type {text!r}")
            self.driver.type(text)
        elif what == "move":
            x, y = int(fx * 900) - 100, int(fy * 700) - 50
            self.note(f"{form}: move to {x},{y}")
            self.window_manager(form, "move", x, y)
        elif what == "maximize":
            self.note(f"{form}: toggle maximized")
            self.window_manager(form, "maximize")
        else:
            self.close(form, close_how)

    def window_manager(self, view, op, *args):
        if not self.driver.window_manager(view, op, *args):
            self.note(f"(no {op} request on {self.driver.name})")

    def act_box(self):
        """Dismisses an error box, if one is up, in one of the ways a person would; else
        brings one up: 5 / 0."""
        rng = self.rng
        how = rng.choice(("Return", "Escape", "space", "KP_Enter", "click OK", "button",
                          "window manager", "alt+F4", "click text"))
        boxes = self.views("box")
        if boxes:
            self.close(boxes[0], how)
            return
        geometry = self.geometry()
        if geometry is None:
            return
        self.note("5 / 0")
        for name, digit in (("Edit1", "5"), ("Edit2", "0")):
            self.driver.click(*geometry.control(EDITS[name]))
            self.driver.keys(["ctrl+a"])
            self.driver.type(digit)
        self.driver.click(*geometry.control(BUTTONS["/"]))

    def act_calculate(self):
        """A calculation with whatever the boxes hold (often an error box)."""
        label = self.rng.choice(("+", "-", "*", "/"))
        geometry = self.geometry()
        if geometry is None:
            return
        self.note(f"press {label}")
        self.driver.click(*geometry.control(BUTTONS[label]))

    def act_blocked_click(self):
        """A click or double click on the calculator while a modal window blocks it."""
        fx, fy = self.rng.random(), self.rng.random()
        double = self.rng.random() < 0.3
        main = self.views("main")
        if not main or not self.modal_up():
            return
        point = self.point_in(main[0], fx, fy)
        if point is None:
            return
        self.note(f"click{' twice' if double else ''} on the blocked calculator at {point}")
        self.driver.click(*point, 1, 2 if double else 1)

    def act_title_bar(self):
        """A button of a title bar the program draws itself (the calculator's close only
        while a modal window blocks it: else it would end the run)."""
        pick, double = self.rng.random(), self.rng.random() < 0.2
        buttons = []
        modal = self.modal_up()
        for view in self.views("main", "form", "box"):
            for name, point in sorted(self.driver.title_buttons(view).items()):
                if view.kind != "main" or name != "Close" or modal:
                    buttons.append((view, name, point))
        if not buttons:
            return
        view, name, point = buttons[int(pick * len(buttons))]
        double = double and view.kind == "main"  # (see click_window)
        self.note(f"title bar of {view}: {name}{' twice' if double else ''} at {point}")
        self.driver.press_title_button(view, name, point, 2 if double else 1)

    def act_compositor_keys(self):
        """One of the compositor's own keys (minimize, switch windows, close), now and then
        twice at once; Alt+F4 only while a modal window is up (it would end the run)."""
        keys = self.rng.choice(self.driver.compositor_keys or ("",))
        twice = self.rng.random() < 0.3
        if not keys or ("alt+F4" in keys and not self.modal_up()):
            return
        # (Alt+F4 twice: the second would close the calculator, no longer blocked.)
        twice = twice and "alt+F4" not in keys
        self.note(f"compositor keys {keys}{' twice at once' if twice else ''}")
        self.driver.keys(keys.split() * (2 if twice else 1))

    def act_pause(self):
        seconds = self.rng.choice((0.05, 0.2, 0.5, 1.0))
        self.note(f"pause {seconds}")
        time.sleep(seconds)

    ACTIONS = (("click_window", 12), ("click_control", 10), ("menu", 5), ("keys", 10),
               ("type", 10), ("type_long", 1), ("paste", 4), ("drag", 3), ("sweep", 3),
               ("form", 12), ("box", 8), ("calculate", 8), ("blocked_click", 4),
               ("title_bar", 4), ("compositor_keys", 4), ("pause", 2))

    # -- closing windows ----------------------------------------------------------------------
    def close(self, view, how):
        """Closes an information window or an error box the way given: a key (Return, Escape,
        space, KP_Enter: the error box), a click on its OK button or into its text, its title
        bar's close button, the window manager's close request or Alt+F4. Each must work. A
        person first brings the window forward (it may lie under another, or be minimized)."""
        if how == "alt+F4" and not self.driver.alt_f4_closes:
            how = "window manager"
        self.note(f"{view}: close by {how}")
        if how != "window manager" and not self.driver.activate(view):
            self.note("(it could not be made the active window: the window manager instead)")
            how = "window manager"
        if how in ("Return", "Escape", "space", "KP_Enter", "alt+F4"):
            self.driver.keys([how])
        elif how in ("click OK", "click text"):
            if view.rect is None:
                how = "button"
            else:  # the OK button sits at the bottom right of the box
                x, y, w, h = view.rect
                self.driver.click(*((x + w - 50, y + h - 20) if how == "click OK"
                                    else (x + w // 2, y + h // 2)))
                if how == "click text":
                    self.driver.keys(["Return"])
        if how == "button":
            point = self.driver.close_button(view)
            if point is None:
                how = "window manager"
            else:
                self.note(f"close button at {point}")
                self.driver.click(*point)
        if how == "window manager" and not self.driver.window_manager(view, "close"):
            how = "alt+F4"
            self.note("(no close request: Alt+F4)")
            if not self.driver.activate(view):
                raise Fault(f"{view} cannot be made the active window, and the window manager "
                            "takes no close request: a person has no way to close it")
            self.driver.keys(["alt+F4"])
        clicked = how in ("click OK", "button")
        if not self.wait_gone(view, SLOW_CLOSE if clicked else STALL_LIMIT):
            if clicked:
                self.close_button_misses += 1
                self.note("the click did not close it: the window manager or Alt+F4 instead")
                asked = self.driver.window_manager(view, "close")
                if not asked and self.driver.activate(view):
                    self.driver.keys(["alt+F4"])
                    asked = True
                if asked and self.wait_gone(view):
                    self.count_closed(view)
                    return
            raise Fault(f"{view} did not go away on {how}")
        self.count_closed(view)

    def count_closed(self, view):
        if view.kind == "box":
            self.boxes_dismissed += 1
        else:
            self.forms_closed += 1

    def wait_gone(self, view, timeout=STALL_LIMIT):
        """Whether the window went away within timeout; one that takes longer than
        SLOW_CLOSE is noted (the program was busy, e.g. laying out a huge text)."""
        t0 = time.monotonic()
        if not self.driver.wait_gone(view, timeout):
            return False
        took = time.monotonic() - t0
        if took > SLOW_CLOSE:
            self.slow_closes.append(round(took, 1))
            self.note(f"(it went away only after {took:.1f} s)")
        return True

    # -- a burst and what follows -------------------------------------------------------------
    def burst(self):
        names = [a for a, _ in self.ACTIONS]
        weights = [w * self.driver.weights.get(a, 1) for a, w in self.ACTIONS]
        for _ in range(self.rng.randint(3, 10)):
            name = self.rng.choices(names, weights)[0]
            self.counts[name] = self.counts.get(name, 0) + 1
            getattr(self, "act_" + name)()
            self.check(f"after '{self.steps[-1] if self.steps else name}'")
            self.driver.settle()
            now = {(v.kind, v.name) for v in self.views()}
            for kind, _ in now - self.visible:
                self.appeared[kind] = self.appeared.get(kind, 0) + 1
            self.visible = now
        self.driver.release_offers()

    def tidy(self):
        """Closes every window the burst left open: popups, error boxes, information
        windows; each must go."""
        rng = self.rng
        for _ in range(12):
            how_box = rng.choice(("Return", "Escape", "space", "click OK", "button",
                                  "window manager"))
            how_form = rng.choice(("window manager", "alt+F4", "button"))
            self.driver.recover()
            self.driver.settle()
            views = self.views()
            kinds = [v.kind for v in views]
            if "main" not in kinds:
                raise Fault("the calculator window is not there")
            popup = next((v for v in views if v.kind == "popup"), None)
            if popup is not None:
                self.note("popup: Escape")
                self.driver.keys(["Escape"])
                self.driver.wait_gone(popup, 3.0)
                continue
            modal = next((v for v in views if v.kind in ("box", "form")), None)
            if modal is not None:
                self.close(modal, how_box if modal.kind == "box" else how_form)
                continue
            other = [v for v in views if v.kind == "other"]
            if other:
                raise Fault(f"unexpected windows of the program: {other}")
            return
        raise Fault(f"windows keep coming up: {self.views()}")

    def probe(self):
        """The calculator still calculates: a random sum, difference or product of integers
        typed in, read back."""
        rng = self.rng
        a, b = rng.randint(-999, 9999), rng.randint(0, 9999)
        op = rng.choice("+-*")
        expected = str({"+": a + b, "-": a - b, "*": a * b}[op])
        for attempt in range(3):
            got = self.driver.probe(str(a), op, str(b))
            self.note(f"probe {a} {op} {b} -> {got!r}")
            if got == expected:
                self.probes += 1
                return
            up = [v for v in self.views() if v.kind != "main"]
            if attempt == 2 or not up:
                raise Fault(f"{a} {op} {b} gave {got!r} in Edit3, not {expected!r}; the "
                            f"program's windows: {self.views()}")
            # A window that came up meanwhile (the check's own input reached it) is closed
            # and the check repeated.
            self.note(f"check repeated: {up} up")
            self.tidy()

    def run(self, seconds):
        start = time.monotonic()
        deadline = start + seconds
        bursts = 0
        while time.monotonic() < deadline:
            bursts += 1
            self.steps = []
            t0 = time.monotonic()
            try:
                self.burst()
                self.tidy()
                self.check("after closing the burst's windows")
                t1 = time.monotonic()
                self.probe()
                probe_time = time.monotonic() - t1
                self.check("after the calculation check")
            except Fault as fault:
                self.report(bursts, fault)
                raise
            except Exception as trouble:  # (AssertionError, or an error of the tools)
                # The monkey's own trouble, unless the program's fault explains it (a program
                # that is ending gets a moment to end).
                try:
                    poll(lambda: self.driver.process.poll() is not None, 5.0, "")
                except AssertionError:
                    pass
                try:
                    self.check(f"in burst {bursts}")
                except Fault as fault:
                    self.report(bursts, fault, trouble)
                    raise
                # Where in the monkey it happened, for whoever reads the report.
                print("--- the monkey's own trouble:\n" + traceback.format_exc(), flush=True)
                self.report(bursts, Fault(f"burst {bursts}: {trouble}"))
                raise Fault(f"burst {bursts}: {trouble}") from None
            finally:
                self.driver.release_offers()
            print(f"burst {bursts}: {len(self.steps)} steps in {time.monotonic() - t0:.1f} s "
                  f"(calculation check {probe_time:.1f} s), ok", flush=True)
        self.steps = []
        try:
            self.tidy()
            self.note("the calculator's way out")
            status = self.driver.quit()
            if status is None:
                raise Fault(f"the program did not end within {STALL_LIMIT:g} s of its way out")
            if SANITIZER_REPORT.search(self.driver.output()):
                raise Fault("sanitizer report at the end")
            if status != 0:
                raise Fault(f"the way out ended the program with status {status}, not 0")
        except Fault as fault:
            self.report(bursts + 1, fault)
            raise
        return bursts, time.monotonic() - start

    # -- a fault's report -------------------------------------------------------------------
    def report(self, burst, fault, trouble=None):
        """Prints the burst's steps and keeps what a developer needs in a folder: the
        compositor's window tree and a screenshot (taken first, as the fault left them), the
        program's log once it has ended (a program still running is asked for its stack),
        and prints the whole sanitizer report."""
        print(f"--- burst {burst} (seed {self.seed}, {self.driver.name}), its steps:", flush=True)
        for line in self.steps:
            print("    " + line)
        print(f"--- fault: {fault}", flush=True)
        if trouble is not None:
            print(f"--- (the monkey's own step failed meanwhile: {first_line(trouble)})")
        if self.report_here:
            folder = self.report_root
        else:
            folder = tempfile.mkdtemp(prefix=f"arif-monkey-{self.driver.name}-{self.seed}-",
                                      dir=self.report_root)
            os.chmod(folder, 0o755)
        self.report_folder = folder
        kept = []
        try:
            print("--- the program's windows now: "
                  + ", ".join(repr(v) for v in self.driver.views()), flush=True)
        except Exception as e:
            print(f"--- the program's windows cannot be read: {first_line(e)}")
        try:
            kept += self.driver.collect(folder)
        except Exception as e:
            kept.append(f"the window tree or the screenshot failed: {first_line(e)}")
        process = self.driver.process
        if process.poll() is None and not SANITIZER_REPORT.search(self.driver.output()):
            # It still runs: its stack shows where it is (the sanitizer reports the abort).
            print("--- the program still runs: SIGABRT for its stack", flush=True)
            try:
                process.send_signal(signal.SIGABRT)
            except ProcessLookupError:
                pass
        try:
            process.wait(REPORT_WAIT)
        except Exception:
            kept.append(f"the program did not end within {REPORT_WAIT:g} s; ended")
            process.kill()
            process.wait()
        kept.append(f"the program's status: {process.returncode}")
        with open(os.path.join(folder, "steps.txt"), "w") as f:
            f.write(f"seed {self.seed} on {self.driver.name}, burst {burst}\n"
                    + "\n".join(self.steps) + f"\nfault: {fault}\n")
        for path in self.driver.logs():
            if os.path.exists(path):
                shutil.copy(path, os.path.join(folder, os.path.basename(path)))
        output = self.driver.output()
        m = SANITIZER_REPORT.search(output)
        if m:
            # From the lines just before the report that say what led to it (a failed
            # assertion), to the end: the whole report.
            start = output.rfind("\n", 0, m.start()) + 1
            lead = [i.start() for i in REPORT_LEAD.finditer(output, max(0, start - 2000),
                                                            start)]
            if lead:
                start = output.rfind("\n", 0, lead[0]) + 1
            print("--- the sanitizer report (whole):\n" + output[start:], flush=True)
        else:
            print("--- no sanitizer report; the end of the program's output:\n"
                  + output[-4000:], flush=True)
        print(f"--- kept in {folder}: " + ", ".join(sorted(os.listdir(folder))), flush=True)
        for line in kept:
            print("    " + line)

    def summary(self, bursts, elapsed):
        counts = ", ".join(f"{k} {v}" for k, v in sorted(self.counts.items()))
        return (f"{bursts} bursts in {elapsed:.0f} s; actions: {counts}; windows that came "
                f"up: error boxes {self.appeared.get('box', 0)}, information windows "
                f"{self.appeared.get('form', 0)}, popups {self.appeared.get('popup', 0)}; "
                f"closed by the monkey: error boxes {self.boxes_dismissed}, information "
                f"windows {self.forms_closed}; calculation checks {self.probes}, close "
                f"button misses {self.close_button_misses}, slow closes (over {SLOW_CLOSE:g} "
                f"s) {self.slow_closes or 'none'}{self.driver.summary()}")


def options(description, default_program=None):
    """The monkeys' common command line."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--program", default=os.environ.get("ARIF_PROGRAM") or default_program,
                        required=default_program is None and not os.environ.get("ARIF_PROGRAM"))
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--verbose", "-v", action="store_true")
    parser.add_argument("--reports", default=tempfile.gettempdir(),
                        help="where a fault's folder goes (log, window tree, screenshot)")
    return parser


def new_seed(seed):
    return seed if seed is not None else int.from_bytes(os.urandom(4), "big")


def run(driver, program, env, seed, seconds, verbose, reports, report_here=False):
    """Runs the monkey with the driver; prints the outcome; returns the exit status (0 no
    fault, 1 a fault). A fault's report goes into a new folder in reports (into reports
    itself with report_here)."""
    started = time.monotonic()
    monkey = Monkey(driver, seed, verbose, reports, report_here)
    try:
        try:
            driver.start(program, env)
        except AssertionError as trouble:
            monkey.report(0, Fault(f"at start-up: {trouble}"))
            raise Fault(f"at start-up: {trouble}") from None
        bursts, elapsed = monkey.run(seconds)
        output = driver.output()
    except Fault as fault:
        print(f"monkey: FAULT (seed {seed}, {driver.name}): {fault}; report in "
              f"{monkey.report_folder}", flush=True)
        return 1
    finally:
        driver.close()
    others = [line for line in output.splitlines() if line.strip()]
    print(f"monkey: passed (seed {seed}, {driver.name}): {monkey.summary(bursts, elapsed)}; "
          f"way out: exit code 0, {len(others)} other lines of output; "
          f"{time.monotonic() - started:.0f} s in all", flush=True)
    # The toolkit's font fallback warns once per font for a script without shaping support;
    # one line stands for them all.
    shaping = [line for line in others if "OpenType support missing" in line]
    if shaping:
        print(f"    output: {len(shaping)} lines 'OpenType support missing for <font>, script "
              "<n>' (the toolkit's font fallback)")
    rest = sorted({line for line in others if "OpenType support missing" not in line})
    for line in rest[:30]:
        print("    output: " + line)
    if len(rest) > 30:
        print(f"    output: ... and {len(rest) - 30} more distinct lines")
    return 0


def start(label, make_driver, program, env, seed, options, report_here=False):
    """The monkeys' main: prints what runs, makes the driver (its display server; status 2
    if it does not come up) and runs the monkey (status 0 or 1, see run)."""
    print(f"monkey ({label}): seed {seed}, {options.seconds:g} s, program {program}",
          flush=True)
    started = time.monotonic()
    try:
        driver = make_driver()
    except AssertionError as trouble:
        print(f"monkey: no display server after {time.monotonic() - started:.0f} s: "
              f"{trouble}", file=sys.stderr)
        return 2
    return run(driver, program, env, seed, options.seconds, options.verbose, options.reports,
               report_here)

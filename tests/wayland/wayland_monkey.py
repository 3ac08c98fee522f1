#!/usr/bin/env python3
"""The monkey on Wayland: the engine of tests/support/monkey.py (random bursts of a person's
worst against the sanitized calculator, checked after every action and burst) under a
headless compositor of its own: sway (--compositor sway, the default) or GNOME's mutter
(--compositor mutter).

Under sway input goes through the compositor's virtual pointer and keyboard, what it knows of
the windows comes from swaymsg (get_tree), pastes from wl-copy; the compositor's close, move
and resize requests go through swaymsg; its title bars have no buttons. A fault keeps
swaymsg's window tree and a screenshot (grim).

Under mutter input goes through its RemoteDesktop interface (keysyms, buttons, absolute
pointer motion on a screen-cast stream), and the program is read through AT-SPI and through
its own log of its Wayland messages (which window the compositor has mapped, where the program
received the pointer, which window has the keyboard); see tests/support/mutter.py. The program
draws its own title bars there: the monkey clicks their buttons (the calculator's Minimize, its
Close only while a modal window blocks it; the modal windows' Close), and presses mutter's own
keys: Super+H (minimize, now and then twice at once), Alt+Tab (switch) and Alt+F4 (close, only
while a modal window is up). A modal window minimized by Super+H may stay minimized; between
bursts the monkey brings windows back as a person would, by Alt+Tab. A fault besides the
engine's: a modal window that the program shows (AT-SPI) while the compositor no longer has
it mapped, or one that Alt+Tab cannot bring back. A fault keeps the windows as AT-SPI and the
Wayland messages show them, mutter's log and a screenshot (a frame of the screen-cast stream).
The session runs as "nobody" when run as root, with copies of the tests and the program (a
checkout in a private folder is closed to that user).

The seed is printed; --seed S repeats the same random choices (the program's timing can make
a replay differ in detail).

    python3 tests/wayland/wayland_monkey.py --program build-asan-gui/app/arifmometr
                    [--compositor sway|mutter] [--seconds 60] [--seed N] [--verbose]
                    [--reports DIR]
(under mutter Debian's /usr/bin/python3, which has python3-gi.)
Its exit status is the X11 monkey's: 0 when it found no fault, 1 on a fault, 2 when it has
nothing to test or a tool is missing.
"""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))

from compositor import (BTN_LEFT, BTN_MIDDLE, BTN_RIGHT, CHARS, KEYS, MOD_ALT,  # noqa: E402
                        MOD_CONTROL, MOD_SHIFT, MOD_SUPER, Sway)
from support import monkey as engine  # noqa: E402
from support.monkey import (BOX_CAPTION, BUTTONS, CLIENT, EDITS, FORMS,  # noqa: E402
                            KEY_CHARACTERS, MAIN_CAPTION, STALL_LIMIT, Geometry, View)
from support.process import end_process, poll  # noqa: E402

BUTTON_CODES = {1: BTN_LEFT, 2: BTN_MIDDLE, 3: BTN_RIGHT}
MODIFIERS = {"ctrl": MOD_CONTROL, "shift": MOD_SHIFT, "alt": MOD_ALT, "super": MOD_SUPER}
# The menu items' places in the menu bar, from the calculator's left; "Выход" starts right of
# MENU_LIMIT.
MENU_ITEMS = {"Form2": 30, "Form3": 127}
MENU_LIMIT = 172


def kind_of(name):
    if name == MAIN_CAPTION:
        return "main"
    if name in FORMS:
        return "form"
    if name == BOX_CAPTION:
        return "box"
    return "other"


def calculator_geometry(left, top, width, height):
    """Where the calculator's controls and menu items are, from its client area."""
    menu = height - CLIENT[1]
    return Geometry((left, top, width, height), menu,
                    {form: (left + x, top + menu // 2) for form, x in MENU_ITEMS.items()},
                    left + MENU_LIMIT)


class SwayDriver(engine.Driver):
    name = "sway"
    # sway's title bars have no buttons; its configuration here binds no keys.
    weights = {"title_bar": 0, "compositor_keys": 0}
    alt_f4_closes = False

    def __init__(self):
        self.sway = Sway()
        self.input = self.sway.input
        self.process = None
        self.log = None
        self.log_path = os.path.join(self.sway.tmp, "program.log")

    def start(self, program, env):
        env = dict(self.sway.env(), QT_QPA_PLATFORM="wayland", **env)
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([program], env=env, cwd=env["HOME"],
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        self.sway.wait_view(MAIN_CAPTION, self.process.pid, self.process)
        # Keys in the window's first moments may be lost: the check is repeated until it works.
        poll(lambda: self.probe("1", "+", "2") == "3" or self._alive(), 30,
             "a first calculation")

    def _alive(self):
        if self.process.poll() is not None:
            raise AssertionError(f"the program ended ({self.process.returncode}) at start-up")
        return False

    def output(self):
        if self.log is None:
            return ""
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def logs(self):
        return [self.log_path, os.path.join(self.sway.tmp, "sway.log")]

    # -- windows ------------------------------------------------------------------------------
    def views(self):
        found = []
        for node in sorted(self.sway.views(self.process.pid), key=lambda n: n["id"]):
            r = node["rect"]
            found.append(View(node, node.get("name"), kind_of(node.get("name")),
                              (r["x"], r["y"], r["width"], r["height"])))
        return found

    def geometry(self):
        main = [v.handle for v in self.views() if v.kind == "main"]
        if not main:
            return None
        rect, inner = main[0]["rect"], main[0]["window_rect"]
        return calculator_geometry(rect["x"] + inner["x"], rect["y"] + inner["y"],
                                   inner["width"], inner["height"])

    # -- input --------------------------------------------------------------------------------
    def click(self, x, y, button=1, repeat=1):
        for _ in range(repeat):
            self.input.click(x, y, BUTTON_CODES[button])

    def drag(self, path):
        (x, y), *rest = path
        self.input.move(x, y)
        self.input.button(BTN_LEFT, True)
        for x, y in rest:
            self.input.move(x, y)
        self.input.button(BTN_LEFT, False)
        self.input.roundtrip()

    def move(self, x, y):
        self.input.move(x, y)

    def wheel(self, x, y, button, count):
        axis = 0 if button in (4, 5) else 1
        self.input.wheel(x, y, axis, -count if button in (4, 6) else count)

    def keys(self, keys):
        for spec in keys:
            *mods, key = spec.split("+") if spec != "plus" else ["plus"]
            mask = 0
            for mod in mods:
                mask |= MODIFIERS[mod]
            key = KEY_CHARACTERS.get(key, key)
            if key in KEYS or key in CHARS:
                self.input.press(key, mask)

    def typeable(self, text):
        return "".join(c for c in text if c in CHARS)

    def type(self, text):
        self.input.type(self.typeable(text))

    def offer(self, text, selection):
        argv = ["wl-copy"] + (["--primary"] if selection == "primary" else []) + ["--", text]
        subprocess.run(argv, env=self.sway.env(), timeout=15, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return True

    # -- the compositor -----------------------------------------------------------------------
    def swaymsg(self, command):
        self.sway.tool(["swaymsg", "-s", self.sway.ipc, command], check=False)

    def criteria(self, view):
        return f"[pid={self.process.pid} con_id={view.handle['id']}]"

    def window_manager(self, view, op, *args):
        if op == "close":
            self.swaymsg(f"{self.criteria(view)} kill")
        elif op == "move":
            self.swaymsg(f"{self.criteria(view)} move absolute position {args[0]} {args[1]}")
        elif op == "resize":
            self.swaymsg(f"{self.criteria(view)} resize set {args[0]} {args[1]}")
        else:
            return False
        return True

    def activate(self, view):
        self.swaymsg(f"{self.criteria(view)} focus")
        try:
            poll(lambda: any(n["id"] == view.handle["id"] and n.get("focused")
                             for n in self.sway.views(self.process.pid)), 3.0,
                 f"{view} focused")
            return True
        except AssertionError:
            return False

    def wait_gone(self, view, timeout):
        try:
            poll(lambda: all(n["id"] != view.handle["id"]
                             for n in self.sway.views(self.process.pid)), timeout,
                 f"{view} to go")
            return True
        except AssertionError:
            return False

    def recover(self):
        """Popup menus (not in the compositor's tree) are closed by Escape."""
        for _ in range(2):
            self.input.press("Escape")

    # -- checks -------------------------------------------------------------------------------
    def probe(self, a, op, b):
        geometry = self.geometry()
        if geometry is None:
            raise engine.Fault("the calculator window is gone")
        for name, value in (("Edit1", a), ("Edit2", b)):
            self.input.click(*geometry.control(EDITS[name]))
            self.input.press("a", MOD_CONTROL)
            self.input.type(value)
        self.input.click(*geometry.control(BUTTONS[op]))
        self.sway.clear_clipboard()
        self.input.click(*geometry.control(EDITS["Edit3"]))
        self.input.press("a", MOD_CONTROL)
        self.input.press("c", MOD_CONTROL)
        try:
            return poll(self.sway.clipboard, STALL_LIMIT, "the third box's text on the "
                        "clipboard")
        except AssertionError:
            return None

    def quit(self):
        main = [v for v in self.views() if v.kind == "main"]
        if main:
            self.window_manager(main[0], "close")
        try:
            return self.process.wait(STALL_LIMIT)
        except subprocess.TimeoutExpired:
            return None

    def collect(self, folder):
        kept = []
        tree = self.sway.tool(["swaymsg", "-s", self.sway.ipc, "-r", "-t", "get_tree"],
                              check=False)
        with open(os.path.join(folder, "window-tree.json"), "wb") as f:
            f.write(tree.stdout)
        kept.append("window-tree.json: swaymsg -t get_tree")
        shot = self.sway.tool(["grim", "-t", "png", "-"], check=False)
        if shot.returncode == 0:
            with open(os.path.join(folder, "screenshot.png"), "wb") as f:
                f.write(shot.stdout)
            kept.append("screenshot.png: grim")
        else:
            kept.append("no screenshot: grim failed: " + shot.stderr.decode(errors="replace"))
        return kept

    def close(self):
        end_process(self.process)
        if self.log is not None:
            self.log.close()
        self.sway.close()


def main():
    parser = engine.options(__doc__.splitlines()[0])
    parser.add_argument("--compositor", choices=("sway", "mutter"), default="sway")
    parser.add_argument("--inside", action="store_true", help=argparse_hidden())
    options = parser.parse_args()
    program = os.path.abspath(options.program)
    if not os.access(program, os.X_OK):
        print(f"monkey: no program at {program}", file=sys.stderr)
        return 2
    seed = engine.new_seed(options.seed)
    if options.compositor == "mutter":
        import mutter_monkey
        return mutter_monkey.main(options, program, seed)
    if engine.missing_tools(("sway", "swaymsg", "wl-copy", "wl-paste", "grim", "setpriv"),
                            "monkey"):
        return 2
    print(f"monkey (Wayland, sway): seed {seed}, {options.seconds:g} s, program {program}",
          flush=True)
    started = time.monotonic()
    try:
        driver = SwayDriver()
    except AssertionError as trouble:
        print(f"monkey: no compositor after {time.monotonic() - started:.0f} s: {trouble}",
              file=sys.stderr)
        return 2
    return engine.run(driver, program, dict(engine.PROGRAM_ENV), seed, options.seconds,
                      options.verbose, options.reports)


def argparse_hidden():
    import argparse
    return argparse.SUPPRESS


if __name__ == "__main__":
    sys.exit(main())

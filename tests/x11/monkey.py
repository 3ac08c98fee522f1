#!/usr/bin/env python3
"""The monkey on X11: the engine of tests/support/monkey.py (random bursts of a person's worst
against the sanitized calculator, checked after every action and burst) on a private X
display with a window manager (openbox), through X client tools (see tests/support/x11.py).

What X11 adds: after every action the monkey waits until the program has handled it (a round
trip through the program's event queue and the window manager, never a guessed pause), so
that what it checks and does next meets the state that action led to; every character typed
has a key of its own in the key map; pastes are offered by xclip on the clipboard and the
primary selection; the window manager resizes, moves, maximizes and closes windows, its
frames' close buttons are clicked, Alt+F4 goes only to an information window or an error box
once it is the active window; the calculator is asked for another size, which it must refuse.
The calculator's menu item "Выход" ends the run (exit code 0).

    /usr/bin/python3 tests/x11/monkey.py --program build-asan-gui/app/arifmometr [--seconds 60]
                                [--seed N] [--verbose] [--reports DIR] [--detect-leaks]
Exit status 0: no fault found; 1: a fault (described, with the last burst's actions, and a
folder with the program's log, the window tree and a screenshot); 2: nothing to test or a
tool missing.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))

from harness import Calculator  # noqa: E402
from support.runner import REPO  # noqa: E402
from support.x11 import SCREEN_SIZE, Session, Window  # noqa: E402
from support import monkey as engine  # noqa: E402
from support.monkey import (BOX_CAPTION, FORMS, MAIN_CAPTION, SCRIPTS, STALL_LIMIT,  # noqa: E402
                            Fault, Geometry, View)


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


class X11Driver(engine.Driver):
    name = "x11"
    # The window manager's frame has no buttons a person would miss on Wayland; the
    # compositor's keys are Alt+F4 (to a modal window only, see close).
    weights = {"title_bar": 0, "compositor_keys": 0}

    def __init__(self):
        self.session = Session(wm=True)
        self._known = {}  # id: View of the windows visible at the last look
        self.holders = []
        self.desktop_resets = 0
        self.size_refusals = 0
        self._menu = None
        self.calc = self.program = self.process = None

    def start(self, program, env):
        prepare_keyboard(self.session, SCRIPTS)
        # the window manager has taken the new key map once it answers a request sent after it
        self.session.settler.window_manager_round_trip(STALL_LIMIT)
        self.program = self.session.launch(program, env=env)
        self.process = self.program.process
        self.calc = Calculator(self.session, self.program, timeout=60)
        # The menu bar's items are found on the screen before any input could highlight one.
        self.calc.menu_item_positions()
        self.main = self.calc.window

    def output(self):
        return self.program.stderr() if self.program else ""

    def logs(self):
        return [self.program.stderr_path, self.program.stdout_path] if self.program else []

    # -- windows ------------------------------------------------------------------------------
    def views(self):
        out = self.session.tool(["xdotool", "search", "--onlyvisible", "--pid",
                                 str(self.program.pid)], check=False)
        known, self._known = self._known, {}
        found = []
        for wid in (int(word) for word in out.split() if word.isdigit()):
            # A window keeps its name and type while it stays visible.
            view = known.get(wid) or self._classify(Window(self.session, wid))
            try:
                # Clicks go to the client area (on the frame, a click could iconify a modal
                # window, which X11 leaves to the window manager's menus to bring back).
                view.rect = view.handle.client_rect()
            except (AssertionError, AttributeError):
                continue  # gone meanwhile
            self._known[wid] = view
            found.append(view)
        return found

    def _classify(self, w):
        name = w.name()
        kind = w.prop("_NET_WM_WINDOW_TYPE")
        if w == self.main:
            return View(w, name, "main", None)
        if name in FORMS:
            return View(w, name, "form", None)
        # Menus, tooltips and drag images bypass the window manager (override-redirect).
        info = self.session.tool(["xwininfo", "-id", str(w.id)], check=False)
        if "Override Redirect State: yes" in info or any(
                t in kind for t in ("POPUP_MENU", "DROPDOWN", "TOOLTIP", "_DND", "COMBO")):
            return View(w, name, "popup", None)
        if name == BOX_CAPTION and "DIALOG" in kind:
            return View(w, name, "box", None)
        return View(w, name, "other", None)

    def geometry(self):
        if self._menu is None:
            items = self.calc.menu_item_positions()
            about, leave = items["Об авторе"][0], items["Выход"][0]
            # "Об авторе" is about 60 pixels of text; its item ends before the midpoint of
            # the two centres less half of "Выход"'s text (about 36 pixels).
            self._menu = ({"Form2": items["Текст программы"], "Form3": items["Об авторе"]},
                          (about + leave) // 2 - 10)
        return Geometry(self.calc.client_rect, self.calc.menu_height, *self._menu)

    def main_title_bar_safe(self, x, y, blocked):
        return False  # the frame's buttons iconify, maximize and close the calculator

    def settle(self):
        """Waits until the program has handled every action so far (it may be busy for a
        while after a huge paste or much typing)."""
        self.calc.settle(STALL_LIMIT)

    # -- input --------------------------------------------------------------------------------
    def on_a_frame(self, x, y):
        """Whether the point lies on the window manager's frame of a window of the program."""
        for view in list(self._known.values()):
            if view.kind == "popup" or view.rect is None:
                continue
            try:
                left, top, width, height = view.handle.outer_rect()
            except (AssertionError, AttributeError):
                continue
            cx, cy, cw, ch = view.rect
            if (left <= x < left + width and top <= y < top + height
                    and not (cx <= x < cx + cw and cy <= y < cy + ch)):
                return True
        return False

    def on_screen(self, x, y):
        """A pointer position, one off the screen moved to its nearest edge (xdotool would take
        a negative coordinate for an option; a window can stand partly off the screen)."""
        width, height = self.session.size
        return str(min(max(int(x), 0), width - 1)), str(min(max(int(y), 0), height - 1))

    def click(self, x, y, button=1, repeat=1):
        if (button != 1 or repeat > 1) and self.on_a_frame(x, y):
            # On a frame, the other buttons open the window manager's menu or lower the
            # window, and a double click maximizes it: the window manager's business, which
            # can leave a modal window behind the calculator. A single left click instead.
            button, repeat = 1, 1
        self.session.xdo("mousemove", *self.on_screen(x, y), "click", "--repeat", str(repeat),
                         "--delay", "40", str(button))

    def drag(self, path):
        (x0, y0), *rest = path
        steps = ["mousemove", *self.on_screen(x0, y0), "mousedown", "1"]
        for x, y in rest:
            steps += ["mousemove", *self.on_screen(x, y), "sleep", "0.1"]
        self.session.xdo(*steps, "mouseup", "1")

    def move(self, x, y):
        self.session.move_pointer(*self.on_screen(x, y))

    def wheel(self, x, y, button, count):
        self.session.xdo("mousemove", *self.on_screen(x, y), "click", "--repeat", str(count),
                         "--delay", "10", str(button))

    def keys(self, keys):
        self.session.xdo("key", "--delay", "15", *keys)

    def type(self, text):
        self.session.tool(["xdotool", "type", "--delay", "12" if len(text) < 100 else "1",
                           "--", text], timeout=60)

    def offer(self, text, selection):
        self.holders.append(self.session.hold_selection(text, selection))
        return True

    def release_offers(self):
        for holder in self.holders:
            self.session.release(holder)
        self.holders.clear()

    # -- the window manager -------------------------------------------------------------------
    def window_manager(self, view, op, *args):
        w = view.handle
        if op == "close":
            self.session.tool(["wmctrl", "-i", "-c", f"0x{w.id:x}"], check=False)
        elif op == "move":
            self.session.tool(["wmctrl", "-i", "-r", f"0x{w.id:x}", "-e",
                               f"0,{args[0]},{args[1]},-1,-1"], check=False)
        elif op == "resize":
            self.session.tool(["xdotool", "windowsize", str(w.id), *map(str, args)],
                              check=False)
        elif op == "maximize":
            self.session.tool(["wmctrl", "-i", "-r", f"0x{w.id:x}", "-b",
                               "toggle,maximized_vert,maximized_horz"], check=False)
        else:
            return False
        return True

    def activate(self, view):
        if self.session.active_window() != view.handle.id:
            self.session.tool(["wmctrl", "-i", "-a", f"0x{view.handle.id:x}"], check=False)
            try:
                self.session.wait_active(view.handle, timeout=3)
            except AssertionError:
                return False
        return True

    def close_button(self, view):
        """The close button of the window manager's frame (its centre is 11 pixels left of
        the frame's right edge, 10 below its top); one off the screen is out of reach."""
        try:
            x, y, w, _ = view.handle.outer_rect()
        except (AssertionError, AttributeError):
            return None
        bx, by = x + w - 11, y + 10
        if 0 <= bx < SCREEN_SIZE[0] and 0 <= by < SCREEN_SIZE[1]:
            return bx, by
        return None

    def wait_gone(self, view, timeout):
        try:
            self.session.wait_gone(view.handle, timeout)
            return True
        except AssertionError:
            return False

    def recover(self):
        """A wheel turn or click that missed a window (it had just moved) can switch the
        window manager's desktop; the calculator lives on the first."""
        text = self.session.tool(["xprop", "-root", "_NET_CURRENT_DESKTOP"], check=False)
        m = re.search(r"= (\d+)", text)
        if m and m.group(1) != "0":
            self.desktop_resets += 1
            self.session.tool(["wmctrl", "-s", "0"], check=False)

    # -- checks -------------------------------------------------------------------------------
    def probe(self, a, op, b):
        found = self.session.tool(["xdotool", "search", "--name", f"^{MAIN_CAPTION}$"],
                                  check=False).split()
        if str(self.main.id) not in found:
            raise Fault("xdotool search no longer finds the calculator window")
        self.resize_refused()
        self.settle()
        if self.session.active_window() != self.main.id:
            self.main.activate()
        self.calc.calculate(a, op, b)
        return self.calc.read("Edit3")

    def resize_refused(self):
        """The calculator has a fixed size: asking the window manager for another must
        change nothing (one size in turn per check)."""
        sizes = ((1, 1), (100, 50), (800, 600), (5000, 5000))
        w, h = sizes[self.size_refusals % len(sizes)]
        self.session.tool(["xdotool", "windowsize", str(self.main.id), str(w), str(h)],
                          check=False)
        self.settle()
        size = self.main.client_rect()[2:]
        if size != self.calc.client_rect[2:]:
            raise Fault(f"the calculator took the size {size} (asked for {w}x{h}); its "
                        f"size is fixed at {self.calc.client_rect[2:]}")
        self.size_refusals += 1

    def quit(self):
        self.calc.choose("Выход")
        try:
            return self.program.wait_exit(STALL_LIMIT)
        except AssertionError:
            return None

    def collect(self, folder):
        kept = []
        tree = self.session.tool(["xwininfo", "-root", "-tree"], check=False)
        stacking = self.session.tool(["wmctrl", "-lGp"], check=False)
        with open(os.path.join(folder, "window-tree.txt"), "w") as f:
            f.write("wmctrl -lGp (the window manager's windows):\n" + stacking
                    + "\nxwininfo -root -tree:\n" + tree)
            for view in self._known.values():
                f.write(f"\n{view}: " + self.session.tool(
                    ["xprop", "-id", str(view.handle.id)], check=False))
        path = os.path.join(folder, "screenshot.png")
        self.session.screenshot().save_png(path)
        kept.append("window-tree.txt: wmctrl -lGp, xwininfo -root -tree, xprop of each "
                    "window; screenshot.png: the screen")
        return kept

    def summary(self):
        return (f", desktop resets {self.desktop_resets}, refused sizes of the calculator "
                f"{self.size_refusals}")

    def close(self):
        self.release_offers()
        self.session.close()


def main():
    parser = engine.options(__doc__.split("\n\n")[0],
                            os.path.join(REPO, "build-asan-gui", "app", "arifmometr"))
    parser.add_argument("--detect-leaks", action="store_true",
                        help="LeakSanitizer on too (a leak report at the end is a fault)")
    options = parser.parse_args()
    program = os.path.abspath(options.program)  # it runs in a home of its own
    if not os.access(program, os.X_OK):
        print(f"monkey: no program at {program} (bash scripts/build-sanitized-gui.sh)",
              file=sys.stderr)
        return 2
    if engine.missing_tools(("Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import",
                             "xclip", "wmctrl", "xmodmap"), "monkey"):
        return 2
    seed = engine.new_seed(options.seed)
    env = dict(engine.PROGRAM_ENV)
    if options.detect_leaks:
        env["ASAN_OPTIONS"] = env["ASAN_OPTIONS"].replace("detect_leaks=0", "detect_leaks=1")
        supp = os.path.join(HERE, "lsan.supp")
        env["LSAN_OPTIONS"] = "print_suppressions=1" + (
            ":suppressions=" + supp if os.path.exists(supp) else "")
    return engine.start("X11", X11Driver, program, env, seed, options)


if __name__ == "__main__":
    sys.exit(main())

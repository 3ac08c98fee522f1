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
mutter runs without its animations here (a click on a window that shrinks or grows reaches it
in shrunken coordinates). The session runs as "nobody" when run as root, with copies of the
tests and the program (a checkout in a private folder is closed to that user).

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
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from support import monkey as engine  # noqa: E402
from support.display import Sway  # noqa: E402
from support.monkey import (BOX_CAPTION, BUTTONS, CLIENT, EDITS, FORMS,  # noqa: E402
                            KEY_CHARACTERS, MAIN_CAPTION, STALL_LIMIT, Geometry, View)
from support.poll import poll, within  # noqa: E402
from support.program import Program  # noqa: E402
from support.runner import missing_tools  # noqa: E402
from support.wayland import (BTN_LEFT, BTN_MIDDLE, BTN_RIGHT, CHARS, KEYS, MOD_ALT,  # noqa: E402
                             MOD_CONTROL, MOD_SHIFT, MOD_SUPER, Wire)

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


class WaylandDriver(engine.Driver):
    """What the two compositors' drivers share: self.device moves the pointer (move) and
    presses its buttons (button)."""

    device = None

    def drag(self, path):
        (x, y), *rest = path
        self.device.move(x, y)
        self.device.button(BTN_LEFT, True)
        for x, y in rest:
            self.device.move(x, y)
        self.device.button(BTN_LEFT, False)

    def move(self, x, y):
        self.device.move(x, y)

    def exit_status(self):
        """The program's exit status once it has ended, None if it runs on STALL_LIMIT s."""
        try:
            return self.process.wait(STALL_LIMIT)
        except subprocess.TimeoutExpired:
            return None


class SwayDriver(WaylandDriver):
    """The program's Wayland messages are logged (WAYLAND_DEBUG) and read as under mutter
    (support.mutter.Wire): which of its windows has the keyboard, as the compositor sees it.

    sway 1.7 has a fault of its own that leaves a person's keys going nowhere: a click on one
    of the program's windows while another of its windows has a menu open (a popup that holds
    the keyboard) makes sway take the clicked window for focused without giving it the
    keyboard; when the window that had the keyboard then goes away, sway gives the keyboard to
    none, and a click on the window it takes for focused changes nothing. The probe tells this
    from a fault of the program by the messages: after its click on the calculator, no window
    of the program has the keyboard and no menu of the program is open. Then it does what a
    person can do there, moves the focus away and back (to another workspace and back), notes
    it, and counts it in the closing line."""

    name = "sway"
    # sway's title bars have no buttons; its configuration here binds no keys. No long texts:
    # nothing tells when the program has taken the keys sent so far, and a program that falls
    # behind a flood of thousands of keys is disconnected by the compositor (its socket full).
    weights = {"title_bar": 0, "compositor_keys": 0, "type_long": 0}
    alt_f4_closes = False

    def __init__(self):
        self.sway = Sway()
        self.input = self.device = self.sway.input
        self.program = self.process = None
        self.wire = None
        self.keyboard_lost = 0  # sway's fault above, worked around

    def start(self, program, env):
        env = dict(self.sway.env(), QT_QPA_PLATFORM="wayland", WAYLAND_DEBUG="client", **env)
        self.program = Program([program], env, env["HOME"], self.sway.tmp, combined=True,
                               name="program")
        self.process = self.program.process
        self.wire = Wire(self.program.log_path)
        self.sway.wait_view(MAIN_CAPTION, self.process.pid, self.process)
        # Keys in the window's first moments may be lost: the check is repeated until it works.
        poll(lambda: self.probe("1", "+", "2") == "3" or self._alive(), 30,
             "a first calculation")

    def _alive(self):
        if self.process.poll() is not None:
            raise AssertionError(f"the program ended ({self.process.returncode}) at start-up")
        return False

    def output(self):
        if self.wire is None:
            return ""
        self.wire.update()
        return "\n".join(self.wire.other)

    def logs(self):
        return [os.path.join(self.sway.tmp, "program.log"),
                os.path.join(self.sway.tmp, "sway.log")]

    def summary(self):
        return f", keyboard given to no window by sway and brought back {self.keyboard_lost}"

    def keyboard_on_calculator(self):
        self.wire.update()
        surface = self.wire.surface_of_title.get(MAIN_CAPTION)
        return surface is not None and self.wire.keyboard == surface

    def calculator_gets_keyboard(self):
        """After a click on the calculator: waits until it has the keyboard; where sway gave
        the keyboard to no window of the program (its fault, see the class), moves the focus
        away and back first."""
        if within(self.keyboard_on_calculator, 3.0, "the calculator to get the keyboard"):
            return
        self.wire.update()
        if self.wire.keyboard is not None or self.wire.popups:
            return  # the program's own business: the probe shows what it does
        self.keyboard_lost += 1
        self.note("sway gave the keyboard to no window of the program: focus moved to "
                  "another workspace and back")
        mark = self.wire.mark()
        self.swaymsg("workspace arif-elsewhere")
        self.swaymsg("workspace 1")
        within(self.keyboard_on_calculator, 5.0, "the calculator to get the keyboard back")
        # The keyboard comes before the window's activation, which the toolkit takes in when it
        # acknowledges the configure that carries it; keys sent before that are handled before
        # the activation, whose focusing an entry box selects its text (a person's next key
        # replaces it).
        within(lambda: self.wire.since(mark, r"-> xdg_surface@\d+\.ack_configure\("), 5.0,
               "the calculator to take in its activation")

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

    def wheel(self, x, y, button, count):
        axis = 0 if button in (4, 5) else 1
        self.input.wheel(x, y, axis, -count if button in (4, 6) else count)

    def keys(self, keys):
        for chord in keys:
            *mods, key = chord.split("+") if chord != "plus" else ["plus"]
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
        # (wl-copy leaves a daemon behind that holds the offer: nothing may wait for its output)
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
    def no_menus(self):
        self.wire.update()
        return not self.wire.popups and not self.wire.popups_closing

    def menus_gone(self):
        """A menu still open takes the probe's first click, and one the program has just
        closed is still shown by sway, and takes clicks, until sway has answered its destroy:
        the probe starts once there is neither."""
        if self.no_menus():
            return
        self.recover()
        poll(self.no_menus, 10.0, "the program's menus closed and let go of by sway")

    def probe(self, a, op, b):
        self.menus_gone()
        geometry = self.geometry()
        if geometry is None:
            raise engine.Fault("the calculator window is gone")
        for name, value in (("Edit1", a), ("Edit2", b)):
            self.input.click(*geometry.control(EDITS[name]))
            if name == "Edit1":
                self.calculator_gets_keyboard()
            self.input.press("a", MOD_CONTROL)
            self.input.type(value)
        self.input.click(*geometry.control(BUTTONS[op]))
        self.sway.clear_clipboard()
        self.input.click(*geometry.control(EDITS["Edit3"]))
        self.input.press("a", MOD_CONTROL)
        self.input.press("c", MOD_CONTROL)

        def answer():
            text = self.sway.clipboard()
            if text is not None:
                return (text,)
            # A window that came up meanwhile took the keys (a late error box).
            return (None,) if any(v.kind != "main" for v in self.views()) else None
        try:
            return poll(answer, STALL_LIMIT, "the third box's text on the clipboard")[0]
        except AssertionError:
            return None

    def quit(self):
        main = [v for v in self.views() if v.kind == "main"]
        if main:
            self.window_manager(main[0], "close")
        return self.exit_status()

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
        if self.program is not None:
            self.program.close()
        self.sway.close()


class MutterDriver(WaylandDriver):
    """Inside the session of support.mutter.run_in_session (its D-Bus session bus, as
    "nobody" when run as root)."""

    name = "mutter"
    compositor_keys = ("super+h", "super+h", "alt+Tab", "alt+F4")
    weights = {"title_bar": 2}

    def __init__(self):
        from support import display, mutter
        self.m = mutter
        mutter.load_atspi()
        self.tmp = tempfile.mkdtemp(prefix="arif-mutter-monkey-")
        # No animations: while a window shrinks to minimize or grows back, mutter passes a
        # click on to it in its shrunken coordinates, so that a click aimed at the
        # calculator's Minimize can land on its Close (and end the run).
        self.world = self.device = display.Mutter(self.tmp, animations=False)
        self.pointer = mutter.Pointer(self.world)
        self.program = self.process = None
        self.bar_height = None
        self.brought_back = 0
        self.maps = {}  # of each window title, how many times it was mapped, as last seen

    def start(self, program, env):
        self.program = self.m.Program(self.world, program, env)
        self.process = self.program.process
        self.program.wait_active(MAIN_CAPTION)
        # Keys that reach the window in its first moments may be lost: "1" is typed into the
        # first box (which has the focus) until it shows there.
        def typed():
            self.world.press("a", control=True)
            self.world.type("1")
            try:
                return poll(lambda: self.program.entry_texts()[:1] == ["1"], 1.0, "1")
            except AssertionError:
                return False
        poll(typed, 30, "the calculator to take a typed 1")
        self.bar_height = self.program.title_height(MAIN_CAPTION)

    def output(self):
        if self.program is None:
            return ""
        self.program.wire.update()
        return "\n".join(self.program.wire.other)

    def logs(self):
        return [self.program.log_path, os.path.join(self.tmp, "session.log")]

    # -- windows ------------------------------------------------------------------------------
    def views(self):
        found = []
        self.program.wire.update()
        for name, maps in self.program.wire.maps.items():
            if self.maps.get(name) != maps:  # mapped anew: centred again, not where it was
                self.maps[name] = maps
                self.pointer.origins.pop(name, None)
        for name, acc in sorted(self.program.windows().items()):
            kind = kind_of(name)
            if kind == "other" and acc.get_role() not in (self.m.Atspi.Role.FRAME,
                                                          self.m.Atspi.Role.DIALOG):
                kind = "popup"  # a menu or a tooltip
            try:
                width, height = self.program.size(name)
                rect = (*self.pointer.origin(self.program, name), width, height)
            except Exception:
                rect = None  # gone meanwhile
            found.append(View(acc, name, kind, rect))
        # Menus and tooltips are popups, which AT-SPI does not list as windows.
        if self.program.wire.popups:
            found.append(View(None, "popup", "popup", None))
        return found

    def geometry(self):
        try:
            left, top = self.pointer.origin(self.program, MAIN_CAPTION)
            width, height = self.program.size(MAIN_CAPTION)
        except Exception:
            return None
        return calculator_geometry(left, top + self.bar_height, width,
                                   height - self.bar_height)

    def bar_button(self, name, button, verify=True, strict=False):
        """The screen centre of a button on the window's title bar, with the pointer on it
        for the program if it can be (a window may have moved, or lie under another); with
        strict, None where the program did not receive the pointer there."""
        try:
            x, y, w, h = self.program.title_bar(name)[button]
        except Exception:
            return None
        try:
            if verify:
                try:
                    self.pointer.point(self.program, name, x + w // 2, y + h // 2, timeout=3.0)
                except AssertionError:
                    if strict:
                        return None
                    # clicked where it was last seen
            return self.pointer.screen(self.program, name, x + w // 2, y + h // 2)
        except (KeyError, self.world.GLib.Error):
            return None  # the window went meanwhile (closed by the action before)

    def main_title_bar_safe(self, x, y, blocked):
        if blocked:
            return True
        try:
            bx, by, w, h = self.program.title_bar(MAIN_CAPTION)["Close"]
        except Exception:
            return False
        left, top = self.pointer.origin(self.program, MAIN_CAPTION)
        return not (left + bx - 4 <= x < left + bx + w + 4 and top + by - 4 <= y < top + by + h + 4)

    def settle(self):
        """An AT-SPI question, which the program answers from its event loop once it has
        handled what came before."""
        self.program.windows()

    # -- input --------------------------------------------------------------------------------
    def click(self, x, y, button=1, repeat=1):
        self.world.move(x, y)
        for _ in range(repeat):
            self.world.buttons(BUTTON_CODES[button])

    def wheel(self, x, y, button, count):
        self.world.move(x, y)
        self.world.wheel(0 if button in (4, 5) else 1, -count if button in (4, 6) else count)

    # The compositor's keys that move the keyboard, and the message that shows it has.
    KEYBOARD_MOVES = {"super+h": r"wl_keyboard@\d+\.leave\(", "alt+Tab": r"wl_keyboard@\d+\.enter\("}

    def keys(self, keys):
        for chord in keys:
            *mods, key = chord.split("+") if chord != "plus" else ["plus"]
            moved = self.KEYBOARD_MOVES.get(chord)
            mark = self.program.wire.mark()
            # Super+H moves the keyboard only from a window of the program that has it.
            waits = moved is not None and (chord == "alt+Tab"
                                           or self.program.wire.keyboard is not None)
            self.world.press(KEY_CHARACTERS.get(key, key), control="ctrl" in mods,
                             alt="alt" in mods, super_="super" in mods, shift="shift" in mods)
            # mutter minimizes or switches a moment after the key: what comes next (a click,
            # a calculation check) is not to race with it. Bounded: the key may change nothing
            # (mutter may keep the keyboard where it is).
            if waits:
                within(lambda: self.program.wire.since(mark, moved), 2.0,
                       f"the keyboard to move after {chord}")

    def typeable(self, text):
        return "".join(c for c in text if " " <= c <= "~")

    def type(self, text):
        """Typed key by key; a long text in pieces, each once the program has taken the one
        before (else it may fall behind and the compositor disconnect it, its socket full)."""
        text = self.typeable(text)
        for start in range(0, len(text), 40):
            if start:
                self.settle()
            self.world.type(text[start:start + 40])

    # -- the compositor -----------------------------------------------------------------------
    def active(self, name):
        return self.program.active_window() == name and self.program.wire.has_keyboard(name)

    def activate(self, view):
        """Alt+Tab until the window is the active one (mutter's switcher brings back a
        minimized window too), then the pointer onto its middle until the program receives
        it there: a window brought back grows from its middle for a moment, and a click
        meanwhile lands on whatever lies under it (mutter then gives that window the
        keyboard). The view's place is what the pointer found, or unknown where the pointer
        cannot reach it (another window lies over it): then only keys reach it."""
        if not self.active(view.name):
            for _ in range(4):
                self.world.press("Tab", alt=True)
                try:
                    poll(lambda: self.active(view.name), 2.0, f"{view} active")
                    break
                except AssertionError:
                    pass
            else:
                return False
        try:
            width, height = self.program.size(view.name)
            self.pointer.point(self.program, view.name, width // 2, height // 2, timeout=3.0)
            view.rect = (*self.pointer.origin(self.program, view.name), width, height)
        except AssertionError:
            view.rect = None
        except (KeyError, self.world.GLib.Error):
            return False  # gone meanwhile
        return self.active(view.name)

    def window_manager(self, view, op, *args):
        """mutter takes no requests from outside: a window is moved by a drag of its title
        bar, resized by a drag of its lower right corner (the program asks the compositor to
        take over the pointer for either)."""
        if op not in ("move", "resize") or view.rect is None:
            return False
        left, top, width, height = view.rect
        if op == "move":
            grip = (min(20, width // 4), self.bar_height // 2)
            to = (args[0] + grip[0], args[1] + grip[1])
        else:
            grip = (width - 2, height - 2)
            to = (left + args[0], top + args[1])
        try:
            try:
                self.pointer.point(self.program, view.name, *grip, timeout=3.0)
            except AssertionError:
                pass  # dragged where it was last seen
            start = self.pointer.screen(self.program, view.name, *grip)
        except KeyError:
            return True  # closed by the action before: nothing left to drag
        self.drag([start, ((start[0] + to[0]) // 2, (start[1] + to[1]) // 2), to])
        if op == "move":  # where it is now: about there (learnt again when aimed at)
            self.pointer.origins[view.name] = (to[0] - grip[0], to[1] - grip[1])
        return True

    def close_button(self, view):
        return self.bar_button(view.name, "Close")

    def title_buttons(self, view):
        try:
            names = self.program.title_bar(view.name)
        except Exception:
            return {}
        # The calculator's buttons are aimed at with the program's word that the pointer is
        # there, or left out: aimed at where the window was last seen (it may have come back
        # elsewhere), a click meant for its Minimize can land on its Close and end the run.
        main = view.kind == "main"
        found = {}
        for name in names:
            point = self.bar_button(view.name, name, verify=main, strict=main)
            if point is not None:
                found[name] = point
        return found

    def press_title_button(self, view, name, point, repeat=1):
        """As a person would, the next step only once a Minimize has taken effect: mutter
        minimizes a moment after the click, and keys typed meanwhile still reach the window
        going away. Bounded, like the wait after Super+H (a blocked window's Minimize does
        nothing)."""
        mark = self.program.wire.mark()
        had_keyboard = self.program.wire.has_keyboard(view.name)
        self.click(*point, 1, repeat)
        if name == "Minimize" and had_keyboard:
            left = self.KEYBOARD_MOVES["super+h"]
            within(lambda: self.program.wire.since(mark, left), 2.0,
                   f"the keyboard to leave {view} after its Minimize")

    def wait_gone(self, view, timeout):
        if view.kind == "popup":
            def gone():
                self.program.wire.update()
                return not self.program.wire.popups
        else:
            def gone():
                return view.name not in self.program.windows()
        try:
            poll(gone, timeout, f"{view} to go")
            return True
        except AssertionError:
            return False

    def recover(self):
        """A modal window must be a window of the compositor's while the program shows it,
        and one that Alt+Tab brings back; so must the calculator. (A modal window the last
        action closed may still be listed a moment: it is checked only while the program
        still shows it.)"""
        def still_shown(view):
            return view.name in self.program.windows()

        modal = [v for v in self.views() if v.kind in ("form", "box")]
        for view in modal:
            try:
                poll(lambda: self.program.wire.shown(view.name) or not still_shown(view), 10.0,
                     "")
            except AssertionError:
                raise engine.Fault(
                    f"{view} blocks the calculator (the program shows it) while the compositor "
                    "has not had it as a window (not mapped) for 10 s") from None
        modal = [v for v in modal if still_shown(v)]
        for view in modal[:1] or [v for v in self.views() if v.kind == "main"]:
            if not self.active(view.name):
                if not self.activate(view):
                    if view.kind != "main" and not still_shown(view):
                        continue  # closed meanwhile
                    raise engine.Fault(f"{view} cannot be brought back by Alt+Tab (4 times): "
                                       f"active is {self.program.active_window()!r}")
                self.brought_back += 1

    # -- checks -------------------------------------------------------------------------------
    def probe(self, a, op, b):
        main = [v for v in self.views() if v.kind == "main"]
        if not main or not self.activate(main[0]):
            raise engine.Fault("the calculator cannot be made the active window by Alt+Tab")
        menu = self.program.size(MAIN_CAPTION)[1] - self.bar_height - CLIENT[1]
        y0 = self.bar_height + menu
        for name, value in (("Edit1", a), ("Edit2", b)):
            self.reach(*engine.centre((EDITS[name][0], y0 + EDITS[name][1], *EDITS[name][2:])))
            self.world.press("a", control=True)
            self.world.type(value)
        before = self.program.entry_texts()[2]
        self.reach(*engine.centre((BUTTONS[op][0], y0 + BUTTONS[op][1], *BUTTONS[op][2:])))
        try:
            return poll(lambda: (self.program.entry_texts()[2],)
                        if self.program.entry_texts()[2] != before else None,
                        STALL_LIMIT, "the answer in the third box")[0]
        except AssertionError:
            return before

    def reach(self, x, y):
        """A click at (x, y) in the calculator once the program receives the pointer there.
        Where it does not (the window is minimized: the compositor may tell the program so
        only a moment after the monkey looked), Alt+Tab first, as a person would."""
        for attempt in range(4):
            try:
                self.pointer.click(self.program, MAIN_CAPTION, x, y, timeout=3.0)
                return
            except AssertionError:
                if attempt == 3:
                    raise
                self.world.press("Tab", alt=True)
                self.brought_back += 1

    def quit(self):
        point = self.bar_button(MAIN_CAPTION, "Close")
        if point is not None:
            self.click(*point)
        return self.exit_status()

    def collect(self, folder):
        kept = []
        lines = ["The program's toplevels, as its Wayland messages told the compositor:"]
        lines += ["  " + line for line in self.program.wire.toplevels()]
        lines.append("Its windows through AT-SPI (name, role, states, size; origin as last "
                     "found by the pointer):")
        try:
            for name, acc in sorted(self.program.windows().items()):
                states = [s.value_nick for s in acc.get_state_set().get_states()]
                lines.append(f"  {name!r}: {acc.get_role_name()}, {' '.join(states)}, "
                             f"{self.program.size(name)}, at {self.pointer.origins.get(name)}")
        except Exception as e:
            lines.append(f"  (not readable: {engine.first_line(e)})")
        with open(os.path.join(folder, "window-tree.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")
        kept.append("window-tree.txt: the toplevels the compositor was told of, the windows "
                    "through AT-SPI")
        problem = self.world.screenshot(os.path.join(folder, "screenshot.png"))
        kept.append(f"no screenshot: {problem}" if problem else
                    "screenshot.png: a frame of mutter's screen-cast stream")
        return kept

    def summary(self):
        return f", windows brought back by Alt+Tab {self.brought_back}"

    def close(self):
        if self.program is not None:
            self.program.close()
        self.world.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


def run_mutter(options, program, seed):
    """Outside: the session, with this script inside it; inside: the monkey."""
    from support import display
    if not options.inside:
        if missing_tools(("mutter", "pipewire", "dbus-run-session", "setpriv"), "monkey"):
            return 2
        # A folder for a fault's report that the session's user may write to.
        reports = tempfile.mkdtemp(prefix=f"arif-monkey-mutter-{seed}-", dir=options.reports)
        os.chmod(reports, 0o777)
        argv = ["--inside", "--compositor", "mutter", "--program", program, "--seed",
                str(seed), "--seconds", str(options.seconds), "--reports", reports]
        status = display.run_in_session(__file__, argv + (["-v"] if options.verbose else []))
        if not os.listdir(reports):
            os.rmdir(reports)
        return status
    return engine.start("Wayland, mutter", MutterDriver, program, dict(engine.PROGRAM_ENV), seed,
                        options, report_here=True)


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
        return run_mutter(options, program, seed)
    if missing_tools(("sway", "swaymsg", "wl-copy", "wl-paste", "grim", "setpriv"), "monkey"):
        return 2
    return engine.start("Wayland, sway", SwayDriver, program, dict(engine.PROGRAM_ENV), seed,
                        options)


def argparse_hidden():
    import argparse
    return argparse.SUPPRESS


if __name__ == "__main__":
    sys.exit(main())

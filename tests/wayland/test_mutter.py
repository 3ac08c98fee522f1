#!/usr/bin/env python3
"""The real program on Wayland under GNOME's compositor (mutter, headless, one virtual monitor
of 1024x768), which leaves the title bars to the program: it draws its own there (the toolkit's
would offer a minimize and a maximize button on every window). Covered: a calculation; the
error box for 5 / 0 dismissed by Enter, Esc and Space with the pointer on the calculator and on
the box; the pointer from the contents onto the title bar, a drag of the bar (the window asks
the compositor to move it); the title bars' buttons (the calculator minimize and close, the
error box, Form2 and Form3 close only); Form2 and Form3 opened and closed (by the bar's close
button and by the compositor's Alt+F4); the calculator's title bar buttons insensitive while
a modal window is up; each modal window minimized by the compositor's own key (Super+H,
twice at once) and brought back by Alt+Tab as the same window (the program never maps a
window anew); a click on the blocked calculator while one is up (the calculator takes no
input, Alt+Tab gives the modal window the keyboard back).

The test starts its own session: a D-Bus session bus (dbus-run-session), a PipeWire daemon
(which the compositor's remote-desktop interface needs) and mutter, all as the unprivileged
user "nobody" when run as root, the program and this test included (they talk to the session
bus, which admits only its own user). Input goes through mutter's org.gnome.Mutter.RemoteDesktop
interface: keysyms, buttons and absolute pointer motion on an org.gnome.Mutter.ScreenCast
stream of the monitor. The program's windows and texts (the title bars' buttons too) are read
through AT-SPI; where it received the pointer and which window has the keyboard, through its
own log of its Wayland messages (WAYLAND_DEBUG). mutter centres new windows here (its
center-new-windows setting), so every window starts near the middle of the monitor; where
exactly is learnt from where the program receives the pointer.
A window just mapped grows from its middle for a quarter of a second, during which the pointer
lands elsewhere in it: no click is sent before the program has received the pointer at the
intended place.

With --repeat N each modal window is minimized and brought back N times over.

Needs mutter, pipewire, at-spi2-core, dbus, python3-gi, gir1.2-atspi-2.0 and qt6-wayland
(scripts/deps.sh test).
"""

import argparse
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "x11"))

TIMEOUT = 15.0
SCREEN = (1024, 768)
CAPTION = "Калькулятор"
BOX = "arifmometr"  # the error box's caption: the program's title
CLIENT_HEIGHT = 200  # of the calculator's controls, below the menu bar
# The names of the title bars' buttons (the toolkit's own, untranslated in this locale).
BAR_BUTTONS = ("Minimize", "Maximize", "Close")

PROGRAM = None
REPEAT = 1  # how many times each modal window is minimized and its owner clicked (--repeat)
KEYSYMS = {"Shift": 0xffe1, "Return": 0xff0d, "Escape": 0xff1b, "Tab": 0xff09, "BackSpace": 0xff08,
           "space": 0x20, "Control": 0xffe3, "Alt": 0xffe9, "F4": 0xffc1, "Super": 0xffeb}
BTN_LEFT = 0x110


def poll(probe, timeout=TIMEOUT, what="the condition"):
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(0.05)


def end_process(process, grace=3.0):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Mutter:
    """pipewire and a headless mutter in this D-Bus session, and a remote-desktop session with
    a screen-cast stream of the monitor for the pointer's positions."""

    def __init__(self, tmp):
        from gi.repository import Gio, GLib
        self.GLib = GLib
        self.tmp = tmp
        self.processes = []
        self.log = open(os.path.join(tmp, "session.log"), "wb")
        settings = os.path.join(tmp, "home", ".config", "glib-2.0", "settings")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write("[org/gnome/mutter]\ncenter-new-windows=true\n")
        self.env = dict(os.environ, HOME=os.path.join(tmp, "home"), GSETTINGS_BACKEND="keyfile")
        try:
            self._spawn(["pipewire"])
            self.mutter = self._spawn(["mutter", "--headless", "--wayland", "--no-x11",
                                       "--virtual-monitor", f"{SCREEN[0]}x{SCREEN[1]}"])
            self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
            poll(self._remote_desktop_up, what="mutter's remote-desktop interface")
            self._start_remote_desktop()
            self.display = poll(self._display_socket, what="mutter's Wayland socket")
        except BaseException:
            self.close()
            raise

    def _spawn(self, argv, env=None):
        process = subprocess.Popen(argv, env=env or self.env, stdin=subprocess.DEVNULL,
                                   stdout=self.log, stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process

    def log_tail(self):
        with open(os.path.join(self.tmp, "session.log"), "rb") as f:
            return f.read().decode("utf-8", "replace")[-2000:]

    def _alive(self):
        if self.mutter.poll() is not None:
            raise AssertionError(f"mutter ended ({self.mutter.returncode}): {self.log_tail()}")

    def _call(self, name, path, interface, method, args=None):
        from gi.repository import Gio
        return self.bus.call_sync(name, path, interface, method, args, None,
                                  Gio.DBusCallFlags.NONE, int(TIMEOUT * 1000), None)

    def _remote_desktop_up(self):
        self._alive()
        try:
            self._call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                       "org.freedesktop.DBus.Peer", "Ping")
            return True
        except Exception:
            return False

    def _display_socket(self):
        runtime = os.environ["XDG_RUNTIME_DIR"]
        names = [n for n in os.listdir(runtime)
                 if n.startswith("wayland-") and not n.endswith(".lock")]
        return names[0] if names else None

    def _start_remote_desktop(self):
        GLib = self.GLib
        self.session = self._call(
            "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
            "org.gnome.Mutter.RemoteDesktop", "CreateSession").unpack()[0]
        session_id = self._call(
            "org.gnome.Mutter.RemoteDesktop", self.session, "org.freedesktop.DBus.Properties",
            "Get", GLib.Variant("(ss)", ("org.gnome.Mutter.RemoteDesktop.Session",
                                         "SessionId"))).unpack()[0]
        cast = self._call(
            "org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast",
            "org.gnome.Mutter.ScreenCast", "CreateSession",
            GLib.Variant("(a{sv})", ({"remote-desktop-session-id":
                                      GLib.Variant("s", session_id)},))).unpack()[0]
        self.stream = self._call(
            "org.gnome.Mutter.ScreenCast", cast, "org.gnome.Mutter.ScreenCast.Session",
            "RecordMonitor", GLib.Variant("(sa{sv})", ("Meta-0", {}))).unpack()[0]
        added = []
        self.bus.signal_subscribe("org.gnome.Mutter.ScreenCast",
                                  "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded",
                                  self.stream, None, 0, lambda *args: added.append(args))
        self._desktop("Start")
        context = GLib.MainContext.default()

        def stream_added():
            self._alive()
            while context.iteration(False):
                pass
            return added
        poll(stream_added, what="the screen-cast stream of the monitor")
        # The session's virtual keyboard and pointer come with their first events: made now,
        # so that the seat has both before the program comes.
        for pressed in (True, False):
            self.key("Shift", pressed)
        self.move(0, 0)

    def _desktop(self, method, signature=None, *args):
        variant = self.GLib.Variant(signature, args) if signature else None
        self._call("org.gnome.Mutter.RemoteDesktop", self.session,
                   "org.gnome.Mutter.RemoteDesktop.Session", method, variant)

    def close(self):
        for process in reversed(self.processes):
            end_process(process)
        self.log.close()

    # -- input ------------------------------------------------------------------------------
    def key(self, name, pressed):
        keysym = KEYSYMS[name] if name in KEYSYMS else ord(name)
        self._desktop("NotifyKeyboardKeysym", "(ub)", keysym, pressed)

    def press(self, name, control=False, alt=False, super_=False):
        held = [m for m, on in (("Control", control), ("Alt", alt), ("Super", super_)) if on]
        for modifier in held:
            self.key(modifier, True)
        self.key(name, True)
        self.key(name, False)
        for modifier in reversed(held):
            self.key(modifier, False)

    def type(self, text):
        for ch in text:
            self.press(ch)

    def move(self, x, y):
        self._desktop("NotifyPointerMotionAbsolute", "(sdd)", self.stream, float(x), float(y))

    def buttons(self):
        """A click of the left button where the pointer is."""
        for pressed in (True, False):
            self._desktop("NotifyPointerButton", "(ib)", BTN_LEFT, pressed)


# -- the program through AT-SPI -------------------------------------------------------------

Atspi = None


def _children(acc):
    return [c for c in (acc.get_child_at_index(i) for i in range(acc.get_child_count()))
            if c is not None]


def _descendants(acc, depth=0):
    for child in _children(acc):
        yield child
        if depth < 12:
            yield from _descendants(child, depth + 1)


WIRE_LINE = re.compile(r"^\[ *\d+\.\d+\] ")
WIRE_POINTER = re.compile(r"wl_pointer@\d+\.(?:enter\(\d+, wl_surface@(\d+)|motion\(\d+), "
                          r"(-?[\d.]+), (-?[\d.]+)\)")
WIRE_KEYBOARD = re.compile(r"wl_keyboard@\d+\.(enter|leave)\(\d+, wl_surface@(\d+)")
WIRE_XDG_SURFACE = re.compile(r"-> xdg_wm_base@\d+\.get_xdg_surface\(new id xdg_surface@(\d+), "
                              r"wl_surface@(\d+)\)")
WIRE_TOPLEVEL = re.compile(r"-> xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\)")
WIRE_TITLE = re.compile(r"-> xdg_toplevel@(\d+)\.set_title\(\"(.*)\"\)")


class Wire:
    """What passes between the program and the compositor, from the program's side: the
    Wayland library's log of every message (WAYLAND_DEBUG), written as the program sends a
    request or handles an event. It tells where in its window the program received the pointer
    and which of its windows has the keyboard, as the compositor sees it."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.partial = b""
        self.lines = []
        self.pointer = None  # the last position received, surface-local
        self.pointer_surface = None  # the surface the pointer is in
        self.keyboard = None  # the surface with the keyboard, or None
        self.surface_of_title = {}  # of each window title, the surface last mapped with it
        self.maps = {}  # of each window title, how many times a window was mapped with it
        self._xdg_surface = {}
        self._toplevel = {}

    def update(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        self.offset += len(data)
        data = self.partial + data
        *complete, self.partial = data.split(b"\n")
        for raw in complete:
            line = raw.decode("utf-8", "replace")
            if not WIRE_LINE.match(line):
                continue
            self.lines.append(line)
            self._follow(line)

    def _follow(self, line):
        if m := WIRE_POINTER.search(line):
            self.pointer = (float(m.group(2)), float(m.group(3)))
            if m.group(1):
                self.pointer_surface = m.group(1)
        elif "wl_pointer@" in line and ".leave(" in line:
            self.pointer = self.pointer_surface = None
        elif m := WIRE_KEYBOARD.search(line):
            self.keyboard = m.group(2) if m.group(1) == "enter" else None
        elif m := WIRE_XDG_SURFACE.search(line):
            self._xdg_surface[m.group(1)] = m.group(2)
        elif m := WIRE_TOPLEVEL.search(line):
            self._toplevel[m.group(2)] = self._xdg_surface.get(m.group(1))
        elif m := WIRE_TITLE.search(line):
            self.surface_of_title[m.group(2)] = self._toplevel.get(m.group(1))
            self.maps[m.group(2)] = self.maps.get(m.group(2), 0) + 1

    def mark(self):
        self.update()
        return len(self.lines)

    def since(self, mark, pattern):
        """Whether a line matching the pattern came after the mark."""
        self.update()
        return any(re.search(pattern, line) for line in self.lines[mark:])

    def find(self, start, pattern):
        """The index of the first line from start on matching the pattern, or None."""
        self.update()
        for i in range(start, len(self.lines)):
            if re.search(pattern, self.lines[i]):
                return i
        return None

    def shown_after(self, start):
        """Whether a frame the program drew after the line at start has been shown by the
        compositor (which has by then applied whatever came with it: a size, a place)."""
        frame = self.find(start, r"-> wl_surface@\d+\.frame\(new id wl_callback@\d+\)")
        if frame is None:
            return False
        callback = re.search(r"wl_callback@(\d+)", self.lines[frame]).group(1)
        return self.find(frame + 1, rf"^\[ *[\d.]+\] wl_callback@{callback}\.done") is not None

    def mapped(self, title):
        """How many times a window was mapped with the title."""
        self.update()
        return self.maps.get(title, 0)

    def pointer_in(self, title):
        """Where the program last received the pointer in the window with the title (its
        surface's coordinates, title bar included), or None if it is not there."""
        self.update()
        surface = self.surface_of_title.get(title)
        if surface is None or self.pointer_surface != surface:
            return None
        return self.pointer

    def has_keyboard(self, title):
        self.update()
        surface = self.surface_of_title.get(title)
        return surface is not None and self.keyboard == surface


class Program:
    """The program running in the session, its windows read through AT-SPI, its input seen
    through its Wayland messages."""

    def __init__(self, test, world):
        env = dict(world.env, QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=world.display,
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                   LC_ALL="C.UTF-8", WAYLAND_DEBUG="client")
        env.pop("DISPLAY", None)
        self.log_path = os.path.join(world.tmp, "program.log")
        self.log = open(self.log_path, "wb")
        test.addCleanup(self.log.close)
        self.process = subprocess.Popen([PROGRAM], env=env, cwd=env["HOME"],
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        test.addCleanup(end_process, self.process)
        self.wire = Wire(self.log_path)
        self.app = poll(self._find_app, what="the program in the AT-SPI desktop")

    def output(self):
        """The end of what the program wrote, other than its Wayland messages."""
        with open(self.log_path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        return "\n".join(line for line in text.splitlines()
                         if not WIRE_LINE.match(line))[-1500:]

    def alive(self):
        if self.process.poll() is not None:
            raise AssertionError(f"the program ended ({self.process.returncode}): "
                                 f"{self.output()}")

    def _find_app(self):
        self.alive()
        desktop = Atspi.get_desktop(0)
        for app in _children(desktop):
            try:
                if app.get_process_id() == self.process.pid:
                    return app
            except Exception:
                continue
        return None

    def windows(self):
        """Name -> accessible of each showing window."""
        self.alive()
        found = {}
        for acc in _children(self.app):
            try:
                if acc.get_state_set().contains(Atspi.StateType.SHOWING):
                    found[acc.get_name()] = acc
            except Exception:
                continue
        return found

    def active_window(self):
        for name, acc in self.windows().items():
            if acc.get_state_set().contains(Atspi.StateType.ACTIVE):
                return name
        return None

    def wait_active(self, name, after="now"):
        """Until the window is the active one, for the program and for the compositor (which
        has given it the keyboard)."""
        try:
            poll(lambda: self.active_window() == name and self.wire.has_keyboard(name),
                 what=f"the window named {name!r} to be active and have the keyboard ({after})")
        except AssertionError as e:
            recent = [line for line in self.wire.lines[-400:]
                      if re.search(r"xdg_toplevel|wl_keyboard@\d+\.(enter|leave)|"
                                   r"xdg_surface@\d+\.configure|wl_surface@\d+\.attach", line)]
            raise AssertionError(f"{e}; active: {self.active_window()!r}, showing: "
                                 f"{sorted(self.windows())}; the keyboard on surface "
                                 f"{self.wire.keyboard} of {self.wire.surface_of_title}; "
                                 f"the program's output: {self.output()!r}; its last messages: "
                                 + "\n".join(recent[-40:])) from None

    def wait_gone(self, name):
        poll(lambda: name not in self.windows(), what=f"the window named {name!r} to go")

    def size(self, name):
        extents = self.windows()[name].get_extents(Atspi.CoordType.WINDOW)
        return extents.width, extents.height

    def outer_size(self, name):
        """A window's size on the screen: the program draws its title bar inside it."""
        return self.size(name)

    def title_bar(self, name):
        """The title bar's buttons of the named window: name -> (x, y, width, height) in the
        window."""
        buttons = {}
        for acc in _descendants(self.windows()[name]):
            if acc.get_role() == Atspi.Role.PUSH_BUTTON and acc.get_name() in BAR_BUTTONS:
                box = acc.get_extents(Atspi.CoordType.WINDOW)
                buttons[acc.get_name()] = (box.x, box.y, box.width, box.height)
        return buttons

    def title_height(self, name):
        """The height of the program's title bar: its buttons stand in its middle."""
        buttons = self.title_bar(name)
        if not buttons:
            raise AssertionError(f"no title bar buttons in {name!r}")
        _, y, _, height = next(iter(buttons.values()))
        return 2 * y + height

    def entries(self):
        calculator = self.windows()[CAPTION]
        return [acc for acc in _descendants(calculator)
                if acc.get_role() == Atspi.Role.TEXT and acc.get_text_iface() is not None]

    def focused_entry(self):
        for i, acc in enumerate(self.entries()):
            if acc.get_state_set().contains(Atspi.StateType.FOCUSED):
                return i
        return None

    def entry_texts(self):
        """The calculator's three entry boxes' texts, in order."""
        return [Atspi.Text.get_text(acc, 0, -1) for acc in self.entries()]


class MutterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="arif-mutter-")
        cls.world = Mutter(cls.tmp)

    @classmethod
    def tearDownClass(cls):
        cls.world.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.origins = {}  # where each window is on the screen, as last found

    def origin(self, program, window):
        """Where the window's top left corner (its title bar's) is on the screen: as found
        by the pointer, or at first where mutter puts new windows, in the middle."""
        if window not in self.origins:
            width, height = program.outer_size(window)
            self.origins[window] = ((SCREEN[0] - width) // 2, (SCREEN[1] - height) // 2)
        return self.origins[window]

    def screen(self, program, window, x, y):
        left, top = self.origin(program, window)
        return left + x, top + y

    def point(self, program, window, x, y):
        """Moves the pointer onto the named window, at (x, y) in it (title bar included), and
        waits until the program has received it there. Where the program receives it
        elsewhere in the window, that tells where the window is, and the pointer is moved
        again. (mutter shows a window that is mapped, or mapped anew, growing from its middle
        for a moment, and may place a window a few pixels off the middle.)"""
        deadline = time.monotonic() + TIMEOUT
        while True:
            screen_x, screen_y = self.screen(program, window, x, y)
            program.wire.update()
            program.wire.pointer = None
            # A step beside it and back: two motions, whatever the pointer's place before.
            self.world.move(screen_x - 1, screen_y)
            self.world.move(screen_x, screen_y)
            try:
                got = poll(lambda: program.wire.pointer_in(window), 0.5)
            except AssertionError:
                got = None
            if got is None:  # not on the window (placed by a mistaken guess): guessed anew
                self.origins.pop(window, None)
            elif all(abs(g - w) < 0.01 for g, w in zip(got, (x, y))):
                return
            elif all(g == int(g) for g in got):  # (while it grows, the window is scaled)
                self.origins[window] = (round(screen_x - got[0]), round(screen_y - got[1]))
            program.alive()
            if time.monotonic() > deadline:
                raise AssertionError(
                    f"timed out after {TIMEOUT:g} s waiting for the program to receive the "
                    f"pointer at {(x, y)} in the window {window!r} (at {(screen_x, screen_y)} "
                    f"on the screen); it last received {program.wire.pointer} in surface "
                    f"{program.wire.pointer_surface} of {program.wire.surface_of_title}")

    def press_for(self, program, window, x, y, request, what):
        """A click at (x, y) in the named window that makes the program send a request which
        takes the pointer over to the compositor (a move or a resize, which takes the
        release); returns once the request matching the pattern is sent. mutter now and then
        passes a press on to no one (in about 1 of 20 runs under load, the program receiving
        nothing at all after it): the press is sent again then, at most three times."""
        for attempt in range(3):
            self.point(program, window, x, y)
            mark = program.wire.mark()
            self.world.buttons()
            try:
                poll(lambda: program.wire.since(mark, request), timeout=TIMEOUT / 3, what=what)
                return
            except AssertionError as e:
                if attempt < 2 and not program.wire.since(mark, r"wl_pointer@\d+\.button\("):
                    continue
                raise AssertionError(f"{e}; the program's messages since the press: "
                                     + "\n".join(program.wire.lines[mark:][-30:])) from None

    def click(self, program, window, x, y):
        """A click at (x, y) in the named window, once the pointer is there for the program;
        returns when the program has received the button's release."""
        self.point(program, window, x, y)
        mark = program.wire.mark()
        self.world.buttons()
        poll(lambda: program.wire.since(mark, r"wl_pointer@\d+\.button\(\d+, \d+, 272, 0\)"),
             what=f"the program to receive the click at {(x, y)} in the window {window!r}")

    def start(self):
        program = Program(self, self.world)
        program.wait_active(CAPTION)
        # Keys that reach the window in its first moments may be lost: "1" is typed into the
        # first box (which has the focus) until it shows there.
        for _ in range(20):
            self.world.press("a", control=True)
            self.world.type("1")
            try:
                poll(lambda: program.entry_texts()[:1] == ["1"], 1.0, "the typed 1")
                break
            except AssertionError:
                continue
        else:
            self.fail(f"the window takes no keys: {program.entry_texts()}")
        self.world.press("BackSpace")
        poll(lambda: program.entry_texts()[:1] == [""], what="the first box emptied")
        points = self.calculator_points(program)
        self.click(program, CAPTION, *points["third box"])
        poll(lambda: program.focused_entry() == 2, what="the focus in the third box, clicked")
        self.click(program, CAPTION, *points["first box"])
        poll(lambda: program.focused_entry() == 0, what="the focus back in the first box")
        return program

    def calculator_points(self, program):
        """Places in the calculator (title bar included): its controls (by their place in
        the client area, below the menu bar), its menu items and its title bar."""
        x, y = 0, program.title_height(CAPTION)
        menu = program.size(CAPTION)[1] - CLIENT_HEIGHT - y
        return {"divide": (x + 220, y + menu + 148), "multiply": (x + 164, y + menu + 148),
                "plus": (x + 52, y + menu + 148), "first box": (x + 100, y + menu + 34),
                "third box": (x + 100, y + menu + 98),
                "below buttons": (x + 100, y + menu + 192),
                "Form2": (x + 30, y + menu // 2), "Form3": (x + 127, y + menu // 2),
                "title": (40, y // 2)}

    def test_computes_and_reports_division_by_zero(self):
        program = self.start()
        self.world.type("0.1")
        self.world.press("Tab")
        self.world.type("0.2")
        points = self.calculator_points(program)
        self.click(program, CAPTION, *points["plus"])
        poll(lambda: program.entry_texts() == ["0.1", "0.2", "0.3"],
             what="0.1 + 0.2 = 0.3 in the boxes")

        # 5 / 0 and the box, dismissed from the keyboard with the pointer left over the
        # calculator (below its buttons, where the box is not) or moved onto the box.
        self.click(program, CAPTION, *points["first box"])
        self.world.press("a", control=True)
        self.world.type("5")
        self.world.press("Tab")
        self.world.press("a", control=True)
        self.world.type("0")
        poll(lambda: program.entry_texts()[:2] == ["5", "0"], what="5 and 0 in the boxes")
        for key in ("Return", "Escape", "space"):
            for pointer in ("calculator", "box"):
                with self.subTest(key=key, pointer=pointer):
                    self.click(program, CAPTION, *points["divide"])
                    program.wait_active(BOX)
                    if pointer == "calculator":
                        self.point(program, CAPTION, *points["below buttons"])
                    else:
                        width, height = program.outer_size(BOX)
                        self.point(program, BOX, width // 2, height // 2)
                    self.world.press(key)
                    program.wait_gone(BOX)
                    program.wait_active(CAPTION)
        self.assertEqual(program.entry_texts(), ["5", "0", "0.3"])
        program.alive()

    def test_title_bar(self):
        """The pointer from the contents up onto the title bar, whose buttons are those the
        calculator offers (minimize and close, no maximize); a press on the bar asks the
        compositor to move the window, and the program goes on."""
        program = self.start()
        self.assertEqual(sorted(program.title_bar(CAPTION)), ["Close", "Minimize"])
        size = program.size(CAPTION)
        points = self.calculator_points(program)
        self.point(program, CAPTION, *points["first box"])
        x, y = self.screen(program, CAPTION, *points["first box"])
        title_y = self.screen(program, CAPTION, *points["title"])[1]
        for step in range(8):  # up through the menu bar onto the title bar
            self.world.move(x, y + (title_y - y) * step // 8)
        self.press_for(program, CAPTION, *points["title"],
                       r"-> xdg_toplevel@\d+\.move\(wl_seat@",
                       "a press on the title bar to ask the compositor to move the window")
        self.click(program, CAPTION, *points["first box"])
        self.world.type("2")
        poll(lambda: program.entry_texts()[:1] == ["2"], what="2 typed after the clicks")
        self.assertEqual(program.size(CAPTION), size, "the calculator's size")
        program.alive()

    def bar_button_states(self, program, name):
        """The sensitivity of each of the named window's title bar buttons, as a screen reader
        is told it."""
        states = {}
        for acc in _descendants(program.windows()[name]):
            if acc.get_role() == Atspi.Role.PUSH_BUTTON and acc.get_name() in BAR_BUTTONS:
                states[acc.get_name()] = acc.get_state_set().contains(
                    Atspi.StateType.SENSITIVE)
        return states

    def bring_back(self, program, name):
        """Alt+Tab, as the user would, until the named window has the keyboard again: each
        press must move the keyboard somewhere (mutter's switcher goes to the most recently
        used other window), at most three presses."""
        for _ in range(3):
            mark = program.wire.mark()
            self.world.press("Tab", alt=True)
            poll(lambda: program.wire.since(mark, r"wl_keyboard@\d+\.enter\("),
                 what=f"Alt+Tab to give some window the keyboard (bringing {name} back)")
            if program.wire.has_keyboard(name):
                break
        program.wait_active(name, "brought back by Alt+Tab")

    def test_modal_windows_stay_in_front_and_close(self):
        """For the error box, Form3 and Form2: a title bar with a close button only, and the
        calculator's bar buttons insensitive meanwhile; closed by the bar's close button (the
        error box, Form2) or the compositor's Alt+F4 (Form3), the calculator has it back.
        Opened again: a press on the lower right corner of a resizable one (Form2, Form3) asks
        the compositor to resize it. Minimized by the compositor all the same (its Super+H,
        pressed twice at once), a modal window comes back with Alt+Tab as the same window (the
        program never maps it anew, so it stays where the user left it); a click on the
        blocked calculator (below its buttons, which the error box and Form3 leave uncovered)
        takes no input, and Alt+Tab gives the modal window the keyboard back. Alt+F4 closes
        it then, wherever the compositor has stacked it."""
        program = self.start()
        self.world.type("5")
        self.world.press("Tab")
        self.world.type("0")
        poll(lambda: program.entry_texts()[:2] == ["5", "0"], what="5 and 0 in the boxes")
        points = self.calculator_points(program)
        for name, opening in ((BOX, "divide"), ("Form3", "Form3"), ("Form2", "Form2")):
            with self.subTest(name):
                self.click(program, CAPTION, *points[opening])
                program.wait_active(name, "opened")
                buttons = program.title_bar(name)
                self.assertEqual(sorted(buttons), ["Close"], f"the buttons of {name}")
                self.assertEqual(self.bar_button_states(program, CAPTION),
                                 {"Minimize": False, "Close": False},
                                 f"the calculator's bar buttons while {name} is up")
                if name == "Form3":
                    self.world.press("F4", alt=True)
                else:
                    x, y, width, height = buttons["Close"]
                    self.click(program, name, x + width // 2, y + height // 2)
                program.wait_gone(name)
                program.wait_active(CAPTION)
                self.assertEqual(self.bar_button_states(program, CAPTION),
                                 {"Minimize": True, "Close": True},
                                 f"the calculator's bar buttons after {name}")

                self.click(program, CAPTION, *points[opening])
                program.wait_active(name, "opened again")
                if name != BOX:  # resizable: a press on its lower right corner resizes it
                    width, height = program.size(name)
                    # Its middle first: where the pointer lands tells where the window is.
                    self.point(program, name, width // 2, height // 2)
                    self.press_for(program, name, width - 2, height - 2,
                                   r"-> xdg_toplevel@\d+\.resize\(wl_seat@\d+, \d+, 10\)",
                                   f"a press on the corner of {name} to ask the compositor to "
                                   f"resize it from there")
                    program.wait_active(name, "after the resize")
                maps = program.wire.mapped(name)
                for _ in range(REPEAT):
                    mark = program.wire.mark()
                    self.world.press("h", super_=True)
                    self.world.press("h", super_=True)
                    poll(lambda: program.wire.since(mark, r"wl_keyboard@\d+\.leave\("),
                         what=f"the compositor to minimize {name} (Super+H)")
                    self.bring_back(program, name)
                    if name != "Form2":  # Form2 covers the whole calculator
                        self.click(program, CAPTION, *points["below buttons"])
                        self.world.type("9")
                        self.bring_back(program, name)
                self.assertEqual(program.wire.mapped(name), maps, f"{name} mapped anew")
                self.world.press("F4", alt=True)
                program.wait_gone(name)
                program.wait_active(CAPTION)
        self.assertEqual(program.entry_texts()[:2], ["5", "0"], "the calculator took no input")
        program.alive()


def run_inside(rest):
    global Atspi
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi as _Atspi
    Atspi = _Atspi
    result = unittest.main(module="__main__", argv=[sys.argv[0], *rest], exit=False,
                           verbosity=2).result
    return 0 if result.wasSuccessful() and result.testsRun > 0 else 1


def main():
    global PROGRAM, REPEAT
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--program", required=True)
    parser.add_argument("--inside", action="store_true")
    parser.add_argument("--repeat", type=int, default=1)
    options, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(options.program)
    REPEAT = options.repeat
    if options.inside:
        return run_inside(rest)
    for tool in ("mutter", "pipewire", "dbus-run-session", "setpriv"):
        if shutil.which(tool) is None:
            print(f"mutter: {tool} is not installed (scripts/deps.sh test)", file=sys.stderr)
            return 2
    # A session of its own: its runtime directory, its home, a clean environment.
    tmp = tempfile.mkdtemp(prefix="arif-gnome-")
    os.chmod(tmp, 0o755)
    runtime = os.path.join(tmp, "runtime")
    home = os.path.join(tmp, "home")
    os.mkdir(runtime, 0o700)
    os.mkdir(home, 0o700)
    argv = [sys.executable, os.path.abspath(__file__), "--inside", "--program", PROGRAM,
            "--repeat", str(REPEAT), *rest]
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
           "XDG_RUNTIME_DIR": runtime, "LANG": "C.UTF-8", "PYTHONDONTWRITEBYTECODE": "1",
           "TMPDIR": tmp}
    if os.geteuid() == 0:
        user = pwd.getpwnam("nobody")
        for path in (runtime, home):
            os.chown(path, user.pw_uid, user.pw_gid)
        os.chmod(tmp, 0o1777)
        # The checkout and the build may be closed to other users (a private temporary
        # folder): "nobody" runs copies of this script and of the program.
        script = shutil.copy(os.path.abspath(__file__), os.path.join(tmp, "test_mutter.py"))
        program = shutil.copy(PROGRAM, os.path.join(tmp, "arifmometr"))
        for path in (script, program):
            os.chmod(path, 0o755)
        argv = [sys.executable, script, "--inside", "--program", program,
                "--repeat", str(REPEAT), *rest]
        argv = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                "--clear-groups", "--"] + ["dbus-run-session", "--"] + argv
    else:
        argv = ["dbus-run-session", "--"] + argv
    try:
        return subprocess.run(argv, env=env, stdin=subprocess.DEVNULL,
                              start_new_session=True).returncode
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

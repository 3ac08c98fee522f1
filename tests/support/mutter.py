"""A session under GNOME's compositor for the real-window tests: a headless mutter (one virtual
monitor of 1024x768) with PipeWire in a D-Bus session of its own, driven through mutter's
org.gnome.Mutter.RemoteDesktop interface (keysyms, buttons, wheel clicks and absolute pointer
motion on an org.gnome.Mutter.ScreenCast stream of the monitor, whose frames also make
screenshots), and the program read through AT-SPI (its windows, texts and title bars' buttons)
and through its own log of its Wayland messages (WAYLAND_DEBUG: where it received the pointer,
which window has the keyboard, which of its windows the compositor has mapped).

mutter centres new windows here (its center-new-windows setting), so every window starts near
the middle of the monitor; where exactly, and where a window is after a move, is learnt from
where the program receives the pointer (Pointer).

run_in_session() starts such a session for a script: a D-Bus session bus (dbus-run-session),
as the unprivileged user "nobody" when run as root (the program and the script included: they
talk to the session bus, which admits only its own user), with copies of the tests and the
program, since the checkout and the build may be closed to other users (a private temporary
folder).
Needs mutter, pipewire, at-spi2-core, dbus, python3-gi, gir1.2-atspi-2.0, qt6-wayland and for
screenshots gstreamer1.0-pipewire and gstreamer1.0-tools (scripts/deps.sh test).
"""

import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time

from support import process as _process
from support.process import end_process

TIMEOUT = 15.0
SCREEN = (1024, 768)
CAPTION = "Калькулятор"
BOX = "arifmometr"  # the error box's caption: the program's title
CLIENT_HEIGHT = 200  # of the calculator's controls, below the menu bar
# The names of the title bars' buttons (the toolkit's own, untranslated in this locale).
BAR_BUTTONS = ("Minimize", "Maximize", "Close")

# X keysyms of the keys named here; a character's keysym is its code (Unicode ones beyond
# Latin-1 0x1000000 more).
KEYSYMS = {"Shift": 0xffe1, "Return": 0xff0d, "Escape": 0xff1b, "Tab": 0xff09,
           "BackSpace": 0xff08, "space": 0x20, "Control": 0xffe3, "Alt": 0xffe9, "F4": 0xffc1,
           "Super": 0xffeb, "KP_Enter": 0xff8d, "Delete": 0xffff, "Home": 0xff50,
           "Left": 0xff51, "Up": 0xff52, "Right": 0xff53, "Down": 0xff54, "Prior": 0xff55,
           "Next": 0xff56, "End": 0xff57, "Insert": 0xff63, "Menu": 0xff67, "F1": 0xffbe,
           "F2": 0xffbf, "KP_Multiply": 0xffaa, "KP_Add": 0xffab, "KP_Subtract": 0xffad,
           "KP_Decimal": 0xffae, "KP_Divide": 0xffaf, "KP_1": 0xffb1}
BTN_LEFT, BTN_RIGHT, BTN_MIDDLE = 0x110, 0x111, 0x112


def keysym(name):
    if name in KEYSYMS:
        return KEYSYMS[name]
    code = ord(name)
    return code if code < 0x100 else 0x1000000 + code


def poll(probe, timeout=TIMEOUT, what="the condition"):
    return _process.poll(probe, timeout, what)

class Mutter:
    """pipewire and a headless mutter in this D-Bus session, and a remote-desktop session with
    a screen-cast stream of the monitor for the pointer's positions."""

    def __init__(self, tmp, animations=True):
        from gi.repository import Gio, GLib
        self.GLib = GLib
        self.tmp = tmp
        self.processes = []
        self.linker = None
        self.log = open(os.path.join(tmp, "session.log"), "wb")
        settings = os.path.join(tmp, "home", ".config", "glib-2.0", "settings")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write("[org/gnome/mutter]\ncenter-new-windows=true\n")
            if not animations:
                f.write("[org/gnome/desktop/interface]\nenable-animations=false\n")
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
        self.node = added[0][-1].unpack()[0]  # the stream's PipeWire node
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
        self._desktop("NotifyKeyboardKeysym", "(ub)", keysym(name), pressed)

    def press(self, name, control=False, alt=False, super_=False, shift=False):
        held = [m for m, on in (("Control", control), ("Alt", alt), ("Super", super_),
                                ("Shift", shift)) if on]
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
        """The pointer to the screen position (one off the screen: to its nearest edge)."""
        x, y = min(max(x, 0), SCREEN[0] - 1), min(max(y, 0), SCREEN[1] - 1)
        self._desktop("NotifyPointerMotionAbsolute", "(sdd)", self.stream, float(x), float(y))

    def buttons(self, button=BTN_LEFT):
        """A click of the button (the left one unless another is given) where the pointer
        is."""
        for pressed in (True, False):
            self.button(button, pressed)

    def button(self, button, pressed):
        self._desktop("NotifyPointerButton", "(ib)", button, pressed)

    def wheel(self, axis, steps):
        """Wheel clicks: axis 0 vertical, 1 horizontal; steps negative up or left."""
        self._desktop("NotifyPointerAxisDiscrete", "(ui)", axis, steps)

    # -- the screen -------------------------------------------------------------------------
    def screenshot(self, path):
        """A frame of the screen-cast stream of the monitor, as PNG; the reason if none."""
        for tool, package in (("gst-launch-1.0", "gstreamer1.0-tools"),
                              ("wireplumber", "wireplumber")):
            if shutil.which(tool) is None:
                return f"{tool} is not installed ({package}, scripts/deps.sh test)"
        if self.linker is None:
            # A reader of the stream is linked to it by PipeWire's session manager, which the
            # session needs only then.
            self.linker = self._spawn(["wireplumber"])
        try:
            result = subprocess.run(
                ["gst-launch-1.0", "-q", "pipewiresrc", f"path={self.node}", "num-buffers=1",
                 "!", "videoconvert", "!", "pngenc", "!", "filesink", f"location={path}"],
                env=self.env, capture_output=True, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return f"no frame from the screen-cast stream within {TIMEOUT:g} s"
        if result.returncode != 0 or not os.path.exists(path) or not os.path.getsize(path):
            return ("gst-launch-1.0 pipewiresrc failed: "
                    + (result.stdout + result.stderr).decode(errors="replace")[-500:])
        return None


# -- the program through AT-SPI -------------------------------------------------------------

Atspi = None


def load_atspi():
    """Loads AT-SPI's bindings (inside the session: they connect to its bus)."""
    global Atspi
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi as _Atspi
    Atspi = _Atspi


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
WIRE_KEYBOARD = re.compile(r"wl_keyboard@\d+\.(enter|leave)\(\d+, (?:wl_surface@(\d+)|nil)")
WIRE_XDG_SURFACE = re.compile(r"-> xdg_wm_base@\d+\.get_xdg_surface\(new id xdg_surface@(\d+), "
                              r"wl_surface@(\d+)\)")
WIRE_TOPLEVEL = re.compile(r"-> xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\)")
WIRE_TITLE = re.compile(r"-> xdg_toplevel@(\d+)\.set_title\(\"(.*)\"\)")
WIRE_ATTACH = re.compile(r"-> wl_surface@(\d+)\.attach\((nil|wl_buffer@\d+)")
WIRE_COMMIT = re.compile(r"-> wl_surface@(\d+)\.commit\(\)")
WIRE_DESTROY = re.compile(r"-> (xdg_toplevel|xdg_popup|wl_surface)@(\d+)\.destroy\(\)")
WIRE_POPUP = re.compile(r"-> xdg_surface@\d+\.get_popup\(new id xdg_popup@(\d+)")
WIRE_DELETE_ID = re.compile(r"wl_display@1\.delete_id\((\d+)\)")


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
        self.other = []  # the lines that are not Wayland messages (the program's output)
        self.pointer = None  # the last position received, surface-local
        self.pointer_surface = None  # the surface the pointer is in
        self.keyboard = None  # the surface with the keyboard, or None
        self.surface_of_title = {}  # of each window title, the surface last mapped with it
        self.maps = {}  # of each window title, how many times a window was mapped with it
        self._xdg_surface = {}
        self._toplevel = {}  # of each toplevel alive, its surface
        self._title = {}  # of each toplevel, its title
        self._attached = {}  # of each surface, whether a buffer is attached (not committed)
        self._mapped = set()  # the surfaces with a buffer committed
        self.popups = set()  # the popups alive (menus, tooltips)
        # the popups the program has destroyed and the compositor has not yet let go of (it
        # still shows them, and a click there goes to them, until it answers the destroy)
        self.popups_closing = set()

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
                self.other.append(line)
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
            self._title[m.group(1)] = m.group(2)
            self.maps[m.group(2)] = self.maps.get(m.group(2), 0) + 1
        elif m := WIRE_ATTACH.search(line):
            self._attached[m.group(1)] = m.group(2) != "nil"
        elif m := WIRE_COMMIT.search(line):
            if m.group(1) in self._attached:
                if self._attached.pop(m.group(1)):
                    self._mapped.add(m.group(1))
                else:
                    self._mapped.discard(m.group(1))
        elif m := WIRE_POPUP.search(line):
            self.popups.add(m.group(1))
        elif m := WIRE_DELETE_ID.search(line):
            self.popups_closing.discard(m.group(1))
        elif m := WIRE_DESTROY.search(line):
            if m.group(1) == "xdg_popup":
                self.popups.discard(m.group(2))
                self.popups_closing.add(m.group(2))
            elif m.group(1) == "xdg_toplevel":
                self._mapped.discard(self._toplevel.pop(m.group(2), None))
                self._title.pop(m.group(2), None)
            else:
                self._mapped.discard(m.group(2))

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

    def shown(self, title):
        """Whether a window with the title is mapped for the compositor: its toplevel alive
        with a buffer committed to its surface."""
        self.update()
        return any(t == title and self._toplevel.get(top) in self._mapped
                   for top, t in self._title.items())

    def toplevels(self):
        """The program's toplevels as the compositor has been told of them: one line each."""
        self.update()
        return [f"xdg_toplevel@{top} {self._title.get(top)!r}: wl_surface@{surface}, "
                f"{'mapped' if surface in self._mapped else 'not mapped'}"
                f"{', has the keyboard' if surface == self.keyboard else ''}"
                f"{', has the pointer' if surface == self.pointer_surface else ''}"
                for top, surface in sorted(self._toplevel.items(), key=lambda t: int(t[0]))]

    def toplevel_of_title(self, title):
        """The id of the toplevel alive with the title, or None."""
        self.update()
        return next((top for top, t in self._title.items()
                     if t == title and top in self._toplevel), None)

    def has_keyboard(self, title):
        self.update()
        surface = self.surface_of_title.get(title)
        return surface is not None and self.keyboard == surface



class Program:
    """The program running in the session, its windows read through AT-SPI, its input seen
    through its Wayland messages."""

    def __init__(self, world, path, env=None):
        env = dict(world.env, QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=world.display,
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                   LC_ALL="C.UTF-8", WAYLAND_DEBUG="client", **(env or {}))
        env.pop("DISPLAY", None)
        self.log_path = os.path.join(world.tmp, "program.log")
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([path], env=env, cwd=env["HOME"],
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        self.wire = Wire(self.log_path)
        try:
            self.app = poll(self._find_app, what="the program in the AT-SPI desktop")
        except BaseException:
            self.close()
            raise

    def close(self):
        end_process(self.process)
        self.log.close()

    def output(self, limit=1500):
        """The end of what the program wrote, other than its Wayland messages (all of it
        with limit None)."""
        with open(self.log_path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        text = "\n".join(line for line in text.splitlines() if not WIRE_LINE.match(line))
        return text if limit is None else text[-limit:]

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



class Pointer:
    """The pointer on the program's windows, in each window's own coordinates (title bar
    included), through the session's remote desktop."""

    def __init__(self, world):
        self.world = world
        self.origins = {}  # where each window is on the screen, as last found
        self.misses = {}  # how many times running the pointer did not reach each window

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

    def point(self, program, window, x, y, timeout=TIMEOUT):
        """Moves the pointer onto the named window, at (x, y) in it (title bar included), and
        waits until the program has received it there. Where the program receives it
        elsewhere in the window, that tells where the window is, and the pointer is moved
        again. (mutter shows a window that is mapped, or mapped anew, growing from its middle
        for a moment, and may place a window a few pixels off the middle.)"""
        deadline = time.monotonic() + timeout
        searched = False
        while True:
            if window not in self.origins and self.misses.get(window, 0) >= 2 and not searched:
                # Not where it was, nor in the middle: the compositor has moved it by itself.
                searched = True
                started = time.monotonic()
                self.search(program, window)
                deadline += time.monotonic() - started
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
                self.misses[window] = self.misses.get(window, 0) + 1
            elif all(abs(g - w) < 0.01 for g, w in zip(got, (x, y))):
                self.misses.pop(window, None)
                return
            elif all(g == int(g) for g in got):  # (while it grows, the window is scaled)
                self.origins[window] = (round(screen_x - got[0]), round(screen_y - got[1]))
            program.alive()
            if time.monotonic() > deadline:
                raise AssertionError(
                    f"timed out after {timeout:g} s waiting for the program to receive the "
                    f"pointer at {(x, y)} in the window {window!r} (at {(screen_x, screen_y)} "
                    f"on the screen); it last received {program.wire.pointer} in surface "
                    f"{program.wire.pointer_surface} of {program.wire.surface_of_title}")

    def search(self, program, window):
        """Looks for the window over the whole screen: the pointer goes to the points of a
        grid finer than half the window's size, so that one of them falls in it, until the
        program receives it in the window; where it does tells the window's place. For a
        window the compositor has moved by itself: mutter, showing a minimized window again
        along with its modal window, may put it in the screen's corner. Returns whether the
        window was found."""
        width, height = program.outer_size(window)
        step_x, step_y = max(16, width // 2), max(16, height // 2)
        for screen_y in range(step_y // 2, SCREEN[1], step_y):
            for screen_x in range(step_x // 2, SCREEN[0], step_x):
                program.wire.update()
                program.wire.pointer = None
                self.world.move(screen_x - 1, screen_y)
                self.world.move(screen_x, screen_y)
                try:
                    got = poll(lambda: program.wire.pointer_in(window), 0.2)
                except AssertionError:
                    continue
                # (A late answer to an earlier point gives a wrong place, which the caller's
                # check of where the pointer lands corrects.)
                if all(g == int(g) for g in got):
                    self.origins[window] = (round(screen_x - got[0]), round(screen_y - got[1]))
                    return True
        return False

    def press_for(self, program, window, x, y, request, what, button=BTN_LEFT):
        """A click at (x, y) in the named window that makes the program send a request which
        takes the pointer over to the compositor (a move or a resize, which takes the
        release; the window menu); returns once the request matching the pattern is sent.
        mutter now and then passes a press on to no one (in about 1 of 20 runs under load, the
        program receiving nothing at all after it): the press is sent again then, at most
        three times."""
        for attempt in range(3):
            self.point(program, window, x, y)
            mark = program.wire.mark()
            self.world.buttons(button)
            try:
                poll(lambda: program.wire.since(mark, request), timeout=TIMEOUT / 3, what=what)
                return
            except AssertionError as e:
                if attempt < 2 and not program.wire.since(mark, r"wl_pointer@\d+\.button\("):
                    continue
                raise AssertionError(f"{e}; the program's messages since the press: "
                                     + "\n".join(program.wire.lines[mark:][-30:])) from None

    def click(self, program, window, x, y, timeout=TIMEOUT):
        """A click at (x, y) in the named window, once the pointer is there for the program
        (waited for up to timeout seconds); returns when the program has received the
        button's release."""
        self.point(program, window, x, y, timeout)
        mark = program.wire.mark()
        self.world.buttons()
        poll(lambda: program.wire.since(mark, r"wl_pointer@\d+\.button\(\d+, \d+, 272, 0\)"),
             what=f"the program to receive the click at {(x, y)} in the window {window!r}")


def run_in_session(script, argv):
    """Runs the script (a test file of this tree, with argv after it) inside a session of its
    own: a D-Bus session bus, a runtime directory and a home, a clean environment; as the user
    "nobody" when run as root, with copies of the tests (this folder and the script's) and of
    the program (given in argv as --program PATH), which it may not be able to read where
    they are. Returns the script's exit status."""
    tmp = tempfile.mkdtemp(prefix="arif-gnome-")
    os.chmod(tmp, 0o755)
    runtime = os.path.join(tmp, "runtime")
    home = os.path.join(tmp, "home")
    os.mkdir(runtime, 0o700)
    os.mkdir(home, 0o700)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
           "XDG_RUNTIME_DIR": runtime, "LANG": "C.UTF-8", "PYTHONDONTWRITEBYTECODE": "1",
           "TMPDIR": tmp}
    script = os.path.abspath(script)
    argv = list(argv)
    if os.geteuid() == 0:
        user = pwd.getpwnam("nobody")
        for path in (runtime, home):
            os.chown(path, user.pw_uid, user.pw_gid)
        os.chmod(tmp, 0o1777)
        tests = os.path.join(tmp, "tests")
        here = os.path.dirname(os.path.abspath(__file__))
        for folder in (here, os.path.dirname(script)):
            shutil.copytree(folder, os.path.join(tests, os.path.basename(folder)),
                            ignore=shutil.ignore_patterns("__pycache__"), dirs_exist_ok=True)
        script = os.path.join(tests, os.path.basename(os.path.dirname(script)),
                              os.path.basename(script))
        at = argv.index("--program") + 1
        argv[at] = shutil.copy(argv[at], os.path.join(tmp, os.path.basename(argv[at])))
        os.chmod(argv[at], 0o755)
        for root, dirs, files in os.walk(tests):
            os.chmod(root, 0o755)
            for name in files:
                os.chmod(os.path.join(root, name), 0o755)
        prefix = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                  "--clear-groups", "--"]
    else:
        prefix = []
    try:
        return subprocess.run(prefix + ["dbus-run-session", "--", sys.executable, script]
                              + argv, env=env, stdin=subprocess.DEVNULL,
                              start_new_session=True).returncode
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

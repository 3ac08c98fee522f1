#!/usr/bin/env python3
"""The real program on Wayland under GNOME's compositor (mutter, headless, one virtual monitor
of 1024x768), which leaves the title bars to the program: Qt draws them, with a minimize and a
maximize button on every window. Covered: a calculation; the error box for 5 / 0 dismissed by
Enter, Esc and Space with the pointer on the calculator and on the box; the pointer from the
contents onto the title bar and a click on its maximize button; a click on the minimize button
of each modal window (the error box, Form2, Form3) and on the blocked calculator while one is
up.

The test starts its own session: a D-Bus session bus (dbus-run-session), a PipeWire daemon
(which the compositor's remote-desktop interface needs) and mutter, all as the unprivileged
user "nobody" when run as root, the program and this test included (they talk to the session
bus, which admits only its own user). Input goes through mutter's org.gnome.Mutter.RemoteDesktop
interface: keysyms, buttons and absolute pointer motion on an org.gnome.Mutter.ScreenCast
stream of the monitor. The program's windows and texts are read through AT-SPI. mutter centres
new windows here (its center-new-windows setting), so every window of the program is centred
on the monitor, its title bar (30 pixels) and borders (3) around its contents.

Needs mutter, pipewire, at-spi2-core, dbus, python3-gi, gir1.2-atspi-2.0 and qt6-wayland
(scripts/deps.sh test).
"""

import argparse
import os
import pwd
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
# Qt's own title bar: its margins, and its buttons from the window's right edge.
TITLE, BORDER = 30, 3
MAXIMIZE_FROM_RIGHT, MINIMIZE_FROM_RIGHT = 40, 63

PROGRAM = None
KEYSYMS = {"Return": 0xff0d, "Escape": 0xff1b, "Tab": 0xff09, "BackSpace": 0xff08,
           "space": 0x20, "Control": 0xffe3, "Alt": 0xffe9, "F4": 0xffc1}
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

    def press(self, name, control=False, alt=False):
        held = [m for m, on in (("Control", control), ("Alt", alt)) if on]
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

    def click(self, x, y):
        self.move(x, y)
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


class Program:
    """The program running in the session, its windows read through AT-SPI."""

    def __init__(self, test, world):
        env = dict(world.env, QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=world.display,
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                   LC_ALL="C.UTF-8")
        env.pop("DISPLAY", None)
        self.log_path = os.path.join(world.tmp, "program.log")
        self.log = open(self.log_path, "wb")
        test.addCleanup(self.log.close)
        self.process = subprocess.Popen([PROGRAM], env=env, cwd=env["HOME"],
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        test.addCleanup(end_process, self.process)
        self.app = poll(self._find_app, what="the program in the AT-SPI desktop")

    def output(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")[-1500:]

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

    def wait_active(self, name):
        try:
            poll(lambda: self.active_window() == name,
                 what=f"the window named {name!r} to be active")
        except AssertionError as e:
            raise AssertionError(f"{e}; active: {self.active_window()!r}, showing: "
                                 f"{sorted(self.windows())}; the program's output: "
                                 f"{self.output()!r}") from None

    def wait_gone(self, name):
        poll(lambda: name not in self.windows(), what=f"the window named {name!r} to go")

    def size(self, name):
        extents = self.windows()[name].get_extents(Atspi.CoordType.WINDOW)
        return extents.width, extents.height

    def place(self, name):
        """The screen position of a window's contents and its outer rectangle (title bar and
        borders included): windows come up centred on the monitor."""
        width, height = self.size(name)
        outer_w, outer_h = width + 2 * BORDER, height + TITLE + BORDER
        left, top = (SCREEN[0] - outer_w) // 2, (SCREEN[1] - outer_h) // 2
        return (left + BORDER, top + TITLE), (left, top, outer_w, outer_h)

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
        # Likewise the pointer: the third box is clicked until it has the focus.
        third = self.calculator_points(program)["third box"]
        for _ in range(20):
            self.world.click(*third)
            try:
                poll(lambda: program.focused_entry() == 2, 1.0, "the click in the third box")
                break
            except AssertionError:
                continue
        else:
            self.fail("the window takes no clicks")
        self.world.click(*self.calculator_points(program)["first box"])
        poll(lambda: program.focused_entry() == 0, what="the focus back in the first box")
        return program

    def calculator_points(self, program):
        """Screen positions in the calculator: its controls (by their place in the client
        area, below the menu bar), its menu items and its title bar."""
        (x, y), (left, top, width, _) = program.place(CAPTION)
        menu = program.size(CAPTION)[1] - CLIENT_HEIGHT
        return {"divide": (x + 220, y + menu + 148), "multiply": (x + 164, y + menu + 148),
                "plus": (x + 52, y + menu + 148), "first box": (x + 100, y + menu + 34),
                "third box": (x + 100, y + menu + 98),
                "below buttons": (x + 100, y + menu + 192),
                "Form2": (x + 30, y + menu // 2), "Form3": (x + 127, y + menu // 2),
                "title": (left + 40, top + 10),
                "maximize": (left + width - MAXIMIZE_FROM_RIGHT, top + TITLE // 2)}

    def divide_by_zero(self, program, points):
        self.world.click(*points["divide"])
        program.wait_active(BOX)

    def test_computes_and_reports_division_by_zero(self):
        program = self.start()
        self.world.type("0.1")
        self.world.press("Tab")
        self.world.type("0.2")
        points = self.calculator_points(program)
        self.world.click(*points["plus"])
        poll(lambda: program.entry_texts() == ["0.1", "0.2", "0.3"],
             what="0.1 + 0.2 = 0.3 in the boxes")

        # 5 / 0 and the box, dismissed from the keyboard with the pointer left over the
        # calculator (below its buttons, where the box is not) or moved onto the box.
        self.world.click(*points["first box"])
        self.world.press("a", control=True)
        self.world.type("5")
        self.world.press("Tab")
        self.world.press("a", control=True)
        self.world.type("0")
        for key in ("Return", "Escape", "space"):
            for pointer in ("calculator", "box"):
                with self.subTest(key=key, pointer=pointer):
                    self.divide_by_zero(program, points)
                    self.world.move(*(points["below buttons"] if pointer == "calculator"
                                      else (SCREEN[0] // 2, SCREEN[1] // 2)))
                    self.world.press(key)
                    program.wait_gone(BOX)
                    program.wait_active(CAPTION)
        self.assertEqual(program.entry_texts(), ["5", "0", "0.3"])
        program.alive()

    def test_title_bar_and_its_maximize_button(self):
        """The pointer from the contents onto the title bar and its buttons, and a click on
        maximize: the fixed-size window stays as it is, and the program goes on."""
        program = self.start()
        size = program.size(CAPTION)
        points = self.calculator_points(program)
        x, y = points["first box"]
        title_x, title_y = points["title"]
        for step in range(9):  # up through the menu bar onto the title bar
            self.world.move(x, y + (title_y - y) * step // 8)
        self.world.move(*points["maximize"])
        self.world.click(*points["maximize"])
        self.world.move(*points["first box"])
        self.world.click(*points["first box"])
        self.world.type("2")
        poll(lambda: program.entry_texts()[:1] == ["2"], what="2 typed after the clicks")
        self.assertEqual(program.size(CAPTION), size, "the calculator's size")
        program.alive()

    def test_modal_windows_stay_in_front_and_close(self):
        """For the error box, Form3 and Form2: a click on its minimize button leaves it up
        with the keyboard; so does a click on the blocked calculator (below its buttons, which
        the error box and Form3 leave uncovered); Alt+F4 (the compositor's close) closes it."""
        program = self.start()
        self.world.type("5")
        self.world.press("Tab")
        self.world.type("0")
        points = self.calculator_points(program)
        for name, opening in ((BOX, "divide"), ("Form3", "Form3"), ("Form2", "Form2")):
            with self.subTest(name):
                self.world.click(*points[opening])
                program.wait_active(name)
                _, (left, top, width, _) = program.place(name)
                self.world.click(left + width - MINIMIZE_FROM_RIGHT, top + TITLE // 2)
                program.wait_active(name)
                if name != "Form2":  # Form2 covers the whole calculator
                    self.world.click(*points["below buttons"])
                    program.wait_active(name)
                # Closed from the keyboard: brought back, it is where the compositor put it.
                if name == BOX:
                    self.world.press("Return")
                else:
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
    global PROGRAM
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--program", required=True)
    parser.add_argument("--inside", action="store_true")
    options, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(options.program)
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
    argv = [sys.executable, os.path.abspath(__file__), "--inside", "--program", PROGRAM, *rest]
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
           "XDG_RUNTIME_DIR": runtime, "LANG": "C.UTF-8", "PYTHONDONTWRITEBYTECODE": "1",
           "TMPDIR": tmp}
    if os.geteuid() == 0:
        user = pwd.getpwnam("nobody")
        for path in (runtime, home):
            os.chown(path, user.pw_uid, user.pw_gid)
        os.chmod(tmp, 0o1777)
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

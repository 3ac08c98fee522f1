"""The display servers and compositors of the real-window tests, each private to its run and
started here: Xvfb (numbered by the server itself with -displayfd, so that runs side by side
never share one) and openbox (the window manager, with an empty home of its own); a D-Bus
session bus and the accessibility bus on it; a headless sway; a headless mutter (GNOME's
compositor) with PipeWire in a D-Bus session of its own (run_in_session).

sway runs with its headless back end and no real input devices. It refuses to run as root, so
under root it runs as the unprivileged user "nobody", with a runtime directory of its own
(root may still connect to its sockets). Input goes through it as a desktop's own would, by a
virtual keyboard and pointer (support.wayland.WaylandInput); what it knows of the windows comes
from swaymsg, the clipboard from wl-paste.

mutter runs headless with one virtual monitor of 1024x768 and is driven through its
org.gnome.Mutter.RemoteDesktop interface (keysyms, buttons, wheel clicks and absolute pointer
motion on an org.gnome.Mutter.ScreenCast stream of the monitor, whose frames also make
screenshots). It centres new windows here (its center-new-windows setting), so every window
starts near the middle of the monitor. run_in_session() starts such a session for a script: a
D-Bus session bus (dbus-run-session), as the unprivileged user "nobody" when run as root (the
program and the script included: they talk to the session bus, which admits only its own
user), with copies of the tests and the program, since the checkout and the build may be
closed to other users (a private temporary folder). Needs mutter, pipewire, at-spi2-core, dbus,
python3-gi, gir1.2-atspi-2.0, qt6-wayland and for screenshots gstreamer1.0-pipewire and
gstreamer1.0-tools (scripts/deps.sh test).
"""

import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile

from support.poll import poll
from support.process import (clean_env, end_process, run_tool, start, start_with_pipe)
from support.wayland import BTN_LEFT, SCREEN, WaylandInput

TIMEOUT = 15.0  # of a compositor's start-up steps
X11_TIMEOUT = 10.0  # of the X server's and the window manager's
SCREEN_SIZE = (1024, 768)


# -- X11 ------------------------------------------------------------------------------------

def start_xvfb(size=SCREEN_SIZE, depth=24, reset=False, **options):
    """Starts Xvfb on a display it numbers itself (-displayfd), so that runs side by side
    never share one; returns (process, display name). options: env, stderr, cwd, preexec_fn
    (as for support.process.start)."""
    process, number = start_with_pipe(
        lambda fd: ["Xvfb", "-displayfd", str(fd), "-screen", "0",
                    f"{size[0]}x{size[1]}x{depth}", "-nolisten", "tcp"]
        + ([] if reset else ["-noreset"]), "Xvfb", **options)
    return process, ":" + number


def start_openbox(env, stderr, home, tool):
    """Starts openbox with the environment given (an empty home of its own) and waits until
    it manages the display: its check window exists and names it. tool(argv, check) runs an X
    client and returns its output. Returns the process."""
    from support import x11
    wm = start(["openbox", "--sm-disable"], env=env, stderr=stderr, cwd=home)

    def taken():
        if wm.poll() is not None:
            raise AssertionError(f"openbox ended (status {wm.returncode})")
        text = tool(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
        m = re.search(r"window id # (0x[0-9a-f]+)", text)
        return bool(m) and "_NET_WM_NAME" in tool(["xprop", "-id", m.group(1),
                                                    "_NET_WM_NAME"], check=False)
    try:
        poll(taken, X11_TIMEOUT, "openbox to take the window manager selection")
        # It answers a request only from its event loop, which it enters once it has read its
        # configuration and grabbed its key bindings (Alt+F4). A request sent before it
        # watches the root window reaches nobody, so it is sent again until answered.
        if x11.X is not None:
            settler = x11.Settler(env["DISPLAY"], wm=True)

            def answers():
                try:
                    settler.window_manager_round_trip(0.5)
                    return True
                except AssertionError:
                    return False
            try:
                poll(answers, X11_TIMEOUT, "openbox to answer a request from its event loop")
            finally:
                settler.close()
    except BaseException:
        end_process(wm)
        raise
    return wm


# -- D-Bus ----------------------------------------------------------------------------------

def start_session_bus(socket_path, **options):
    """Starts a D-Bus session bus listening on the socket; returns (process, its address).
    options as for support.process.start."""
    return start_with_pipe(
        lambda fd: ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                    f"--address=unix:path={socket_path}", f"--print-address={fd}"],
        "the session bus", **options)


def start_accessibility_bus(env, tool, timeout=TIMEOUT, **options):
    """Starts the accessibility bus launcher on the session bus of env (it brings the registry
    daemon) and waits until it has the name org.a11y.Bus; tool(argv, check) runs a client and
    returns its output. Returns the launcher's process."""
    launcher = shutil.which("at-spi-bus-launcher") or "/usr/libexec/at-spi-bus-launcher"
    process = start([launcher, "--launch-immediately"], env=env, **options)

    def registered():
        out = tool(["dbus-send", "--session", "--print-reply",
                    "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"], check=False)
        return "boolean true" in out
    try:
        poll(registered, timeout, "the accessibility bus launcher to take org.a11y.Bus")
    except BaseException:
        end_process(process)
        raise
    return process


# -- sway -----------------------------------------------------------------------------------

class Sway:
    """A headless sway of its own, ended by close(); its virtual keyboard has the keyboard
    layout given (US by default)."""

    def __init__(self, layout="us"):
        self.tmp = tempfile.mkdtemp(prefix="arif-wayland-")
        os.chmod(self.tmp, 0o755)
        self.runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.process = None
        self.input = None
        self.helpers = []
        self.log = open(os.path.join(self.tmp, "sway.log"), "wb")
        config = os.path.join(self.tmp, "config")
        with open(config, "w") as f:
            f.write(f"output HEADLESS-1 resolution {SCREEN[0]}x{SCREEN[1]}\n"
                    "xwayland disable\n"
                    "focus_follows_mouse no\n")
        os.chmod(config, 0o644)
        argv = ["sway", "--config", config]
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.tmp,
               "XDG_RUNTIME_DIR": self.runtime, "WLR_BACKENDS": "headless",
               "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        if os.geteuid() == 0:
            user = pwd.getpwnam("nobody")
            os.chown(self.runtime, user.pw_uid, user.pw_gid)
            argv = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                    "--clear-groups", "--"] + argv
        try:
            self.process = start(argv, env=env, cwd=self.tmp, stdout=self.log)
            self.display = poll(self._display_socket, TIMEOUT, "sway's Wayland socket")
            self.ipc = poll(self._ipc_socket, TIMEOUT, "sway's IPC socket")
            poll(lambda: self.outputs(), TIMEOUT, "sway's headless output")
            self.input = WaylandInput(os.path.join(self.runtime, self.display), layout)
        except BaseException:
            self.close()
            raise

    def _alive(self):
        if self.process.poll() is not None:
            raise AssertionError(f"sway ended ({self.process.returncode}): {self.log_tail()}")

    def _display_socket(self):
        self._alive()
        names = [n for n in os.listdir(self.runtime)
                 if n.startswith("wayland-") and not n.endswith(".lock")]
        return names[0] if names else None

    def _ipc_socket(self):
        names = [n for n in os.listdir(self.runtime) if n.startswith("sway-ipc.")]
        return os.path.join(self.runtime, names[0]) if names else None

    def log_tail(self):
        with open(os.path.join(self.tmp, "sway.log"), "rb") as f:
            return f.read().decode("utf-8", "replace")[-2000:]

    def close(self):
        if self.input is not None:
            self.input.close()
        for helper in self.helpers:
            end_process(helper, grace=1.0)
        end_process(self.process)
        self.log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def env(self):
        """What a client of this compositor needs, and nothing of the caller's desktop."""
        home = os.path.join(self.tmp, "home")
        os.makedirs(home, exist_ok=True)
        return clean_env(HOME=home, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.display,
                         SWAYSOCK=self.ipc, LC_ALL="C.UTF-8",
                         DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.tmp,
                                                                              "no-bus"))

    def tool(self, argv, check=True):
        return run_tool(argv, env=self.env(), check=check, timeout=TIMEOUT)

    # -- what the compositor knows ----------------------------------------------------------
    def outputs(self):
        self._alive()
        result = self.tool(["swaymsg", "-s", self.ipc, "-r", "-t", "get_outputs"], check=False)
        return json.loads(result.stdout) if result.returncode == 0 else None

    def views(self, pid=None):
        """Every window (view) in the tree, as sway's nodes; only those of pid if given."""
        tree = json.loads(self.tool(["swaymsg", "-s", self.ipc, "-r", "-t", "get_tree"]).stdout)
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(tree)
        return [v for v in found if pid is None or v["pid"] == pid]

    def wait_view(self, name, pid, program=None, timeout=TIMEOUT, focused=True):
        """The one window of pid named name (and focused, if asked)."""
        def found():
            if program is not None and program.poll() is not None:
                raise AssertionError(f"the program ended ({program.returncode}) before a "
                                     f"window named {name!r} came up")
            views = [v for v in self.views(pid) if v.get("name") == name
                     and (v.get("focused") or not focused)]
            return views
        try:
            views = poll(found, timeout, f"a window named {name!r}")
        except AssertionError as e:
            seen = [(v.get("name"), v.get("focused")) for v in self.views(pid)]
            raise AssertionError(f"{e}; the program's windows (name, focused): {seen}") from None
        if len(views) != 1:
            raise AssertionError(f"{len(views)} windows named {name!r}")
        return views[0]

    def stacking(self, pid):
        """The names of pid's floating windows from the bottom up, and the focused one's."""
        tree = json.loads(self.tool(["swaymsg", "-s", self.ipc, "-r", "-t", "get_tree"]).stdout)
        order, focused = [], []

        def walk(node):
            for child in node.get("floating_nodes", []):
                if child.get("pid") == pid:
                    order.append(child.get("name"))
            if node.get("focused") and node.get("pid") == pid:
                focused.append(node.get("name"))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(tree)
        return order, (focused[0] if focused else None)

    def wait_no_view(self, name, pid, timeout=TIMEOUT):
        poll(lambda: not [v for v in self.views(pid) if v.get("name") == name], timeout,
             f"the window named {name!r} to go")

    # -- output -----------------------------------------------------------------------------
    def set_scale(self, scale):
        self.tool(["swaymsg", "-s", self.ipc, f"output HEADLESS-1 scale {scale}"])
        poll(lambda: self.outputs()[0].get("scale") == scale, TIMEOUT,
             f"the output's scale to become {scale}")

    def screenshot(self):
        """The whole output in its own pixels (the screen's, not the layout's), as P6 bytes."""
        return self.tool(["grim", "-t", "ppm", "-"]).stdout

    # -- clipboard --------------------------------------------------------------------------
    def clipboard(self):
        result = self.tool(["wl-paste", "--no-newline"], check=False)
        return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else None

    def clear_clipboard(self):
        self.tool(["wl-copy", "--clear"])
        poll(lambda: self.clipboard() is None, TIMEOUT, "the clipboard to be cleared")


# -- mutter ---------------------------------------------------------------------------------

# X keysyms of the keys named here; a character's keysym is its code (Unicode ones beyond
# Latin-1 0x1000000 more).
KEYSYMS = {"Shift": 0xffe1, "Return": 0xff0d, "Escape": 0xff1b, "Tab": 0xff09,
           "BackSpace": 0xff08, "space": 0x20, "Control": 0xffe3, "Alt": 0xffe9, "F4": 0xffc1,
           "Super": 0xffeb, "KP_Enter": 0xff8d, "Delete": 0xffff, "Home": 0xff50,
           "Left": 0xff51, "Up": 0xff52, "Right": 0xff53, "Down": 0xff54, "Prior": 0xff55,
           "Next": 0xff56, "End": 0xff57, "Insert": 0xff63, "Menu": 0xff67, "F1": 0xffbe,
           "F2": 0xffbf, "KP_Multiply": 0xffaa, "KP_Add": 0xffab, "KP_Subtract": 0xffad,
           "KP_Decimal": 0xffae, "KP_Divide": 0xffaf, "KP_1": 0xffb1}


def keysym(name):
    if name in KEYSYMS:
        return KEYSYMS[name]
    code = ord(name)
    return code if code < 0x100 else 0x1000000 + code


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
            poll(self._remote_desktop_up, TIMEOUT, "mutter's remote-desktop interface")
            self._start_remote_desktop()
            self.display = poll(self._display_socket, TIMEOUT, "mutter's Wayland socket")
        except BaseException:
            self.close()
            raise

    def _spawn(self, argv, env=None):
        # (in the session of dbus-run-session, which ends what is left of it at its end)
        process = start(argv, env=env or self.env, stdout=self.log, session=False)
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
        poll(stream_added, TIMEOUT, "the screen-cast stream of the monitor")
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
            result = run_tool(
                ["gst-launch-1.0", "-q", "pipewiresrc", f"path={self.node}", "num-buffers=1",
                 "!", "videoconvert", "!", "pngenc", "!", "filesink", f"location={path}"],
                env=self.env, check=False, timeout=TIMEOUT)
        except AssertionError:
            return f"no frame from the screen-cast stream within {TIMEOUT:g} s"
        if result.returncode != 0 or not os.path.exists(path) or not os.path.getsize(path):
            return ("gst-launch-1.0 pipewiresrc failed: "
                    + (result.stdout + result.stderr).decode(errors="replace")[-500:])
        return None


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

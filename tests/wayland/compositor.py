"""A private headless Wayland compositor (sway) and input devices made through its protocols.

sway runs with its headless back end and no real input devices. It refuses to run as root, so
under root it runs as the unprivileged user "nobody", with a runtime directory of its own
(root may still connect to its sockets). The program under test runs as the caller.

Input goes through the compositor as a desktop's own would: a virtual keyboard
(zwp_virtual_keyboard_v1) and a virtual pointer (zwlr_virtual_pointer_v1), spoken to directly
over the Wayland socket by the small client below. One keyboard with one fixed keymap serves
the whole session, so no client ever sees the keymap change between two key presses.
What the compositor knows of the windows comes from swaymsg, the clipboard from wl-paste.
"""

import array
import json
import os
import pwd
import shutil
import socket
import struct
import subprocess
import sys
import tempfile

TIMEOUT = 15.0
SCREEN = (1024, 768)

# Bounded polls, ending processes, no core files (tests/support).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support.process import end_process, no_core_files, poll  # noqa: E402


# -- a minimal Wayland client -------------------------------------------------------------

# A keymap that every client compiles from the system's keyboard descriptions: US layout,
# evdev key codes.
KEYMAP = b"""xkb_keymap {
  xkb_keycodes { include "evdev+aliases(qwerty)" };
  xkb_types { include "complete" };
  xkb_compat { include "complete" };
  xkb_symbols { include "pc+us+inet(evdev)" };
};
\0"""

# evdev key codes, and the characters they type (unshifted, shifted).
KEYS = {"Escape": 1, "BackSpace": 14, "Tab": 15, "Return": 28, "Control": 29, "Shift": 42,
        "space": 57, "Alt": 56, "F4": 62, "End": 107, "Home": 102, "Up": 103, "Prior": 104,
        "Left": 105, "Right": 106, "Down": 108, "Next": 109, "Insert": 110, "Delete": 111,
        "KP_Enter": 96, "Menu": 127, "F1": 59, "F2": 60, "Super": 125, "KP_Add": 78,
        "KP_Subtract": 74, "KP_Multiply": 55, "KP_Divide": 98, "KP_1": 79, "KP_Decimal": 83}
CHARS = {}
for _code, _plain, _shifted in ((2, "1", "!"), (3, "2", "@"), (4, "3", "#"), (5, "4", "$"),
                                (6, "5", "%"), (7, "6", "^"), (8, "7", "&"), (9, "8", "*"),
                                (10, "9", "("), (11, "0", ")"), (12, "-", "_"), (13, "=", "+"),
                                (52, ".", ">"), (51, ",", "<"), (53, "/", "?"), (57, " ", " ")):
    CHARS[_plain] = (_code, False)
    CHARS.setdefault(_shifted, (_code, True))
for _code, _letter in zip(list(range(16, 26)) + list(range(30, 39)) + list(range(44, 51)),
                          "qwertyuiopasdfghjklzxcvbnm"):
    CHARS[_letter] = (_code, False)
    CHARS[_letter.upper()] = (_code, True)

MOD_SHIFT, MOD_CONTROL, MOD_ALT, MOD_SUPER = 1, 4, 8, 64
BTN_LEFT, BTN_RIGHT, BTN_MIDDLE = 0x110, 0x111, 0x112


class WaylandInput:
    """A virtual keyboard and a virtual pointer on the compositor's seat. Every request is
    followed by a round trip, so that the compositor has passed it on when a call returns."""

    def __init__(self, socket_path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(TIMEOUT)
        self.sock.connect(socket_path)
        self.buffer = b""
        self.next_id = 2
        self.globals = {}
        self.registry = self._new_id()
        self._send(1, 1, struct.pack("<I", self.registry))  # wl_display.get_registry
        self.roundtrip()
        seat = self._bind("wl_seat", 1)
        keyboards = self._bind("zwp_virtual_keyboard_manager_v1", 1)
        pointers = self._bind("zwlr_virtual_pointer_manager_v1", 1)
        self.keyboard = self._new_id()
        self._send(keyboards, 0, struct.pack("<II", seat, self.keyboard))
        self.pointer = self._new_id()
        self._send(pointers, 0, struct.pack("<II", seat, self.pointer))
        fd = os.memfd_create("keymap")
        os.write(fd, KEYMAP)
        # zwp_virtual_keyboard_v1.keymap(format xkb_v1, fd, size)
        self._send(self.keyboard, 0, struct.pack("<II", 1, len(KEYMAP)), fds=[fd])
        os.close(fd)
        self.time = 0
        self.roundtrip()

    def close(self):
        self.sock.close()

    # -- wire protocol ----------------------------------------------------------------------
    def _new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def _send(self, obj, opcode, args=b"", fds=()):
        message = struct.pack("<II", obj, (8 + len(args)) << 16 | opcode) + args
        if fds:
            self.sock.sendmsg([message], [(socket.SOL_SOCKET, socket.SCM_RIGHTS,
                                           array.array("i", fds))])
        else:
            self.sock.sendall(message)

    @staticmethod
    def _string(text):
        data = text.encode() + b"\0"
        return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)

    def _bind(self, interface, version):
        if interface not in self.globals:
            raise AssertionError(f"the compositor offers no {interface}")
        new = self._new_id()
        self._send(self.registry, 0, struct.pack("<I", self.globals[interface])
                   + self._string(interface) + struct.pack("<II", version, new))
        return new

    def _read_event(self):
        while len(self.buffer) < 8 or len(self.buffer) < struct.unpack_from(
                "<I", self.buffer, 4)[0] >> 16:
            data, ancillary, _, _ = self.sock.recvmsg(65536, socket.CMSG_SPACE(16 * 4))
            for level, kind, payload in ancillary:
                if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                    for fd in array.array("i", payload[:len(payload) - len(payload) % 4]):
                        os.close(fd)
            if not data:
                raise AssertionError("the compositor closed the connection")
            self.buffer += data
        obj, size_op = struct.unpack_from("<II", self.buffer)
        size = size_op >> 16
        body = self.buffer[8:size]
        self.buffer = self.buffer[size:]
        return obj, size_op & 0xFFFF, body

    def roundtrip(self):
        """wl_display.sync, reading events (registry globals, errors) until it is done."""
        callback = self._new_id()
        self._send(1, 0, struct.pack("<I", callback))
        while True:
            obj, opcode, body = self._read_event()
            if obj == callback:
                return
            if obj == 1 and opcode == 0:  # wl_display.error
                _, code, length = struct.unpack_from("<III", body)
                raise AssertionError(f"Wayland protocol error {code}: "
                                     f"{body[12:12 + length - 1].decode()}")
            if obj == self.registry and opcode == 0:  # wl_registry.global
                name, length = struct.unpack_from("<II", body)
                interface = body[8:8 + length - 1].decode()
                self.globals[interface] = name

    def _tick(self):
        self.time += 10
        return self.time

    # -- keyboard ---------------------------------------------------------------------------
    def _key(self, code, pressed):
        self._send(self.keyboard, 1, struct.pack("<III", self._tick(), code, int(pressed)))

    def _modifiers(self, mask):
        self._send(self.keyboard, 2, struct.pack("<IIII", mask, 0, 0, 0))

    def press(self, key, modifiers=0):
        """One key (a name of KEYS or a character of CHARS) with the modifier mask held."""
        if key in KEYS:
            code, shift = KEYS[key], False
        else:
            code, shift = CHARS[key]
        mask = modifiers | (MOD_SHIFT if shift else 0)
        held = [KEYS[name] for bit, name in ((MOD_SHIFT, "Shift"), (MOD_CONTROL, "Control"),
                                             (MOD_ALT, "Alt"), (MOD_SUPER, "Super"))
                if mask & bit]
        for code_held in held:
            self._key(code_held, True)
        if mask:
            self._modifiers(mask)
        self._key(code, True)
        self._key(code, False)
        for code_held in held:
            self._key(code_held, False)
        if mask:
            self._modifiers(0)
        self.roundtrip()

    def type(self, text):
        for ch in text:
            self.press(ch)

    # -- pointer ----------------------------------------------------------------------------
    def move(self, x, y, roundtrip=True):
        """The pointer to the screen position (one off the screen: to its nearest edge)."""
        x, y = min(max(int(x), 0), SCREEN[0] - 1), min(max(int(y), 0), SCREEN[1] - 1)
        self._send(self.pointer, 1, struct.pack("<IIIII", self._tick(), x, y, *SCREEN))
        self._send(self.pointer, 4)  # frame
        if roundtrip:
            self.roundtrip()

    def click(self, x, y, button=BTN_LEFT):
        """A click (left, unless another button is given) at the screen position."""
        self.move(x, y, roundtrip=False)
        for state in (1, 0):
            self.button(button, state)
        self.roundtrip()

    def button(self, button, pressed):
        self._send(self.pointer, 2, struct.pack("<III", self._tick(), button, int(pressed)))
        self._send(self.pointer, 4)

    def wheel(self, x, y, axis, clicks):
        """Wheel clicks at the screen position: axis 0 vertical, 1 horizontal; clicks
        negative up or left."""
        self.move(x, y, roundtrip=False)
        for _ in range(abs(clicks)):
            step = 1 if clicks > 0 else -1
            # axis_discrete(time, axis, value (24.8 fixed), discrete), then frame
            self._send(self.pointer, 7, struct.pack("<IIii", self._tick(), axis,
                                                    step * 15 * 256, step))
            self._send(self.pointer, 4)
        self.roundtrip()


# -- the compositor -----------------------------------------------------------------------

class Sway:
    """A headless sway of its own, ended by close()."""

    def __init__(self):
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
            self.process = subprocess.Popen(argv, env=env, cwd=self.tmp,
                                            stdin=subprocess.DEVNULL, stdout=self.log,
                                            stderr=subprocess.STDOUT, start_new_session=True,
                                            preexec_fn=no_core_files)
            self.display = poll(self._display_socket, TIMEOUT, "sway's Wayland socket")
            self.ipc = poll(self._ipc_socket, TIMEOUT, "sway's IPC socket")
            poll(lambda: self.outputs(), TIMEOUT, "sway's headless output")
            self.input = WaylandInput(os.path.join(self.runtime, self.display))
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
        env = {k: v for k, v in os.environ.items()
               if not (k.startswith(("QT_", "XDG_", "DBUS_", "WAYLAND", "GTK_", "LC_"))
                       or k in ("DISPLAY", "XAUTHORITY", "LANG", "LANGUAGE", "HOME"))}
        home = os.path.join(self.tmp, "home")
        os.makedirs(home, exist_ok=True)
        env.update(HOME=home, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.display,
                   SWAYSOCK=self.ipc, LC_ALL="C.UTF-8",
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.tmp, "no-bus"))
        return env

    def tool(self, argv, check=True):
        result = subprocess.run(argv, env=self.env(), capture_output=True, timeout=TIMEOUT)
        if check and result.returncode != 0:
            raise AssertionError(f"{' '.join(argv)} failed ({result.returncode}): "
                                 + result.stderr.decode("utf-8", "replace").strip())
        return result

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

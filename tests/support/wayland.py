"""Wayland from the tests' side: a minimal client that makes a virtual keyboard and a virtual
pointer on a compositor's seat (WaylandInput: zwp_virtual_keyboard_v1 and
zwlr_virtual_pointer_v1, spoken to directly over the Wayland socket), and the reading of the
program's own log of its Wayland messages (Wire: WAYLAND_DEBUG).

One keyboard with one fixed keymap serves a whole session, so no client ever sees the keymap
change between two key presses.
"""

import array
import os
import re
import socket
import struct

TIMEOUT = 15.0
SCREEN = (1024, 768)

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




def keymap(layout="us"):
    """The keymap with the keyboard layout given (US by default)."""
    return KEYMAP.replace(b"pc+us+inet(evdev)", f"pc+{layout}+inet(evdev)".encode())


class WaylandInput:
    """A virtual keyboard and a virtual pointer on the compositor's seat. Every request is
    followed by a round trip, so that the compositor has passed it on when a call returns."""

    def __init__(self, socket_path, layout="us"):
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
        text = keymap(layout)
        os.write(fd, text)
        # zwp_virtual_keyboard_v1.keymap(format xkb_v1, fd, size)
        self._send(self.keyboard, 0, struct.pack("<II", 1, len(text)), fds=[fd])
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



# -- the program's Wayland messages ---------------------------------------------------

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

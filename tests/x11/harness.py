"""Drives the real program's windows from outside, on a private virtual X display.

Everything goes through ordinary X clients: Xvfb (the display, numbered by the server itself
with -displayfd so that tests running side by side never share one), openbox (the window
manager, with an empty home of its own), xdotool (finding windows, pointer and keyboard),
xwininfo and xprop (geometry and properties), ImageMagick's import (screenshots) and xclip
(the clipboard, the only way to learn what an entry box holds).

Whether the program has handled the input sent so far is learnt, never guessed with a sleep:
Settler (python3-xlib) asks the program through the X server and the program answers once its
event loop has handled everything queued before the question (gui/InputHandledAnswer.h), then makes a
round trip through the window manager (see Session.settle). No answer is a failure.

Every wait is a bounded poll; every process started here is ended by close()/kill() or by the
test case's clean-up, also when a check fails; no started process may write a core file.
"""

import argparse
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import uuid
import zlib

try:
    from Xlib import X, display as xdisplay, error as xerror, protocol
except ImportError:  # only Session.settle needs it (Debian's python3-xlib)
    X = None

SCREEN_SIZE = (1024, 768)
TIMEOUT = 10.0          # default bound of a wait for a window, a property or an exit
TOOL_TIMEOUT = 10.0     # bound of one call of an X client tool

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

# Bounded polls and the ending of started processes, shared with the other display servers'
# tests (tests/support).
sys.path.insert(0, os.path.dirname(HERE))
from support.process import end_process as _end_process  # noqa: E402
from support.process import no_core_files as _no_core_files  # noqa: E402
from support.process import poll  # noqa: E402


def read_line(read_end, process, what, timeout=TIMEOUT):
    """The first line a starting daemon writes to a pipe (Xvfb's -displayfd, dbus-daemon's
    --print-address): a bounded wait that fails if the process ends first."""
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or process.poll() is not None:
            raise AssertionError(f"{what} did not start in {timeout:g} s "
                                 f"(status {process.poll()})")
        if select.select([read_end], [], [], min(left, 0.5))[0]:
            chunk = os.read(read_end, 4096)
            if not chunk:
                raise AssertionError(f"{what} closed its pipe before writing")
            data += chunk
    return data.decode().strip()


def start_with_pipe(argv_for, what, **popen):
    """Starts a daemon that reports itself by writing a line to a pipe whose descriptor its
    command line names: argv_for(fd) gives the command line. It runs in a session of its own,
    with no core files. Returns (process, the line)."""
    read_end, write_end = os.pipe()
    try:
        popen.setdefault("preexec_fn", _no_core_files)
        process = subprocess.Popen(argv_for(write_end), pass_fds=(write_end,),
                                   stdin=subprocess.DEVNULL, start_new_session=True, **popen)
        os.close(write_end)
        write_end = None
        try:
            return process, read_line(read_end, process, what)
        except BaseException:
            _end_process(process)
            raise
    finally:
        os.close(read_end)
        if write_end is not None:
            os.close(write_end)


def start_xvfb(size=SCREEN_SIZE, depth=24, reset=False, **popen):
    """Starts Xvfb on a display it numbers itself (-displayfd), so that runs side by side
    never share one; returns (process, display name). popen: env, stdout, stderr, ..."""
    popen.setdefault("stdout", subprocess.DEVNULL)
    process, number = start_with_pipe(
        lambda fd: ["Xvfb", "-displayfd", str(fd), "-screen", "0",
                    f"{size[0]}x{size[1]}x{depth}", "-nolisten", "tcp"]
        + ([] if reset else ["-noreset"]), "Xvfb", **popen)
    return process, ":" + number


def start_openbox(env, stderr, home, tool):
    """Starts openbox with the environment given (an empty home of its own) and waits until
    it manages the display: its check window exists and names it. tool(argv, check) runs an X
    client. Returns the process."""
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=stderr, start_new_session=True,
                          preexec_fn=_no_core_files, cwd=home)

    def taken():
        if wm.poll() is not None:
            raise AssertionError(f"openbox ended (status {wm.returncode})")
        text = tool(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
        m = re.search(r"window id # (0x[0-9a-f]+)", text)
        return bool(m) and "_NET_WM_NAME" in tool(["xprop", "-id", m.group(1),
                                                    "_NET_WM_NAME"], check=False)
    try:
        poll(taken, TIMEOUT, "openbox to take the window manager selection")
        # It answers a request only from its event loop, which it enters once it has read its
        # configuration and grabbed its key bindings (Alt+F4). A request sent before it
        # watches the root window reaches nobody, so it is sent again until answered.
        if X is not None:
            settler = Settler(env["DISPLAY"], wm=True)

            def answers():
                try:
                    settler.window_manager_round_trip(0.5)
                    return True
                except AssertionError:
                    return False
            try:
                poll(answers, TIMEOUT, "openbox to answer a request from its event loop")
            finally:
                settler.close()
    except BaseException:
        _end_process(wm)
        raise
    return wm


def _unescape_xprop_string(text):
    out = []
    i = 0
    while i < len(text):
        ch = text[i]
        if ch == "\\" and i + 1 < len(text):
            nxt = text[i + 1]
            if nxt in "01234567":
                j = i + 1
                while j < len(text) and j < i + 4 and text[j] in "01234567":
                    j += 1
                out.append(chr(int(text[i + 1:j], 8)))
                i = j
                continue
            out.append({"n": "\n", "t": "\t"}.get(nxt, nxt))
            i += 2
            continue
        out.append(ch)
        i += 1
    return "".join(out)


class Image:
    """An RGB screenshot: width, height and 3 bytes a pixel, rows top to bottom."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @classmethod
    def from_ppm(cls, blob):
        # P6 <w> <h> <maxval> <one whitespace> <pixels>; comments are not produced by import.
        fields = []
        pos = 0
        while len(fields) < 4:
            while blob[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not blob[pos:pos + 1].isspace():
                pos += 1
            fields.append(blob[start:pos])
        pos += 1
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise AssertionError(f"unexpected screenshot format {fields!r}")
        width, height = int(fields[1]), int(fields[2])
        data = blob[pos:pos + width * height * 3]
        if len(data) != width * height * 3:
            raise AssertionError("screenshot is truncated")
        return cls(width, height, data)

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise AssertionError(f"pixel {x},{y} is off the screen")
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def pixels(self, x, y, w, h):
        """All pixels of the rectangle, row by row, as ((x, y), (r, g, b))."""
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                yield (xx, yy), self.pixel(xx, yy)

    def crop(self, x, y, w, h):
        rows = []
        for yy in range(y, y + h):
            i = (yy * self.width + x) * 3
            rows.append(self.data[i:i + w * 3])
        return Image(w, h, b"".join(rows))

    def save_png(self, path):
        raw = b"".join(b"\x00" + self.data[y * self.width * 3:(y + 1) * self.width * 3]
                       for y in range(self.height))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n")
            out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height,
                                                 8, 2, 0, 0, 0)))
            out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
            out.write(chunk(b"IEND", b""))


IDLE_ATOM = "_ARIF_IDLE"
IDLE_TIMEOUT = 30.0  # a generous bound: a loaded machine, a sanitized or emulated build


class Settler:
    """Round trips that tell when the program and the window manager have handled every
    event sent before.

    The program answers an idle request (see gui/InputHandledAnswer.h): a ClientMessage of type
    _ARIF_IDLE sent to one of its windows, which the X server queues for it behind every
    event generated before (our key presses and clicks, the window manager's events); the
    program answers only once it has handled all of them and its event loop is about to
    wait, so everything the input led to has been done and sent to the X server. The window
    manager answers a _NET_REQUEST_FRAME_EXTENTS for a window of our own after the requests
    queued before it (a window the program asked to map is then mapped). No answer within the
    bound is a failure that names what was waited for; nothing is ever taken as idle."""

    def __init__(self, display_name, wm):
        self.wm = wm
        self.d = xdisplay.Display(display_name)
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.StructureNotifyMask)
        self.own = self.root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent,
                                           event_mask=X.PropertyChangeMask)
        atom = self.d.intern_atom
        self.idle_atom = atom(IDLE_ATOM)
        self.extents_request = atom("_NET_REQUEST_FRAME_EXTENTS")
        self.extents = atom("_NET_FRAME_EXTENTS")
        self.serial = 0
        self.d.sync()

    def close(self):
        try:
            self.d.close()
        except Exception:  # the server may be gone already
            pass

    def _wait_event(self, match, timeout, what, give_up=None):
        """Waits for an event that match() accepts; False if give_up() turns true first."""
        deadline = time.monotonic() + timeout
        while True:
            while self.d.pending_events():
                if match(self.d.next_event()):
                    return True
            if give_up is not None and give_up():
                return False
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"timed out after {timeout:g} s waiting for {what}")
            select.select([self.d.fileno()], [], [], min(left, 0.2))

    def wait_idle(self, window_id, timeout=IDLE_TIMEOUT, running=None):
        """Sends an idle request to the program owning the window and waits for its answer:
        afterwards it has handled every event queued for it before. False if the window is
        gone, or running() turns false (the program ended: it will handle nothing more)."""
        self.serial += 1
        stamp = self.serial
        target = self.d.create_resource_object("window", window_id)
        event = protocol.event.ClientMessage(window=target, client_type=self.idle_atom,
                                             data=(32, [stamp, self.own.id, 0, 0, 0]))
        gone = xerror.CatchError(xerror.BadWindow)
        target.send_event(event, event_mask=0, onerror=gone)
        self.d.sync()
        if gone.get_error():
            return False
        return self._wait_event(
            lambda e: (e.type == X.ClientMessage and e.client_type == self.idle_atom
                       and e.data[1][0] == stamp),
            timeout, f"the program to answer an idle request on window 0x{window_id:x} (its "
            "event loop waiting, with every event sent before handled)",
            give_up=None if running is None else lambda: not running())

    def window_manager_round_trip(self, timeout=IDLE_TIMEOUT):
        event = protocol.event.ClientMessage(window=self.own, client_type=self.extents_request,
                                             data=(32, [0, 0, 0, 0, 0]))
        self.root.send_event(event, event_mask=X.SubstructureRedirectMask
                             | X.SubstructureNotifyMask)
        self.d.flush()
        self._wait_event(lambda e: (e.type == X.PropertyNotify and e.atom == self.extents
                                    and e.window.id == self.own.id),
                         timeout, "the window manager to answer a frame-extents request")

    def settle(self, program, window_id, timeout=IDLE_TIMEOUT):
        """Returns once the program has handled everything sent to it before the call and
        the window manager has acted on what the program asked of it. Twice: what the window
        manager did for the program (mapping, focusing, placing a window) is itself input
        for the program, which the second round sees handled, with the window manager's own
        answer to that."""
        for _ in range(2):
            if not self.wait_idle(window_id, timeout, program.running):
                return
            if self.wm:
                self.window_manager_round_trip(timeout)


def wait_idle(display, window_id, timeout=IDLE_TIMEOUT):
    """For scripts: waits until the program owning the window (an X window id on the display)
    has handled every event sent to it before; fails (AssertionError) if it does not answer
    within timeout seconds, and returns False if the window does not exist. From a shell:
        python3 tests/x11/harness.py --wait-idle WINDOW_ID [--display :N] [--timeout S]"""
    if X is None:
        raise AssertionError("python3-xlib is missing (scripts/deps.sh test)")
    settler = Settler(display, wm=False)
    try:
        return settler.wait_idle(window_id, timeout)
    finally:
        settler.close()


def scaled_difference(small, large, scale):
    """Mean difference per channel between the small image and the large one sampled at the
    centres of the small one's pixels, scaled: how far the large one is from the small one
    enlarged."""
    total = 0
    for y in range(small.height):
        ly = min(int((y + 0.5) * scale), large.height - 1)
        for x in range(small.width):
            lx = min(int((x + 0.5) * scale), large.width - 1)
            total += sum(abs(a - b) for a, b in zip(small.pixel(x, y), large.pixel(lx, ly)))
    return total / (small.width * small.height * 3)


class Program:
    """One run of a program on the session's display; its output goes to files."""

    def __init__(self, session, argv, env, cwd):
        self.session = session
        self.argv = list(argv)
        tag = uuid.uuid4().hex[:8]
        self.stdout_path = os.path.join(session.tmp, f"out-{tag}.txt")
        self.stderr_path = os.path.join(session.tmp, f"err-{tag}.txt")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(
                self.argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                stderr=err, start_new_session=True, preexec_fn=_no_core_files)
        self.pid = self.process.pid
        self.main_window = None  # a Window of it to ask (set by Calculator)

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=TIMEOUT):
        """The exit status (negative: the signal that ended it); fails if it does not end."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.argv[0]} did not end within {timeout:g} s") from None

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def signal(self, sig, window=None):
        """Sends the signal once the program runs its event loop (it installs its handlers
        before, so an early signal does not find the default action still in place): once it
        has answered an idle request on window, by default its main window (the calculator
        once found) or else its first visible window."""
        if window is None and self.main_window is not None:
            window = self.main_window
        elif window is None:
            found = poll(lambda: self.session.search(pid=self.pid)[:1] or not self.running(),
                         TIMEOUT, "a visible window of the program to ask whether it runs "
                         "its event loop")
            window = found[0] if isinstance(found, list) else None  # else: it has ended
        if window is not None and not self.session.wait_idle(self, window) and self.running():
            raise AssertionError(f"{window!r} went before the program answered whether it "
                                 f"runs its event loop; signal {int(sig)} not sent")
        self.process.send_signal(sig)

    def kill(self):
        _end_process(self.process, grace=1.0)


class Window:
    """A top-level client window, with its geometry read from the X server."""

    def __init__(self, session, wid):
        self.session, self.id = session, int(wid)

    def __repr__(self):
        return f"Window(0x{self.id:x})"

    def __eq__(self, other):
        return isinstance(other, Window) and other.id == self.id

    def __hash__(self):
        return self.id

    # -- properties -----------------------------------------------------------------------
    def info(self):
        """xwininfo's figures: x, y (absolute, of the client), width, height, map_state."""
        text = self.session.tool(["xwininfo", "-id", str(self.id)])
        fields = {}
        for key, pattern in (("x", r"Absolute upper-left X:\s+(-?\d+)"),
                             ("y", r"Absolute upper-left Y:\s+(-?\d+)"),
                             ("width", r"Width:\s+(\d+)"), ("height", r"Height:\s+(\d+)")):
            fields[key] = int(re.search(pattern, text).group(1))
        fields["map_state"] = re.search(r"Map State:\s+(\w+)", text).group(1)
        return fields

    def prop(self, name):
        """xprop's text for one property ('' if the window does not have it)."""
        result = self.session.tool(["xprop", "-id", str(self.id), name], check=False)
        text = result.strip()
        if "not found" in text or "no such atom" in text:
            return ""
        return text

    def name(self):
        text = self.prop("_NET_WM_NAME") or self.prop("WM_NAME")
        match = re.search(r'= "(.*)"$', text, re.S)
        return _unescape_xprop_string(match.group(1)) if match else None

    def frame_extents(self, timeout=TIMEOUT):
        """(left, right, top, bottom) of the window manager's frame."""
        text = poll(lambda: self.prop("_NET_FRAME_EXTENTS"), timeout,
                    f"_NET_FRAME_EXTENTS on {self!r}")
        values = [int(v) for v in re.findall(r"\d+", text.split("=", 1)[1])]
        return tuple(values[:4])

    def normal_hints(self):
        """{'min': (w, h), 'max': (w, h)} from WM_NORMAL_HINTS (missing ones left out)."""
        text = self.prop("WM_NORMAL_HINTS")
        hints = {}
        for key in ("minimum", "maximum"):
            m = re.search(rf"{key} size: (\d+) by (\d+)", text)
            if m:
                hints[key[:3]] = (int(m.group(1)), int(m.group(2)))
        return hints

    def transient_for(self):
        m = re.search(r"window id # (0x[0-9a-f]+)", self.prop("WM_TRANSIENT_FOR"))
        return int(m.group(1), 16) if m else None

    def net_wm_state(self):
        text = self.prop("_NET_WM_STATE")
        return set(re.findall(r"_NET_WM_STATE_\w+", text))

    def pid(self):
        m = re.search(r"= (\d+)", self.prop("_NET_WM_PID"))
        return int(m.group(1)) if m else None

    def viewable(self):
        try:
            return self.info()["map_state"] == "IsViewable"
        except (AssertionError, AttributeError):
            return False  # gone

    # -- geometry -------------------------------------------------------------------------
    def client_rect(self):
        i = self.info()
        return i["x"], i["y"], i["width"], i["height"]

    def outer_rect(self):
        """The frame's outer rectangle: client rectangle grown by _NET_FRAME_EXTENTS."""
        x, y, w, h = self.client_rect()
        left, right, top, bottom = self.frame_extents()
        return x - left, y - top, w + left + right, h + top + bottom

    def to_screen(self, cx, cy, top=0):
        """Screen position of client point (cx, cy); top: rows of the client above the area
        the coordinates count from (a menu bar)."""
        x, y, _, _ = self.client_rect()
        return x + cx, y + top + cy

    # -- actions --------------------------------------------------------------------------
    def click(self, cx, cy, top=0, button=1):
        x, y = self.to_screen(cx, cy, top)
        self.session.click(x, y, button)

    def close(self):
        """Asks the window manager to close the window (_NET_CLOSE_WINDOW)."""
        self.session.tool(["wmctrl", "-i", "-c", f"0x{self.id:x}"])

    def activate(self):
        self.session.tool(["xdotool", "windowactivate", "--sync", str(self.id)])

    def move(self, x, y):
        """Asks the window manager to move the window to about x, y (openbox takes them as
        the client's position)."""
        self.session.tool(["wmctrl", "-i", "-r", f"0x{self.id:x}", "-e", f"0,{x},{y},-1,-1"])


class LogFiles:
    """Log files in self.tmp for started processes' output, listed in self.logs so that their
    owner closes them."""

    def open_log(self, name):
        log = open(os.path.join(self.tmp, name), "wb")
        self.logs.append(log)
        return log

    def log_tail(self, name):
        """The end of a log, for a failure message."""
        try:
            with open(os.path.join(self.tmp, name), "rb") as f:
                return f.read().decode("utf-8", "replace")[-2000:]
        except OSError:
            return ""


class Session(LogFiles):
    """A private X display (Xvfb), optionally with openbox, and the programs run on it."""

    def __init__(self, wm=True, depth=24, size=SCREEN_SIZE):
        self.depth, self.size = depth, size
        self.tmp = tempfile.mkdtemp(prefix="arif-x11-")
        self.home = os.path.join(self.tmp, "home")
        self.runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(os.path.join(self.home, ".config"))
        os.makedirs(self.runtime, mode=0o700)
        self.xvfb = self.wm = None
        self.display = None
        self.programs = []
        self.helpers = []
        self.logs = []
        self.has_wm = wm
        self._settler = None
        try:
            self._start_xvfb()
            if wm:
                self._start_wm()
        except BaseException:
            self.close()
            raise

    # -- environment ----------------------------------------------------------------------
    def base_env(self):
        """A clean environment for X clients on this display, none of the caller's."""
        env = {k: v for k, v in os.environ.items()
               if not (k.startswith(("QT_", "XDG_", "DBUS_", "WAYLAND", "GTK_", "LC_"))
                       or k in ("DISPLAY", "XAUTHORITY", "LANG", "LANGUAGE", "HOME",
                                "SESSION_MANAGER", "DESKTOP_SESSION"))}
        env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_RUNTIME_DIR=self.runtime, LC_ALL="C.UTF-8",
                   # no session bus: nothing may start one (and leave it running)
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.tmp, "no-bus"))
        if self.display:
            env["DISPLAY"] = self.display
        return env

    def _start_xvfb(self):
        try:
            self.xvfb, self.display = start_xvfb(self.size, self.depth, env=self.base_env(),
                                                 stderr=self.open_log("xvfb.log"))
        except AssertionError as e:
            raise AssertionError(f"{e}: {self.log_tail('xvfb.log')}") from None

    def _start_wm(self):
        # The first key sent through XTEST makes the server give the core keyboard the XTEST
        # keyboard's map and tell every client so; openbox answers that by dropping and
        # taking again all its key grabs, and a test key that falls between the two reaches
        # the program instead (a first Alt+F4 that did nothing, now and then). So one key
        # (Shift, with no window to receive it) goes first, while no window manager is
        # listening: openbox then grabs its keys with the map that stays.
        self.tool(["xdotool", "key", "shift"])
        try:
            self.wm = start_openbox(self.base_env(), self.open_log("openbox.log"), self.home,
                                    self.tool)
        except AssertionError as e:
            raise AssertionError(f"{e}: {self.log_tail('openbox.log')}") from None

    @property
    def settler(self):
        if self._settler is None:
            if X is None:
                raise AssertionError("python3-xlib is missing (scripts/deps.sh test)")
            self._settler = Settler(self.display, self.has_wm)
        return self._settler

    def close(self):
        if self._settler is not None:
            self._settler.close()
        for program in self.programs:
            program.kill()
        for helper in self.helpers:
            _end_process(helper, grace=1.0)
        _end_process(self.wm)
        _end_process(self.xvfb)
        for log in self.logs:
            log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # -- running things -------------------------------------------------------------------
    def tool(self, argv, check=True, input=None, timeout=TOOL_TIMEOUT):
        """Runs an X client tool to its end on this display and returns its standard output."""
        try:
            result = subprocess.run(argv, env=self.base_env(), input=input,
                                    capture_output=True, timeout=timeout,
                                    preexec_fn=_no_core_files)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{' '.join(argv)} did not finish in {timeout:g} s") from None
        out = result.stdout.decode("utf-8", "replace")
        if check and result.returncode != 0:
            raise AssertionError(f"{' '.join(argv)} failed ({result.returncode}): "
                                 + result.stderr.decode("utf-8", "replace").strip())
        return out if check else out + result.stderr.decode("utf-8", "replace")

    def launch(self, program, args=(), env=None, unset=(), cwd=None):
        """Starts a program on this display; env adds to (and unset removes from) the clean
        environment."""
        full = self.base_env()
        full.update(env or {})
        for key in unset:
            full.pop(key, None)
        run = Program(self, [program, *args], full, cwd or self.home)
        self.programs.append(run)
        return run

    # -- windows --------------------------------------------------------------------------
    def search(self, name=None, pid=None, visible=True):
        """Windows by xdotool search: name is a regular expression (xdotool matches it
        ignoring case, so compare Window.name() when the case matters)."""
        # (xdotool joins several conditions with "or", so the pid is checked here)
        argv = ["xdotool", "search"]
        if visible:
            argv.append("--onlyvisible")
        if name is not None or pid is None:
            argv += ["--name", name or ""]
        else:
            argv += ["--pid", str(pid)]
        out = self.tool(argv, check=False)
        wins = [Window(self, int(line)) for line in out.split() if line.isdigit()]
        if pid is not None:
            wins = [w for w in wins if w.pid() == pid]
        return wins

    def wait_window(self, name, pid=None, timeout=TIMEOUT, exact=None):
        """The one visible window whose name matches; exact (a string), if given, must then
        be the whole name exactly, case included."""
        owner = next((p for p in self.programs if p.pid == pid), None)

        def found():
            if owner is not None and not owner.running():
                raise AssertionError(
                    f"the program ended (status {owner.process.returncode}) before a window "
                    f"named {name!r} came up; its standard error: {owner.stderr()!r}")
            wins = self.search(name, pid)
            if exact is not None:
                wins = [w for w in wins if w.name() == exact]
            return wins
        wins = poll(found, timeout, f"a visible window named {name!r}")
        if len(wins) != 1:
            raise AssertionError(f"{len(wins)} visible windows named {name!r}: {wins}")
        return wins[0]

    def settle(self, program, window, timeout=IDLE_TIMEOUT):
        """Waits until the program has handled all input sent before (pointer, keys, close
        requests) and the window manager has mapped or unmapped what the program asked for:
        afterwards the windows on the screen are the ones that input led to. window is one of
        the program's windows (the calculator) that gets the idle request."""
        self.settler.settle(program, window.id, timeout)

    def wait_idle(self, program, window, timeout=IDLE_TIMEOUT):
        """Waits until the program has handled every event sent to it before (no round trip
        through the window manager); False if the program or the window is gone."""
        return self.settler.wait_idle(window.id, timeout, program.running)

    def wait_gone(self, window, timeout=TIMEOUT):
        poll(lambda: not window.viewable(), timeout, f"{window!r} to be hidden")

    def active_window(self):
        text = self.tool(["xprop", "-root", "_NET_ACTIVE_WINDOW"], check=False)
        m = re.search(r"window id # (0x[0-9a-f]+)", text)
        return int(m.group(1), 16) if m else None

    def wait_active(self, window, timeout=TIMEOUT):
        poll(lambda: self.active_window() == window.id, timeout,
             f"{window!r} to become the active window")

    # -- pointer and keyboard -------------------------------------------------------------
    def xdo(self, *commands):
        """One xdotool run of chained commands (ordered by the X server as given); a "type"
        command must come last."""
        self.tool(["xdotool", *commands])

    def click(self, x, y, button=1):
        self.xdo("mousemove", str(x), str(y), "click", str(button))

    def move_pointer(self, x, y):
        self.xdo("mousemove", str(x), str(y))

    def type_text(self, text):
        self.xdo("type", "--delay", "12", "--", text)

    def key(self, *keys):
        self.xdo("key", "--delay", "12", *keys)

    # -- screen ---------------------------------------------------------------------------
    def screenshot(self):
        result = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                                env=self.base_env(), capture_output=True,
                                timeout=TOOL_TIMEOUT, preexec_fn=_no_core_files)
        if result.returncode != 0:
            raise AssertionError("import failed: " + result.stderr.decode(errors="replace"))
        return Image.from_ppm(result.stdout)

    def wait_screen(self, shows, timeout=TIMEOUT, what="the screen to be painted"):
        """Screenshots until shows(shot) is true (a window is painted some time after it is
        mapped); returns that screenshot."""
        def shown():
            shot = self.screenshot()
            return shot if shows(shot) else None
        return poll(shown, timeout, what, interval=0.1)

    def wait_painted(self, rect, timeout=TIMEOUT):
        """Waits until the rectangle (x, y, w, h on the screen) shows text: some dark pixels
        (a window's text is drawn in its first paint)."""
        def painted(shot):
            return any(sum(p) < 3 * 110 for _, p in shot.pixels(*rect))
        return self.wait_screen(painted, timeout, f"text to be painted in {rect}")

    # -- clipboard ------------------------------------------------------------------------
    def clipboard(self):
        """The clipboard's text, or None when nobody owns it."""
        result = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"],
                                env=self.base_env(), capture_output=True, timeout=TOOL_TIMEOUT,
                                preexec_fn=_no_core_files)
        return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else None

    def hold_selection(self, text, selection="clipboard"):
        """Starts xclip offering text as the selection ("clipboard" or "primary") and returns
        it once it owns the selection; release() ends it (close() does at the latest)."""
        display = self.settler.d
        atom = display.intern_atom(selection.upper())
        before = display.get_selection_owner(atom)
        holder = subprocess.Popen(["xclip", "-quiet", "-i", "-selection", selection],
                                  env=self.base_env(), stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True, preexec_fn=_no_core_files)
        self.helpers.append(holder)
        holder.stdin.write(text.encode("utf-8", "surrogatepass"))
        holder.stdin.close()
        poll(lambda: display.get_selection_owner(atom) not in (before, 0), TIMEOUT,
             f"xclip to own the {selection} selection")
        return holder

    def release(self, holder):
        """Ends a holder of hold_selection()."""
        _end_process(holder, grace=1.0)
        if holder in self.helpers:
            self.helpers.remove(holder)

    def copied_by(self, action, timeout=5.0, settle=None):
        """Puts a marker on the clipboard, runs action (which should copy something) and
        returns what it copied, or None if the marker stayed (nothing was copied). With
        settle (a function that waits until the program has handled the action), the
        clipboard is read once that has returned, however long it took; otherwise a copy is
        waited for up to timeout seconds."""
        marker = "arif-marker-" + uuid.uuid4().hex
        holder = self.hold_selection(marker)
        try:
            action()
            if settle is not None:
                settle()
                text = self.clipboard()
                return text if text is not None and text != marker else None

            def copied():
                text = self.clipboard()
                return (text,) if text is not None and text != marker else None
            try:
                return poll(copied, timeout, "a copy to the clipboard")[0]
            except AssertionError:
                return None
        finally:
            self.release(holder)


class Clipboard:
    """Text offered on the clipboard (or the primary selection) by xclip while the block runs:
        with Clipboard(session, text): ...paste..."""

    def __init__(self, session, text, selection="clipboard"):
        self.session, self.text, self.selection = session, text, selection
        self.holder = None

    def __enter__(self):
        self.holder = self.session.hold_selection(self.text, self.selection)
        return self

    def __exit__(self, *exc):
        self.session.release(self.holder)


# ---- the calculator ---------------------------------------------------------------------

class Calculator:
    """The calculator window of one run of the program. Coordinates of controls count from
    the client area below the menu bar."""

    CAPTION = "Калькулятор"
    CLIENT = (317, 200)
    EDITS = {"Edit1": (32, 24, 137, 21), "Edit2": (32, 56, 137, 21), "Edit3": (32, 88, 137, 21)}
    BUTTONS = {"+": (32, 128, 41, 41), "-": (88, 128, 41, 41), "*": (144, 128, 41, 41),
               "/": (200, 128, 41, 41)}
    MENU_ITEMS = ("Текст программы", "Об авторе", "Выход")

    def __init__(self, session, program, timeout=TIMEOUT):
        self.session, self.program = session, program
        self.window = session.wait_window("^Калькулятор$", pid=program.pid, timeout=timeout,
                                          exact=self.CAPTION)
        program.main_window = program.main_window or self.window
        self.window.frame_extents()  # framed by the window manager, if there is one
        self._menu_items = None
        self._client = None

    @property
    def client_rect(self):
        """The client rectangle, read once: the window has a fixed size and stays put."""
        if self._client is None:
            self._client = self.window.client_rect()
        return self._client

    @property
    def menu_height(self):
        return self.client_rect[3] - self.CLIENT[1]

    def to_screen(self, cx, cy):
        x, y, _, _ = self.client_rect
        return x + cx, y + self.menu_height + cy

    def click_at(self, cx, cy, *then):
        """Clicks at a client point, then runs the chained xdotool commands given."""
        x, y = self.to_screen(cx, cy)
        self.session.xdo("mousemove", str(x), str(y), "click", "1", *then)

    def wait_active(self):
        self.session.wait_active(self.window)

    def settle(self, timeout=IDLE_TIMEOUT):
        """Waits until the program has handled the input sent so far (Session.settle)."""
        self.session.settle(self.program, self.window, timeout)

    @staticmethod
    def _centre(rect):
        x, y, w, h = rect
        return x + w // 2, y + h // 2

    def click_edit(self, name, *then):
        self.click_at(*self._centre(self.EDITS[name]), *then)

    def click_button(self, label):
        self.click_at(*self._centre(self.BUTTONS[label]))

    def enter(self, name, text):
        """Replaces an entry box's text by typing (the window must be the active one)."""
        self.wait_active()
        self.click_edit(name, "key", "--delay", "12", "ctrl+a", "BackSpace",
                        "type", "--delay", "12", "--", text)

    def read(self, name):
        """An entry box's text, copied out through the clipboard (None if nothing could be
        copied, e.g. the box is empty). The window must be the active one."""
        self.wait_active()
        return self.session.copied_by(
            lambda: self.click_edit(name, "key", "--delay", "12", "ctrl+a", "ctrl+c"),
            settle=self.settle)

    def calculate(self, first, operation, second):
        self.enter("Edit1", first)
        self.enter("Edit2", second)
        self.click_button(operation)

    def menu_item_positions(self):
        """Screen centres of the menu bar's three items, found from the text's dark pixels:
        runs of columns holding text, joined across the narrow gaps between words."""
        if self._menu_items is None:
            x, y, w, _ = self.client_rect
            h = self.menu_height

            def text_runs(shot):
                columns = []
                for cx in range(w):
                    dark = any(sum(shot.pixel(x + cx, y + cy)) < 3 * 110
                               for cy in range(2, h - 2))
                    columns.append(dark)
                runs = []
                for cx, dark in enumerate(columns):
                    if not dark:
                        continue
                    if runs and cx - runs[-1][1] <= 8:
                        runs[-1][1] = cx
                    else:
                        runs.append([cx, cx])
                return runs
            # The menu bar is read once it is painted: its three items' texts are seen.
            seen = []

            def three_items():
                seen.append(text_runs(self.session.screenshot()))
                return len(seen[-1]) == len(self.MENU_ITEMS)
            try:
                poll(three_items, TIMEOUT, "the menu bar to be painted", interval=0.1)
            except AssertionError:
                raise AssertionError(f"expected {len(self.MENU_ITEMS)} menu items in the menu "
                                     f"bar, found text runs at {seen[-1]}") from None
            runs = seen[-1]
            self._menu_items = {label: (x + (a + b) // 2, y + h // 2)
                                for label, (a, b) in zip(self.MENU_ITEMS, runs)}
        return self._menu_items

    def choose(self, item):
        self.session.click(*self.menu_item_positions()[item])


# ---- running test files -----------------------------------------------------------------

class X11TestCase(unittest.TestCase):
    """A test case with one display (and window manager) for the whole class; each program
    started through launch() is ended after its test, whatever happened."""

    WINDOW_MANAGER = True
    session = None

    @classmethod
    def setUpClass(cls):
        cls.session = Session(wm=cls.WINDOW_MANAGER)

    @classmethod
    def tearDownClass(cls):
        if cls.session is not None:
            cls.session.close()
            cls.session = None

    def launch(self, program=None, **kwargs):
        run = self.session.launch(program or PROGRAMS.program, **kwargs)
        self.addCleanup(run.kill)
        return run

    def start_calculator(self, **kwargs):
        return Calculator(self.session, self.launch(**kwargs))

    def assertExits(self, program, code, timeout=TIMEOUT, what="the program"):
        status = program.wait_exit(timeout)
        if status < 0:
            self.fail(f"{what} was ended by signal {-status}, not exit code {code}")
        self.assertEqual(status, code, f"{what} exit code")


class _Programs:
    program = None
    faulty = None


PROGRAMS = _Programs()


def _default_binary(name):
    for build in ("build-x11", "build"):
        path = os.path.join(REPO, build, "app", name)
        if os.access(path, os.X_OK):
            return path
    return None


def main(title):
    """Runs the test file's cases. Options --program and --faulty (or the environment's
    ARIF_PROGRAM and ARIF_FAULTY_PROGRAM) name the binaries; other arguments go to unittest."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--program", default=os.environ.get("ARIF_PROGRAM"))
    parser.add_argument("--faulty", default=os.environ.get("ARIF_FAULTY_PROGRAM"))
    options, rest = parser.parse_known_args()
    PROGRAMS.program = os.path.abspath(options.program or _default_binary("arifmometr") or "")
    # The test build is looked for only beside a program that was looked for too.
    faulty = options.faulty or (None if options.program else _default_binary("arifmometr-faulty"))
    PROGRAMS.faulty = os.path.abspath(faulty) if faulty else None
    if not os.access(PROGRAMS.program, os.X_OK):
        print(f"{title}: no program to test (give --program)", file=sys.stderr)
        return 2
    for tool in ("Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import", "xclip", "wmctrl"):
        if shutil.which(tool) is None:
            print(f"{title}: {tool} is not installed (scripts/deps.sh test)", file=sys.stderr)
            return 2
    if X is None:
        print(f"{title}: python3-xlib is not installed for {sys.executable} "
              "(scripts/deps.sh test; Debian's /usr/bin/python3)", file=sys.stderr)
        return 2
    return run_tests(title, rest)


def run_tests(title, argv):
    """Runs the __main__ module's test cases (argv: unittest's arguments) and prints a summary
    line; the exit status: 0 if all ran and passed, else 1."""
    result = unittest.main(module="__main__", argv=[sys.argv[0], *argv], exit=False,
                           verbosity=2).result
    failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
    skipped = len(result.skipped)
    # (a failed class or module set-up is an error of no test run)
    passed = max(0, result.testsRun - failed - skipped - len(result.expectedFailures))
    print(f"{title}: {passed} passed, {failed} failed, {skipped} skipped", flush=True)
    return 0 if result.wasSuccessful() and result.testsRun > 0 else 1


if __name__ == "__main__":
    _cli = argparse.ArgumentParser(description="Waits until the program owning an X window "
                                   "has handled every event sent to it before (its idle "
                                   "answer); exit status 1 if it does not answer in time.")
    _cli.add_argument("--wait-idle", metavar="WINDOW_ID", required=True,
                      type=lambda text: int(text, 0))
    _cli.add_argument("--display", default=os.environ.get("DISPLAY"))
    _cli.add_argument("--timeout", type=float, default=IDLE_TIMEOUT)
    _options = _cli.parse_args()
    try:
        if not wait_idle(_options.display, _options.wait_idle, _options.timeout):
            sys.exit(f"harness: no window 0x{_options.wait_idle:x} on {_options.display}")
    except AssertionError as _trouble:
        sys.exit(f"harness: {_trouble}")

"""The program's windows on a private X display, driven and read from outside.

Everything goes through ordinary X clients: xdotool (finding windows, pointer and keyboard),
xwininfo and xprop (geometry and properties), ImageMagick's import (screenshots) and xclip
(the clipboard, the only way to learn what an entry box holds); the display itself is Xvfb with
openbox (support.display).

Whether the program has handled the input sent so far is learnt, never guessed with a sleep:
Settler (python3-xlib) asks the program through the X server and the program answers once its
event loop has handled everything queued before the question (gui/platform/InputHandledAnswer.h), then
makes a round trip through the window manager (see Session.settle). No answer is a failure.

Every wait is a bounded poll; every process started here is ended by close()/kill() or by the
test case's clean-up, also when a check fails; no started process may write a core file.
"""

import os
import re
import select
import shutil
import subprocess
import tempfile
import uuid

try:
    from Xlib import X, display as xdisplay, error as xerror, protocol
except ImportError:  # only the Settler needs it (Debian's python3-xlib)
    X = None

from support import display as servers
from support import program as runs
from support.image import Image
from support.poll import poll, within
from support.process import LogFiles, clean_env, end_process, run_tool, start

SCREEN_SIZE = servers.SCREEN_SIZE
TIMEOUT = 10.0          # default bound of a wait for a window, a property or an exit
TOOL_TIMEOUT = 10.0     # bound of one call of an X client tool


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


IDLE_ATOM = "_ARIF_IDLE"
IDLE_TIMEOUT = 30.0  # a generous bound: a loaded machine, a sanitized or emulated build


class Settler:
    """Round trips that tell when the program and the window manager have handled every
    event sent before.

    The program answers an idle request (see gui/platform/InputHandledAnswer.h): a ClientMessage of type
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
        def seen():
            while self.d.pending_events():
                if match(self.d.next_event()):
                    return "seen"
            if give_up is not None and give_up():
                return "given up"
            return None
        # (woken as soon as the X server sends something)
        return poll(seen, timeout, what, interval=0.2,
                    pump=lambda seconds: select.select([self.d.fileno()], [], [], seconds)
                    ) == "seen"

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


class Program(runs.Program):
    """One run of a program on the session's display (support.program), asked through the X
    server whether it has handled its input."""

    def __init__(self, session, argv, env, cwd):
        super().__init__(argv, env, cwd, session.tmp)
        self.session = session
        self.main_window = None  # a Window of it to ask (set by Calculator)

    def wait_exit(self, timeout=TIMEOUT):
        return super().wait_exit(timeout)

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
        env = clean_env(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_RUNTIME_DIR=self.runtime, LC_ALL="C.UTF-8",
                        # no session bus: nothing may start one (and leave it running)
                        DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.tmp,
                                                                             "no-bus"))
        if self.display:
            env["DISPLAY"] = self.display
        return env

    def _start_xvfb(self):
        try:
            self.xvfb, self.display = servers.start_xvfb(self.size, self.depth, env=self.base_env(),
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
            self.wm = servers.start_openbox(self.base_env(), self.open_log("openbox.log"),
                                            self.home, self.tool)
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
            end_process(helper, grace=1.0)
        end_process(self.wm)
        end_process(self.xvfb)
        for log in self.logs:
            log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # -- running things -------------------------------------------------------------------
    def tool(self, argv, check=True, input=None, timeout=TOOL_TIMEOUT):
        """Runs an X client tool to its end on this display and returns its standard output
        (without check, its standard error after it)."""
        result = run_tool(argv, env=self.base_env(), check=check, input=input, timeout=timeout)
        out = result.stdout.decode("utf-8", "replace")
        return out if check else out + result.stderr.decode("utf-8", "replace") if check else out + result.stderr.decode("utf-8", "replace")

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
        result = run_tool(["import", "-window", "root", "-depth", "8", "ppm:-"],
                          env=self.base_env(), check=False)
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
        result = run_tool(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"],
                          env=self.base_env(), check=False)
        return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else None

    def hold_selection(self, text, selection="clipboard"):
        """Starts xclip offering text as the selection ("clipboard" or "primary") and returns
        it once it owns the selection; release() ends it (close() does at the latest)."""
        display = self.settler.d
        atom = display.intern_atom(selection.upper())
        before = display.get_selection_owner(atom)
        holder = start(["xclip", "-quiet", "-i", "-selection", selection],
                       env=self.base_env(), stdin=subprocess.PIPE)
        self.helpers.append(holder)
        holder.stdin.write(text.encode("utf-8", "surrogatepass"))
        holder.stdin.close()
        poll(lambda: display.get_selection_owner(atom) not in (before, 0), TIMEOUT,
             f"xclip to own the {selection} selection")
        return holder

    def release(self, holder):
        """Ends a holder of hold_selection()."""
        end_process(holder, grace=1.0)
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
            return (within(copied, timeout, "a copy to the clipboard") or (None,))[0]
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


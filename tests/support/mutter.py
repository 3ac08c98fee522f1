"""The program under GNOME's compositor (mutter, headless; the session: support.display.Mutter
and run_in_session): read through AT-SPI (its windows, texts and title bars' buttons) and
through its own log of its Wayland messages (support.wayland.Wire: where it received the
pointer, which window has the keyboard, which of its windows the compositor has mapped).

mutter centres new windows here, so every window starts near the middle of the monitor; where
exactly, and where a window is after a move, is learnt from where the program receives the
pointer (Pointer).
"""

import re

from support import atspi
from support import program as runs
from support.poll import poller, within
from support.wayland import BTN_LEFT, SCREEN, WIRE_LINE, Wire

TIMEOUT = 15.0
CAPTION = "Калькулятор"
BOX = "arifmometr"  # the error box's caption: the program's title
CLIENT_HEIGHT = 200  # of the calculator's controls, below the menu bar
# The names of the title bars' buttons (the toolkit's own, untranslated in this locale).
BAR_BUTTONS = ("Minimize", "Maximize", "Close")

poll = poller(TIMEOUT)  # (every wait here is one of the compositor's)

Atspi = None  # AT-SPI's bindings, once loaded (load_atspi)


def load_atspi():
    """Loads AT-SPI's bindings (inside the session: they connect to its bus)."""
    global Atspi
    Atspi = atspi.load()


class Program(runs.Program):
    """The program running in the session (support.program), its windows read through AT-SPI,
    its input seen through its Wayland messages. It stays in the session's process group:
    dbus-run-session ends what is left of it."""

    def __init__(self, world, path, env=None):
        env = dict(world.env, QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=world.display,
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                   LC_ALL="C.UTF-8", WAYLAND_DEBUG="client", **(env or {}))
        env.pop("DISPLAY", None)
        super().__init__([path], env, env["HOME"], world.tmp, combined=True, session=False,
                         name="program")
        self.wire = Wire(self.log_path)
        try:
            self.app = poll(self._find_app, what="the program in the AT-SPI desktop")
        except BaseException:
            self.close()
            raise

    def output(self, limit=1500):
        """The end of what the program wrote, other than its Wayland messages (all of it
        with limit None)."""
        text = "\n".join(line for line in self.stderr().splitlines()
                         if not WIRE_LINE.match(line))
        return text if limit is None else text[-limit:]

    def settle(self):
        """Returns once the program has handled what came before: an AT-SPI question, which
        it answers from its event loop."""
        self.windows()

    def _find_app(self):
        self.alive()
        return atspi.application(self.pid)

    def windows(self):
        """Name -> accessible of each showing window."""
        self.alive()
        return {acc.get_name(): acc for acc in atspi.windows(self.app)}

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

    def bar_buttons(self, name):
        """The accessibles of the named window's title bar buttons: name -> accessible."""
        return {acc.get_name(): acc for acc in atspi.descendants(self.windows()[name])
                if acc.get_role() == Atspi.Role.PUSH_BUTTON and acc.get_name() in BAR_BUTTONS}

    def title_bar(self, name):
        """The title bar's buttons of the named window: name -> (x, y, width, height) in the
        window."""
        buttons = {}
        for button, acc in self.bar_buttons(name).items():
            box = acc.get_extents(Atspi.CoordType.WINDOW)
            buttons[button] = (box.x, box.y, box.width, box.height)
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
        return [acc for acc in atspi.descendants(calculator)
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
        aimed = []

        def received():
            screen_x, screen_y = self.screen(program, window, x, y)
            aimed[:] = [(screen_x, screen_y)]
            got = self.received_at(program, window, screen_x, screen_y, 0.5)
            if got is None:  # not on the window (placed by a mistaken guess): guessed anew
                self.origins.pop(window, None)
            elif all(abs(g - w) < 0.01 for g, w in zip(got, (x, y))):
                return True
            elif all(g == int(g) for g in got):  # (while it grows, the window is scaled)
                self.origins[window] = (round(screen_x - got[0]), round(screen_y - got[1]))
            program.alive()
            return False

        def aim():
            poll(received, timeout,
                 f"the program to receive the pointer at {(x, y)} in the window {window!r}",
                 interval=0,
                 explain=lambda: f"aimed at {aimed[0]} on the screen, it last received "
                 f"{program.wire.pointer} in surface {program.wire.pointer_surface} of "
                 f"{program.wire.surface_of_title}")
        try:
            aim()
        except AssertionError:
            # Neither where it was nor in the middle: the compositor may have moved it by
            # itself. Looked for over the screen, then aimed at once more.
            program.alive()
            if not self.search(program, window):
                raise
            aim()

    def received_at(self, program, window, screen_x, screen_y, wait):
        """Moves the pointer to the screen point; where the program receives it in the window
        within wait seconds (the window's own coordinates), or None."""
        program.wire.update()
        program.wire.pointer = None
        # A step beside it and back: two motions, whatever the pointer's place before.
        self.world.move(screen_x - 1, screen_y)
        self.world.move(screen_x, screen_y)
        return within(lambda: program.wire.pointer_in(window), wait,
                      f"the pointer in the window {window!r}")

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
                got = self.received_at(program, window, screen_x, screen_y, 0.2)
                # (A late answer to an earlier point gives a wrong place, which the caller's
                # check of where the pointer lands corrects.)
                if got is not None and all(g == int(g) for g in got):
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

"""The X11 tests' own layer over tests/support: the calculator window of one run of the program
(Calculator: its controls, entry boxes read through the clipboard, its menu bar's items found
on the screen), a test case with one display for its class (X11TestCase) and the test files'
main(). The display (Xvfb and openbox), the windows, the input and the idle answer are
support.x11's; the program's run is support.program's.

From a shell, for scripts: waits until the program owning an X window has handled every event
sent to it before:
    python3 tests/x11/harness.py --wait-idle WINDOW_ID [--display :N] [--timeout S]
"""

import argparse
import os
import sys
import unittest

# The tests' support package (tests/support), for this folder's test files too.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from support import x11  # noqa: E402
from support.poll import poll  # noqa: E402
from support.runner import default_binary, missing_tools, run_tests  # noqa: E402
from support.x11 import IDLE_TIMEOUT, TIMEOUT, Session, wait_idle  # noqa: E402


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


def main(title):
    """Runs the test file's cases. Options --program and --faulty (or the environment's
    ARIF_PROGRAM and ARIF_FAULTY_PROGRAM) name the binaries; other arguments go to unittest."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--program", default=os.environ.get("ARIF_PROGRAM"))
    parser.add_argument("--faulty", default=os.environ.get("ARIF_FAULTY_PROGRAM"))
    options, rest = parser.parse_known_args()
    PROGRAMS.program = os.path.abspath(options.program or default_binary("arifmometr") or "")
    # The test build is looked for only beside a program that was looked for too.
    faulty = options.faulty or (None if options.program else default_binary("arifmometr-faulty"))
    PROGRAMS.faulty = os.path.abspath(faulty) if faulty else None
    if not os.access(PROGRAMS.program, os.X_OK):
        print(f"{title}: no program to test (give --program)", file=sys.stderr)
        return 2
    if missing_tools(("Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import", "xclip",
                      "wmctrl"), title):
        return 2
    if x11.X is None:
        print(f"{title}: python3-xlib is not installed for {sys.executable} "
              "(scripts/deps.sh test; Debian's /usr/bin/python3)", file=sys.stderr)
        return 2
    return run_tests(title, rest)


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


"""The real program as a screen reader sees it, through AT-SPI.

Each run gets a private world: a virtual X display (Xvfb, numbered by the server with
-displayfd), a window manager (openbox, to close windows as a user would), a private D-Bus
session bus and the accessibility bus on it (at-spi-bus-launcher, which brings the registry
daemon). The program runs there with Qt's AT-SPI bridge switched on, and this script reads
and drives it only through pyatspi: names, roles, states, texts and actions, as a screen
reader does.

Every wait is a bounded poll. Every process started here carries a marker in its environment;
on clean-up each is ended by its id, and then any process still carrying the marker (daemons
the buses started on their own) is ended too, and none may be left.

Needs Debian's python3 with python3-pyatspi and python3-gi, at-spi2-core, dbus, xvfb,
openbox, wmctrl, xdotool and x11-utils (scripts/deps.sh test).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import uuid
import warnings
import xml.etree.ElementTree as ET

# The tests' support package (tests/support).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support import atspi, display  # noqa: E402
from support.poll import poller  # noqa: E402
from support.process import LogFiles, clean_env, end_marked, end_process, run_tool  # noqa: E402
from support.program import Program  # noqa: E402
from support.runner import REPO, missing_tools, run_tests  # noqa: E402
from support.x11 import wait_idle  # noqa: E402

TIMEOUT = 15.0          # bound of a wait for a window, a control, a state or an exit
CALL_TIMEOUT_MS = 5000  # bound of one AT-SPI call
MARKER_VARIABLE = "ARIF_A11Y_TEST_RUN"

MESSAGE = "Floating point division by zero."

# The calculator window as a reader meets it: (role, name) of each control, in the order the
# reader walks them, and where it is found.
MAIN_WINDOW = [
    # role            name                 under
    ("text",        "Первое число",      "client"),
    ("text",        "Второе число",      "client"),
    ("text",        "Ответ",             "client"),
    ("push button", "Сложение",          "client"),
    ("push button", "Вычитание",         "client"),
    ("push button", "Умножение",         "client"),
    ("push button", "Деление",           "client"),
    ("label",       "Первое число",      "client"),
    ("label",       "Второе число",      "client"),
    ("label",       "Ответ",             "client"),
    ("menu item",   "Текст программы",   "menu bar"),
    ("menu item",   "Об авторе",         "menu bar"),
    ("menu item",   "Выход",             "menu bar"),
]
ENTRY_LABELS = {"Первое число": "Первое число", "Второе число": "Второе число",
                "Ответ": "Ответ"}
MENU_ITEMS = ("Текст программы", "Об авторе", "Выход")
BUTTON_TEXTS = {"Сложение": "+", "Вычитание": "-", "Умножение": "*", "Деление": "/"}
PORTRAIT_NAME = "Портрет автора"


def ui_properties(path):
    """{widget name: {property name: text}} of a window definition's string properties."""
    widgets = {}
    for widget in ET.parse(path).iter("widget"):
        props = widgets.setdefault(widget.get("name"), {})
        for prop in widget.findall("property"):
            value = prop.find("string")
            if value is not None:
                props[prop.get("name")] = value.text or ""
    return widgets


poll = poller(TIMEOUT)  # the bounded poll, with this file's bound


class World(LogFiles):
    """Xvfb, openbox, a session bus and the accessibility bus, private to this run."""

    def __init__(self):
        self.marker = uuid.uuid4().hex
        self.tmp = tempfile.mkdtemp(prefix="arif-a11y-")
        self.home = os.path.join(self.tmp, "home")
        self.runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(os.path.join(self.home, ".config"))
        os.makedirs(self.runtime, mode=0o700)
        self.display = None
        self.bus_address = None
        self.processes = []  # (name, Popen), in the order started
        self.logs = []
        self.leftovers = []
        try:
            self._start_xvfb()
            self._start_window_manager()
            self._start_session_bus()
            self._start_accessibility_bus()
        except BaseException:
            self.close()
            raise

    # -- environment ----------------------------------------------------------------------
    def env(self, **extra):
        env = clean_env(("AT_SPI", "NO_AT_BRIDGE"), ("PYTHONPATH",), HOME=self.home,
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_RUNTIME_DIR=self.runtime, LC_ALL="C.UTF-8")
        env[MARKER_VARIABLE] = self.marker
        if self.display:
            env["DISPLAY"] = self.display
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        env.update(extra)
        return env

    def _logs(self, name):
        return {"stdout": self.open_log(name + ".out"), "stderr": self.open_log(name + ".err"),
                "cwd": self.home}

    def _start_xvfb(self):
        xvfb, self.display = display.start_xvfb(env=self.env(), **self._logs("xvfb"))
        self.processes.append(("xvfb", xvfb))

    def tool(self, argv, check=True):
        result = run_tool(argv, env=self.env(), check=check, timeout=10)
        return result.stdout.decode("utf-8", "replace")

    def _start_window_manager(self):
        wm = display.start_openbox(self.env(), self.open_log("openbox.err"), self.home,
                                   self.tool)
        self.processes.append(("openbox", wm))

    def _start_session_bus(self):
        bus, self.bus_address = display.start_session_bus(
            os.path.join(self.tmp, "session-bus"), env=self.env(), **self._logs("session-bus"))
        self.processes.append(("session-bus", bus))

    def _start_accessibility_bus(self):
        launcher = display.start_accessibility_bus(self.env(), self.tool, TIMEOUT,
                                                   **self._logs("at-spi-bus-launcher"))
        self.processes.append(("at-spi-bus-launcher", launcher))

    def launch(self, program, args=(), **extra_env):
        """Starts the program with Qt's accessibility bridge switched on; returns its run
        (support.program)."""
        env = self.env(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                       QT_QPA_PLATFORM="xcb", **extra_env)
        run = Program([program, *args], env, self.home, self.tmp)
        self.processes.append(("program", run.process))
        return run

    def wait_idle(self, process):
        """Waits until the program has handled everything sent to it before: its answer to an
        idle request, sent through the X server to one of its visible windows (see tests/x11's
        harness); fails if no answer comes."""
        ids = self.tool(["xdotool", "search", "--onlyvisible", "--pid", str(process.pid)],
                        check=False).split()
        for window in ids:
            if wait_idle(self.display, int(window)):
                return
        raise AssertionError(f"no visible window of the program to ask (of {ids})")

    def close_window(self, title):
        """Asks the window manager to close the window with this exact title."""
        self.tool(["wmctrl", "-F", "-c", title])

    def close(self):
        for _, process in reversed(self.processes):
            end_process(process, grace=2.0)
        # Daemons started by the buses themselves (the registry) are not our children.
        self.leftovers = end_marked(MARKER_VARIABLE, self.marker)
        for log in self.logs:
            log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


# ---- the screen reader's side -------------------------------------------------------------

pyatspi = None
Atspi = None
GLib = None


def connect_reader(world):
    """Points this process's AT-SPI client at the world's buses (libatspi connects once, on
    first use, so this runs before anything imports it)."""
    global pyatspi, Atspi, GLib
    # pyatspi's own use of deprecated calls is not this test's business.
    warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")
    warnings.filterwarnings("ignore", category=ImportWarning)
    os.environ["DISPLAY"] = world.display
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = world.bus_address
    os.environ["XDG_RUNTIME_DIR"] = world.runtime
    os.environ.pop("AT_SPI_BUS_ADDRESS", None)
    import pyatspi as _pyatspi
    pyatspi = _pyatspi
    Atspi, GLib = atspi.load(), atspi.GLib
    Atspi.set_timeout(CALL_TIMEOUT_MS, CALL_TIMEOUT_MS)


def pump(seconds):
    """Lets AT-SPI events in for a while."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while True:
        while context.pending():
            context.iteration(False)
        if time.monotonic() >= deadline:
            return
        time.sleep(min(0.01, max(0.0, deadline - time.monotonic())))


def role(acc):
    return acc.getRoleName()


children, descendants = atspi.children, atspi.descendants


def has_state(acc, state):
    return atspi.has_state(acc, state, fresh=True)


def text_of(acc):
    text = acc.queryText()
    return text.getText(0, text.characterCount)


def spoken(acc):
    """Everything a reader may speak for an object: name, description and its text."""
    texts = [acc.name or "", acc.description or ""]
    if "Text" in pyatspi.utils.listInterfaces(acc):
        texts.append(text_of(acc))
    return texts


def press(acc, action_name="Press", wait_for_reply=True):
    """Runs an object's action by name. A menu item that opens a modal window answers only
    when the window closes, so for those the call is sent without waiting for its answer."""
    actions = acc.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if action_name not in names:
        raise AssertionError(f"{role(acc)} {acc.name!r} has no action {action_name!r}: {names}")
    index = names.index(action_name)
    if wait_for_reply:
        return actions.doAction(index)
    Atspi.set_timeout(200, 200)
    try:
        actions.doAction(index)
    except GLib.Error:
        pass  # no answer yet: the effect is polled for by the caller
    finally:
        Atspi.set_timeout(CALL_TIMEOUT_MS, CALL_TIMEOUT_MS)
    return None


class ProgramUnderReader:
    """One run of the program as found in the AT-SPI desktop."""

    def __init__(self, test, world, program, **env):
        self.test, self.world = test, world
        self.program = world.launch(program, **env)
        self.process = self.program.process
        test.addCleanup(self.program.kill)
        self.app = poll(self._find_app, TIMEOUT, "the program in the AT-SPI desktop")
        self.main = self.frame("Калькулятор")

    def _find_app(self):
        if self.process.poll() is not None:
            raise AssertionError(f"the program ended (status {self.process.returncode}) "
                                 "before it appeared in the AT-SPI desktop")
        return atspi.application(self.process.pid)

    def frames(self, showing_only=True):
        return atspi.windows(self.app, showing_only, fresh=True)

    def frame(self, name, timeout=TIMEOUT):
        """The one showing top-level window of this name."""
        def probe():
            wins = [w for w in self.frames() if w.name == name]
            return wins if wins else None
        wins = poll(probe, timeout, f"a showing window named {name!r}", pump=pump)
        self.test.assertEqual(len(wins), 1, f"showing windows named {name!r}")
        return wins[0]

    def wait_hidden(self, window, timeout=TIMEOUT):
        poll(lambda: not has_state(window, pyatspi.STATE_SHOWING), timeout,
             f"{window.name!r} to be hidden", pump=pump)

    def find(self, under, role_name, name):
        """The one descendant with this role and name."""
        found = [a for a in descendants(under) if role(a) == role_name and a.name == name]
        self.test.assertEqual(len(found), 1,
                              f"{role_name} named {name!r} under {role(under)} {under.name!r}")
        return found[0]

    def wait_exit(self, timeout=TIMEOUT):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not end within {timeout:g} s") from None


WORLD = None


def setUpModule():
    # One world for the whole file: this process's AT-SPI client can connect only once.
    global WORLD
    WORLD = World()
    try:
        connect_reader(WORLD)
    except BaseException:
        WORLD.close()
        raise


def tearDownModule():
    global WORLD
    if WORLD is not None:
        WORLD.close()
        leftovers, WORLD = WORLD.leftovers, None
        if leftovers:
            raise AssertionError(f"processes left running: {leftovers}")


class ReaderTestCase(unittest.TestCase):

    @property
    def world(self):
        return WORLD

    def start(self):
        return ProgramUnderReader(self, self.world, PROGRAM)

    def quit_through_menu(self, run):
        """Chooses Выход through its action; the program must end with status 0."""
        press(run.find(run.main, "menu item", "Выход"), wait_for_reply=False)
        status = run.wait_exit()
        self.assertEqual(status, 0, "exit status; standard error: "
                         + self.world.log_tail(self._program_log(run)))

    def _program_log(self, run):
        return os.path.basename(run.program.stderr_path)


class MainWindowTest(ReaderTestCase):

    def test_controls_have_their_roles_and_names(self):
        run = self.start()
        self.assertEqual(role(run.main), "frame")
        bars = [c for c in children(run.main) if role(c) == "menu bar"]
        self.assertEqual(len(bars), 1, "menu bars of the calculator window")
        clients = [c for c in children(run.main) if role(c) != "menu bar"]
        self.assertEqual(len(clients), 1, "client areas of the calculator window")
        under = {"client": clients[0], "menu bar": bars[0]}
        for role_name, name, where in MAIN_WINDOW:
            with self.subTest(role=role_name, name=name):
                acc = run.find(under[where], role_name, name)
                self.assertTrue(has_state(acc, pyatspi.STATE_SHOWING))
                self.assertTrue(has_state(acc, pyatspi.STATE_SENSITIVE))
                interfaces = pyatspi.utils.listInterfaces(acc)
                if role_name == "text":
                    self.assertIn("EditableText", interfaces)
                    self.assertIn("Text", interfaces)
                    self.assertTrue(has_state(acc, pyatspi.STATE_EDITABLE))
                    self.assertTrue(has_state(acc, pyatspi.STATE_FOCUSABLE))
                if role_name in ("push button", "menu item"):
                    actions = acc.queryAction()
                    self.assertIn("Press", [actions.getName(i)
                                            for i in range(actions.nActions)])
                if role_name == "push button":
                    # Spoken by its operation, not by the sign it shows.
                    self.assertNotEqual(acc.name, BUTTON_TEXTS[name])
        # Nothing else in the window is a control a reader would meet without a name.
        for acc in descendants(run.main):
            if role(acc) in ("text", "push button", "menu item", "label", "check box",
                             "combo box", "image"):
                self.assertTrue(acc.name, f"unnamed {role(acc)} in the calculator window")
        # Each entry box is named as the label beside it reads.
        labels = {a.name for a in children(clients[0]) if role(a) == "label"}
        for entry, label in ENTRY_LABELS.items():
            self.assertIn(label, labels)
            self.assertEqual(run.find(clients[0], "text", entry).name, label)
        self.quit_through_menu(run)

    def test_entry_values_are_their_texts(self):
        run = self.start()
        cases = [("Первое число", "12,5"), ("Второе число", "-0.000001"),
                 ("Ответ", "пять"), ("Первое число", ""), ("Второе число", "1E301")]
        for name, value in cases:
            with self.subTest(box=name, value=value):
                box = run.find(run.main, "text", name)
                self.assertTrue(box.queryEditableText().setTextContents(value))
                poll(lambda: text_of(box) == value, TIMEOUT, f"{name!r} to read {value!r}")
                self.assertEqual(box.queryText().characterCount, len(value))
        # An evaluation's result is read from the answer box.
        for first, second, button, answer in (("12", "3", "Сложение", "15"),
                                              ("10", "3", "Деление", "3.33333333333333"),
                                              ("-5", "-3", "Вычитание", "-2"),
                                              ("1e300", "10", "Умножение", "1E301")):
            with self.subTest(first=first, second=second, button=button):
                run.find(run.main, "text", "Первое число").queryEditableText() \
                    .setTextContents(first)
                run.find(run.main, "text", "Второе число").queryEditableText() \
                    .setTextContents(second)
                result = run.find(run.main, "text", "Ответ")
                result.queryEditableText().setTextContents("")
                press(run.find(run.main, "push button", button))
                poll(lambda: text_of(result) == answer, TIMEOUT,
                     f"the answer box to read {answer!r}",
                     pump=pump)
        self.quit_through_menu(run)


class InformationWindowsTest(ReaderTestCase):

    def test_listing_and_about_windows(self):
        run = self.start()
        with open(os.path.join(REPO, "resources", "listing", "Unit1.listing"), "rb") as f:
            listing = f.read().decode("utf-8").replace("\r\n", "\n")
        about = ui_properties(os.path.join(REPO, "resources", "Unit3.ui"))
        portrait_description = about["Image1"]["accessibleDescription"]
        self.assertTrue(portrait_description, "the portrait's description in Unit3.ui")
        cases = [
            # menu item, window, (role, name, description or None, text or None) of controls
            ("Текст программы", "Form2",
             [("text", "Текст программы", None, listing)]),
            ("Об авторе", "Form3",
             [("image", PORTRAIT_NAME, portrait_description, None),
              ("text", "Об авторе", None, about["Memo1"]["Lines"])]),
        ]
        for item, title, controls in cases:
            with self.subTest(window=title):
                press(run.find(run.main, "menu item", item), wait_for_reply=False)
                window = run.frame(title)
                try:
                    self._check_information_window(run, window, controls)
                    self.world.close_window(title)
                    run.wait_hidden(window)
                finally:
                    # Closed also when a check failed, so that the next one can open.
                    if has_state(window, pyatspi.STATE_SHOWING):
                        self.world.close_window(title)
                        run.wait_hidden(window)
                poll(lambda: has_state(run.main, pyatspi.STATE_SENSITIVE), TIMEOUT,
                     "the calculator window to take input again", pump=pump)
        self.quit_through_menu(run)

    def _check_information_window(self, run, window, controls):
        poll(lambda: has_state(window, pyatspi.STATE_ACTIVE), TIMEOUT,
             f"{window.name} to become active", pump=pump)
        # The calculator window takes no input meanwhile.
        self.assertFalse(has_state(run.main, pyatspi.STATE_SENSITIVE))
        for role_name, name, description, text in controls:
            acc = run.find(window, role_name, name)
            self.assertTrue(has_state(acc, pyatspi.STATE_SHOWING))
            if description is not None:
                self.assertEqual(acc.description, description)
            if text is not None:
                self.assertEqual(text_of(acc).replace("\r\n", "\n").rstrip("\n"),
                                 text.rstrip("\n"))
            if role_name == "image":
                _, _, w, h = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                self.assertEqual((w, h), (100, 100), "the portrait's size")
        # The text box has the focus, so a reader starts reading there.
        memo = [a for a in descendants(window) if role(a) == "text"]
        self.assertEqual(len(memo), 1)
        poll(lambda: has_state(memo[0], pyatspi.STATE_FOCUSED), TIMEOUT,
             f"the text of {window.name} to have the focus", pump=pump)


    # A window without a menu has no menu bar: a reader walking it must not meet an empty one.
    def test_information_windows_have_no_menu_bar(self):
        run = self.start()
        try:
            for item, title in (("Текст программы", "Form2"), ("Об авторе", "Form3")):
                press(run.find(run.main, "menu item", item), wait_for_reply=False)
                window = run.frame(title)
                try:
                    bars = [role(c) for c in descendants(window) if role(c) == "menu bar"]
                finally:
                    self.world.close_window(title)
                    run.wait_hidden(window)
                self.assertEqual(bars, [], f"menu bars in {title}")
        finally:
            run.program.kill()


class ModalWindowTest(ReaderTestCase):

    def test_the_menu_takes_no_input_while_a_window_is_open(self):
        run = self.start()
        menu_items = [run.find(run.main, "menu item", item) for item in MENU_ITEMS]
        for item, title in (("Текст программы", "Form2"), ("Об авторе", "Form3")):
            with self.subTest(window=title):
                definition = ui_properties(os.path.join(REPO, "resources", f"Unit{title[-1]}.ui"))
                press(run.find(run.main, "menu item", item), wait_for_reply=False)
                window = run.frame(title)
                try:
                    self.assertEqual(window.description,
                                     definition[title]["accessibleDescription"],
                                     "what the window is, for the reader")
                    for acc in menu_items:
                        poll(lambda: not has_state(acc, pyatspi.STATE_SENSITIVE), TIMEOUT,
                             f"{acc.name!r} to be disabled", pump=pump)
                        press(acc, wait_for_reply=False)
                    # The presses have been taken once the program answers a later call, and
                    # all they led to has been done once it answers an idle request.
                    has_state(run.main, pyatspi.STATE_SHOWING)
                    self.world.wait_idle(run.process)
                    self.assertEqual([w.name for w in run.frames() if w.name != "Калькулятор"],
                                     [title], "windows besides the calculator")
                finally:
                    self.world.close_window(title)
                    run.wait_hidden(window)
                for acc in menu_items:
                    poll(lambda: has_state(acc, pyatspi.STATE_SENSITIVE), TIMEOUT,
                         f"{acc.name!r} to be enabled again", pump=pump)
        self.quit_through_menu(run)


class ModalityForReadersTest(ReaderTestCase):
    """While a window is shown modally, a reader can do nothing to the others: a button's
    Press, a menu item and a text edit all leave the calculator as it was, and the modal
    window is a dialog in the MODAL state."""

    def _nothing_acts(self, run, window):
        first = run.find(run.main, "text", "Первое число")
        result = run.find(run.main, "text", "Ответ")
        before = (text_of(first), text_of(result))
        add = run.find(run.main, "push button", "Сложение")
        actions = add.queryAction()
        # A disabled button offers no Press at all; one that does offer it must not act.
        if "Press" in [actions.getName(i) for i in range(actions.nActions)]:
            press(add)
            # The press is handled once the button is up again (a pressed button clicks when
            # it is released, a moment later).
            poll(lambda: not has_state(add, pyatspi.STATE_PRESSED), TIMEOUT,
                 "the button to be released", pump=pump)
        # A menu command answers once handled; one that opened a window would not answer
        # while the window is up.
        press(run.find(run.main, "menu item", "Об авторе"))
        editable = first.queryEditableText()
        editable.setTextContents("7")
        editable.insertText(0, "9", 1)
        editable.deleteText(0, 1)
        self.assertEqual((text_of(first), text_of(result)), before)
        self.assertEqual([w.name for w in run.frames() if w.name != "Калькулятор"],
                         [window.name], "windows besides the calculator")
        self.assertTrue(has_state(window, pyatspi.STATE_MODAL), f"{window.name} is modal")
        self.assertFalse(has_state(run.main, pyatspi.STATE_SENSITIVE),
                         "the calculator window takes input")
        # Each control says so too, whichever window holds them back.
        for acc in (first, result, add, run.find(run.main, "menu item", "Об авторе")):
            self.assertFalse(has_state(acc, pyatspi.STATE_SENSITIVE),
                             f"{acc.name!r} says it takes input")

    def test_the_error_box_holds_back_every_action(self):
        run = self.start()
        first = run.find(run.main, "text", "Первое число")
        for name, value in (("Первое число", "5"), ("Второе число", "0"), ("Ответ", "before")):
            box = run.find(run.main, "text", name)
            self.assertTrue(box.queryEditableText().setTextContents(value))
            poll(lambda: text_of(box) == value, TIMEOUT, f"{name!r} to read {value!r}")
        press(run.find(run.main, "push button", "Деление"))

        def the_box():
            boxes = [w for w in run.frames() if role(w) == "alert"]
            return boxes[0] if len(boxes) == 1 else None
        box = poll(the_box, TIMEOUT, "the error box", pump=pump)
        self._nothing_acts(run, box)
        press(run.find(box, "push button", "OK"))
        run.wait_hidden(box)
        # All of it works again.
        self.assertTrue(first.queryEditableText().setTextContents("7"))
        poll(lambda: text_of(first) == "7", TIMEOUT, "the first box to read '7'", pump=pump)
        self.quit_through_menu(run)

    def test_an_information_window_holds_back_every_action(self):
        run = self.start()
        for item, title in (("Текст программы", "Form2"), ("Об авторе", "Form3")):
            with self.subTest(window=title):
                press(run.find(run.main, "menu item", item), wait_for_reply=False)
                window = run.frame(title)
                try:
                    self.assertEqual(role(window), "dialog")
                    self._nothing_acts(run, window)
                finally:
                    self.world.close_window(title)
                    run.wait_hidden(window)
                self.assertFalse(has_state(window, pyatspi.STATE_MODAL))
        self.assertEqual(role(run.main), "frame")
        self.quit_through_menu(run)


class ToolkitLanguageTest(ReaderTestCase):
    """The entry box's context menu, as a reader speaks its items while the user moves
    through them, is in the locale's language."""

    def test_the_entry_menu_follows_the_locale(self):
        spoken_items = []
        focused = []  # (role, name) of every control that got the focus

        def on_focus(event):
            try:
                if event.detail1:
                    focused.append((role(event.source), event.source.name))
                    if role(event.source) == "menu item":
                        spoken_items.append(event.source.name.split("\t")[0])
            except GLib.Error:
                pass
        pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
        self.addCleanup(pyatspi.Registry.deregisterEventListener, on_focus,
                        "object:state-changed:focused")
        for locale, cut, copy in (("ru_RU.UTF-8", "Вырезать", "Копировать"),
                                  ("de_DE.UTF-8", "Ausschneiden", "Kopieren"),
                                  ("C.UTF-8", "Cut", "Copy")):
            with self.subTest(locale=locale):
                run = ProgramUnderReader(self, self.world, PROGRAM, LC_ALL=locale)
                try:
                    box = run.find(run.main, "text", "Первое число")
                    self.assertTrue(box.queryEditableText().setTextContents("12"))
                    poll(lambda: has_state(run.main, pyatspi.STATE_ACTIVE), TIMEOUT,
                         "the calculator to be active", pump=pump)
                    # The program sends focus events once it has learnt from the registry
                    # that a reader listens, which it asks at start and may hear of late on
                    # a busy machine: one is heard (Tab to the second box) before the menu.
                    self.world.tool(["xdotool", "key", "Tab"])
                    poll(lambda: ("text", "Второе число") in focused, TIMEOUT,
                         "a focus event from the program", pump=pump)
                    windows = f"--pid {run.process.pid}".split()
                    count = len(self.world.tool(["xdotool", "search", "--onlyvisible",
                                                 *windows], check=False).split())
                    x, y, w, h = box.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    # A click selects nothing; Ctrl+A selects the text, so that Cut and Copy
                    # are the first items that can be chosen.
                    self.world.tool(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2),
                                     "click", "1", "key", "ctrl+a", "click", "3"])
                    poll(lambda: len(self.world.tool(["xdotool", "search", "--onlyvisible",
                                                      *windows], check=False).split()) > count,
                         TIMEOUT, "the entry box's menu")
                    # Shown is not yet taking keys: it grabs the keyboard once the program has
                    # handled its being mapped.
                    self.world.wait_idle(run.process)
                    del spoken_items[:]
                    self.world.tool(["xdotool", "key", "Down", "Down"])
                    try:
                        poll(lambda: len(spoken_items) >= 2, TIMEOUT, "two menu items spoken",
                             pump=pump)
                    except AssertionError as e:
                        names = [(w, self.world.tool(["xprop", "-id", w, "WM_NAME",
                                                      "WM_WINDOW_ROLE", "_NET_WM_WINDOW_TYPE"],
                                                     check=False).strip())
                                 for w in self.world.tool(["xdotool", "search", "--onlyvisible",
                                                           *windows], check=False).split()]
                        raise AssertionError(f"{e}; spoken: {spoken_items}; visible windows "
                                             f"of the program: {names}") from None
                    self.assertEqual(spoken_items[:2], [cut, copy])
                finally:
                    run.program.kill()


class FailureBoxTest(ReaderTestCase):

    def test_division_by_zero_is_read_out(self):
        run = self.start()
        first = run.find(run.main, "text", "Первое число")
        second = run.find(run.main, "text", "Второе число")
        result = run.find(run.main, "text", "Ответ")
        for box, value in ((first, "5"), (second, "0"), (result, "before")):
            self.assertTrue(box.queryEditableText().setTextContents(value))
            poll(lambda: text_of(box) == value, TIMEOUT, f"{box.name!r} to read {value!r}")

        activated = []

        def on_activate(event):
            try:
                activated.append((role(event.source), event.source.name))
            except GLib.Error:
                pass
        pyatspi.Registry.registerEventListener(on_activate, "window:activate")
        self.addCleanup(pyatspi.Registry.deregisterEventListener, on_activate,
                        "window:activate")
        pump(0.2)

        press(run.find(run.main, "push button", "Деление"))

        def the_box():
            boxes = []
            for window in run.frames():
                try:
                    if role(window) in ("dialog", "alert"):
                        boxes.append(window)
                except GLib.Error:
                    continue  # it went away meanwhile (the box closing)
            return boxes[0] if len(boxes) == 1 else None
        box = poll(the_box, TIMEOUT, "the error box", pump=pump)
        self.assertEqual(box.name, "arifmometr", "the box's title")
        # The message is there for the reader: in a label (or text) inside the box.
        readable = [a for a in descendants(box)
                    if MESSAGE in spoken(a) and has_state(a, pyatspi.STATE_SHOWING)]
        self.assertTrue(readable, "no control of the box reads "
                        f"{MESSAGE!r}: {[(role(a), spoken(a)) for a in descendants(box)]}")
        self.assertIn(role(readable[0]), ("label", "text", "static"))
        self.assertEqual(box.description, MESSAGE, "the box's description")
        ok = run.find(box, "push button", "OK")
        poll(lambda: has_state(ok, pyatspi.STATE_FOCUSED), TIMEOUT,
             "the OK button to have the focus", pump=pump)
        # The reader was told of it: the box became the active window.
        poll(lambda: (role(box), box.name) in activated, TIMEOUT,
             "an activation event for the box", pump=pump)
        # Modal: the reader knows the calculator takes no input while it is up.
        self.assertTrue(has_state(box, pyatspi.STATE_MODAL), "the box is modal")

        press(ok)
        poll(lambda: the_box() is None, TIMEOUT, "the box to go", pump=pump)
        self.assertTrue(has_state(run.main, pyatspi.STATE_SENSITIVE))
        self.assertEqual(text_of(result), "before", "the answer box after the failure")
        self.assertEqual(text_of(first), "5")
        self.assertEqual(text_of(second), "0")
        self.quit_through_menu(run)

    def test_closing_the_window_ends_the_program(self):
        run = self.start()
        self.world.close_window("Калькулятор")
        status = run.wait_exit()
        self.assertEqual(status, 0, "exit status")


PROGRAM = None


def main():
    global PROGRAM
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--program", default=os.environ.get("ARIF_PROGRAM"))
    options, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(options.program or os.path.join(REPO, "build", "app",
                                                              "arifmometr"))
    if not os.access(PROGRAM, os.X_OK):
        print(f"test_atspi: no program to test at {PROGRAM} (give --program)", file=sys.stderr)
        return 2
    if missing_tools(("Xvfb", "openbox", "wmctrl", "xprop", "xdotool", "dbus-daemon",
                      "dbus-send"), "test_atspi"):
        return 2
    try:
        import gi  # noqa: F401  (only checked here; pyatspi is imported once the buses run)
        import importlib.util
        if importlib.util.find_spec("pyatspi") is None:
            raise ImportError("pyatspi")
    except ImportError as missing:
        print(f"test_atspi: {missing} is missing for {sys.executable} (Debian's python3 with "
              "python3-pyatspi is needed)", file=sys.stderr)
        return 2
    return run_tests("test_atspi", rest)


if __name__ == "__main__":
    sys.exit(main())

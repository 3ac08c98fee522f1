#!/usr/bin/env python3
"""The real program on Wayland under GNOME's compositor (mutter, headless, one virtual monitor
of 1024x768), which leaves the title bars to the program: it draws its own there (the toolkit's
would offer a minimize and a maximize button on every window). Covered: a calculation; the
error box for 5 / 0 dismissed by Enter, Esc and Space with the pointer on the calculator and on
the box; the pointer from the contents onto the title bar, a drag of the bar (the window asks
the compositor to move it); the title bars' buttons (the calculator minimize and close, the
error box, Form2 and Form3 close only); Form2 and Form3 opened and closed (by the bar's close
button and by the compositor's Alt+F4); the calculator's title bar buttons insensitive while
a modal window is up; each modal window minimized by the compositor's own key (Super+H,
twice at once) and brought back by Alt+Tab as the same window (the program never maps a
window anew); a click on the blocked calculator while one is up (the calculator takes no
input, Alt+Tab gives the modal window the keyboard back).

The test starts its own session: a D-Bus session bus (dbus-run-session), a PipeWire daemon
(which the compositor's remote-desktop interface needs) and mutter, all as the unprivileged
user "nobody" when run as root, the program and this test included (they talk to the session
bus, which admits only its own user). Input goes through mutter's org.gnome.Mutter.RemoteDesktop
interface: keysyms, buttons and absolute pointer motion on an org.gnome.Mutter.ScreenCast
stream of the monitor. The program's windows and texts (the title bars' buttons too) are read
through AT-SPI; where it received the pointer and which window has the keyboard, through its
own log of its Wayland messages (WAYLAND_DEBUG). mutter centres new windows here (its
center-new-windows setting), so every window starts near the middle of the monitor; where
exactly is learnt from where the program receives the pointer.
A window just mapped grows from its middle for a quarter of a second, during which the pointer
lands elsewhere in it: no click is sent before the program has received the pointer at the
intended place.

With --repeat N each modal window is minimized and brought back N times over.

Needs mutter, pipewire, at-spi2-core, dbus, python3-gi, gir1.2-atspi-2.0 and qt6-wayland
(scripts/deps.sh test).
"""

import argparse
import os
import re
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))

from support import mutter as session  # noqa: E402
from support.display import Mutter, run_in_session  # noqa: E402
from support.mutter import BOX, CAPTION, CLIENT_HEIGHT, Pointer, Program, poll  # noqa: E402
from support.poll import within  # noqa: E402
from support.runner import missing_tools, run_tests  # noqa: E402
from support.wayland import BTN_RIGHT  # noqa: E402

PROGRAM = None
REPEAT = 1  # how many times each modal window is minimized and its owner clicked (--repeat)


class MutterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="arif-mutter-")
        cls.world = Mutter(cls.tmp)

    @classmethod
    def tearDownClass(cls):
        cls.world.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.pointer = Pointer(self.world)
        self.point, self.click = self.pointer.point, self.pointer.click
        self.press_for, self.screen = self.pointer.press_for, self.pointer.screen

    def start(self):
        program = Program(self.world, PROGRAM)
        self.addCleanup(program.close)
        program.wait_active(CAPTION)
        # Keys that reach the window in its first moments may be lost: "1" is typed into the
        # first box (which has the focus) until it shows there.
        def typed():
            self.world.press("a", control=True)
            self.world.type("1")
            return within(lambda: program.entry_texts()[:1] == ["1"], 1.0, "the typed 1")
        poll(typed, 30, "the window to take keys (a 1 typed into the first box)",
             interval=0, explain=lambda: f"the boxes: {program.entry_texts()}")
        self.world.press("BackSpace")
        poll(lambda: program.entry_texts()[:1] == [""], what="the first box emptied")
        points = self.calculator_points(program)
        self.click(program, CAPTION, *points["third box"])
        poll(lambda: program.focused_entry() == 2, what="the focus in the third box, clicked")
        self.click(program, CAPTION, *points["first box"])
        poll(lambda: program.focused_entry() == 0, what="the focus back in the first box")
        return program

    def calculator_points(self, program):
        """Places in the calculator (title bar included): its controls (by their place in
        the client area, below the menu bar), its menu items and its title bar."""
        x, y = 0, program.title_height(CAPTION)
        menu = program.size(CAPTION)[1] - CLIENT_HEIGHT - y
        return {"divide": (x + 220, y + menu + 148), "multiply": (x + 164, y + menu + 148),
                "plus": (x + 52, y + menu + 148), "first box": (x + 100, y + menu + 34),
                "third box": (x + 100, y + menu + 98),
                "below buttons": (x + 100, y + menu + 192),
                "Form2": (x + 30, y + menu // 2), "Form3": (x + 127, y + menu // 2),
                "title": (40, y // 2)}

    def test_computes_and_reports_division_by_zero(self):
        program = self.start()
        self.world.type("0.1")
        self.world.press("Tab")
        self.world.type("0.2")
        points = self.calculator_points(program)
        self.click(program, CAPTION, *points["plus"])
        poll(lambda: program.entry_texts() == ["0.1", "0.2", "0.3"],
             what="0.1 + 0.2 = 0.3 in the boxes")

        # 5 / 0 and the box, dismissed from the keyboard with the pointer left over the
        # calculator (below its buttons, where the box is not) or moved onto the box.
        self.click(program, CAPTION, *points["first box"])
        self.world.press("a", control=True)
        self.world.type("5")
        self.world.press("Tab")
        self.world.press("a", control=True)
        self.world.type("0")
        poll(lambda: program.entry_texts()[:2] == ["5", "0"], what="5 and 0 in the boxes")
        for key in ("Return", "Escape", "space"):
            for pointer in ("calculator", "box"):
                with self.subTest(key=key, pointer=pointer):
                    self.click(program, CAPTION, *points["divide"])
                    program.wait_active(BOX)
                    if pointer == "calculator":
                        self.point(program, CAPTION, *points["below buttons"])
                    else:
                        width, height = program.outer_size(BOX)
                        self.point(program, BOX, width // 2, height // 2)
                    self.world.press(key)
                    program.wait_gone(BOX)
                    program.wait_active(CAPTION)
        self.assertEqual(program.entry_texts(), ["5", "0", "0.3"])
        program.alive()

    def test_title_bar(self):
        """The pointer from the contents up onto the title bar, whose buttons are those the
        calculator offers (minimize and close, no maximize); a press on the bar asks the
        compositor to move the window, and the program goes on."""
        program = self.start()
        self.assertEqual(sorted(program.title_bar(CAPTION)), ["Close", "Minimize"])
        size = program.size(CAPTION)
        points = self.calculator_points(program)
        self.point(program, CAPTION, *points["first box"])
        x, y = self.screen(program, CAPTION, *points["first box"])
        title_y = self.screen(program, CAPTION, *points["title"])[1]
        for step in range(8):  # up through the menu bar onto the title bar
            self.world.move(x, y + (title_y - y) * step // 8)
        self.press_for(program, CAPTION, *points["title"],
                       r"-> xdg_toplevel@\d+\.move\(wl_seat@",
                       "a press on the title bar to ask the compositor to move the window")
        # A right press on the bar asks the compositor for its window menu, for that very
        # press (its serial), on the calculator's own toplevel.
        mark = program.wire.mark()
        self.press_for(program, CAPTION, *points["title"],
                       r"-> xdg_toplevel@\d+\.show_window_menu\(wl_seat@\d+, \d+",
                       "a right press on the title bar to ask for the window menu",
                       button=BTN_RIGHT)
        lines = program.wire.lines[mark:]
        menu = next(re.search(r"-> xdg_toplevel@(\d+)\.show_window_menu\(wl_seat@\d+, (\d+)", l)
                    for l in lines if "show_window_menu" in l)
        presses = {re.search(r"button\((\d+),", l).group(1) for l in lines
                   if re.search(r"wl_pointer@\d+\.button\(\d+, \d+, 273, 1\)", l)}
        self.assertIn(menu.group(2), presses, "the menu asked for with the right press's serial")
        self.assertEqual(menu.group(1), program.wire.toplevel_of_title(CAPTION),
                         "the menu asked for the calculator's window")
        self.click(program, CAPTION, *points["first box"])
        self.world.type("2")
        poll(lambda: program.entry_texts()[:1] == ["2"], what="2 typed after the clicks")
        self.assertEqual(program.size(CAPTION), size, "the calculator's size")
        program.alive()

    def test_no_activation_asked_for(self):
        """The program asks the compositor to activate none of its windows: not when the focus
        moves between its controls, nor once the calculator, minimized by its title bar's
        Minimize and then by Super+H, is brought back by Alt+Tab and clicked into (asked for
        then, an activation undid the minimize half-way: the calculator went again and kept
        the keyboard, and no Alt+Tab reached it)."""
        program = self.start()
        points = self.calculator_points(program)
        mark = program.wire.mark()
        self.click(program, CAPTION, *points["third box"])
        poll(lambda: program.focused_entry() == 2, what="the focus in the third box, clicked")
        self.world.press("Tab", shift=True)
        poll(lambda: program.focused_entry() != 2, what="Shift+Tab to move the focus")
        x, y, width, height = program.title_bar(CAPTION)["Minimize"]
        self.click(program, CAPTION, x + width // 2, y + height // 2)
        poll(lambda: program.wire.since(mark, r"wl_keyboard@\d+\.leave\("),
             what="the calculator minimized by its Minimize button")
        self.world.press("h", super_=True)
        self.bring_back(program, CAPTION)
        self.click(program, CAPTION, *points["first box"])
        poll(lambda: program.focused_entry() == 0, what="the focus in the first box, clicked")
        self.world.type("7")
        poll(lambda: program.entry_texts()[:1] == ["7"], what="7 typed into the first box")
        asked = [line for line in program.wire.lines[mark:]
                 if re.search(r"-> xdg_activation_(v1@\d+\.activate|token_v1@\d+\.commit)\(",
                              line)]
        self.assertEqual(asked, [], "activations the program asked for")
        program.alive()

    def bar_button_states(self, program, name):
        """The sensitivity of each of the named window's title bar buttons, as a screen reader
        is told it."""
        return {button: acc.get_state_set().contains(session.Atspi.StateType.SENSITIVE)
                for button, acc in program.bar_buttons(name).items()}

    def bring_back(self, program, name):
        """Alt+Tab, as the user would, until the named window has the keyboard again: each
        press must move the keyboard somewhere (mutter's switcher goes to the most recently
        used other window), at most three presses."""
        for _ in range(3):
            mark = program.wire.mark()
            self.world.press("Tab", alt=True)
            poll(lambda: program.wire.since(mark, r"wl_keyboard@\d+\.enter\("),
                 what=f"Alt+Tab to give some window the keyboard (bringing {name} back)")
            if program.wire.has_keyboard(name):
                break
        program.wait_active(name, "brought back by Alt+Tab")

    def test_modal_windows_stay_in_front_and_close(self):
        """For the error box, Form3 and Form2: a title bar with a close button only, and the
        calculator's bar buttons insensitive meanwhile; closed by the bar's close button (the
        error box, Form2) or the compositor's Alt+F4 (Form3), the calculator has it back.
        Opened again: a press on the lower right corner of a resizable one (Form2, Form3) asks
        the compositor to resize it. Minimized by the compositor all the same (its Super+H,
        pressed twice at once), a modal window comes back with Alt+Tab as the same window (the
        program never maps it anew, so it stays where the user left it); a click on the
        blocked calculator (below its buttons, which the error box and Form3 leave uncovered)
        takes no input, and Alt+Tab gives the modal window the keyboard back. Alt+F4 closes
        it then, wherever the compositor has stacked it."""
        program = self.start()
        self.world.type("5")
        self.world.press("Tab")
        self.world.type("0")
        poll(lambda: program.entry_texts()[:2] == ["5", "0"], what="5 and 0 in the boxes")
        points = self.calculator_points(program)
        for name, opening in ((BOX, "divide"), ("Form3", "Form3"), ("Form2", "Form2")):
            with self.subTest(name):
                self.click(program, CAPTION, *points[opening])
                program.wait_active(name, "opened")
                buttons = program.title_bar(name)
                self.assertEqual(sorted(buttons), ["Close"], f"the buttons of {name}")
                self.assertEqual(self.bar_button_states(program, CAPTION),
                                 {"Minimize": False, "Close": False},
                                 f"the calculator's bar buttons while {name} is up")
                if name == "Form3":
                    self.world.press("F4", alt=True)
                else:
                    x, y, width, height = buttons["Close"]
                    self.click(program, name, x + width // 2, y + height // 2)
                program.wait_gone(name)
                program.wait_active(CAPTION)
                self.assertEqual(self.bar_button_states(program, CAPTION),
                                 {"Minimize": True, "Close": True},
                                 f"the calculator's bar buttons after {name}")

                self.click(program, CAPTION, *points[opening])
                program.wait_active(name, "opened again")
                if name != BOX:  # resizable: a press on its lower right corner resizes it
                    width, height = program.size(name)
                    # Its middle first: where the pointer lands tells where the window is.
                    self.point(program, name, width // 2, height // 2)
                    self.press_for(program, name, width - 2, height - 2,
                                   r"-> xdg_toplevel@\d+\.resize\(wl_seat@\d+, \d+, 10\)",
                                   f"a press on the corner of {name} to ask the compositor to "
                                   f"resize it from there")
                    program.wait_active(name, "after the resize")
                maps = program.wire.mapped(name)
                for _ in range(REPEAT):
                    mark = program.wire.mark()
                    self.world.press("h", super_=True)
                    self.world.press("h", super_=True)
                    poll(lambda: program.wire.since(mark, r"wl_keyboard@\d+\.leave\("),
                         what=f"the compositor to minimize {name} (Super+H)")
                    self.bring_back(program, name)
                    if name != "Form2":  # Form2 covers the whole calculator
                        self.click(program, CAPTION, *points["below buttons"])
                        self.world.type("9")
                        self.bring_back(program, name)
                self.assertEqual(program.wire.mapped(name), maps, f"{name} mapped anew")
                self.world.press("F4", alt=True)
                program.wait_gone(name)
                program.wait_active(CAPTION)
        self.assertEqual(program.entry_texts()[:2], ["5", "0"], "the calculator took no input")
        program.alive()


def run_inside(rest):
    session.load_atspi()
    return run_tests("wayland.mutter", rest)


def main():
    global PROGRAM, REPEAT
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--program", required=True)
    parser.add_argument("--inside", action="store_true")
    parser.add_argument("--repeat", type=int, default=1)
    options, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(options.program)
    REPEAT = options.repeat
    if options.inside:
        return run_inside(rest)
    if missing_tools(("mutter", "pipewire", "dbus-run-session", "setpriv"), "mutter"):
        return 2
    # A session of its own ("nobody" runs copies of this script and of the program).
    return run_in_session(__file__, ["--inside", "--program", PROGRAM,
                                             "--repeat", str(REPEAT), *rest])


if __name__ == "__main__":
    sys.exit(main())

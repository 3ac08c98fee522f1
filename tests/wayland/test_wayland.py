#!/usr/bin/env python3
"""The real program on Wayland, natively (Qt's wayland platform), under a headless sway that
the test starts itself: the calculator's window comes up with its caption, computes from typed
operands and button presses, shows the error box for a division by zero and goes on after it,
opens both information windows from its menu, and on an output of scale 2 is drawn at twice
its size in the screen's pixels. Keys and clicks go through the compositor's
virtual keyboard and pointer; windows are seen through the compositor's tree."""

import argparse
import os
import sys
import unittest

# The tests' support package (tests/support).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support.display import Sway  # noqa: E402
from support.image import Image, scaled_difference  # noqa: E402
from support.poll import poll, within  # noqa: E402
from support.program import Program  # noqa: E402
from support.runner import missing_tools, run_tests  # noqa: E402
from support.wayland import MOD_CONTROL  # noqa: E402

PROGRAM = None
CAPTION = "Калькулятор"
CLIENT_HEIGHT = 200  # of the calculator's controls, below the menu bar


def client_area(view):
    """The screen position of the window's contents and the height of its menu bar."""
    rect, inner = view["rect"], view["window_rect"]
    return rect["x"] + inner["x"], rect["y"] + inner["y"], inner["height"] - CLIENT_HEIGHT


class WaylandTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sway = Sway()

    @classmethod
    def tearDownClass(cls):
        cls.sway.close()

    def start(self):
        env = self.sway.env()
        env["QT_QPA_PLATFORM"] = "wayland"
        self.program_run = Program([PROGRAM], env, env["HOME"], self.sway.tmp, combined=True)
        self.addCleanup(self.program_run.close)
        program = self.program_run.process
        self.sway.wait_view(CAPTION, program.pid, program)
        # The window is up and takes keys once a copy from the first box comes through. Keys
        # that reach it in the first moments after it is mapped may be lost, so the probe
        # (which replaces the box's text with "1" and copies it) is repeated until it works.
        keyboard = self.sway.input

        def copied():
            self.sway.clear_clipboard()
            keyboard.press("a", MOD_CONTROL)
            keyboard.type("1")
            keyboard.press("a", MOD_CONTROL)
            keyboard.press("c", MOD_CONTROL)
            return within(self.sway.clipboard, 1.0, "a copy to the clipboard")
        copied = poll(copied, 30, "the window to take keys (a copy of a 1 typed into the "
                      "first box)", interval=0)
        self.assertEqual(copied, "1", "the first box after typing 1")
        keyboard.press("BackSpace")
        # Its place, read again now that the compositor has placed the window for good.
        return program, self.sway.wait_view(CAPTION, program.pid, program)

    def read(self, keys_to_box):
        """An entry box's text: the focus is moved there by the keys given, its text selected
        and copied, and the clipboard read back."""
        keyboard = self.sway.input
        self.sway.clear_clipboard()
        for key in keys_to_box:
            keyboard.press(key)
        keyboard.press("a", MOD_CONTROL)
        keyboard.press("c", MOD_CONTROL)
        try:
            return poll(self.sway.clipboard, what="a copy to the clipboard")
        except AssertionError as e:
            log = self.program_run.output()
            views = [(v.get("name"), v.get("focused")) for v in self.sway.views()]
            raise AssertionError(f"{e}; windows {views}; the program's output: {log!r}") \
                from None

    def test_computes_and_reports_division_by_zero(self):
        program, view = self.start()
        self.assertEqual(view["app_id"], "io.github.arifmometr.Arifmometr")
        # sway draws the title bars, so the program leaves them to it (no title bar of its own).
        self.assertEqual(view["border"], "normal", "the title bar sway draws")
        keyboard = self.sway.input

        # The focus starts in the first operand box; Tab walks the boxes and the buttons.
        keyboard.type("0.1")
        keyboard.press("Tab")
        keyboard.type("0.2")
        for _ in range(2):  # Edit3, then "+"
            keyboard.press("Tab")
        keyboard.press("space")
        # From "+": Tab to "-", "*", "/", then round to Edit1, Edit2, Edit3.
        self.assertEqual(self.read(["Tab"] * 6), "0.3")

        # 5 / 0, by a click on "/" at its place in the window (41 x 41 at 200, 128 below the
        # menu bar, which takes what the client area has above its 200 rows).
        for _ in range(5):  # Edit3 to Edit1, round the buttons
            keyboard.press("Tab")
        keyboard.press("a", MOD_CONTROL)
        keyboard.type("5")
        keyboard.press("Tab")
        keyboard.press("a", MOD_CONTROL)
        keyboard.type("0")
        x, y, menu = client_area(view)
        self.sway.input.click(x + 200 + 20, y + menu + 128 + 20)
        box = self.sway.wait_view("arifmometr", program.pid, program)
        self.assertEqual(box["type"], "floating_con", "the error box floats over the window")
        keyboard.press("Return")
        self.sway.wait_no_view("arifmometr", program.pid)
        self.sway.wait_view(CAPTION, program.pid, program)
        self.assertIsNone(program.poll(), "the program ended with the box")

        # The answer is unchanged ("/" has the focus again, three Tabs before Edit3), and the
        # calculator goes on: "*", three Tabs after Edit3, gives 5 * 0.
        self.assertEqual(self.read(["Tab"] * 3), "0.3")
        for _ in range(3):
            keyboard.press("Tab")
        keyboard.press("space")
        self.assertEqual(self.read(["Tab"] * 4), "0")

    def test_menu_opens_both_windows(self):
        program, view = self.start()
        x, y, menu = client_area(view)
        # "Текст программы" is the first item of the menu bar, at its left; "Об авторе" the
        # second, about 127 pixels in.
        for left, caption in ((30, "Form2"), (127, "Form3")):
            with self.subTest(caption):
                self.sway.input.click(x + left, y + menu // 2)
                form = self.sway.wait_view(caption, program.pid, program)
                self.assertEqual(form["type"], "floating_con")
                # Closed as the compositor closes any window.
                self.sway.tool(["swaymsg", "-s", self.sway.ipc,
                                f"[pid={program.pid} title={caption}] kill"])
                self.sway.wait_no_view(caption, program.pid)
        self.sway.wait_view(CAPTION, program.pid, program)

    def wait_in_front(self, name, program):
        """Until the window named name is the program's focused window and the top of its
        floating windows."""
        def in_front():
            if program.poll() is not None:
                raise AssertionError(f"the program ended ({program.returncode})")
            order, focused = self.sway.stacking(program.pid)
            return bool(order) and order[-1] == name and focused == name
        try:
            poll(in_front, what=f"the window named {name!r} in front with the keyboard")
        except AssertionError as e:
            order, focused = self.sway.stacking(program.pid)
            raise AssertionError(f"{e}; bottom to top {order}, focused {focused!r}") from None

    def divide_by_zero_ready(self):
        """A started program with 5 and 0 in the boxes, and where its "/" is."""
        program, view = self.start()
        keyboard = self.sway.input
        keyboard.type("5")
        keyboard.press("Tab")
        keyboard.type("0")
        x, y, menu = client_area(view)
        return program, view, (x + 200 + 20, y + menu + 128 + 20)

    def test_error_box_dismissed_from_the_keyboard(self):
        """Enter, Esc and Space each dismiss the error box, with the pointer left on the
        calculator or moved onto the box; the program goes on."""
        program, view, divide = self.divide_by_zero_ready()
        x, y, menu = client_area(view)
        for key in ("Return", "Escape", "space"):
            for pointer in ("calculator", "box"):
                with self.subTest(key=key, pointer=pointer):
                    self.sway.input.click(*divide)
                    box = self.sway.wait_view("arifmometr", program.pid, program)
                    if pointer == "box":
                        rect = box["rect"]
                        self.sway.input.move(rect["x"] + rect["width"] // 2,
                                             rect["y"] + rect["height"] // 2)
                    else:  # over the boxes and off the buttons
                        self.sway.input.move(x + 100, y + menu + 60)
                    self.sway.input.press(key)
                    self.sway.wait_no_view("arifmometr", program.pid)
                    self.sway.wait_view(CAPTION, program.pid, program)
                    self.assertIsNone(program.poll(), "the program ended with the box")
        # The calculator still computes: "*" (left of "/", which has the focus), 5 * 0.
        self.sway.input.click(divide[0] - 56, divide[1])
        self.assertEqual(self.read(["Tab"] * 4), "0")

    def test_a_click_on_the_blocked_calculator(self):
        """A click on the calculator while the error box, Form2 or Form3 is up: sway gives the
        calculator the keyboard, which takes nothing from it, and the program leaves sway's
        stacking alone: the modal window stays the same window (never mapped anew), where the
        user moved it. A click on it gives it the keyboard back, and it still closes."""
        program, view, divide = self.divide_by_zero_ready()
        x, y, menu = client_area(view)
        on_first_box = (x + 100, y + menu + 34)
        for name, opening in (("arifmometr", divide), ("Form2", (x + 30, y + menu // 2)),
                              ("Form3", (x + 127, y + menu // 2))):
            with self.subTest(name):
                self.sway.input.click(*opening)
                self.wait_in_front(name, program)
                # Moved off the calculator, which it comes up centred over.
                place = (x + view["rect"]["width"] + 20, 0)
                self.sway.tool(["swaymsg", "-s", self.sway.ipc,
                                f"[pid={program.pid} title={name}] move absolute position "
                                f"{place[0]} {place[1]}"])
                modal = poll(lambda: [v for v in self.sway.views(program.pid)
                                      if v.get("name") == name
                                      and (v["rect"]["x"], v["deco_rect"]["y"]) == place],
                             what=f"{name} moved to {place}")[0]
                for _ in range(2):
                    self.sway.input.click(*on_first_box)
                    poll(lambda: self.sway.stacking(program.pid)[1] == CAPTION,
                         what="the calculator given the keyboard by the click")
                    self.sway.input.type("7")
                now = [v for v in self.sway.views(program.pid) if v.get("name") == name]
                self.assertEqual([(v["id"], v["rect"]["x"], v["rect"]["y"]) for v in now],
                                 [(modal["id"], modal["rect"]["x"], modal["rect"]["y"])],
                                 f"{name}: the same window, where it was moved")
                rect = modal["rect"]
                self.sway.input.click(rect["x"] + rect["width"] // 2,
                                      rect["y"] + rect["height"] // 2)
                self.wait_in_front(name, program)
                if name == "arifmometr":
                    self.sway.input.press("Return")
                else:
                    self.sway.tool(["swaymsg", "-s", self.sway.ipc,
                                    f"[pid={program.pid} title={name}] kill"])
                self.sway.wait_no_view(name, program.pid)
                self.sway.wait_view(CAPTION, program.pid, program)
        self.sway.input.click(*on_first_box)
        self.assertEqual(self.read([]), "5", "the first box after the modal windows")

    def test_output_scale_2_doubles_the_window(self):
        """On an output of scale 2 the window has the same size in the layout and twice the
        pixels on the screen, and looks like its 1x picture enlarged."""
        def picture(scale):
            program, view = self.start()
            rect, inner = view["rect"], view["window_rect"]
            x, y = rect["x"] + inner["x"], rect["y"] + inner["y"]
            size = (inner["width"], inner["height"])
            shot = Image.from_ppm(self.sway.screenshot())
            self.program_run.close()
            return size, shot.crop(x * scale, y * scale, size[0] * scale, size[1] * scale)

        size1, picture1 = picture(1)
        self.sway.set_scale(2)
        try:
            size2, picture2 = picture(2)
        finally:
            self.sway.set_scale(1)
        self.assertEqual(size2, size1, "the window's size in the layout")
        difference = scaled_difference(picture1, picture2, 2)
        self.assertLess(difference, 3, f"the window at scale 2 is not its 1x picture enlarged: "
                                       f"mean difference {difference:.2f}")


def main(tools=("sway", "swaymsg", "wl-copy", "wl-paste", "setpriv", "grim")):
    """Runs the test cases of the __main__ module on the program given by --program, once
    the tools are there."""
    global PROGRAM
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--program", required=True)
    options, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(options.program)
    if missing_tools(tools, "wayland"):
        return 2
    return run_tests(f"wayland ({os.path.basename(sys.argv[0])})", rest)


if __name__ == "__main__":
    sys.exit(main())

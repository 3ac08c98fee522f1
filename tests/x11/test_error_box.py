#!/usr/bin/env python3
"""The error box as a person meets it, and what the program takes from outside: Ctrl+C and
the text's right-click menu copy the box; an ordinary message stands on one line; the caption
and the calculator window's icon name come from the program file's name (empty for a name
that begins with a full stop); command-line arguments, the toolkit's own options included,
change nothing."""

import os
import re
import shutil
import sys

from harness import PROGRAMS, Calculator, X11TestCase, main
from support.poll import poll
from support.x11 import SCREEN_SIZE, TIMEOUT, Clipboard

RULE = "-" * 27
SILVER = (192, 192, 192)


def copied_box(caption, text):
    return "\n".join([RULE, caption, RULE, text, RULE, "OK   ", RULE, ""])


def text_property(window, *names):
    """The first of the named text properties that the window has ("" when it is empty, as
    xprop then prints nothing after the "="), None when it has none of them."""
    for name in names:
        text = window.prop(name)
        if text:
            match = re.search(r'=\s*(?:"(.*)")?$', text, re.S)
            return match.group(1) or "" if match else None
    return None


def icon_name(window):
    return text_property(window, "_NET_WM_ICON_NAME", "WM_ICON_NAME")


def error_box(session, calc):
    """The one visible window of the program besides the calculator, once active."""
    def found():
        others = [w for w in session.search(pid=calc.program.pid) if w != calc.window]
        return others if len(others) == 1 else None
    box = poll(found, TIMEOUT, "the error box")[0]
    session.wait_active(box)
    return box


class ErrorBoxTest(X11TestCase):
    def the_box(self, calc):
        return error_box(self.session, calc)

    def dismiss(self, box):
        self.session.key("Return")
        self.session.wait_gone(box)

    def text_lines(self, box):
        """Lines of dark text in the box above its button row, right of the icon."""
        x, y, w, h = box.client_rect()
        shot = self.session.screenshot()
        rows = [any(sum(shot.pixel(x + cx, y + cy)) < 250 for cx in range(60, w - 4))
                for cy in range(4, h - 48)]
        return sum(1 for i, dark in enumerate(rows) if dark and (i == 0 or not rows[i - 1]))

    def test_copy_with_ctrl_c_and_the_right_click_menu(self):
        calc = self.start_calculator()
        calc.calculate("5", "/", "0")
        box = self.the_box(calc)
        expected = copied_box("arifmometr", "Floating point division by zero.")
        self.assertEqual(self.session.copied_by(lambda: self.session.key("ctrl+c")), expected)

        def through_the_menu():
            before = set(self.session.search(pid=calc.program.pid))
            x, y, w, _ = box.client_rect()
            # On the text, right of the icon, at the height of the icon's middle.
            self.session.click(x + w // 2, y + 28, button=3)
            poll(lambda: set(self.session.search(pid=calc.program.pid)) - before, TIMEOUT,
                 "the text's menu")
            self.session.key("Down", "Return")
        self.assertEqual(self.session.copied_by(through_the_menu), expected)
        self.dismiss(box)

    def test_an_ordinary_message_stands_on_one_line(self):
        calc = self.start_calculator()
        for operand in ("x", "'123456789012345678901234567890'"):
            with self.subTest(operand=operand):
                calc.calculate(operand, "+", "1")
                box = self.the_box(calc)
                self.assertEqual(self.text_lines(box), 1,
                                 f"lines of the message for {operand!r}")
                self.dismiss(box)
        with self.subTest("a long operand still gives a box on the screen"):
            calc.enter("Edit1", "1")
            with Clipboard(self.session, "1" * 29999 + "x"):
                self.session.key("ctrl+a", "ctrl+v")
                calc.click_button("+")
            box = self.the_box(calc)
            bx, by, bw, bh = box.outer_rect()
            self.assertTrue(0 <= bx and 0 <= by and bx + bw <= SCREEN_SIZE[0]
                            and by + bh <= SCREEN_SIZE[1],
                            f"the box at {(bx, by, bw, bh)} is not on the screen")
            self.dismiss(box)


class ProgramNameTest(X11TestCase):
    def copy_as(self, name):
        folder = os.path.join(self.session.tmp, f"copy-{len(os.listdir(self.session.tmp))}")
        os.makedirs(folder)
        path = os.path.join(folder, name)
        shutil.copy2(PROGRAMS.program, path)
        return path

    def test_the_icon_name_is_the_title(self):
        for name, title in (("CALC.EXE", "Calc"), ("my.calc.exe", "my")):
            with self.subTest(name=name):
                calc = Calculator(self.session, self.launch(self.copy_as(name)))
                self.assertEqual(icon_name(calc.window), title)
                self.assertEqual(calc.window.name(), "Калькулятор")
                calc.program.kill()

    def test_a_name_beginning_with_a_full_stop_gives_empty_captions(self):
        calc = Calculator(self.session, self.launch(self.copy_as(".calc.exe")))
        self.assertEqual(icon_name(calc.window), "")
        calc.calculate("5", "/", "0")
        box = error_box(self.session, calc)
        self.assertEqual(text_property(box, "_NET_WM_NAME"), "", "the error box's caption")
        self.assertEqual(text_property(box, "WM_NAME"), "", "the error box's caption")
        self.assertEqual(box.transient_for(), calc.window.id)
        self.session.key("Return")
        self.session.wait_gone(box)


class ArgumentsTest(X11TestCase):
    def test_command_line_arguments_change_nothing(self):
        sheet = os.path.join(self.session.tmp, "green.qss")
        with open(sheet, "w") as f:
            f.write("* { background: rgb(0, 255, 0); color: rgb(0, 255, 0); }\n")
        # Offscreen, the window would never come up on the display.
        calc = self.start_calculator(args=["-platform", "offscreen", "-reverse",
                                           "-stylesheet", sheet, "--", "5"])
        calc.calculate("7", "*", "6")
        self.assertEqual(calc.read("Edit3"), "42")
        self.session.move_pointer(2, 2)
        shot = self.session.screenshot()
        x, y, w, h = calc.client_rect
        pixels = [p for _, p in shot.pixels(x, y, w, h)]
        self.assertNotIn((0, 255, 0), pixels, "the style sheet was applied")
        self.assertEqual(shot.pixel(*calc.to_screen(10, 10)), SILVER)
        # Left to right: the first menu item starts at the bar's left edge.
        first = min(cx for cx, _ in calc.menu_item_positions().values())
        self.assertLess(first - x, 80, "the menu bar is laid out right to left")


if __name__ == "__main__":
    sys.exit(main("x11 error box and invocation"))

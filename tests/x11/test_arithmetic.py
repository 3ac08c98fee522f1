#!/usr/bin/env python3
"""Sums through the real window: typing, the four buttons, the answer box (read back through
the clipboard), the failure box and its caption taken from the executable's file name."""

import os
import shutil
import sys

from harness import PROGRAMS, Calculator, X11TestCase, main


class ArithmeticTest(X11TestCase):
    def test_sum_then_division_by_zero_keeps_the_answer(self):
        calc = self.start_calculator()
        session = self.session

        calc.calculate("0.1", "+", "0.2")
        self.assertEqual(calc.read("Edit3"), "0.3", "Edit3 after 0.1 + 0.2")
        self.assertEqual(calc.read("Edit1"), "0.1", "Edit1 keeps what was typed")
        self.assertEqual(calc.read("Edit2"), "0.2", "Edit2 keeps what was typed")

        calc.calculate("5", "/", "0")
        box = session.wait_window("^arifmometr$", pid=calc.program.pid, exact="arifmometr")
        self.assertEqual(box.transient_for(), calc.window.id,
                         "the failure box belongs to the calculator window")
        session.wait_active(box)

        # The calculator takes no input while the box is up: 5 + 0 would make Edit3 "5".
        calc.click_button("+")
        calc.settle()
        self.assertTrue(box.viewable(), "the box went away on a click on the calculator")
        self.assertEqual(session.active_window(), box.id,
                         "a click on the calculator took the focus from the box")
        # Nor does it close when the window manager asks it to.
        calc.window.close()
        calc.settle()  # the request has gone round; a closing calculator ends the program
        self.assertTrue(box.viewable(), "the box went away when the calculator was closed")
        self.assertTrue(calc.program.running(), "the calculator closed while the box was up")

        session.key("Return")
        session.wait_gone(box)
        self.assertTrue(calc.program.running(), "the program ended with the box")
        self.assertEqual(session.search("^arifmometr$", pid=calc.program.pid), [],
                         "another failure box came up")
        self.assertEqual(calc.read("Edit3"), "0.3", "Edit3 after 5 / 0 and a click on +")

        # The calculator takes input again.
        calc.click_button("+")
        self.assertEqual(calc.read("Edit3"), "5", "Edit3 after 5 + 0 once the box is gone")

    def test_each_button_does_its_operation(self):
        calc = self.start_calculator()
        for first, operation, second, expected in (("7", "-", "3", "4"),
                                                   ("6", "*", "7", "42"),
                                                   ("1", "/", "4", "0.25"),
                                                   ("1", "-", "3", "-2"),
                                                   ("2.5", "+", "-0.5", "2")):
            with self.subTest(f"{first} {operation} {second}"):
                calc.calculate(first, operation, second)
                self.assertEqual(calc.read("Edit3"), expected)

    def test_failure_box_caption_comes_from_the_file_name(self):
        folder = os.path.join(self.session.tmp, "copy")
        os.makedirs(folder)
        copy = os.path.join(folder, "CALC.EXE")
        shutil.copy2(PROGRAMS.program, copy)
        calc = Calculator(self.session, self.launch(copy))

        calc.calculate("5", "/", "0")
        box = self.session.wait_window("^calc$", pid=calc.program.pid)
        self.assertEqual(box.name(), "Calc", "caption of the failure box of CALC.EXE")
        self.assertEqual(calc.window.name(), "Калькулятор",
                         "the calculator's caption does not depend on the file name")
        self.session.wait_active(box)
        self.session.key("Return")
        self.session.wait_gone(box)
        self.assertTrue(calc.program.running(), "the program ended with the box")


if __name__ == "__main__":
    sys.exit(main("x11 arithmetic"))

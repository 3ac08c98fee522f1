#!/usr/bin/env python3
"""Windows that fit: the error box is as large as its message at every length, and a message
too long for it scrolls, reachable with Tab and scrolled by the keyboard; with the desktop
scaled so that the windows' designed places would run off the screen, each window is moved
in just enough to be wholly on it (and one that can be resized is made no larger than it),
while a window that fits keeps its designed place."""

import sys

from harness import Calculator, X11TestCase, main
from support.x11 import Session
from test_error_box import error_box

DARK = 3 * 110


def inside(rect, screen):
    x, y, w, h = rect
    return x >= 0 and y >= 0 and x + w <= screen[0] and y + h <= screen[1]


class ErrorBoxSizeTest(X11TestCase):

    def message_box(self, calc, operand):
        calc.calculate(operand, "+", "1")
        return error_box(self.session, calc)

    def dark_rows(self, box):
        """Rows of the box's client area, above the button row, that hold text."""
        x, y, w, h = box.client_rect()
        shot = self.session.screenshot()
        return [cy for cy in range(h - 44)
                if any(sum(shot.pixel(x + cx, y + cy)) < DARK for cx in range(60, w - 4))]

    def test_the_box_fits_its_message(self):
        calc = self.start_calculator()
        for ones, most_rows in ((55, 60), (60, 80), (300, 160)):
            operand = "1" * ones + "a"
            with self.subTest(characters=ones + 1):
                box = self.message_box(calc, operand)
                _, _, w, h = box.client_rect()
                rows = self.dark_rows(box)
                self.assertTrue(rows, "no text in the box")
                # Below the last line of text there is no more than the button row and the
                # margins: no empty band.
                self.assertLessEqual(h - rows[-1], 70, f"a {w} x {h} box, text down to "
                                                       f"{rows[-1]}")
                self.assertLessEqual(h, most_rows + 70, f"a {w} x {h} box")
                self.session.key("Return")
                self.session.wait_gone(box)

    def test_a_long_message_scrolls_from_the_keyboard(self):
        calc = self.start_calculator()
        calc.enter("Edit1", "")
        holder = self.session.hold_selection("7" * 5000 + "x")
        try:
            calc.click_edit("Edit1", "key", "ctrl+v")
            calc.settle()
        finally:
            self.session.release(holder)
        calc.click_button("+")
        box = error_box(self.session, calc)
        x, y, w, h = box.client_rect()
        self.assertTrue(inside(box.outer_rect(), self.session.size))

        def text_area():
            return self.session.screenshot().crop(x, y, w, h - 44).data
        before = text_area()
        # Tab from OK to the text; Page Down and End scroll it.
        self.session.key("Tab", "Next", "End")
        self.session.settle(calc.program, calc.window)
        self.assertTrue(text_area() != before, "the text did not scroll")
        # Enter still dismisses the box from the text.
        self.session.key("Return")
        self.session.wait_gone(box)


SCREEN = (1366, 768)


class ScaledPlacementTest(X11TestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = Session(size=SCREEN)

    def test_windows_are_moved_onto_the_screen(self):
        session = self.session
        calc = Calculator(session, self.launch(env={"QT_SCALE_FACTOR": "2"}))
        calc.wait_active()
        calc.settle()
        outer = calc.window.outer_rect()
        self.assertTrue(inside(outer, SCREEN), f"the calculator at {outer}")
        # It fits across at its designed x (299 at 1x), so it keeps it; only y moves. (A
        # place is given in the program's pixels, two screen pixels each, and the window
        # manager's frame, which is not scaled, has one-pixel edges: a window moved before it
        # is framed may land a screen pixel off.)
        self.assertLessEqual(abs(outer[0] - 2 * 299), 1, f"the calculator at {outer}")
        self.assertGreaterEqual(outer[1] + outer[3], SCREEN[1] - 2, "moved up just enough")

        # The program text window is too tall for the screen: it is made to fit, so its
        # scroll bar's lower arrow is on the screen.
        session.key("F10", "Return")  # the menu bar's first item, "Текст программы"
        form = session.wait_window("^Form2$", pid=calc.program.pid)
        session.wait_active(form)
        session.settle(calc.program, calc.window)
        outer = form.outer_rect()
        self.assertTrue(inside(outer, SCREEN), f"the program text window at {outer}")
        self.assertLessEqual(abs(outer[0] - 2 * 297), 1, "it fits across at its designed x")
        form.close()
        session.wait_gone(form)

    def test_a_window_that_fits_keeps_its_place(self):
        calc = Calculator(self.session, self.launch())
        calc.wait_active()
        calc.settle()
        self.assertEqual(calc.window.outer_rect()[:2], (299, 171))


if __name__ == "__main__":
    sys.exit(main("x11 fitting"))

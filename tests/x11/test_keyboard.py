#!/usr/bin/env python3
"""The calculator without a mouse, and what the keyboard shows: the menu bar entered with Alt
or F10 (its current item highlighted, the focus back on the control that had it afterwards),
Up and Down moving the caret in an entry box, a paste too long for a box refused whole, and
the focused button drawn as the active one however it got the focus."""

import sys

from harness import X11TestCase, main
from support.poll import poll
from support.x11 import TIMEOUT, Clipboard

LIMIT = 30000  # characters an entry box holds


def saturated(pixel):
    """The menu highlight's colour, not the grey of the bar or the black of its text."""
    return max(pixel) - min(pixel) > 60


class MenuBar:
    """The calculator's menu bar on the screen: which item is highlighted."""

    def __init__(self, calc):
        self.calc = calc
        self.items = calc.menu_item_positions()  # found while nothing is highlighted

    def highlighted(self):
        """The label of the highlighted item, None when none is, "?" when the highlight is
        on no one item."""
        x, y, width, _ = self.calc.client_rect
        shot = self.calc.session.screenshot()
        columns = [cx for cx in range(width)
                   if sum(saturated(shot.pixel(x + cx, y + cy))
                          for cy in range(2, self.calc.menu_height - 2)) > 3]
        if not columns:
            return None
        left, right = x + columns[0], x + columns[-1]
        inside = [label for label, (cx, _) in self.items.items() if left <= cx <= right]
        return inside[0] if len(inside) == 1 else "?"

    def wait_highlighted(self, expected):
        seen = []

        def probe():
            seen.append(self.highlighted())
            return seen[-1] == expected
        try:
            poll(probe, TIMEOUT, f"the menu bar to highlight {expected!r}")
        except AssertionError:
            raise AssertionError(f"the menu bar highlights {seen[-1]!r}, not {expected!r}") \
                from None


class MenuKeyboardTest(X11TestCase):
    def test_alt_and_f10_enter_the_menu_and_the_focus_comes_back(self):
        calc = self.start_calculator()
        calc.enter("Edit2", "1")
        bar = MenuBar(calc)
        self.assertIsNone(bar.highlighted(), "an item is highlighted before the menu is used")

        with self.subTest("Alt, Right, Esc"):
            self.session.key("alt")
            bar.wait_highlighted("Текст программы")
            self.session.key("Right")
            bar.wait_highlighted("Об авторе")
            self.session.key("Left")
            bar.wait_highlighted("Текст программы")
            self.session.key("Escape")
            bar.wait_highlighted(None)
            self.session.type_text("2")
            self.assertEqual(calc.read("Edit2"), "12",
                             "the key after Esc did not reach the entry box that had the focus")

        with self.subTest("F10 with Ctrl or Alt is not F10"):
            calc.enter("Edit2", "5")
            self.session.key("ctrl+F10", "alt+F10")
            calc.settle()
            self.assertIsNone(bar.highlighted(), "F10 with a modifier entered the menu bar")
            self.session.type_text("6")
            self.assertEqual(calc.read("Edit2"), "56",
                             "a key after F10 with a modifier did not reach the entry box")

        with self.subTest("F10, Right, Enter opens the about window"):
            calc.enter("Edit2", "3")
            self.session.key("F10")
            bar.wait_highlighted("Текст программы")
            self.session.key("Right")
            bar.wait_highlighted("Об авторе")
            self.session.key("Return")
            form = self.session.wait_window("^Form3$", pid=calc.program.pid, exact="Form3")
            self.session.wait_active(form)
            form.close()
            self.session.wait_gone(form)
            calc.wait_active()
            bar.wait_highlighted(None)
            # The box's text is selected when its window is active again: the key replaces it.
            self.session.type_text("4")
            self.assertEqual(calc.read("Edit2"), "4",
                             "the key after the about window closed did not reach the entry "
                             "box that had the focus before the menu was used")


class EntryBoxTest(X11TestCase):
    def test_up_and_down_move_the_caret(self):
        calc = self.start_calculator()
        calc.enter("Edit1", "1234")  # the caret after the 4
        self.session.key("Up", "Up")
        self.session.type_text("x")
        self.session.key("Down")
        self.session.type_text("y")
        self.assertEqual(calc.read("Edit1"), "12x3y4")
        # Shift with Up selects as Shift with Left does: the typed text replaces it.
        calc.enter("Edit1", "5678")
        self.session.key("shift+Up", "shift+Up")
        self.session.type_text("0")
        self.assertEqual(calc.read("Edit1"), "560")

    def test_a_paste_is_taken_whole_or_not_at_all(self):
        calc = self.start_calculator()
        cases = [
            # (in the box, on the clipboard, in the box afterwards)
            ("12", "3" * (LIMIT - 1), "12"),             # one too many: nothing pasted
            ("12", "3" * (LIMIT - 2), "12" + "3" * (LIMIT - 2)),  # exactly full
            ("", "4" * (LIMIT + 5000), None),            # far too long for an empty box
            ("7", "89", "789"),
        ]
        for before, pasted, after in cases:
            with self.subTest(before=before, pasted=len(pasted)):
                calc.enter("Edit1", before or "x")
                if not before:
                    self.session.key("BackSpace")
                with Clipboard(self.session, pasted):
                    self.session.key("ctrl+v")
                    # Copied out again only once the paste has been handled.
                    self.assertEqual(calc.read("Edit1"), after)


class FocusLookTest(X11TestCase):
    def button_image(self, calc, label):
        x, y, w, h = calc.BUTTONS[label]
        sx, sy = calc.to_screen(x, y)
        return self.session.screenshot().crop(sx, sy, w, h).data

    def look_other_than(self, calc, label, plain, what):
        """The button's image once it differs from plain (fails if it never does)."""
        return poll(lambda: (lambda image: image if image != plain else None)(
            self.button_image(calc, label)), TIMEOUT, f"{label} to be drawn {what}")

    def test_the_focused_button_is_drawn_active(self):
        calc = self.start_calculator()
        calc.enter("Edit1", "6")
        calc.enter("Edit2", "3")
        plain = self.button_image(calc, "/")

        # Clicked (before the keyboard ever moved the focus); the pointer is then moved away,
        # so that the button is not drawn hovered.
        calc.click_button("/")
        self.session.move_pointer(2, 2)
        clicked = self.look_other_than(calc, "/", plain, "active after a click")

        # After the error box, which took the focus and gave it back.
        calc.enter("Edit2", "0")
        poll(lambda: self.button_image(calc, "/") == plain, TIMEOUT,
             "/ to be drawn plain once the focus is in an entry box")
        calc.click_button("/")
        box = self.session.wait_window("^arifmometr$", pid=calc.program.pid, exact="arifmometr")
        self.session.wait_active(box)
        self.session.move_pointer(2, 2)
        self.session.key("Return")
        self.session.wait_gone(box)
        after_box = self.look_other_than(calc, "/", plain, "active after the error box")

        # The look of the focused button: Tab from Edit1 to it.
        calc.click_edit("Edit1")
        poll(lambda: self.button_image(calc, "/") == plain, TIMEOUT,
             "/ to be drawn plain once the focus is in an entry box")
        self.session.key(*["Tab"] * 6)
        active = self.look_other_than(calc, "/", plain, "active with the focus")
        self.assertEqual(clicked, active, "/ after a click is not drawn as the focused button")
        self.assertEqual(after_box, active,
                         "/ after the error box is not drawn as the focused button")


if __name__ == "__main__":
    sys.exit(main("x11 keyboard"))

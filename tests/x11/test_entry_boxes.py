#!/usr/bin/env python3
"""The entry boxes as a keyboard and clipboard user meets them in the real window: a paste
with line breaks keeps its first line (Ctrl+V and the middle button alike), a double-click
selects the whole number, and with only a Russian keyboard layout Ctrl+A, Ctrl+C, Ctrl+V,
Ctrl+X and Ctrl+Z act on the keys where a Latin layout has those letters."""

import sys

from harness import X11TestCase, main

DARK = 3 * 110  # a pixel of text is darker than this (sum of its channels)


class PasteTest(X11TestCase):

    def test_a_paste_keeps_the_text_before_the_first_line_break(self):
        calc = self.start_calculator()
        calc.enter("Edit2", "3")
        for pasted, kept in (("12\n", "12"), ("12\r\n", "12"), ("4.5\n6\n", "4.5")):
            with self.subTest(pasted=pasted):
                calc.enter("Edit1", "")
                holder = self.session.hold_selection(pasted)
                try:
                    calc.click_edit("Edit1", "key", "--delay", "12", "ctrl+a", "ctrl+v")
                    calc.settle()
                finally:
                    self.session.release(holder)
                self.assertEqual(calc.read("Edit1"), kept)
        # And it is a number: "+" computes, no error box comes up.
        calc.click_button("+")
        calc.settle()
        self.assertEqual(calc.read("Edit3"), "7.5")
        self.assertEqual(self.session.search(pid=calc.program.pid), [calc.window])

    def test_the_middle_button_pastes_the_first_line_too(self):
        calc = self.start_calculator()
        calc.enter("Edit2", "")
        holder = self.session.hold_selection("25\nand more", selection="primary")
        try:
            calc.click_edit("Edit2", "click", "2")
            calc.settle()
        finally:
            self.session.release(holder)
        self.assertEqual(calc.read("Edit2"), "25")


class DoubleClickTest(X11TestCase):

    def text_columns(self, calc, name):
        """Screen x of the first and last columns of dark text in the box."""
        x, y, w, h = calc.EDITS[name]
        left, top = calc.to_screen(x, y)
        shot = self.session.screenshot()
        columns = [left + cx for cx in range(3, w - 3)
                   if any(sum(shot.pixel(left + cx, top + cy)) < DARK for cy in range(4, h - 4))]
        self.assertTrue(columns, f"no text seen in {name}")
        return columns[0], columns[-1], top + h // 2

    def test_a_double_click_selects_the_whole_number(self):
        calc = self.start_calculator()
        for number in ("0,3", "1234.5678", "1,5E-20", "-12.5e+3"):
            calc.enter("Edit1", number)
            calc.click_edit("Edit2")  # the caret leaves Edit1; its selection goes with it
            calc.settle()
            first, last, middle = self.text_columns(calc, "Edit1")
            for where, at in (("first character", first + 1), ("last character", last - 1)):
                with self.subTest(number=number, on=where):
                    copied = self.session.copied_by(
                        lambda: self.session.xdo("mousemove", str(at), str(middle),
                                                 "click", "--repeat", "2", "--delay", "80", "1",
                                                 "key", "ctrl+c"),
                        settle=calc.settle)
                    self.assertEqual(copied, number)


class RussianLayoutTest(X11TestCase):
    """Only the Russian layout is loaded; xdotool sends the Cyrillic letters of the keys."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.tool(["setxkbmap", "-layout", "ru"])

    def shortcut(self, calc, name, *letters):
        """Clicks into a box and presses Ctrl with each of the keys (named by the Cyrillic
        letter they give)."""
        keys = [f"ctrl+Cyrillic_{letter}" for letter in letters]
        calc.click_edit(name, "key", "--delay", "12", *keys)

    def copied(self, calc, name):
        """The box's text, selected and copied with the Russian layout's Ctrl+A, Ctrl+C."""
        return self.session.copied_by(lambda: self.shortcut(calc, name, "ef", "es"),
                                      settle=calc.settle)

    def test_shortcuts_follow_the_latin_keys(self):
        self.assertIn("ru", self.session.tool(["setxkbmap", "-query"]))
        calc = self.start_calculator()
        calc.wait_active()
        calc.click_edit("Edit1", "type", "--delay", "12", "12.5")
        calc.settle()
        self.assertEqual(self.copied(calc, "Edit1"), "12.5")  # Ctrl+A, Ctrl+C

        holder = self.session.hold_selection("-3")
        try:
            self.shortcut(calc, "Edit2", "em")  # Ctrl+V
            calc.settle()
        finally:
            self.session.release(holder)
        self.assertEqual(self.copied(calc, "Edit2"), "-3")

        # Ctrl+X takes the text out; Ctrl+Z brings it back.
        cut = self.session.copied_by(lambda: self.shortcut(calc, "Edit2", "ef", "che"),
                                     settle=calc.settle)
        self.assertEqual(cut, "-3")
        self.assertIsNone(self.copied(calc, "Edit2"), "Edit2 after Ctrl+X")
        self.shortcut(calc, "Edit2", "ya")
        calc.settle()
        self.assertEqual(self.copied(calc, "Edit2"), "-3")

        # The letters themselves are still typed as letters.
        calc.click_edit("Edit3", "key", "--delay", "12", "ctrl+Cyrillic_ef", "BackSpace",
                        "Cyrillic_ef")
        calc.settle()
        self.assertEqual(self.copied(calc, "Edit3"), "ф")


if __name__ == "__main__":
    sys.exit(main("x11 entry boxes"))

#!/usr/bin/env python3
"""The two information windows opened from the menu: "Текст программы" (Form2) and "Об авторе"
(Form3). Each comes up as one new window, framed at its place and size, transient for the
calculator; the calculator takes no input while it is up; closing it gives the calculator back.
Form3 shows the portrait."""

import sys

from harness import X11TestCase, main
from support.poll import poll
from support.x11 import SCREEN_SIZE, Clipboard

SILVER = (192, 192, 192)


def overlaps(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


class InfoWindowTest(X11TestCase):
    def open_from_menu(self, calc, item, caption):
        """Chooses the menu item; returns the one new visible window, which must be captioned
        caption."""
        before = set(self.session.search(pid=calc.program.pid))
        calc.choose(item)
        form = self.session.wait_window(f"^{caption}$", pid=calc.program.pid, exact=caption)
        calc.settle()  # any other window the choice brings up is up now too
        new = set(self.session.search(pid=calc.program.pid)) - before
        self.assertEqual(new, {form}, f"new visible windows after choosing {item}")
        return form

    def check_frame(self, form, outer):
        """The frame's outer rectangle comes to be outer (the window settles its size once the
        window manager has framed it)."""
        seen = []

        def settled():
            seen.append(form.outer_rect())
            return seen[-1] == outer
        try:
            poll(settled, 5.0, f"{form.name()} framed at {outer}")
        except AssertionError:
            self.fail(f"{form.name()}'s frame is at {seen[-1]}, not {outer} "
                      "(outer x, y, width, height)")

    def check_calculator_blocked_and_back(self, calc, form, close):
        """With 1 and 1 typed and Edit3 at "0", a click on "+" while form is up leaves Edit3
        as it was; closing form by close() hides it and "+" works again."""
        button = calc.BUTTONS["+"]
        button_on_screen = (*calc.to_screen(button[0], button[1]), button[2], button[3])
        if overlaps(form.outer_rect(), button_on_screen):
            # Moved aside (as a user would) so that the click reaches the calculator.
            _, _, w, h = form.outer_rect()
            target = (SCREEN_SIZE[0] - w - 4, SCREEN_SIZE[1] - h - 4)
            form.move(*target)
            poll(lambda: not overlaps(form.outer_rect(), button_on_screen), 5.0,
                 f"{form!r} to move off the calculator's + button")

        self.assertIn("_NET_WM_STATE_MODAL", form.net_wm_state(),
                      "the window manager is not told that the window is modal")
        calc.click_button("+")
        calc.settle()
        self.assertTrue(form.viewable(), "the window went away on a click on the calculator")
        # The window manager keeps the keyboard in the modal window.
        self.assertEqual(self.session.active_window(), form.id,
                         "a click on the calculator took the keyboard from the window")
        self.assertTrue(calc.program.running(), "the program ended")

        close(form)
        self.session.wait_gone(form)
        self.assertTrue(calc.program.running(), "closing the window ended the program")
        self.assertEqual(calc.read("Edit3"), "0",
                         "Edit3 changed: the click on + reached the calculator")
        calc.click_button("+")
        self.assertEqual(calc.read("Edit3"), "2", "+ does not work once the window is closed")

    def start_with_a_sum(self):
        calc = self.start_calculator()
        calc.calculate("1", "-", "1")
        self.assertEqual(calc.read("Edit3"), "0", "Edit3 after 1 - 1")
        return calc

    def test_listing_window(self):
        calc = self.start_with_a_sum()
        form = self.open_from_menu(calc, "Текст программы", "Form2")
        self.check_frame(form, (297, 225, 342, 425))
        self.assertEqual(form.transient_for(), calc.window.id,
                         "Form2's WM_TRANSIENT_FOR is not the calculator window")
        self.check_calculator_blocked_and_back(calc, form, lambda w: w.close())

    def test_about_window(self):
        calc = self.start_with_a_sum()
        form = self.open_from_menu(calc, "Об авторе", "Form3")
        self.check_frame(form, (641, 229, 303, 176))
        self.assertEqual(form.transient_for(), calc.window.id,
                         "Form3's WM_TRANSIENT_FOR is not the calculator window")

        def alt_f4(window):
            window.activate()
            self.session.wait_active(window)
            self.session.key("alt+F4")
        self.check_calculator_blocked_and_back(calc, form, alt_f4)

    def test_listing_pastes_with_and_without_a_clipboard(self):
        """With nobody owning the clipboard or the selection, the paste keys and the middle
        button in the listing do nothing (they used to end the program); with text offered,
        each inserts it as plain text."""
        calc = self.start_calculator()
        form = self.open_from_menu(calc, "Текст программы", "Form2")
        x, y, _, _ = form.client_rect()
        self.session.click(x + 60, y + 40)
        calc.settle()
        self.assertIsNone(self.session.clipboard(), "something owns the clipboard")
        self.session.key("ctrl+v", "shift+Insert")
        self.session.click(x + 60, y + 40, button=2)
        calc.settle()
        self.assertTrue(calc.program.running(), "the program ended on a paste of nothing: "
                        + calc.program.stderr()[-2000:])
        self.assertTrue(form.viewable(), "the listing window went away")

        def listing():
            return self.session.copied_by(lambda: self.session.key("ctrl+a", "ctrl+c"),
                                          settle=calc.settle)
        before = listing()
        self.assertIsNotNone(before, "the listing could not be copied")
        for keys in (("ctrl+Home", "ctrl+v"), ("ctrl+Home", "shift+Insert")):
            with Clipboard(self.session, "Вставка 1\n"):
                self.session.key(*keys)
                calc.settle()
            self.assertTrue(listing().startswith("Вставка 1\n"), f"{keys[1]} inserted nothing")
        with Clipboard(self.session, "выделение", selection="primary"):
            self.session.click(x + 60, y + 40, button=2)
            calc.settle()
        self.assertIn("выделение", listing(), "the middle button inserted nothing")
        self.assertTrue(calc.program.running())

    def test_about_window_shows_the_portrait(self):
        calc = self.start_calculator()
        form = self.open_from_menu(calc, "Об авторе", "Form3")
        self.session.move_pointer(5, 5)
        # The picture box is 100 x 100 at client 16,16; allow a row or column of edge.
        x, y = form.to_screen(17, 17)
        # the picture is decoded at the window's first paint, some time after it is mapped
        shot = self.session.wait_painted((x, y, 98, 98))
        pixels = [p for _, p in shot.pixels(x, y, 98, 98)]
        not_silver = sum(1 for p in pixels if p != SILVER)
        colours = len(set(pixels))
        self.assertGreater(not_silver, len(pixels) * 0.9,
                           f"only {not_silver} of {len(pixels)} pixels of the picture box are "
                           "not the window's silver: no picture")
        self.assertGreaterEqual(colours, 64,
                                f"only {colours} distinct colours in the picture box: no "
                                "photograph")
        self.assertEqual(shot.pixel(*form.to_screen(8, 60)), SILVER,
                         "the window's background beside the picture")


if __name__ == "__main__":
    sys.exit(main("x11 information windows"))

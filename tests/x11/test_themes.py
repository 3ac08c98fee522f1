#!/usr/bin/env python3
"""A dark desktop theme, as a GNOME-style desktop gives it to Qt programs (Qt's GTK platform
theme with GTK's Adwaita:dark): every text of the real program whose colours come from the
desktop stays readable, with a contrast of at least 4.5:1 measured on the screen's pixels
against the background it is drawn on. The windows' silver and the labels' red and yellow are
fixed by the program and stay as they are; the text drawn on the silver (the menu bar) must
follow the silver, not the theme."""

import sys

from harness import Calculator, X11TestCase, main
from support.poll import poll

DARK_THEME = {"QT_QPA_PLATFORMTHEME": "gtk3", "GTK_THEME": "Adwaita:dark"}
LEAST_CONTRAST = 4.5
SILVER = (192, 192, 192)


def luminance(rgb):
    def linear(c):
        v = c / 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)))
    return (lb + 0.05) / (la + 0.05)


def text_contrast(shot, rect):
    """(background, text colour, contrast) in the rectangle: the background is its most common
    colour, the text colour the pixel that stands out most from it (the core of a stroke)."""
    counts = {}
    for _, p in shot.pixels(*rect):
        counts[p] = counts.get(p, 0) + 1
    background = max(counts, key=counts.get)
    text = max(counts, key=lambda p: contrast(p, background))
    return background, text, contrast(text, background)


class DarkThemeTest(X11TestCase):
    def check_readable(self, shot, rect, what, background=None):
        back, text, ratio = text_contrast(shot, rect)
        if background is not None:
            self.assertEqual(back, background, f"the background of {what}")
        self.assertGreater(ratio, 1.5, f"no text found in {what}")
        self.assertGreaterEqual(ratio, LEAST_CONTRAST,
                                f"{what}: text {text} on {back}, contrast {ratio:.2f}:1")

    def test_texts_keep_their_contrast(self):
        session = self.session
        calc = self.start_calculator(env=DARK_THEME)
        calc.wait_active()
        # The theme is in force: the entry boxes take its dark base colour.
        shot = session.screenshot()
        edit_x, edit_y, edit_w, edit_h = calc.EDITS["Edit1"]
        base = shot.pixel(*calc.to_screen(edit_x + edit_w - 4, edit_y + edit_h // 2))
        self.assertLess(luminance(base), 0.1, f"the entry box is {base}: no dark theme")

        x, y, w, _ = calc.client_rect
        self.check_readable(shot, (x, y + 1, w, calc.menu_height - 2), "the menu bar",
                            background=SILVER)

        calc.calculate("8", "*", "6")

        def answered():
            image = session.screenshot()
            return image if text_contrast(image, (*calc.to_screen(edit_x + 3, 88 + 3),
                                                  60, 15))[2] > 1.5 else None
        shot = poll(answered, what="the answer in Edit3")
        for name, (cx, cy, cw, ch) in calc.EDITS.items():
            self.check_readable(shot, (*calc.to_screen(cx + 3, cy + 3), cw - 6, ch - 6), name)
        for label, (cx, cy, cw, ch) in calc.BUTTONS.items():
            self.check_readable(shot, (*calc.to_screen(cx + 4, cy + 4), cw - 8, ch - 8),
                                f"the button {label}")

        calc.calculate("5", "/", "0")
        box = session.wait_window("^arifmometr$", pid=calc.program.pid)
        session.wait_active(box)
        bx, by, bw, bh = box.client_rect()
        # The message stands right of the stop icon, above the OK button.
        self.check_readable(session.screenshot(), (bx + bw * 2 // 5, by + 4, bw * 3 // 5 - 4,
                                                   bh * 2 // 5), "the error box's message")
        session.key("Return")
        session.wait_gone(box)

        calc.wait_active()
        calc.choose("Текст программы")
        form = session.wait_window("^Form2$", pid=calc.program.pid, exact="Form2")
        session.move_pointer(1, 1)
        fx, fy, _, _ = form.client_rect()

        def listing():
            image = session.screenshot()
            return image if text_contrast(image, (fx + 12, fy + 12, 280, 100))[2] > 1.5 \
                else None
        self.check_readable(poll(listing, what="the listing"), (fx + 12, fy + 12, 280, 100),
                            "the listing in Form2")


if __name__ == "__main__":
    sys.exit(main("x11 themes"))

#!/usr/bin/env python3
"""The desktop's scale factor, through QT_SCALE_FACTOR and through Xft.dpi: every window, font,
box and picture of the real program grows uniformly. At 2 the calculator, the error box and
the about window's client areas are twice their size at 1 in screen pixels, and the calculator
looks like its 1x picture enlarged (same layout, text redrawn at the larger size); the portrait
is enlarged smoothly, not in blocks. At 1.5 the sizes are within a pixel of 1.5 times."""

import sys

from harness import Calculator, X11TestCase, main
from support.image import scaled_difference
from support.poll import poll
from support.x11 import Session

SCREEN = (2048, 1536)
ABOUT_ITEM = "Об авторе"


def dimensions(image):
    return image.width, image.height


def uniform_blocks(image, x, y, size):
    """The share of the 2 x 2 blocks in the square that are of one colour (an image enlarged
    by repeating pixels is made of nothing else)."""
    same = blocks = 0
    for by in range(y, y + size, 2):
        for bx in range(x, x + size, 2):
            colours = {image.pixel(bx + dx, by + dy) for dx in (0, 1) for dy in (0, 1)}
            same += len(colours) == 1
            blocks += 1
    return same / blocks


class ScalingTest(X11TestCase):
    reference = None   # what the program shows at 1x
    about_item = None  # the menu item "Об авторе" at 1x, in the client area

    @classmethod
    def setUpClass(cls):
        cls.session = Session(size=SCREEN)

    def observe(self, env=None):
        """Starts the program and returns what it shows: the calculator's client area, the
        error box for 5 / 0, and the about window's client area."""
        session = self.session
        calc = Calculator(session, self.launch(env=env or {}))
        calc.wait_active()
        x, y, w, h = calc.window.client_rect()
        seen = {"calculator": session.screenshot().crop(x, y, w, h)}

        # The focus starts in Edit1; Tab leads to Edit2, then past Edit3 and three buttons
        # to "/".
        session.type_text("5")
        session.key("Tab")
        session.type_text("0")
        session.key(*["Tab"] * 5, "space")
        box = session.wait_window("^arifmometr$", pid=calc.program.pid)
        session.wait_active(box)
        seen["box"] = box.client_rect()[2:]
        session.key("Return")
        session.wait_gone(box)

        scale = w / Calculator.CLIENT[0]
        if scale == 1:
            # The menu item's place at 1x, found from its text; at other scales, scaled.
            menu_x, menu_y = calc.menu_item_positions()[ABOUT_ITEM]
            ScalingTest.about_item = (menu_x - x, menu_y - y)
        session.click(x + round(ScalingTest.about_item[0] * scale),
                      y + round(ScalingTest.about_item[1] * scale))
        form = session.wait_window("^Form3$", pid=calc.program.pid)
        session.move_pointer(1, 1)
        fx, fy, fw, fh = form.client_rect()
        left = round(16 * scale)

        def portrait():
            # The picture is drawn at the first paint: wait for its box to be filled.
            shot = session.screenshot()
            corner = shot.pixel(fx + left + 2, fy + left + 2)
            return shot if corner != (192, 192, 192) else None
        shot = poll(portrait, what="the portrait")
        seen["about"] = shot.crop(fx, fy, fw, fh)
        return seen

    def observe_scaled(self, env):
        if ScalingTest.reference is None:
            ScalingTest.reference = self.observe()
        return self.observe(env)

    def check_scaled(self, seen, scale, exact):
        ref = self.reference
        tolerance = 0 if exact else 1
        for name, (w1, h1), (w, h) in (
                ("calculator", dimensions(ref["calculator"]), dimensions(seen["calculator"])),
                ("error box", ref["box"], seen["box"])):
            with self.subTest(window=name):
                self.assertLessEqual(abs(w - w1 * scale), tolerance + 0.5, f"{name} width {w}")
                self.assertLessEqual(abs(h - h1 * scale), tolerance + 0.5, f"{name} height {h}")
        # The about window's client area is its outer size less the window manager's frame,
        # which is not scaled: its rounding to whole pixels on each side may cost a pixel or two.
        (w1, h1), (w, h) = dimensions(ref["about"]), dimensions(seen["about"])
        self.assertLessEqual(abs(w - w1 * scale), 2 * scale, f"about window width {w}")
        self.assertLessEqual(abs(h - h1 * scale), 2 * scale, f"about window height {h}")

        difference = scaled_difference(ref["calculator"], seen["calculator"], scale)
        # (About 1.5 for text drawn afresh at the larger size; a layout that is off by a few
        # pixels passes 3.)
        self.assertLess(difference, 3, f"the calculator does not look like its 1x picture "
                                       f"enlarged: mean difference {difference:.2f}")
        left, size = round(16 * scale), round(100 * scale)
        difference = scaled_difference(ref["about"].crop(16, 16, 100, 100),
                                     seen["about"].crop(left, left, size, size), scale)
        self.assertLess(difference, 4, f"the portrait is not the 1x portrait enlarged: mean "
                                       f"difference {difference:.2f}")
        if scale == 2:
            share = uniform_blocks(seen["about"], left, left, size)
            self.assertLess(share, 0.5, f"{share:.0%} of the portrait's 2 x 2 blocks are of "
                                        "one colour: enlarged by repeating pixels")

    def test_scale_factor_2(self):
        self.check_scaled(self.observe_scaled({"QT_SCALE_FACTOR": "2"}), 2, exact=True)

    def test_scale_factor_1_5(self):
        self.check_scaled(self.observe_scaled({"QT_SCALE_FACTOR": "1.5"}), 1.5, exact=False)

    def test_xft_dpi_192(self):
        if ScalingTest.reference is None:
            ScalingTest.reference = self.observe()
        self.session.tool(["xrdb", "-merge"], input=b"Xft.dpi: 192\n")
        try:
            seen = self.observe()
        finally:
            self.session.tool(["xrdb", "-remove"])
        self.check_scaled(seen, 2, exact=True)


if __name__ == "__main__":
    sys.exit(main("x11 scaling"))

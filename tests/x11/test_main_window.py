#!/usr/bin/env python3
"""The calculator window as it comes up: one window, its size, place and frame, its colours."""

import sys

from harness import PROGRAMS, Calculator, X11TestCase, main

SILVER = (192, 192, 192)
RED = (255, 0, 0)
YELLOW = (255, 255, 0)


class MainWindowTest(X11TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.program = cls.session.launch(PROGRAMS.program)
            cls.calc = Calculator(cls.session, cls.program)
        except BaseException:
            super().tearDownClass()
            raise

    def setUp(self):
        self.assertTrue(self.program.running(), "the program ended by itself")

    def test_exactly_one_window_captioned_calculator(self):
        windows = self.session.search(pid=self.program.pid)
        self.assertEqual(windows, [self.calc.window],
                         "the visible top-level windows of the process")
        self.assertEqual(self.calc.window.name(), "Калькулятор")
        self.assertEqual(self.calc.window.info()["map_state"], "IsViewable")

    def test_client_area_size(self):
        _, _, width, height = self.calc.window.client_rect()
        self.assertEqual(width, 317, "client width")
        menu = height - 200
        self.assertTrue(15 <= menu <= 40,
                        f"client height {height} leaves {menu} px for the menu bar, not 15..40 "
                        "(so the area below it is not 200 high)")

    def test_frame_outer_corner(self):
        left, right, top, bottom = self.calc.window.frame_extents()
        self.assertGreater(top, 0, "openbox gave the window no title bar")
        x, y, _, _ = self.calc.window.client_rect()
        self.assertEqual((x - left, y - top), (299, 171), "the frame's outer top-left corner")

    def test_not_resizable(self):
        hints = self.calc.window.normal_hints()
        _, _, width, height = self.calc.window.client_rect()
        self.assertIn("min", hints, "WM_NORMAL_HINTS has no minimum size")
        self.assertIn("max", hints, "WM_NORMAL_HINTS has no maximum size")
        self.assertEqual(hints["min"], hints["max"], "minimum and maximum size differ")
        self.assertEqual(hints["min"], (width, height), "fixed size is not the window's size")

    def test_colours_on_screen(self):
        calc = self.calc
        # once the window is painted: the labels' texts are drawn
        x, y = calc.to_screen(184, 24)
        shot = self.session.wait_painted((x, y, 100, 80))

        def at(cx, cy):
            return shot.pixel(*calc.to_screen(cx, cy))

        def region(x0, x1, y0, y1):
            return [pixel for _, pixel in
                    shot.pixels(*calc.to_screen(x0, y0), x1 - x0 + 1, y1 - y0 + 1)]

        with self.subTest("silver background"):
            for spot in ((10, 10), (300, 190), (5, 195), (280, 120)):
                self.assertEqual(at(*spot), SILVER, f"background at client {spot}")
        with self.subTest("red first-number label"):
            self.assertIn(RED, region(184, 290, 24, 44),
                          "no pure red pixel inside the 'Первое число' label")
        with self.subTest("red second-number label"):
            self.assertIn(RED, region(184, 289, 56, 76),
                          "no pure red pixel inside the 'Второе число' label")
        with self.subTest("yellow answer label"):
            self.assertIn(YELLOW, region(184, 232, 88, 108),
                          "no pure yellow pixel inside the 'Ответ' label")
            self.assertNotIn(RED, region(184, 232, 88, 108), "red inside the 'Ответ' label")
        with self.subTest("white entry boxes"):
            for name, (x, y, w, h) in Calculator.EDITS.items():
                # the right half of the box, inside its border: no caret, no text
                pixels = region(x + w // 2, x + w - 5, y + 4, y + h - 5)
                dark = [p for p in pixels if min(p) < 235]
                self.assertFalse(dark, f"{name}'s interior is not white: {dark[:5]}")
        with self.subTest("the labels are not on the entry boxes"):
            self.assertNotIn(RED, region(32, 168, 24, 44), "red inside Edit1")


if __name__ == "__main__":
    sys.exit(main("x11 main window"))

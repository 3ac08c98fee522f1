#!/usr/bin/env python3
"""The entry boxes on Wayland with only a Russian keyboard layout: Ctrl+A, Ctrl+C and Ctrl+V
act on the keys where a Latin layout has A, C and V (the compositor sends hardware key codes
and a Russian keymap), and a pasted line keeps only its text before the line break."""

import subprocess
import sys
import unittest

import test_wayland  # (first: it makes tests/support importable)
from support import wayland  # noqa: E402
from support.display import Sway  # noqa: E402
from support.poll import poll  # noqa: E402
from support.process import end_process, start  # noqa: E402
from support.wayland import MOD_CONTROL  # noqa: E402

# The session's one keymap: Russian only, evdev key codes.
assert b"pc+ru+inet(evdev)" in wayland.keymap("ru")


class RussianLayoutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sway = Sway(layout="ru")

    @classmethod
    def tearDownClass(cls):
        cls.sway.close()

    def test_shortcuts_and_a_multi_line_paste(self):
        # The program is started as the other Wayland tests start it: until a copy with Ctrl
        # and the keys of A and C brings back the "1" typed into the first box, which with
        # this keymap takes the shortcuts by the keys' places. (Keys are named by the Latin
        # layout's letter on them, support.wayland.CHARS; here they give the Russian letters.)
        test_wayland.WaylandTest.start(self)
        keyboard = self.sway.input

        offered = "3.5\n4\n"
        holder = start(["wl-copy", "--foreground", "--", offered], env=self.sway.env(),
                       stderr=subprocess.DEVNULL)
        self.addCleanup(end_process, holder)
        poll(lambda: self.sway.clipboard() == offered, what="wl-copy to offer the text")
        keyboard.press("a", MOD_CONTROL)
        keyboard.press("v", MOD_CONTROL)
        # The box's text copied after the paste replaces wl-copy's offer (the keys are taken
        # in order, so the paste has read the offer by then).
        keyboard.press("a", MOD_CONTROL)
        keyboard.press("c", MOD_CONTROL)
        def copied():
            text = self.sway.clipboard()
            return text if text != offered else None
        self.assertEqual(poll(copied, what="a copy of the box after the paste"), "3.5")


if __name__ == "__main__":
    sys.exit(test_wayland.main(tools=("sway", "swaymsg", "wl-copy", "wl-paste", "setpriv")))

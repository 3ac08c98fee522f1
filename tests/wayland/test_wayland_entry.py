#!/usr/bin/env python3
"""The entry boxes on Wayland with only a Russian keyboard layout: Ctrl+A, Ctrl+C and Ctrl+V
act on the keys where a Latin layout has A, C and V (the compositor sends hardware key codes
and a Russian keymap), and a pasted line keeps only its text before the line break."""

import subprocess
import sys
import unittest

import compositor
import test_wayland
from compositor import MOD_CONTROL, Sway, end_process, poll

# The session's one keymap: Russian only, evdev key codes.
compositor.KEYMAP = compositor.KEYMAP.replace(b"pc+us+inet(evdev)", b"pc+ru+inet(evdev)")
assert b"pc+ru+inet(evdev)" in compositor.KEYMAP

class RussianLayoutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sway = Sway()

    @classmethod
    def tearDownClass(cls):
        cls.sway.close()

    def test_shortcuts_and_a_multi_line_paste(self):
        # The program is started as the other Wayland tests start it: until a copy with Ctrl
        # and the keys of A and C brings back the "1" typed into the first box, which with
        # this keymap takes the shortcuts by the keys' places. (Keys are named by the Latin
        # layout's letter on them, compositor.CHARS; here they give the Russian letters.)
        test_wayland.WaylandTest.start(self)
        keyboard = self.sway.input

        offered = "3.5\n4\n"
        holder = subprocess.Popen(["wl-copy", "--foreground", "--", offered],
                                  env=self.sway.env(), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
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

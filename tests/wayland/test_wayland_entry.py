#!/usr/bin/env python3
"""The entry boxes on Wayland with only a Russian keyboard layout: Ctrl+A, Ctrl+C and Ctrl+V
act on the keys where a Latin layout has A, C and V (the compositor sends hardware key codes
and a Russian keymap), and a pasted line keeps only its text before the line break."""

import argparse
import os
import shutil
import subprocess
import sys
import unittest

import compositor
from compositor import MOD_CONTROL, Sway, end_process, poll

# The session's one keymap: Russian only, evdev key codes.
compositor.KEYMAP = compositor.KEYMAP.replace(b"pc+us+inet(evdev)", b"pc+ru+inet(evdev)")
assert b"pc+ru+inet(evdev)" in compositor.KEYMAP

PROGRAM = None
CAPTION = "Калькулятор"


class RussianLayoutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sway = Sway()

    @classmethod
    def tearDownClass(cls):
        cls.sway.close()

    def test_shortcuts_and_a_multi_line_paste(self):
        env = self.sway.env()
        env["QT_QPA_PLATFORM"] = "wayland"
        program = subprocess.Popen([PROGRAM], env=env, cwd=env["HOME"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(end_process, program)
        self.sway.wait_view(CAPTION, program.pid, program)
        # (Keys are named by the Latin layout's letter on them, compositor.CHARS; with this
        # keymap they give the Russian letters.)
        keyboard = self.sway.input
        # Keys that reach the window in the first moments after it is mapped may be lost: the
        # first copy is tried until one comes through.
        for _ in range(20):
            self.sway.clear_clipboard()
            keyboard.press("a", MOD_CONTROL)
            keyboard.type("12")
            keyboard.press("a", MOD_CONTROL)
            keyboard.press("c", MOD_CONTROL)
            try:
                copied = poll(self.sway.clipboard, 1.0, "a copy to the clipboard")
                break
            except AssertionError:
                continue
        else:
            self.fail("no copy with Ctrl and the keys of A and C")
        self.assertEqual(copied, "12")

        holder = subprocess.Popen(["wl-copy", "--foreground", "--", "3.5\n4\n"],
                                  env=self.sway.env(), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        self.addCleanup(end_process, holder)
        poll(lambda: self.sway.clipboard() == "3.5\n4\n", what="wl-copy to offer the text")
        keyboard.press("a", MOD_CONTROL)
        keyboard.press("v", MOD_CONTROL)
        # The box's text copied after the paste replaces wl-copy's offer (the keys are taken
        # in order, so the paste has read the offer by then).
        keyboard.press("a", MOD_CONTROL)
        keyboard.press("c", MOD_CONTROL)
        copied = poll(lambda: (lambda text: text if text != "3.5\n4\n" else None)(
            self.sway.clipboard()), what="a copy of the box after the paste")
        self.assertEqual(copied, "3.5")


def main():
    global PROGRAM
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--program", required=True)
    options, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(options.program)
    for tool in ("sway", "swaymsg", "wl-copy", "wl-paste", "setpriv"):
        if shutil.which(tool) is None:
            print(f"wayland: {tool} is not installed (scripts/deps.sh test)", file=sys.stderr)
            return 2
    result = unittest.main(module="__main__", argv=[sys.argv[0], *rest], exit=False,
                           verbosity=2).result
    return 0 if result.wasSuccessful() and result.testsRun > 0 else 1


if __name__ == "__main__":
    sys.exit(main())

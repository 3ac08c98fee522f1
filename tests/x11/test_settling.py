#!/usr/bin/env python3
"""The harness's wait for the program to have handled its input (Session.settle): input sent
while the program cannot run yet (stopped by SIGSTOP, as a busy program would be) has had all
its effects once settle returns, with no pause guessed anywhere."""

import os
import signal
import sys

from harness import X11TestCase, main

# Enough keys to keep the program busy for a while after it is let go.
TYPED = "1234567890" * 150


class SettleTest(X11TestCase):
    def test_queued_typing_and_menu_click_are_handled_when_settle_returns(self):
        calc = self.start_calculator()
        calc.menu_item_positions()  # read from the screen while the program can still paint
        calc.wait_active()
        calc.settle()
        pid = calc.program.pid
        os.kill(pid, signal.SIGSTOP)
        try:
            calc.click_edit("Edit1", "type", "--delay", "1", "--", TYPED)
            calc.choose("Текст программы")
            self.assertEqual(self.session.search("^Form2$", pid=pid), [],
                             "a stopped program showed a window")
        finally:
            os.kill(pid, signal.SIGCONT)
        calc.settle()
        # No waiting from here on: everything must already be as the input left it.
        forms = self.session.search("^Form2$", pid=pid)
        self.assertEqual(len(forms), 1, "Form2 is not up once the program has settled")
        self.assertTrue(forms[0].viewable())
        forms[0].close()
        self.session.wait_gone(forms[0])
        self.assertEqual(calc.read("Edit1"), TYPED, "the keys typed while it was stopped")


if __name__ == "__main__":
    sys.exit(main("x11 settling"))

#!/usr/bin/env python3
"""Every way of ending the program ends it with exit code 0: the menu's "Выход", the window
manager's close (a close request and Alt+F4), SIGTERM and SIGINT, also with a window open."""

import signal
import sys

from harness import X11TestCase, main


class EndingTest(X11TestCase):
    def test_menu_exit(self):
        calc = self.start_calculator()
        calc.choose("Выход")
        self.assertExits(calc.program, 0, what="after Выход")

    def test_window_manager_close_request(self):
        calc = self.start_calculator()
        calc.window.close()
        self.assertExits(calc.program, 0, what="after _NET_CLOSE_WINDOW")

    def test_alt_f4(self):
        calc = self.start_calculator()
        calc.wait_active()
        # The window manager and the program have both handled the window's activation
        # before the key is pressed.
        calc.settle()
        self.session.key("alt+F4")
        try:
            self.assertExits(calc.program, 0, what="after Alt+F4")
        except AssertionError as e:
            raise AssertionError(
                f"{e}; the calculator window viewable: {calc.window.viewable()}, active: "
                f"{self.session.active_window() == calc.window.id}; standard error: "
                f"{calc.program.stderr()[-1000:]!r}; openbox: "
                f"{self.session.log_tail('openbox.log')[-1000:]!r}") from None

    def test_termination_signals(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                calc = self.start_calculator()
                calc.program.signal(sig)
                self.assertExits(calc.program, 0, what=f"after {sig.name}")

    def test_sigterm_with_the_listing_window_open(self):
        calc = self.start_calculator()
        calc.choose("Текст программы")
        self.session.wait_window("^Form2$", pid=calc.program.pid, exact="Form2")
        calc.program.signal(signal.SIGTERM)
        self.assertExits(calc.program, 0, what="after SIGTERM with Form2 open")

    def test_sigterm_with_the_failure_box_up(self):
        calc = self.start_calculator()
        calc.calculate("5", "/", "0")
        self.session.wait_window("^arifmometr$", pid=calc.program.pid, exact="arifmometr")
        calc.program.signal(signal.SIGTERM)
        self.assertExits(calc.program, 0, what="after SIGTERM with the failure box up")


if __name__ == "__main__":
    sys.exit(main("x11 ending"))

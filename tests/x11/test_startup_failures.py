#!/usr/bin/env python3
"""Start-up that fails: the test build's injected failures bring up the runtime-error box or
the last-resort box and end with their exit codes; without a display the program says so in
one line and ends."""

import os
import subprocess
import sys
import tempfile
import unittest

from harness import PROGRAMS, X11TestCase, main
from support.poll import poll
from support.process import run_tool
from support.x11 import Session

STARTUP_TIMEOUT = 10.0


def stop_red_pixels(shot, rect):
    """Pixels of the rectangle in the saturated red of a stop icon."""
    return [p for _, p in shot.pixels(*rect) if p[0] >= 180 and p[1] <= 90 and p[2] <= 90]


class InjectedFailureTest(X11TestCase):
    def setUp(self):
        if PROGRAMS.faulty is None or not os.access(PROGRAMS.faulty, os.X_OK):
            self.skipTest("no test build with injectable failures (give --faulty)")

    def failing_start(self, step, caption):
        """Starts the test build failing at step; returns the run and its one visible window,
        which must be the box captioned caption, up and active."""
        run = self.launch(PROGRAMS.faulty, env={"ARIF_INJECT_FAULT": step})
        box = self.session.wait_window(f"^{caption}$", pid=run.pid, exact=caption)
        self.assertEqual(self.session.search(pid=run.pid), [box],
                         "visible windows of the process besides the box")
        self.session.wait_active(box)
        self.session.wait_painted(box.client_rect())  # its message is drawn
        return run, box

    def test_window_creation_failures_end_through_the_last_resort_box(self):
        for step in ("Form1", "Form2", "Form3"):
            with self.subTest(step=step):
                run, box = self.failing_start(step, "Application Error")
                self.assertTrue(stop_red_pixels(self.session.screenshot(), box.client_rect()),
                                "the last-resort box shows no stop icon")
                self.session.key("Return")
                self.assertExits(run, 1, what=f"after the box for a failure at {step}")

    def test_failure_after_showing_the_calculator(self):
        run = self.launch(PROGRAMS.faulty, env={"ARIF_INJECT_FAULT": "show"})
        box = self.session.wait_window("^Application Error$", pid=run.pid,
                                       exact="Application Error")
        self.session.wait_active(box)
        self.session.key("Return")
        self.assertExits(run, 1, what="after the box for a failure at show")

    def runtime_error_start(self, step):
        run, box = self.failing_start(step, "Error")
        self.assertFalse(stop_red_pixels(self.session.screenshot(), box.client_rect()),
                         "the runtime-error box shows an icon")
        self.session.key("Return")
        self.assertExits(run, 217, what=f"after the box for a failure at {step}")

    def test_application_failure_ends_through_the_runtime_error_box(self):
        self.runtime_error_start("application")

    def test_failures_before_the_toolkit_end_through_the_runtime_error_box(self):
        # The arithmetic environment and the regional settings are set up before the window
        # toolkit; a failure there must still be shown in the runtime-error box.
        for step in ("environment", "locale"):
            with self.subTest(step=step):
                self.runtime_error_start(step)

    def test_no_failure_without_the_variable(self):
        run = self.launch(PROGRAMS.faulty)
        self.session.wait_window("^Калькулятор$", pid=run.pid, exact="Калькулятор")
        for caption in ("Error", "Application Error"):
            self.assertEqual(self.session.search(f"^{caption}$", pid=run.pid), [],
                             f"a box captioned {caption} came up")


def free_display_number():
    """A display number nothing on this machine answers on (no socket, no lock file)."""
    for number in range(987, 1100):
        if not any(os.path.exists(p) for p in (f"/tmp/.X11-unix/X{number}",
                                               f"/tmp/.X{number}-lock")):
            return number
    raise AssertionError("no free display number found")


class NoDisplayTest(unittest.TestCase):
    """No display at all: one line on standard error, an exit code, no signal."""

    def run_without_display(self, display=None):
        with tempfile.TemporaryDirectory(prefix="arif-nodisplay-") as home:
            env = {k: v for k, v in os.environ.items()
                   if not k.startswith(("QT_", "WAYLAND", "DISPLAY", "XDG_", "DBUS_"))}
            env.update(HOME=home, LC_ALL="C.UTF-8",
                       DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(home, "no-bus"))
            if display is not None:
                env["DISPLAY"] = display
            try:
                result = run_tool([PROGRAMS.program], env=env, cwd=home, check=False,
                                  stdin=subprocess.DEVNULL, timeout=STARTUP_TIMEOUT,
                                  start_new_session=True)
            except AssertionError:
                self.fail(f"the program did not end within {STARTUP_TIMEOUT:g} s")
            self.assertEqual(os.listdir(home), [], "the program left files (a core?)")
        return result

    def check_one_line_and_failure(self, result):
        self.assertGreater(result.returncode, 0,
                           f"exit status {result.returncode} (negative: killed by a signal)")
        err = result.stderr.decode("utf-8", "replace")
        lines = err.splitlines()
        self.assertEqual(len(lines), 1, f"standard error is not one line: {err!r}")
        self.assertTrue(err.endswith("\n"), f"the line is not ended: {err!r}")
        self.assertTrue(lines[0].strip(), "the line is blank")

    def test_no_display_variables(self):
        self.check_one_line_and_failure(self.run_without_display())

    def test_display_nobody_answers_on(self):
        self.check_one_line_and_failure(self.run_without_display(f":{free_display_number()}"))


class PaletteDisplayTest(unittest.TestCase):
    """A display of 8 bits per pixel, where the toolkit cannot draw: the program says so on
    standard error and ends with the runtime error's code, without a crash; at 16 bits per
    pixel it runs."""

    def run_on(self, depth):
        session = Session(wm=False, depth=depth)
        self.addCleanup(session.close)
        return session, session.launch(PROGRAMS.program)

    def test_eight_bits_end_with_a_message(self):
        _, run = self.run_on(8)
        status = run.wait_exit(STARTUP_TIMEOUT)
        self.assertEqual(status, 217, f"exit status; standard error: {run.stderr()!r}")
        err = run.stderr()
        self.assertRegex(err, r"^arifmometr: cannot draw on this display: it has 8 bits per "
                              r"pixel, at least 15 are needed; Runtime error 217 at "
                              r"[0-9A-F]{8}\n$")

    def test_sixteen_bits_run(self):
        session, run = self.run_on(16)
        window = session.wait_window("^Калькулятор$", pid=run.pid, exact="Калькулятор")
        x, y, w, h = window.client_rect()

        def painted():
            # The window's silver, as near as 16 bits come to it, at the bottom-right corner.
            shot = session.screenshot()
            return all(abs(c - 192) <= 8 for c in shot.pixel(x + w - 5, y + h - 5))
        poll(painted, what="the calculator painted in silver")
        self.assertTrue(run.running())


if __name__ == "__main__":
    sys.exit(main("x11 start-up failures"))

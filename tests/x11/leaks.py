#!/usr/bin/env python3
"""A clean shut-down leaks nothing: the program built with AddressSanitizer (see
scripts/build-sanitized-gui.sh) runs with LeakSanitizer on, calculates, opens and closes both
information windows, shows and dismisses error boxes, and ends by "Выход" with exit code 0 and
no report on its standard error.

Suppressions for leaks inside system libraries, each with its reason, are in lsan.supp beside
this file (none may name a frame of the program's own code); their use is printed.

    /usr/bin/python3 tests/x11/leaks.py --program build-asan-gui/app/arifmometr
"""

import os
import re
import sys

from harness import PROGRAMS, X11TestCase, main

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPRESSIONS = os.path.join(HERE, "lsan.supp")
REPORT = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|"
                    r"SUMMARY: \w*Sanitizer")
SANITIZED_ENV = {"UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1"}


def lsan_options(*extra):
    options = ["print_suppressions=1"]
    if os.path.exists(SUPPRESSIONS):
        options.append("suppressions=" + SUPPRESSIONS)
    return ":".join(options + list(extra))


class LeakTest(X11TestCase):
    def start(self, lsan):
        env = dict(SANITIZED_ENV, ASAN_OPTIONS="detect_leaks=1", LSAN_OPTIONS=lsan)
        return self.start_calculator(env=env)

    def finish(self, calc):
        """Ends the run by "Выход"; returns the exit status and the standard error."""
        calc.choose("Выход")
        status = calc.program.wait_exit(timeout=60)
        return status, calc.program.stderr()

    def dismiss_error(self, calc, key):
        box = self.session.wait_window("^arifmometr$", pid=calc.program.pid, exact="arifmometr")
        self.session.wait_active(box)
        self.session.key(key)
        self.session.wait_gone(box)
        calc.wait_active()

    def test_the_leak_detector_fires_when_it_should(self):
        """With its search for references switched off, LeakSanitizer takes every block still
        allocated at the end for a leak: a report must come. (Without this the check below
        could pass with the detector not running at all, e.g. under a ptrace restriction.)"""
        calc = self.start(lsan_options("use_globals=0", "use_stacks=0", "use_registers=0",
                                       "use_tls=0"))
        status, err = self.finish(calc)
        self.assertIn("ERROR: LeakSanitizer: detected memory leaks", err,
                      "LeakSanitizer did not report with its reference search off: "
                      "it does not run in this program")
        self.assertNotEqual(status, 0, "a leak report must make the exit status non-zero")

    def test_clean_shutdown_leaks_nothing(self):
        calc = self.start(lsan_options())
        calc.calculate("1", "+", "1")
        self.assertEqual(calc.read("Edit3"), "2", "Edit3 after 1 + 1")

        for item, caption, close in (("Текст программы", "Form2", "wmctrl"),
                                     ("Об авторе", "Form3", "alt+F4")):
            calc.choose(item)
            form = self.session.wait_window(f"^{caption}$", pid=calc.program.pid,
                                            exact=caption)
            if close == "wmctrl":
                form.close()
            else:
                self.session.wait_active(form)
                self.session.key("alt+F4")
            self.session.wait_gone(form)
            calc.wait_active()

        for first, op, second, key in (("5", "/", "0", "Return"), ("x", "+", "1", "Escape"),
                                       ("1e308", "*", "10", "space")):
            calc.calculate(first, op, second)
            self.dismiss_error(calc, key)
        calc.calculate("2", "*", "3")
        self.assertEqual(calc.read("Edit3"), "6", "Edit3 after 2 * 3, after the error boxes")

        status, err = self.finish(calc)
        report = REPORT.search(err)
        self.assertIsNone(report, "sanitizer report at the end:\n"
                          + (err[max(0, report.start() - 200):][:8000] if report else ""))
        self.assertEqual(status, 0, "exit status after Выход; standard error:\n" + err[-3000:])
        used = err[err.find("Suppressions used:"):] if "Suppressions used:" in err else ""
        if used:
            print("\n" + used.strip(), file=sys.stderr)


if __name__ == "__main__":
    sys.exit(main("x11 leaks (sanitized program)"))

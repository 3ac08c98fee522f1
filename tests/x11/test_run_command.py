#!/usr/bin/env python3
"""The run command without a display: it saves a picture of the painted calculator, says
plainly when no window comes up, and no process it started outlives it, also on Ctrl+C."""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

from harness import PROGRAMS, Calculator, main
from support.image import Image
from support.poll import poll
from support.process import marked_processes

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(HERE, "..", "..", "scripts", "run.sh")
SILVER = (192, 192, 192)
RED = (255, 0, 0)
LIMIT = 120.0  # bound of one run of the script


def _as_in_a_terminal():
    # A shell started in the background inherits Ctrl+C ignored, and a signal ignored on entry
    # cannot be trapped; from a terminal the run command gets it as the default.
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def processes_marked(marker):
    """Processes whose environment holds the marker (everything the script started inherits
    it, a forked daemon too)."""
    found = []
    for pid in marked_processes(*marker.split("=", 1)):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue  # gone meanwhile
        found.append(f"{pid}: {cmdline.strip()}")
    return found


class RunCommandTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="arif-run-")
        # the script's own scratch space, to be empty again when it returns
        self.scratch = os.path.join(self.tmp.name, "scratch")
        self.home = os.path.join(self.tmp.name, "home")
        for folder in (self.scratch, self.home):
            os.mkdir(folder, 0o700)
        self.marker = "ARIF_RUN_TEST_MARK=" + uuid.uuid4().hex
        self.shot = os.path.join(self.tmp.name, "shot.png")

    def tearDown(self):
        # Whatever a failed check left, nothing of this run may stay.
        for line in processes_marked(self.marker):
            try:
                os.kill(int(line.split(":")[0]), signal.SIGKILL)
            except OSError:
                pass
        self.tmp.cleanup()

    def start(self, program, **extra):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        key, value = self.marker.split("=", 1)
        env.update({key: value, "ARIF_PROGRAM": program, "ARIF_SCREENSHOT": self.shot,
                    "TMPDIR": self.scratch, "HOME": self.home, "XDG_RUNTIME_DIR": self.home,
                    "LC_ALL": "C.UTF-8"}, **extra)
        return subprocess.Popen(["bash", RUN], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True, preexec_fn=_as_in_a_terminal)

    def finish(self, run):
        try:
            out, err = run.communicate(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            run.communicate()
            self.fail(f"the run command did not end within {LIMIT:g} s")
        return run.returncode, out.decode(errors="replace"), err.decode(errors="replace")

    def assertNothingLeft(self):
        self.assertEqual(processes_marked(self.marker), [],
                         "processes of the run command outlived it")
        self.assertEqual(os.listdir(self.scratch), [], "the run command left its scratch files")

    def fake_program(self, body):
        path = os.path.join(self.tmp.name, "program")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, 0o755)
        return path

    def test_screenshot_of_the_painted_calculator(self):
        status, out, err = self.finish(self.start(PROGRAMS.program))
        self.assertEqual(status, 0, f"exit status; standard error: {err}")
        self.assertIn(self.shot, out, "the run command does not say where the picture is")
        self.assertNothingLeft()
        ppm = subprocess.run(["convert", self.shot, "-depth", "8", "ppm:-"],
                             capture_output=True, check=True).stdout
        shot = Image.from_ppm(ppm)
        width, height = Calculator.CLIENT
        self.assertEqual(shot.width, width, "the picture is not the calculator's client area")
        menu = shot.height - height
        self.assertTrue(15 <= menu <= 40, f"picture height {shot.height}")
        self.assertEqual(shot.pixel(10, menu + 10), SILVER, "the background is not silver")
        label = [p for _, p in shot.pixels(184, menu + 24, 107, 21)]
        self.assertIn(RED, label, "the 'Первое число' label is not painted")

    def test_no_window_is_a_failure_without_picture(self):
        cases = {
            "program ends at once": ("exit 3", {}),
            "program never shows a window": ("exec sleep 600", {"ARIF_RUN_TIMEOUT": "2"}),
        }
        for name, (body, extra) in cases.items():
            with self.subTest(name):
                status, _, err = self.finish(self.start(self.fake_program(body), **extra))
                self.assertNotEqual(status, 0, "a run without a window reported success")
                self.assertIn("calculator window", err, "the failure is not said plainly")
                self.assertFalse(os.path.exists(self.shot), "a picture was saved anyway")
                self.assertNothingLeft()

    def test_ctrl_c_ends_everything(self):
        run = self.start(self.fake_program("exec sleep 600"))
        # The script says when the program has been started on the virtual display.
        said = bytearray()

        def started():
            said.extend(os.read(run.stdout.fileno(), 4096))
            return b"Waiting for the calculator window" in said or run.poll() is not None
        poll(started, LIMIT, "the run command to start the program")
        os.kill(run.pid, signal.SIGINT)
        status, _, err = self.finish(run)
        self.assertEqual(status, 130, f"exit status after Ctrl+C; standard error: {err}")
        self.assertFalse(os.path.exists(self.shot))
        self.assertNothingLeft()


if __name__ == "__main__":
    sys.exit(main("run command"))

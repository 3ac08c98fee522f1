#!/usr/bin/env python3
"""Makes docs/screenshot.png: the calculator window with its frame, on a private display, after
0.1 + 0.2 was typed and calculated (the answer read back as 0.3 before the picture is taken).
With --scale the desktop's scale factor is set (QT_SCALE_FACTOR), with --dark a dark desktop
theme (Qt's GTK platform theme with Adwaita:dark).

    python3 tests/x11/make_screenshot.py [--program build/app/arifmometr] [--output FILE]
                                         [--scale FACTOR] [--dark]
"""

import argparse
import os
import sys

from harness import Calculator
from support.poll import poll
from support.runner import REPO, default_binary
from support.x11 import SCREEN_SIZE, Session


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=default_binary("arifmometr"))
    parser.add_argument("--output", default=os.path.join(REPO, "docs", "screenshot.png"))
    parser.add_argument("--scale", default="1")
    parser.add_argument("--dark", action="store_true")
    options = parser.parse_args()
    if not options.program or not os.access(options.program, os.X_OK):
        parser.error("no program to run (give --program)")

    env = {"QT_SCALE_FACTOR": options.scale}
    if options.dark:
        env.update(QT_QPA_PLATFORMTHEME="gtk3", GTK_THEME="Adwaita:dark")
    screen = (2048, 1536) if float(options.scale) > 1 else SCREEN_SIZE
    session = Session(wm=True, size=screen)
    try:
        calc = Calculator(session, session.launch(os.path.abspath(options.program), env=env))
        if options.scale == "1":
            calc.calculate("0.1", "+", "0.2")
            answer = calc.read("Edit3")
            if answer != "0.3":
                raise SystemExit(f"the answer box holds {answer!r}, not '0.3'")
            # Calculated once more so that the focus is on "+", not on a selected answer.
            calc.click_button("+")
        else:
            # Typed: the controls are not at their 1x places. The focus ends on "+".
            calc.wait_active()
            session.type_text("0.1")
            session.key("Tab")
            session.type_text("0.2")
            session.key("Tab", "Tab", "space")
        # The pointer leaves the window, and the picture is taken once the screen is still
        # (no hint showing, no hover highlight).
        session.move_pointer(screen[0] - 1, screen[1] - 1)
        rect = calc.window.outer_rect()
        previous = []

        def still():
            shot = session.screenshot().crop(*rect)
            same = previous and previous[-1].data == shot.data
            previous.append(shot)
            return same and shot
        picture = poll(still, 10.0, "the window to stop changing", interval=0.3)
        os.makedirs(os.path.dirname(os.path.abspath(options.output)), exist_ok=True)
        picture.save_png(options.output)
        print(f"wrote {options.output} ({picture.width}x{picture.height})")
    finally:
        session.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

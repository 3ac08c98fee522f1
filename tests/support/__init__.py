"""What every real-display test shares (X11, sway, mutter, AT-SPI), one module a job: the one
bounded wait (poll.py); starting and ending processes (process.py); the display servers and
compositors (display.py: Xvfb with openbox, the D-Bus and accessibility buses, sway, mutter);
the program's run (program.py); the AT-SPI tree walk (atspi.py); X11's windows, input and idle
answer (x11.py); Wayland's virtual input and the program's Wayland messages (wayland.py); the
program under mutter (mutter.py); screenshots (image.py); the test files' main (runner.py); the
monkey's engine (monkey.py). The entry scripts put tests/ on the module path."""

"""What the real-window tests share, whatever the display server: bounded waits and the
ending of started processes (process.py), the monkey's engine (monkey.py) and the session
under GNOME's compositor (mutter.py)."""

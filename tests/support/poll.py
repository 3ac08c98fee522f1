"""The one bounded wait of every real-window test: poll() asks until the answer comes, and fails
naming what it waited for when it does not come in time; nothing is ever taken as done by a
pause."""

import time

TIMEOUT = 10.0
POLL_INTERVAL = 0.05


def poll(probe, timeout=TIMEOUT, what="the condition", interval=POLL_INTERVAL, pump=None,
         explain=None):
    """Calls probe() until it returns something true and returns that; fails (AssertionError)
    after timeout seconds, naming what was waited for. pump, if given, is called with the
    time to wait before the next try instead of sleeping (to take in events meanwhile:
    AT-SPI's, or a select() on a descriptor that wakes it early); explain, if given, is called
    on a failure and its text added to the message (the state that was seen). probe() may
    itself raise AssertionError to give up early (a process it waits on has ended)."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        left = deadline - time.monotonic()
        if left <= 0:
            message = f"timed out after {timeout:g} s waiting for {what}"
            if explain is not None:
                message += f"; {explain()}"
            raise AssertionError(message)
        (pump or time.sleep)(min(interval, left))


def within(probe, timeout, what="the condition", **options):
    """poll() for a caller that goes on either way: the probe's value, or None when it did
    not come within timeout seconds."""
    try:
        return poll(probe, timeout, what, **options)
    except AssertionError:
        return None


def poller(default_timeout, default_interval=POLL_INTERVAL):
    """poll() with another default bound (and interval): for a display whose waits are all
    longer than TIMEOUT (a compositor's, a screen reader's)."""
    def bounded_poll(probe, timeout=default_timeout, what="the condition",
                     interval=default_interval, **options):
        return poll(probe, timeout, what, interval, **options)
    return bounded_poll

"""Bounded waits and the ending of started processes, for every real-window test."""

import os
import resource
import signal
import subprocess
import time

TIMEOUT = 10.0
POLL_INTERVAL = 0.05


def no_core_files():
    """For preexec_fn: a started process writes no core file."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def poll(probe, timeout=TIMEOUT, what="the condition", interval=POLL_INTERVAL, pump=None):
    """Calls probe() until it returns something true and returns that; fails after timeout.
    pump, if given, is called with the interval between tries instead of sleeping (to take in
    events meanwhile, e.g. AT-SPI's)."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout:g} s waiting for {what}")
        (pump or time.sleep)(interval)


def end_process(process, grace=3.0):
    """Ends a Popen'ed process and reaps it: SIGTERM, then after grace seconds SIGKILL. A
    process that leads a process group of its own (start_new_session) is ended with its
    whole group."""
    if process is None or process.poll() is not None:
        return
    try:
        group = os.getpgid(process.pid) == process.pid
    except ProcessLookupError:
        group = False
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
        try:
            if group:
                os.killpg(process.pid, sig)
            else:
                process.send_signal(sig)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            continue

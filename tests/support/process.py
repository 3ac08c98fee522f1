"""Every process a real-window test starts, started and ended here: in a session of its own,
with no core file, its output in a log; ended by end_process() (SIGTERM, then SIGKILL), also
when a check fails. X client tools and the like run to their end through run_tool()."""

import os
import resource
import select
import signal
import subprocess

from support.poll import POLL_INTERVAL, TIMEOUT, poll, within

__all__ = ["POLL_INTERVAL", "TIMEOUT", "poll", "within", "no_core_files", "clean_env", "start",
           "start_with_pipe", "run_tool", "end_process", "end_marked", "LogFiles"]

TOOL_TIMEOUT = 10.0  # bound of one run of a tool

# What a display client of the caller's desktop has in its environment, none of which may
# reach the tests' own display servers and programs.
DESKTOP_PREFIXES = ("QT_", "XDG_", "DBUS_", "WAYLAND", "GTK_", "LC_")
DESKTOP_NAMES = ("DISPLAY", "XAUTHORITY", "LANG", "LANGUAGE", "HOME", "SESSION_MANAGER",
                 "DESKTOP_SESSION")


def no_core_files():
    """For preexec_fn: a started process writes no core file."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def clean_env(prefixes=(), names=(), **settings):
    """The caller's environment without anything of its desktop (and without the variables
    of the prefixes and names given besides), with the settings added."""
    env = {k: v for k, v in os.environ.items()
           if not (k.startswith(DESKTOP_PREFIXES + tuple(prefixes))
                   or k in DESKTOP_NAMES + tuple(names))}
    env.update(settings)
    return env


def start(argv, env=None, cwd=None, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT,
          stdin=subprocess.DEVNULL, session=True, **popen):
    """Starts a process: standard input from nowhere (unless given), in a session of its own
    (unless session is False: it then stays in the caller's, as a daemon's clients must when
    the daemon ends its session's processes), with no core file. Returns the Popen."""
    popen.setdefault("preexec_fn", no_core_files)
    return subprocess.Popen(argv, env=env, cwd=cwd, stdin=stdin, stdout=stdout, stderr=stderr,
                            start_new_session=session, **popen)


def read_line(read_end, process, what, timeout=TIMEOUT):
    """The first line a starting daemon writes to a pipe (Xvfb's -displayfd, dbus-daemon's
    --print-address): a bounded wait that fails if the process ends first."""
    data = bytearray()

    def line():
        if process.poll() is not None:
            raise AssertionError(f"{what} ended before it started (status {process.returncode})")
        if select.select([read_end], [], [], 0)[0]:
            chunk = os.read(read_end, 4096)
            if not chunk:
                raise AssertionError(f"{what} closed its pipe before writing")
            data.extend(chunk)
        return data.endswith(b"\n")
    poll(line, timeout, f"{what} to start (the line it writes once it runs)",
         interval=0.5, pump=lambda seconds: select.select([read_end], [], [], seconds))
    return data.decode().strip()


def start_with_pipe(argv_for, what, **options):
    """Starts a daemon that reports itself by writing a line to a pipe whose descriptor its
    command line names: argv_for(fd) gives the command line; options as for start(). Returns
    (process, the line)."""
    read_end, write_end = os.pipe()
    try:
        options.setdefault("stdout", subprocess.DEVNULL)
        process = start(argv_for(write_end), pass_fds=(write_end,), **options)
        os.close(write_end)
        write_end = None
        try:
            return process, read_line(read_end, process, what)
        except BaseException:
            end_process(process)
            raise
    finally:
        os.close(read_end)
        if write_end is not None:
            os.close(write_end)


def run_tool(argv, env=None, check=True, input=None, timeout=TOOL_TIMEOUT, **run):
    """Runs a tool to its end (no core file, a bounded time) and returns its CompletedProcess,
    output captured; fails if it takes longer than timeout, or, with check, if it fails."""
    try:
        result = subprocess.run(argv, env=env, input=input, capture_output=True,
                                timeout=timeout, preexec_fn=no_core_files, **run)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"{' '.join(argv)} did not finish in {timeout:g} s") from None
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} failed ({result.returncode}): "
                             + result.stderr.decode("utf-8", "replace").strip())
    return result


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


def marked_processes(variable, marker):
    """Ids of the processes whose environment has variable=marker."""
    found = []
    needle = f"{variable}={marker}".encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if needle in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue  # gone, or not ours to read
    return found


def end_marked(variable, marker, grace=3.0):
    """Ends every process whose environment has variable=marker (daemons that others started
    and that are no children of ours): SIGTERM twice, each time waiting up to grace seconds for
    them to go, then SIGKILL. Returns the ids of those still there after all that."""
    def signal_all(sig):
        for pid in marked_processes(variable, marker):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass

    def gone():
        return not marked_processes(variable, marker)
    for _ in range(2):
        signal_all(signal.SIGTERM)
        within(gone, grace, "the marked processes to end")
    signal_all(signal.SIGKILL)
    within(gone, grace, "the marked processes to be killed")
    return marked_processes(variable, marker)


class LogFiles:
    """Log files in self.tmp for started processes' output, listed in self.logs so that their
    owner closes them."""

    def open_log(self, name):
        log = open(os.path.join(self.tmp, name), "wb")
        self.logs.append(log)
        return log

    def log_tail(self, name):
        """The end of a log, for a failure message."""
        try:
            with open(os.path.join(self.tmp, name), "rb") as f:
                return f.read().decode("utf-8", "replace")[-2000:]
        except OSError:
            return ""

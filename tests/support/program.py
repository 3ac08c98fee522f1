"""The program under test, one run of it: started with the environment its display gives it,
in a session of its own (unless told otherwise), with no core file, its standard output and
error kept in log files of the run's folder; asked whether it still runs, waited for (bounded)
to end, ended whatever happened.

Whether it has handled the input sent so far is the display's to ask: on X11 its answer to an
idle request (support.x11.Settler), under mutter an AT-SPI question, which it answers from its
event loop (support.mutter.Program.settle).
"""

import os
import subprocess
import uuid

from support.process import end_process, start

NAME = "arifmometr"


class Program:
    """One run of the program (or of another binary the tests run as it): argv, env, cwd;
    its logs in folder, standard output and error apart (stdout_path, stderr_path) or, with
    combined, in one (log_path, both paths the same). session: as for support.process.start."""

    def __init__(self, argv, env, cwd, folder, combined=False, session=True, name=None):
        self.argv = list(argv)
        tag = name or f"program-{uuid.uuid4().hex[:8]}"
        if combined:
            self.log_path = self.stdout_path = self.stderr_path = os.path.join(
                folder, f"{tag}.log")
        else:
            self.stdout_path = os.path.join(folder, f"{tag}.out")
            self.stderr_path = self.log_path = os.path.join(folder, f"{tag}.err")
        with open(self.stdout_path, "wb") as out:
            if combined:
                self.process = start(self.argv, env=env, cwd=cwd, stdout=out,
                                     stderr=subprocess.STDOUT, session=session)
            else:
                with open(self.stderr_path, "wb") as err:
                    self.process = start(self.argv, env=env, cwd=cwd, stdout=out, stderr=err,
                                         session=session)
        self.pid = self.process.pid

    def running(self):
        return self.process.poll() is None

    def returncode(self):
        return self.process.returncode

    def alive(self, when=""):
        """Fails if the program has ended, with the end of its output."""
        if self.process.poll() is not None:
            raise AssertionError(f"the program ended{when and ' ' + when} "
                                 f"({self.process.returncode}): {self.output()}")

    def wait_exit(self, timeout):
        """The exit status (negative: the signal that ended it); fails if it does not end
        within timeout seconds."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.argv[0]} did not end within {timeout:g} s") from None

    def stderr(self):
        """Everything the program wrote to its standard error (with combined, its output)."""
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def output(self, limit=1500):
        """The end of its standard error (all of it with limit None)."""
        text = self.stderr()
        return text if limit is None else text[-limit:]

    def kill(self, grace=1.0):
        """Ends it (SIGTERM, after grace seconds SIGKILL) if it still runs."""
        end_process(self.process, grace)

    def close(self):
        self.kill(grace=3.0)

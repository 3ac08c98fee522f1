"""How a real-window test file runs: the program's binary from the command line (or the
environment, or a build of this tree), the tools it needs checked for, its test cases run with
a summary line."""

import os
import shutil
import sys
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def default_binary(name, builds=("build-x11", "build")):
    """The binary of that name in the first build of this tree that has one, or None."""
    for build in builds:
        path = os.path.join(REPO, build, "app", name)
        if os.access(path, os.X_OK):
            return path
    return None


def missing_tools(tools, who):
    """Whether a tool is missing (the first one is named on standard error)."""
    for tool in tools:
        if shutil.which(tool) is None:
            print(f"{who}: {tool} is not installed (scripts/deps.sh test)", file=sys.stderr)
            return True
    return False


def run_tests(title, argv):
    """Runs the __main__ module's test cases (argv: unittest's arguments) and prints a summary
    line; the exit status: 0 if all ran and passed, else 1."""
    result = unittest.main(module="__main__", argv=[sys.argv[0], *argv], exit=False,
                           verbosity=2).result
    failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
    skipped = len(result.skipped)
    # (a failed class or module set-up is an error of no test run)
    passed = max(0, result.testsRun - failed - skipped - len(result.expectedFailures))
    print(f"{title}: {passed} passed, {failed} failed, {skipped} skipped", flush=True)
    return 0 if result.wasSuccessful() and result.testsRun > 0 else 1

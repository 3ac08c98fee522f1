#!/usr/bin/env python3
"""End-to-end checks of the real arifmometr-eval binary: both modes, exit statuses, which
stream each text goes to, batch escapes, and that --line-buffered answers while the input is
still open.

    test_eval.py PATH-TO-arifmometr-eval VERSION LOCALE-DIR
"""
import os
import select
import subprocess
import sys
import time
import unittest

EVAL = None
VERSION = None
LOCALES = None

# The separator comes from the locale; C gives ".", whatever the machine's own settings are.
C_ENV = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANG"}
C_ENV["LC_ALL"] = "C"


def run(*args, stdin=b"", env=None):
    done = subprocess.run([EVAL, *args], input=stdin, capture_output=True,
                          env=env if env is not None else C_ENV, timeout=60)
    return done.returncode, done.stdout, done.stderr


def conversion_message(text):
    return f"'{text}' is not a valid floating point value"


class SingleCalculation(unittest.TestCase):
    def test_results_go_to_standard_output_with_status_0(self):
        cases = [
            (["0.1", "+", "0.2"], "0.3"),
            (["-5", "-", "-3"], "-2"),
            (["--separator=,", "1,5", "+", "2,5"], "4"),
            (["10", "/", "3"], "3.33333333333333"),
            (["398", "/", "45"], "8.84444444444445"),
            (["9007199254740993.0001", "-", "9007199254740992"], "0"),
            (["2", "*", "1e-7"], "2E-7"),
            (["  7 ", "*", "+6"], "42"),
            (["--", "1", "+", "1"], "2"),
            (["--separator=\u066b", "2\u066b25", "*", "2"], "4\u066b5"),
        ]
        for args, shown in cases:
            with self.subTest(args=args):
                self.assertEqual(run(*args), (0, (shown + "\n").encode(), b""))

    def test_failures_go_to_standard_error_with_status_1(self):
        cases = [
            (["5", "/", "0"], "Floating point division by zero"),
            (["0", "/", "-0"], "Invalid floating point operation"),
            (["1e308", "*", "10"], "Floating point overflow"),
            (["1e309", "+", "1"], "Floating point overflow"),
            (["abc", "+", "1"], conversion_message("abc")),
            (["1", "+", ""], conversion_message("")),
            (["1,5", "+", "1"], conversion_message("1,5")),  # "." is the separator here
            # A Cyrillic operand is shown exactly as typed.
            (["пять", "+", "1"], conversion_message("пять")),
            (["1", "*", "два"], conversion_message("два")),
            # The first text fails first, though the second would fail as well.
            (["x", "/", "y"], conversion_message("x")),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(run(*args), (1, b"", (message + "\n").encode()))

    def test_usage_errors_have_status_2_and_nothing_on_standard_output(self):
        cases = [
            [],
            ["1", "+"],
            ["1", "%", "2"],
            ["1", "+", "2", "3"],
            ["--bogus"],
            ["--separator=ab", "1", "+", "2"],
            ["--separator=", "1", "+", "2"],
            ["--batch", "1"],
        ]
        for args in cases:
            with self.subTest(args=args):
                status, out, err = run(*args)
                self.assertEqual(status, 2)
                self.assertEqual(out, b"")
                self.assertIn(b"usage: arifmometr-eval", err)

    def test_help_and_version(self):
        status, out, err = run("--help")
        self.assertEqual((status, err), (0, b""))
        for word in (b"usage:", b"--separator=C", b"--batch", b"--line-buffered", b"Exit status"):
            self.assertIn(word, out)
        self.assertEqual(run("--version"), (0, f"arifmometr-eval {VERSION}\n".encode(), b""))

    def test_separator_from_the_locale(self):
        if not os.path.isdir(os.path.join(LOCALES, "de_DE.UTF-8")):
            self.fail(f"the test locales were not built in {LOCALES}")
        env = dict(C_ENV, LOCPATH=LOCALES, LC_ALL="de_DE.UTF-8")
        self.assertEqual(run("1,5", "+", "1", env=env), (0, b"2,5\n", b""))
        self.assertEqual(run("1.5", "+", "1", env=env),
                         (1, b"", (conversion_message("1.5") + "\n").encode()))
        # The option wins over the locale.
        self.assertEqual(run("--separator=.", "1.5", "+", "1", env=env), (0, b"2.5\n", b""))


class Batch(unittest.TestCase):
    def batch(self, text, *options):
        status, out, err = run(*options, "--batch", stdin=text.encode())
        self.assertEqual((status, err), (0, b""))
        return out.decode()

    def test_answers_one_line_per_line_and_goes_on_after_bad_ones(self):
        lines = [
            ("10\t/\t3", "=\t3.33333333333333"),
            ("1\t/\t0", "!\tFloating point division by zero"),
            ("1\t+", "?\texpected 3 tab-separated fields, found 2"),
            ("", "?\texpected 3 tab-separated fields, found 1"),
            ("1\t+\t2\t3", "?\texpected 3 tab-separated fields, found 4"),
            ("1\t%\t2", "?\tunknown operation '%', expected one of + - * /"),
            ("1\t\t2", "?\tunknown operation '', expected one of + - * /"),
            ("-5\t-\t-3", "=\t-2"),
            ("0\t/\t0", "!\tInvalid floating point operation"),
            ("1e308\t*\t1e308", "!\tFloating point overflow"),
            ("пять\t+\t1", "!\t" + conversion_message("пять")),
            ("1,5\t+\t1", "!\t" + conversion_message("1,5")),
            ("0.1\t+\t0.2", "=\t0.3"),
        ]
        source = "".join(line + "\n" for line, _ in lines)
        self.assertEqual(self.batch(source), "".join(answer + "\n" for _, answer in lines))

    def test_escapes_in_operands_and_messages(self):
        lines = [
            ("1\\x2e5\t+\t1", "=\t2.5"),  # \x2e is "."
            ("\\x31\t*\t\\x32", "=\t2"),
            ("1\\t\t+\t1", "!\t'1\\t' is not a valid floating point value"),
            ("1\t+\t2\\n", "!\t'2\\n' is not a valid floating point value"),
            ("\\\\\t+\t1", "!\t'\\\\' is not a valid floating point value"),
            ("1\t+\t1\r", "!\t'1\\r' is not a valid floating point value"),
            ("\\xd0\\xb4\t+\t1", "!\t'д' is not a valid floating point value"),
            ("1\\q\t+\t1", "?\tbad escape in the first operand"),
            ("1\t+\t1\\x4", "?\tbad escape in the second operand"),
            ("1\t+\t1\\", "?\tbad escape in the second operand"),
            # The operation is not unescaped; the reason shows it escaped.
            ("1\t\\t\t1", "?\tunknown operation '\\\\t', expected one of + - * /"),
        ]
        source = "".join(line + "\n" for line, _ in lines)
        self.assertEqual(self.batch(source), "".join(answer + "\n" for _, answer in lines))

    def test_last_line_without_newline_is_answered(self):
        self.assertEqual(self.batch("1\t+\t1\n2\t*\t3"), "=\t2\n=\t6\n")
        self.assertEqual(self.batch("2\t*\t3"), "=\t6\n")
        self.assertEqual(self.batch(""), "")

    def test_separator_option_applies_to_every_line(self):
        self.assertEqual(self.batch("1,5\t+\t2,5\n0,1\t*\t3\n", "--separator=,"),
                         "=\t4\n=\t0,3\n")

    def test_many_lines_across_read_blocks(self):
        # Lines of varying length, so that many of them straddle the reader's block edges.
        count = 60000
        source = "".join(f"{i}\t+\t0.{'0' * (i % 7)}5\n" for i in range(count))
        answers = self.batch(source).split("\n")
        self.assertEqual(len(answers), count + 1)
        self.assertEqual(answers[-1], "")
        for i in (0, 1, 6, 7, 4095, 9999, 31337, count - 1):
            self.assertEqual(answers[i], "=\t" + f"{i}.{'0' * (i % 7)}5".rstrip("0"), i)

    def read_line(self, stream, timeout):
        """One line from stream, or None if none comes within timeout seconds."""
        deadline = time.monotonic() + timeout
        data = b""
        while not data.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            ready, _, _ = select.select([stream], [], [], remaining)
            if not ready:
                return None
            chunk = os.read(stream.fileno(), 1)
            if not chunk:
                return data.decode() or None
            data += chunk
        return data.decode()

    def test_line_buffered_answers_before_the_input_ends(self):
        process = subprocess.Popen([EVAL, "--line-buffered", "--batch"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=C_ENV)
        try:
            process.stdin.write(b"1\t+\t1\n")
            process.stdin.flush()
            self.assertEqual(self.read_line(process.stdout, 10), "=\t2\n")
            process.stdin.write(b"5\t/\t0\n7\t*\t6\n")
            process.stdin.flush()
            self.assertEqual(self.read_line(process.stdout, 10),
                             "!\tFloating point division by zero\n")
            self.assertEqual(self.read_line(process.stdout, 10), "=\t42\n")
            # A line cut in two by the writer is answered once it is whole.
            process.stdin.write(b"2\t*")
            process.stdin.flush()
            self.assertIsNone(self.read_line(process.stdout, 0.3))
            process.stdin.write(b"\t8\n")
            process.stdin.flush()
            self.assertEqual(self.read_line(process.stdout, 10), "=\t16\n")
            process.stdin.close()
            self.assertEqual(process.wait(timeout=10), 0)
            self.assertEqual(process.stdout.read(), b"")
            self.assertEqual(process.stderr.read(), b"")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            process.stdout.close()
            process.stderr.close()

    def test_without_line_buffering_answers_wait_for_a_block_or_the_end(self):
        process = subprocess.Popen([EVAL, "--batch"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=C_ENV)
        try:
            process.stdin.write(b"1\t+\t1\n")
            process.stdin.flush()
            self.assertIsNone(self.read_line(process.stdout, 0.3))
            process.stdin.close()
            self.assertEqual(self.read_line(process.stdout, 10), "=\t2\n")
            self.assertEqual(process.wait(timeout=10), 0)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            process.stdout.close()


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    EVAL, VERSION, LOCALES = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])

#!/usr/bin/env python3
"""End-to-end checks of the real arifmometr-eval binary: both modes, exit statuses, which
stream each text goes to, batch escapes, that answers are always text, that --line-buffered
answers while the input is still open, and that failing to read or write is never taken for
the end of the input or for a failed calculation; the escaping of every text written, the
line-length limit and bounded memory, running out of memory, stop signals and terminals.

    test_eval.py PATH-TO-arifmometr-eval VERSION LOCALE-DIR FAILING-MALLOC-LIBRARY
"""
import concurrent.futures
import errno
import fcntl
import os
import re
import select
import shlex
import signal
import subprocess
import resource
import struct
import sys
import tempfile
import termios
import time
import unicodedata
import unittest

EVAL = None
VERSION = None
LOCALES = None
FAILING_MALLOC = None

# The separator comes from the locale; C gives ".", whatever the machine's own settings are.
C_ENV = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANG"}
C_ENV["LC_ALL"] = "C"


def run(*args, stdin=b"", env=None):
    done = subprocess.run([EVAL, *args], input=stdin, capture_output=True,
                          env=env if env is not None else C_ENV, timeout=60)
    return done.returncode, done.stdout, done.stderr


def run_with(args, stdin=b"", stdout=subprocess.PIPE, restore_signals=True,
             shell_redirection=""):
    """Runs the evaluator with stdin (bytes to feed, or a file descriptor) and stdout (a file
    descriptor, a file or PIPE), or through sh with a redirection such as "<&-" that closes one
    of them."""
    command = [EVAL, *args]
    if shell_redirection:
        command = ["sh", "-c", f'exec "$0" "$@" {shell_redirection}', *command]
    feed = isinstance(stdin, bytes)
    done = subprocess.run(command, input=stdin if feed else None, stdin=None if feed else stdin,
                          stdout=stdout, stderr=subprocess.PIPE, env=C_ENV, timeout=60,
                          restore_signals=restore_signals)
    return done.returncode, done.stdout, done.stderr


def stream_error(what, code):
    return f"arifmometr-eval: cannot {what}: {os.strerror(code)}\n".encode()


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
            # The option's two-word form.
            (["--separator", ",", "1,5", "+", "2,5"], "4"),
            # Options anywhere, and long options shortened while unambiguous.
            (["1,5", "+", "2,5", "--separator=,"], "4"),
            (["1,5", "--sep", ",", "*", "2"], "3"),
            (["--s=,", "0,5", "/", "2"], "0,25"),
            # A "-" before anything but a letter or "-" starts an operand, not an option; "--"
            # ends the options, also between the operands.
            (["-1e3", "-", "-.5"], "-999.5"),
            (["-0", "*", "5"], "0"),
            (["-,5", "+", "1", "--separator=,"], "0,5"),
            (["--", "-5", "-", "-3"], "-2"),
            (["1", "-", "--", "-5"], "6"),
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
            # After "--" an option's name is an operand.
            (["1", "+", "--", "--batch"], conversion_message("--batch")),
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
            ["-h"],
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

    def test_usage_errors_say_what_is_wrong(self):
        cases = [
            (["--line-buffered"], "--line-buffered is only for --batch"),
            (["--line-buffered", "1", "+", "1"], "--line-buffered is only for --batch"),
            (["--version", "--bogus"], "--version takes no other arguments"),
            (["--help", "1"], "--help takes no other arguments"),
            (["--batch", "--version"], "--version takes no other arguments"),
            (["--separator"], "--separator needs a character"),
            (["--separator", ",,", "--batch"], "--separator takes exactly one character"),
            (["--separator=\udce9", "1", "+", "1"], "--separator: '\\xE9' is not UTF-8"),
            (["--separator=a\udcff", "--batch"], "--separator: 'a\\xFF' is not UTF-8"),
            # Short options are unknown, wherever they stand; so are long ones that are not
            # ours, also when they look like a negative number.
            (["-h"], "unknown option '-h'"),
            (["-V"], "unknown option '-V'"),
            (["1", "+", "2", "-q"], "unknown option '-q'"),
            (["--5", "+", "1"], "unknown option '--5'"),
            (["-x5", "+", "1"], "unknown option '-x5'"),
            # Shortened long options, and values where none is taken.
            (["--sep"], "--separator needs a character"),
            (["--vers", "1"], "--version takes no other arguments"),
            (["--bat=1"], "--batch takes no value"),
            (["--help=all"], "--help takes no value"),
            # "--" ends the options: what follows is an operand.
            (["--", "--help"], "expected A OP B"),
            (["--", "--batch"], "expected A OP B"),
        ]
        for args, why in cases:
            with self.subTest(args=args):
                status, out, err = run(*[os.fsencode(arg) for arg in args])
                self.assertEqual((status, out), (2, b""))
                self.assertEqual(err.decode().splitlines()[0], "arifmometr-eval: " + why)

    def test_help_and_version(self):
        status, out, err = run("--help")
        self.assertEqual((status, err), (0, b""))
        for word in (b"usage:", b"--separator=C", b"--batch", b"--line-buffered", b"Exit status"):
            self.assertIn(word, out)
        # Fit for a terminal of 80 columns (the text is ASCII: one column a byte).
        self.assertTrue(out.isascii())
        self.assertEqual([line for line in out.split(b"\n") if len(line) > 80], [])
        self.assertEqual(run("--he"), (status, out, err))
        # The GNU form: name and version, copyright, licence, where the source is.
        status, out, err = run("--version")
        self.assertEqual((status, err), (0, b""))
        lines = out.decode().splitlines()
        self.assertEqual(lines[0], f"arifmometr-eval (arifmometr) {VERSION}")
        self.assertRegex(lines[1], r"^Copyright \(C\) 20\d\d arifmometr developers$")
        self.assertRegex(lines[2], r"^License MIT: <https://\S+>$")
        self.assertRegex(lines[-1], r"^Source: <https://\S+>$")
        self.assertEqual(run("--v"), (status, out, err))

    def test_separator_from_the_locale(self):
        if not os.path.isdir(os.path.join(LOCALES, "de_DE.UTF-8")):
            self.fail(f"the test locales were not built in {LOCALES}")
        env = dict(C_ENV, LOCPATH=LOCALES, LC_ALL="de_DE.UTF-8")
        self.assertEqual(run("1,5", "+", "1", env=env), (0, b"2,5\n", b""))
        self.assertEqual(run("1.5", "+", "1", env=env),
                         (1, b"", (conversion_message("1.5") + "\n").encode()))
        # The option wins over the locale.
        self.assertEqual(run("--separator=.", "1.5", "+", "1", env=env), (0, b"2.5\n", b""))
        # A decimal point that would make answers ambiguous (here a tab) is quietly not taken.
        # So is one that looks like a sign (here U+2212).
        for point in ("tab_point.UTF-8", "minus_point.UTF-8"):
            env = dict(C_ENV, LOCPATH=LOCALES, LC_ALL=point)
            self.assertEqual(run("1.5", "+", "1", env=env), (0, b"2.5\n", b""))
            self.assertEqual(run("--batch", stdin=b"1\t/\t4\n", env=env),
                             (0, b"=\t0.25\n", b""))

    def test_separator_from_lc_numeric_whatever_lc_ctype_says(self):
        base = {k: v for k, v in C_ENV.items() if k != "LC_ALL"}
        for ctype in ({}, {"LC_CTYPE": "C"}, {"LC_CTYPE": "C.UTF-8"}, {"LANG": "en_US.UTF-8"}):
            env = dict(base, LOCPATH=LOCALES, LC_NUMERIC="arabic_point.UTF-8", **ctype)
            with self.subTest(ctype=ctype):
                self.assertEqual(run("10", "/", "4", env=env), (0, "2\u066b5\n".encode(), b""))

    def test_separators_that_make_answers_ambiguous_are_usage_errors(self):
        cases = [
            ("\t", "a tab"), ("\n", "a line break"), ("\r", "a line break"),
            ("\u2028", "a line break"), ("\\", "a backslash"),
            ("0", "a digit"), ("5", "a digit"), ("9", "a digit"),
            ("+", "a sign"), ("-", "a sign"), ("e", "an exponent letter"),
            ("E", "an exponent letter"),
            (" ", "a blank"), ("\u00a0", "a blank"), ("\u2009", "a blank"), ("\u3000", "a blank"),
            ("\x1b", "a control character"), ("\x7f", "a control character"),
            # Read as another number, invisible, reordering, or looking like something else.
            ("\uff11", "a digit"), ("\u0663", "a digit"), ("\u0966", "a digit"),
            ("\u200b", "a format character"), ("\u2060", "a format character"),
            ("\u00ad", "a format character"), ("\ufeff", "a format character"),
            ("\u202e", "a format character"), ("\u200e", "a format character"),
            ("\u2066", "a format character"), ("\u061c", "a format character"),
            ("\u2212", "a sign"), ("\u2013", "a dash"), ("\u0301", "a combining mark"),
            ("\ufffe", "a noncharacter"), ("\uffff", "a noncharacter"),
            ("\ue000", "a private-use character"), ("\u0378", "not assigned"),
            ("\uff0c", "a fullwidth form"),
            # Numbers that are not decimal digits, and forms of the characters a number, an
            # escape or an operation is written with, including those without a decomposition.
            ("\u2776", "a number"), ("\u24f5", "a number"), ("\u2780", "a number"),
            ("\U0001f10b", "a number"), ("\u24ff", "a number"), ("\u24eb", "a number"),
            ("\u24f4", "a number"), ("\u2460", "a digit"), ("O", "a digit"),
            ("\u2a2a", "a sign"), ("\u2a29", "a sign"), ("\u2052", "a sign"),
            ("\u0247", "an exponent letter"), ("\u1d92", "an exponent letter"),
            ("\uab32", "an exponent letter"), ("\uab34", "an exponent letter"),
            ("\u2c78", "an exponent letter"),
            ("\u2216", "a backslash"), ("\uff3c", "a backslash"),
            ("/", "an operation symbol"), ("*", "an operation symbol"),
            ("\u2215", "an operation symbol"), ("\u00d7", "an operation symbol"),
        ]
        for separator, why in cases:
            for mode in (["1", "/", "4"], ["--batch"]):
                with self.subTest(separator=separator, mode=mode):
                    for option in ([f"--separator={separator}"], ["--separator", separator]):
                        status, out, err = run(*option, *mode, stdin=b"1\t/\t4\n")
                        self.assertEqual((status, out), (2, b""))
                        self.assertTrue(err.startswith(b"arifmometr-eval: bad --separator: "),
                                        err)
                        self.assertIn(why.encode(), err.split(b"\n")[0])
                        self.assertIn(b"usage: arifmometr-eval", err)

    def test_separators_in_use_are_accepted(self):
        for separator in (".", ",", "\u066b", "\u00b7", "'", "_", "\u2396", "\u2019"):
            with self.subTest(separator=separator):
                option = f"--separator={separator}"
                self.assertEqual(run(option, f"1{separator}5", "+", "1"),
                                 (0, f"2{separator}5\n".encode(), b""))
                self.assertEqual(run(option, "--batch", stdin=f"1{separator}5\t*\t3\n".encode()),
                                 (0, f"=\t4{separator}5\n".encode(), b""))

    def test_every_number_and_form_of_a_number_character_is_refused(self):
        """Walks every code point of Unicode 14.0: each character that has a numeric value,
        or whose compatibility decomposition holds such a character or one of + - e E \\ / *
        (circled, parenthesized, fullwidth, superscript forms and the like) is refused."""
        if unicodedata.unidata_version != "14.0.0":
            self.skipTest(f"Python has Unicode {unicodedata.unidata_version}, not 14.0.0")

        def number_or_part(ch):
            return ch in "+-eE\\/*" or unicodedata.numeric(ch, None) is not None

        refused = [chr(cp) for cp in range(0x110000)
                   if not 0xD800 <= cp <= 0xDFFF
                   and unicodedata.category(chr(cp)) not in ("Cn", "Co", "Cc", "Cf", "Zl", "Zp")
                   and any(number_or_part(ch) for ch in unicodedata.normalize("NFKD", chr(cp)))]
        self.assertGreater(len(refused), 2000)

        def taken(separator):
            status, out, err = run(f"--separator={separator}", "--batch")
            return (status, out) != (2, b"") or not err.startswith(b"arifmometr-eval: bad --separator")

        # Some evaluators at a time: most of each run is starting the process.
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            accepted = [f"U+{ord(separator):04X}"
                        for separator, was_taken in zip(refused, pool.map(taken, refused))
                        if was_taken]
        self.assertEqual(accepted, [])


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

    def test_answers_are_text_whatever_bytes_the_line_holds(self):
        def failure(shown):
            return b"!\t'" + shown + b"' is not a valid floating point value"
        lines = [
            # Control bytes other than tab, newline and carriage return, and DEL, as \xHH in
            # upper case, whether the line held them as bytes or as escapes.
            (b"\\x00\\x1b[1m\t+\t1", failure(b"\\x00\\x1B[1m")),
            (b"1\x1b\x07\t+\t1", failure(b"1\\x1B\\x07")),
            (b"\\x7f\t+\t1", failure(b"\\x7F")),
            # Bytes that are not part of a well-formed UTF-8 character: stray, cut short,
            # overlong, a surrogate, beyond U+10FFFF.
            (b"\\xff\\xfe\t+\t1", failure(b"\\xFF\\xFE")),
            (b"1\t+\t\xd0", failure(b"\\xD0")),
            (b"\\xe2\\x82x\t+\t1", failure(b"\\xE2\\x82x")),
            (b"\\xc0\\xae\t+\t1", failure(b"\\xC0\\xAE")),
            (b"\\xed\\xa0\\x80\t+\t1", failure(b"\\xED\\xA0\\x80")),
            (b"\\xf4\\x90\\x80\\x80\t+\t1", failure(b"\\xF4\\x90\\x80\\x80")),
            # Well-formed characters stay as they are, from bytes or from escapes, also next to
            # bytes that do not.
            (b"\xe2\x82\xac\t+\t1", failure("€".encode())),
            (b"a\\xe2\\x82\\xacb\xff\t+\t1", failure("a€b".encode() + b"\\xFF")),
            (b"\\xf0\\x9d\\x9f\\x8e\t+\t1", failure("\U0001D7CE".encode())),
            (b"\\xc2\\x85\t+\t1", failure(b"\\xC2\\x85")),
            # The operation of a malformed line follows the same rule.
            (b"1\t\x01\xc3\t2", b"?\tunknown operation '\\x01\\xC3', expected one of + - * /"),
            ("1\t\u2212\t2".encode(), "?\tunknown operation '\u2212', expected one of + - * /".encode()),
        ]
        source = b"".join(line + b"\n" for line, _ in lines)
        status, out, err = run("--batch", stdin=source)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out.split(b"\n")[:-1], [answer for _, answer in lines])

        # Every byte, raw and as an escape, in both operands and as the operation.
        source = b""
        for value in range(256):
            byte = bytes([value])
            if byte not in b"\t\n":
                source += b"1" + byte + b"\t+\t" + byte + b"\n1\t" + byte + b"\t2\n"
            source += b"\\x%02x\t*\t2\\x%02X\n" % (value, value)
        status, out, err = run("--batch", stdin=source)
        self.assertEqual((status, err), (0, b""))
        answers = out.split(b"\n")
        self.assertEqual(len(answers) - 1, source.count(b"\n"))
        for answer in answers[:-1]:
            text = answer.decode("utf-8")  # fails on a byte that is not UTF-8
            self.assertEqual(text[1], "\t", text)
            self.assertIsNone(re.search("[\x00-\x1f\x7f]", text[2:]), text)

    def test_last_line_without_newline_is_answered(self):
        self.assertEqual(self.batch("1\t+\t1\n2\t*\t3"), "=\t2\n=\t6\n")
        self.assertEqual(self.batch("2\t*\t3"), "=\t6\n")
        self.assertEqual(self.batch(""), "")

    def test_output_into_the_file_read_is_refused(self):
        """As "cat f >> f" is: the answers would be read back as lines, without end. Refused
        when standard output is the regular file that standard input reads and input is left,
        whatever the output's mode and position; a usage error, and nothing is written."""
        lines = b"1\t+\t1\n2\t*\t3\n"
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "lines.tsv")
            link = os.path.join(tmp, "link.tsv")
            other = os.path.join(tmp, "other.tsv")

            def attempt(content, input_at, output, flags, output_at):
                for name in (path, other):
                    with open(name, "wb") as f:
                        f.write(content)
                if not os.path.exists(link):
                    os.link(path, link)
                source = os.open(path, os.O_RDONLY)
                sink = os.open(output, os.O_WRONLY | flags)
                try:
                    os.lseek(source, input_at, os.SEEK_SET)
                    os.lseek(sink, output_at, os.SEEK_SET)
                    status, _, err = run_with(["--batch"], stdin=source, stdout=sink)
                finally:
                    os.close(source)
                    os.close(sink)
                with open(output, "rb") as f:
                    return status, err, f.read()

            end = len(lines)
            refused = [
                (0, path, os.O_APPEND, 0),  # --batch < f >> f
                (0, path, 0, 0),  # --batch < f 1<> f: over the lines not read yet
                (0, path, 0, end),  # at the end, without O_APPEND: read back all the same
                (6, path, os.O_APPEND, 0),  # the first line already read by someone else
                (0, link, os.O_APPEND, 0),  # the same file under another name
            ]
            for input_at, output, flags, output_at in refused:
                with self.subTest(input_at=input_at, output=output, flags=flags, at=output_at):
                    status, err, after = attempt(lines, input_at, output, flags, output_at)
                    self.assertEqual((status, after), (2, lines))
                    self.assertEqual(err.decode().splitlines()[0], "arifmometr-eval: input file "
                                     "is output file: the answers would be read back")
            # Nothing left to read: nothing is read back.
            self.assertEqual(attempt(lines, end, path, os.O_APPEND, 0), (0, b"", lines))
            self.assertEqual(attempt(b"", 0, path, os.O_APPEND, 0), (0, b"", b""))
            # Another file.
            self.assertEqual(attempt(lines, 0, other, os.O_APPEND, 0),
                             (0, b"", lines + b"=\t2\n=\t6\n"))
            # The shell's own redirections, as typed.
            with open(path, "wb") as f:
                f.write(lines)
            done = subprocess.run(["sh", "-c", 'exec "$0" --batch < "$1" >> "$1"', EVAL, path],
                                  capture_output=True, env=C_ENV, timeout=60)
            self.assertEqual(done.returncode, 2)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), lines)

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


def escaped(text):
    """The evaluator's rule for every text it writes, from Python's own Unicode database."""
    out = ""
    for ch in text:
        if ch in "\\\t\n\r":
            out += {"\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r"}[ch]
        elif "\udc80" <= ch <= "\udcff":  # a byte that is not UTF-8 (surrogateescape)
            out += "\\x%02X" % (ord(ch) - 0xDC00)
        elif unicodedata.category(ch) in ("Cc", "Cf", "Zl", "Zp"):
            out += "".join("\\x%02X" % byte for byte in ch.encode())
        else:
            out += ch
    return out


class Escaping(unittest.TestCase):
    """One rule for every text written: batch answers, one-shot messages, usage errors."""

    # An operand as given, and as the message shows it.
    CASES = [
        (b"\x1b]0;pwned\x07\x1b[2J", "\\x1B]0;pwned\\x07\\x1B[2J"),  # terminal controls
        (b"\xff", "\\xFF"),                        # not UTF-8
        (b"\xc3", "\\xC3"),                        # cut short
        (b"1\n= 42", "1\\n= 42"),                  # a second line
        (b"1\r\t\\", "1\\r\\t\\\\"),
        (b"\x7f\x01", "\\x7F\\x01"),
        ("\u00851".encode(), "\\xC2\\x851"),      # NEL, a line break to Unicode
        ("\u009b2J".encode(), "\\xC2\\x9B2J"),    # C1 CSI
        ("1\u20282\u2029".encode(), "1\\xE2\\x80\\xA82\\xE2\\x80\\xA9"),
        ("\ufeff1".encode(), "\\xEF\\xBB\\xBF1"),  # a BOM would make it look like '1'
        ("\u202e1\u202c".encode(), "\\xE2\\x80\\xAE1\\xE2\\x80\\xAC"),  # direction override
        ("2\u200b5\u00ad\u2066\u061c".encode(),
         "2\\xE2\\x80\\x8B5\\xC2\\xAD\\xE2\\x81\\xA6\\xD8\\x9C"),
        # Everything else as it stands: letters, blanks, marks, private use, noncharacters.
        ("пять\u3000e\u0301\ue000\uffff€".encode(), "пять\u3000e\u0301\ue000\uffff€"),
    ]

    def test_one_shot_messages_and_batch_answers(self):
        source = b""
        expected = b""
        for operand, shown in self.CASES:
            message = conversion_message(shown)
            with self.subTest(operand=operand):
                self.assertEqual(run(operand, "+", "1"), (1, b"", (message + "\n").encode()))
            field = operand.replace(b"\\", b"\\\\").replace(b"\t", b"\\t").replace(b"\n", b"\\n")
            source += field + b"\t+\t1\n"
            expected += ("!\t" + message + "\n").encode()
        status, out, err = run("--batch", stdin=source)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out, expected)

    def test_usage_errors(self):
        cases = [
            ([b"--\x1b[31mx"], "unknown option '--\\x1B[31mx'"),
            ([b"--a\xff\xe2\x80\xa8"], "unknown option '--a\\xFF\\xE2\\x80\\xA8'"),
            ([b"1", "\u2212".encode(), b"2"], "unknown operation '\u2212', expected one of + - * /"),
            ([b"1", b"\xc2\x85", b"2"], "unknown operation '\\xC2\\x85', expected one of + - * /"),
            ([b"1", b"\n", b"2"], "unknown operation '\\n', expected one of + - * /"),
        ]
        for args, why in cases:
            with self.subTest(args=args):
                status, out, err = run(*args)
                self.assertEqual((status, out), (2, b""))
                self.assertEqual(err.decode().split("\n")[0], "arifmometr-eval: " + why)

    def test_every_code_point_follows_the_unicode_14_categories(self):
        if unicodedata.unidata_version != "14.0.0":
            self.skipTest(f"Python has Unicode {unicodedata.unidata_version}, not 14.0.0")
        characters = [chr(cp) for cp in range(0x110000) if not 0xD800 <= cp <= 0xDFFF]
        operands = ["x" + "".join(characters[i:i + 200]) for i in range(0, len(characters), 200)]
        source = "".join(operand.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
                         + "\t+\t1\n" for operand in operands)
        status, out, err = run("--batch", stdin=source.encode())
        self.assertEqual((status, err), (0, b""))
        text = out.decode()
        expected = "".join(f"!\t{conversion_message(escaped(operand))}\n" for operand in operands)
        self.assertEqual(text, expected)
        # Whoever splits the answers at Unicode's line breaks finds one line per answer.
        self.assertEqual(len(text.splitlines()), len(operands))


SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def transcript(commands):
    """What a terminal shows when sh runs the commands one after another with the evaluator on
    PATH: each command after "$ ", then what it wrote to either stream."""
    script = "".join(f"s=$?; printf '%s\\n' {shlex.quote('$ ' + command)}; (exit $s); "
                     f"{command} 2>&1\n" for command in commands)
    env = dict(C_ENV, PATH=os.path.dirname(os.path.abspath(EVAL)) + os.pathsep + C_ENV["PATH"])
    done = subprocess.run(["sh", "-c", script], capture_output=True, env=env, timeout=60)
    return done.stdout.decode()


class Documentation(unittest.TestCase):
    """Every example of the manual page and of the README gives what it shows."""

    def check_examples(self, shown):
        self.assertTrue(shown.startswith("$ "), shown)
        commands = [line[2:] for line in shown.splitlines() if line.startswith("$ ")]
        self.assertGreaterEqual(len(commands), 5)
        self.assertEqual(transcript(commands), shown)

    def test_manual_page_examples(self):
        with open(os.path.join(SOURCE, "packaging", "man", "arifmometr-eval.1")) as page:
            text = page.read()
        examples = re.search(r"^\.SH EXAMPLES\n\.EX\n(.*?)^\.EE$", text, re.S | re.M).group(1)
        # The page's escapes for the characters that roff would otherwise take as its own.
        for escape, character in (("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'),
                                  ("\\e", "\\")):
            examples = examples.replace(escape, character)
        self.assertNotIn("\\", examples.replace("\\t", "").replace("\\n", ""))
        self.check_examples(examples)

    def test_readme_examples(self):
        with open(os.path.join(SOURCE, "README.md")) as readme:
            text = readme.read()
        block = re.search(r"^## arifmometr-eval\n\n((?:    .*\n)+)", text, re.M).group(1)
        self.check_examples("".join(line[4:] + "\n" for line in block.splitlines()))


def uses_sanitizers():
    dynamic = subprocess.run(["readelf", "--dynamic", EVAL], capture_output=True, text=True,
                             env=C_ENV, check=True).stdout
    return "libasan" in dynamic or "libubsan" in dynamic


class Memory(unittest.TestCase):
    LIMIT = 1 << 20  # the longest line answered, in bytes without its newline
    TOO_LONG = f"?\tline longer than {1 << 20} bytes\n".encode()

    def test_lines_longer_than_the_limit_are_answered_and_skipped(self):
        at_limit = b"x" * (self.LIMIT - 5)
        source = (b"1\t+\t1\n" + at_limit + b"\t+\t1\n" + b"y" * (self.LIMIT + 1) + b"\n"
                  + b"2\t*\t3\n" + b"\x00" * (3 * self.LIMIT) + b"\n1\t+\t" + b"7" * self.LIMIT)
        status, out, err = run("--batch", stdin=source)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out, b"=\t2\n!\t'" + at_limit + b"' is not a valid floating point value\n"
                         + self.TOO_LONG + b"=\t6\n" + self.TOO_LONG + self.TOO_LONG)

    def test_bounded_under_a_memory_limit_and_answers_before_are_kept(self):
        if uses_sanitizers():
            self.skipTest("the sanitizers reserve address space far beyond any limit")
        # 100 MB without a line break, with the address space limited to 60 MB; its maximum
        # resident size stays small with the input unbounded in practice (300 MB of zeros).
        head = b"".join(b"%d\t+\t1\n" % i for i in range(1000))

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (60 << 20, 60 << 20))

        with subprocess.Popen(["sh", "-c", 'printf "%s" "$1"; head -c 100M /dev/zero; '
                               'printf "\\n2\\t*\\t3\\n"', "sh", head.decode()],
                              stdout=subprocess.PIPE) as producer:
            done = subprocess.run([EVAL, "--batch"], stdin=producer.stdout, capture_output=True,
                                  env=C_ENV, timeout=120, preexec_fn=limited)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        answers = done.stdout.split(b"\n")
        self.assertEqual(answers[:1000], [b"=\t%d" % (i + 1) for i in range(1000)])
        self.assertEqual(b"\n".join(answers[1000:]), self.TOO_LONG + b"=\t6\n")

        reader, writer = os.pipe()
        try:
            evaluator = subprocess.Popen([EVAL, "--batch"], stdin=reader, stdout=subprocess.PIPE,
                                         env=C_ENV)
            block = b"\0" * (1 << 20)
            for _ in range(300):
                os.write(writer, block)
            # All read: the highest resident size of the evaluator's own memory (from its
            # start: the forked test's memory before it does not count here).
            wait_until(lambda: pipe_bytes(reader) == 0, "read of the input")
            with open(f"/proc/{evaluator.pid}/status") as status:
                peak = int(re.search(r"VmHWM:\s+(\d+) kB", status.read()).group(1))
            os.close(writer)
            writer = None
            out = evaluator.stdout.read()
            self.assertEqual((evaluator.wait(timeout=20), out), (0, self.TOO_LONG))
        finally:
            os.close(reader)
            if writer is not None:
                os.close(writer)
            evaluator.stdout.close()
        self.assertLess(peak, 16 * 1024, "highest resident size in KiB")

    def test_running_out_of_memory_writes_the_answers_made(self):
        if uses_sanitizers():
            self.skipTest("the sanitizers replace malloc")
        # Answering the last line needs a block of some megabytes (its message, escaped), which
        # malloc refuses; the answers before it are written whole.
        source = (b"".join(b"%d\t*\t2\n" % i for i in range(20000))
                  + b"\x01" * (self.LIMIT - 10) + b"\t+\t1\n" + b"5\t+\t5\n")
        env = dict(C_ENV, LD_PRELOAD=FAILING_MALLOC, ARIF_FAIL_MALLOC_FROM=str(2 << 20))
        done = subprocess.run([EVAL, "--batch"], input=source, capture_output=True, env=env,
                              timeout=60)
        self.assertEqual(done.stderr, b"arifmometr-eval: out of memory\n")
        self.assertEqual(done.returncode, 3)
        self.assertEqual(done.stdout, b"".join(b"=\t%d\n" % (2 * i) for i in range(20000)))
        # The same with a larger allowance answers everything.
        env["ARIF_FAIL_MALLOC_FROM"] = str(64 << 20)
        done = subprocess.run([EVAL, "--batch"], input=source, capture_output=True, env=env,
                              timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertTrue(done.stdout.endswith(b"is not a valid floating point value\n=\t10\n"))


def pipe_bytes(fd):
    """How many bytes wait unread in the pipe fd is one end of."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def wait_until(condition, what, timeout=20):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"no {what} within {timeout} s")
        time.sleep(0.01)


def default_stop_signals():
    # Whatever the test runner ignores (an evaluator keeps a signal ignored at its start).
    for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(stop, signal.SIG_DFL)


class Signals(unittest.TestCase):
    """SIGINT, SIGTERM and SIGHUP: the whole answers made so far are written, never part of one,
    and the evaluator then ends by the same signal."""

    def test_answers_to_the_lines_read_are_written_then_the_signal_ends_it(self):
        lines = b"".join(b"%d\t+\t1\n" % i for i in range(1000))
        for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=stop.name):
                reader, writer = os.pipe()
                try:
                    process = subprocess.Popen([EVAL, "--batch"], stdin=reader,
                                               stdout=subprocess.PIPE, env=C_ENV,
                                               preexec_fn=default_stop_signals)
                    # 1000 lines and the start of another; once the evaluator has read them all
                    # it is waiting for the rest of that line.
                    os.write(writer, lines + b"7\t*")
                    wait_until(lambda: pipe_bytes(reader) == 0, "read of the input")
                    process.send_signal(stop)
                    out = process.stdout.read()
                    self.assertEqual(process.wait(timeout=20), -stop)
                    self.assertEqual(out, b"".join(b"=\t%d\n" % (i + 1) for i in range(1000)))
                finally:
                    os.close(reader)
                    os.close(writer)
                    process.stdout.close()

    def test_a_writer_blocked_on_a_slow_reader_ends_on_a_whole_line(self):
        with open(os.path.join(self.tmp, "lines.tsv"), "wb") as source:
            source.write(b"".join(b"%d\t+\t1\n" % i for i in range(300000)))
        for stop in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=stop.name), open(source.name, "rb") as lines:
                # A pipe of one page that nobody reads yet: the evaluator's first block of
                # answers fills it and the write waits in the middle of a line.
                reader, writer = os.pipe()
                fcntl.fcntl(reader, fcntl.F_SETPIPE_SZ, 4096)
                try:
                    process = subprocess.Popen([EVAL, "--batch"], stdin=lines, stdout=writer,
                                               env=C_ENV, preexec_fn=default_stop_signals)
                    os.close(writer)
                    writer = None
                    wait_until(lambda: pipe_bytes(reader) >= 4096, "full pipe")
                    process.send_signal(stop)
                    out = b""
                    while chunk := os.read(reader, 1 << 16):
                        out += chunk
                finally:
                    os.close(reader)
                    if writer is not None:
                        os.close(writer)
                self.assertEqual(process.wait(timeout=20), -stop)
                self.assertTrue(out.endswith(b"\n"), out[-20:])
                answers = out.split(b"\n")[:-1]
                self.assertLess(len(answers), 300000)
                self.assertEqual(answers, [b"=\t%d" % (i + 1) for i in range(len(answers))])

    def test_a_second_signal_ends_it_at_once(self):
        reader, writer = os.pipe()
        fcntl.fcntl(reader, fcntl.F_SETPIPE_SZ, 4096)
        try:
            process = subprocess.Popen([EVAL, "--batch"], stdout=writer, stdin=subprocess.PIPE,
                                       env=C_ENV, preexec_fn=default_stop_signals)
            # Answers that fill the pipe, which nobody reads: the final write cannot finish.
            process.stdin.write(b"1\t+\t1\n" * 10000)
            process.stdin.close()
            wait_until(lambda: pipe_bytes(reader) >= 4096, "full pipe")
            process.send_signal(signal.SIGTERM)

            def caught():
                with open(f"/proc/{process.pid}/status") as status:
                    return int(re.search(r"SigCgt:\s+([0-9a-f]+)", status.read()).group(1), 16)
            wait_until(lambda: caught() & (1 << (signal.SIGTERM - 1)) == 0, "first signal noted")
            self.assertIsNone(process.poll())  # still writing what it has
            process.send_signal(signal.SIGINT)
            self.assertEqual(process.wait(timeout=20), -signal.SIGINT)
        finally:
            os.close(reader)
            os.close(writer)

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.tmp = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()


class Terminal(unittest.TestCase):
    def test_each_answer_shows_as_soon_as_its_line_is_typed(self):
        controller, terminal = os.openpty()
        try:
            attributes = termios.tcgetattr(terminal)
            attributes[3] &= ~termios.ECHO  # only the answers come back
            termios.tcsetattr(terminal, termios.TCSANOW, attributes)
            process = subprocess.Popen([EVAL, "--batch"], stdin=terminal, stdout=terminal,
                                       stderr=subprocess.PIPE, env=C_ENV)
            received = b""
            for typed, answer in ((b"1\t+\t2\n", b"=\t3\r\n"), (b"5\t/\t0\n",
                                  b"!\tFloating point division by zero\r\n")):
                os.write(controller, typed)
                deadline = time.monotonic() + 10
                while not received.endswith(answer) and time.monotonic() < deadline:
                    ready, _, _ = select.select([controller], [], [], 0.5)
                    if ready:
                        received += os.read(controller, 4096)
                self.assertTrue(received.endswith(answer), received)
            os.write(controller, b"\x04")  # Ctrl-D: the end of the input
            self.assertEqual(process.wait(timeout=10), 0)
            self.assertEqual(process.stderr.read(), b"")
            process.stderr.close()
        finally:
            os.close(controller)
            os.close(terminal)


class StreamFailures(unittest.TestCase):
    """A failed read or write is reported on standard error with status 3: never taken for the
    end of the input, a success or a failed calculation."""

    def test_read_errors(self):
        directory = os.open("/", os.O_RDONLY)
        try:
            self.assertEqual(run_with(["--batch"], stdin=directory),
                             (3, b"", stream_error("read standard input", errno.EISDIR)))
        finally:
            os.close(directory)
        self.assertEqual(run_with(["--batch"], shell_redirection="<&-"),
                         (3, b"", stream_error("read standard input", errno.EBADF)))

    def test_read_error_in_the_middle_of_the_input(self):
        # A non-blocking pipe with the writer still there: the read after the data fails.
        reader, writer = os.pipe()
        try:
            os.write(writer, b"1\t+\t1\n6\t*\t7\n2\t*")
            os.set_blocking(reader, False)
            # The lines read whole are answered; the one the failure cut off is not.
            self.assertEqual(run_with(["--batch"], stdin=reader),
                             (3, b"=\t2\n=\t42\n", stream_error("read standard input", errno.EAGAIN)))
        finally:
            os.close(reader)
            os.close(writer)

    def test_write_errors(self):
        many_lines = b"1\t+\t1\n" * 100000  # more than one block of answers
        runs = [(["1", "+", "1"], b""), (["--help"], b""), (["--version"], b""),
                (["--batch"], b"1\t+\t1\n"), (["--batch"], many_lines),
                (["--line-buffered", "--batch"], many_lines)]
        for args, stdin in runs:
            with self.subTest(args=args, lines=stdin.count(b"\n")):
                with open("/dev/full", "wb") as full:
                    self.assertEqual(run_with(args, stdin, stdout=full),
                                     (3, None, stream_error("write standard output", errno.ENOSPC)))
                self.assertEqual(run_with(args, stdin, shell_redirection=">&-"),
                                 (3, b"", stream_error("write standard output", errno.EBADF)))
                reader, writer = os.pipe()
                os.close(reader)
                try:
                    # With SIGPIPE ignored (Python ignores it, and so its children unless told
                    # otherwise) the write fails with EPIPE; at its default the signal ends it.
                    self.assertEqual(run_with(args, stdin, stdout=writer, restore_signals=False),
                                     (3, None, stream_error("write standard output", errno.EPIPE)))
                    self.assertEqual(run_with(args, stdin, stdout=writer),
                                     (-signal.SIGPIPE, None, b""))
                finally:
                    os.close(writer)
        # A failed calculation writes nothing to standard output: still status 1.
        with open("/dev/full", "wb") as full:
            self.assertEqual(run_with(["5", "/", "0"], stdout=full),
                             (1, None, b"Floating point division by zero\n"))


class StartUp(unittest.TestCase):
    def test_the_cxx_runtime_is_linked_in(self):
        # One calculation starts about as fast as a C program only when the dynamic loader has
        # no C++ runtime library to map and relocate (bench/README.md has the figures).
        dynamic = subprocess.run(["readelf", "--dynamic", EVAL], capture_output=True, text=True,
                                 env=C_ENV, check=True).stdout
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", dynamic)
        self.assertIn("libc.so.6", needed)
        self.assertEqual([name for name in needed if name.startswith(("libstdc++", "libgcc_s"))],
                         [])


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    EVAL, VERSION, LOCALES, FAILING_MALLOC = sys.argv[1:5]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[5:])

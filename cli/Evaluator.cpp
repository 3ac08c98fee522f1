#include "Evaluator.h"

#include "Arithmetic.h"
#include "BatchEvaluator.h"
#include "DecimalSeparator.h"
#include "Escapes.h"
#include "Evaluation.h"
#include "Output.h"
#include "Signals.h"
#include "UserLocale.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>

namespace arif::cli {

namespace {

constexpr const char *kUsage = "usage: arifmometr-eval [--separator=C] A OP B\n"
                               "       arifmometr-eval [--separator=C] [--line-buffered] --batch\n"
                               "       arifmometr-eval --help | --version\n";

constexpr const char *kHelp =
    "Evaluates A OP B exactly as the arifmometr calculator does and prints the result text.\n"
    "OP is one of + - * / (quote * from the shell). Negative operands need no quoting: -5 - -3.\n"
    "\n"
    "Options:\n"
    "  --separator=C    decimal separator, one character (also --separator C). Refused, as a\n"
    "                   usage error with the reason: a decimal digit of any script, + - e E, a\n"
    "                   blank, a backslash, a tab, a line break, a control or format character\n"
    "                   (invisible ones, direction controls), a combining mark, a private-use,\n"
    "                   unassigned or noncharacter code point, a character that looks like a\n"
    "                   digit, a sign, a dash, an exponent letter or a blank (such as U+2212),\n"
    "                   and the fullwidth forms of ASCII (Unicode 14.0).\n"
    "                   Default: the decimal point of the locale named by LC_ALL, else\n"
    "                   LC_NUMERIC, else LANG (LC_CTYPE does not matter) when it is allowed,\n"
    "                   else .\n"
    "  --batch          read lines A<TAB>OP<TAB>B from standard input; answer each with\n"
    "                   =<TAB>RESULT, !<TAB>MESSAGE or ?<TAB>REASON (malformed line, or one\n"
    "                   longer than 1048576 bytes: skipped, never held in memory).\n"
    "                   In A and B, \\\\ \\t \\n \\r and \\xHH are escapes.\n"
    "  --line-buffered  with --batch: write each answer at once (always so on a terminal)\n"
    "  --help           show this help\n"
    "  --version        show the version\n"
    "\n"
    "Every text written (answers, messages on standard error) shows backslash, tab, newline and\n"
    "carriage return as \\\\ \\t \\n \\r, and bytes that are not UTF-8 and the characters of the\n"
    "Unicode categories Cc, Cf, Zl and Zp as \\xHH per byte, so that nothing is hidden and each\n"
    "answer or message is one line of text.\n"
    "\n"
    "In --batch mode, SIGINT, SIGTERM and SIGHUP end the program after the whole answers made\n"
    "so far are written (a second signal ends it at once); it then ends by the same signal.\n"
    "\n"
    "Exit status: 0 result printed (or batch input ended and every answer was written),\n"
    "1 the calculation failed (the message is on standard error), 2 usage error, 3 reading\n"
    "standard input or writing standard output failed, or memory ran out (the cause is on\n"
    "standard error; the answers made before are written).\n";

// Reading standard input or writing standard output failed, or memory ran out: not a failed
// calculation.
constexpr int kStreamFailed = 3;

// Writes one message line to standard error, as far as it can.
void complain(const std::string &text) { arif::writeAll(STDERR_FILENO, text); }

int usageError(const std::string &why)
{
    complain("arifmometr-eval: " + why + "\n" + kUsage);
    return 2;
}

int streamError(const char *what, int error)
{
    complain(std::string("arifmometr-eval: cannot ") + what + ": " + std::strerror(error) + "\n");
    return kStreamFailed;
}

int outOfMemory()
{
    complain("arifmometr-eval: out of memory\n");
    return kStreamFailed;
}

// Writes text to standard output; the exit status.
int print(std::string_view text)
{
    const int error = arif::writeAll(STDOUT_FILENO, text);
    return error == 0 ? 0 : streamError("write standard output", error);
}

bool isOperationSymbol(const char *text)
{
    arif::Operation operation;
    return arif::operationFromSymbol(text, &operation);
}

// An argument as it may be shown: quoted and escaped.
std::string quoted(std::string_view text)
{
    // Appended piece by piece: "'" + ... makes GCC 12 warn of an overlapping copy in a
    // release build (-Wrestrict), wrongly.
    std::string shown = "'";
    shown += arif::escaped(text);
    shown += '\'';
    return shown;
}

// Reads the value of --separator into *separator; the reason it is refused, or empty.
std::string readSeparator(std::string_view value, arif::DecimalSeparator *separator)
{
    std::size_t characters = 0;
    for (std::string_view rest = value; !rest.empty(); ++characters) {
        char32_t codePoint;
        const std::size_t length = arif::decodeUtf8(rest, &codePoint);
        if (length == 0)
            return "--separator: " + quoted(value) + " is not UTF-8";
        rest.remove_prefix(length);
    }
    if (characters != 1)
        return "--separator takes exactly one character";
    *separator = arif::DecimalSeparator::fromText(value);
    if (const char *why = arif::DecimalSeparator::whyAmbiguous(separator->codePoint()))
        return std::string("bad --separator: ") + why;
    return {};
}

int runBatch(const Engine &engine, const arif::DecimalSeparator &separator, bool lineBuffered)
{
    arif::StopSignals::install();
    arif::BatchEvaluator evaluator(engine, separator);
    // On a terminal each answer shows as soon as it is made, as stdio would do.
    const auto errors =
        evaluator.run(STDIN_FILENO, STDOUT_FILENO, lineBuffered || isatty(STDOUT_FILENO) == 1);
    if (errors.reading != 0)
        streamError("read standard input", errors.reading);
    if (errors.writing != 0)
        streamError("write standard output", errors.writing);
    if (errors.outOfMemory)
        outOfMemory();
    if (errors.any())
        return kStreamFailed;
    if (errors.signal != 0)
        arif::StopSignals::endByReceivedSignal();
    return 0;
}

int run(int argc, char **argv, const Engine &engine, std::string_view version)
{
    bool batch = false;
    bool lineBuffered = false;
    bool separatorGiven = false;
    arif::DecimalSeparator separator;

    int i = 1;
    while (i < argc) {
        const std::string_view arg = argv[i];
        if (arg == "--separator" || arg.substr(0, 12) == "--separator=") {
            std::string_view value;
            if (arg.size() > 11) {
                value = arg.substr(12);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                return usageError("--separator needs a character");
            }
            const std::string refused = readSeparator(value, &separator);
            if (!refused.empty())
                return usageError(refused);
            separatorGiven = true;
            ++i;
            continue;
        }
        // Three words with an operation in the middle are always a calculation, so that
        // "-5 - -3" and even "--5 + 1" reach the arithmetic.
        if (argc - i == 3 && isOperationSymbol(argv[i + 1]))
            break;
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.substr(0, 2) != "--")
            break;
        if (arg == "--help" || arg == "--version") {
            if (argc != 2)
                return usageError(std::string(arg) + " takes no other arguments");
            if (arg == "--help")
                return print(std::string(kUsage) + "\n" + kHelp);
            return print("arifmometr-eval " + std::string(version) + "\n");
        }
        if (arg == "--batch") {
            batch = true;
        } else if (arg == "--line-buffered") {
            lineBuffered = true;
        } else {
            return usageError("unknown option " + quoted(arg));
        }
        ++i;
    }
    if (lineBuffered && !batch)
        return usageError("--line-buffered is only for --batch");
    if (!separatorGiven)
        separator = arif::userLocaleSeparator();

    if (batch) {
        if (i != argc)
            return usageError("--batch takes no operands");
        return runBatch(engine, separator, lineBuffered);
    }

    if (argc - i != 3)
        return usageError("expected A OP B");
    arif::Operation operation;
    if (!arif::operationFromSymbol(argv[i + 1], &operation))
        return usageError("unknown operation " + quoted(argv[i + 1]) + ", expected one of + - * /");

    arif::Evaluation evaluation(engine);
    std::string_view failedText;
    const arif::FailureKind failure =
        evaluation.run(operation, argv[i], argv[i + 2], separator, &failedText);
    if (failure != arif::FailureKind::None) {
        complain(arif::escaped(arif::failureMessage(failure, failedText)) + "\n");
        return 1;
    }
    char text[32];
    std::string line(text, evaluation.formatResult(separator, text));
    line += '\n';
    return print(line);
}

}  // namespace

int runEvaluator(int argc, char **argv, const Engine &engine, std::string_view version)
{
    try {
        return run(argc, argv, engine, version);
    } catch (const std::bad_alloc &) {
        return outOfMemory();
    }
}

}  // namespace arif::cli

// arifmometr-eval: the calculator's arithmetic and result text, for scripts.
//   arifmometr-eval [--separator=C] A OP B
//   arifmometr-eval [--separator=C] [--line-buffered] --batch
#include "Arithmetic.h"
#include "BatchEvaluator.h"
#include "DecimalSeparator.h"
#include "Output.h"
#include "ResultFormat.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr const char *kUsage =
    "usage: arifmometr-eval [--separator=C] A OP B\n"
    "       arifmometr-eval [--separator=C] [--line-buffered] --batch\n";

constexpr const char *kHelp =
    "Evaluates A OP B exactly as the arifmometr calculator does and prints the result text.\n"
    "OP is one of + - * / (quote * from the shell). Negative operands need no quoting: -5 - -3.\n"
    "\n"
    "Options:\n"
    "  --separator=C    decimal separator, one character; not a digit, + - e E, a blank, a\n"
    "                   backslash, a tab, a line break or another control character.\n"
    "                   Default: the locale's decimal point when it is allowed, else .\n"
    "  --batch          read lines A<TAB>OP<TAB>B from standard input; answer each with\n"
    "                   =<TAB>RESULT, !<TAB>MESSAGE or ?<TAB>REASON (malformed line).\n"
    "                   In A and B, \\\\ \\t \\n \\r and \\xHH are escapes. Messages and reasons\n"
    "                   are written the same way, with other control bytes and bytes that are\n"
    "                   not UTF-8 as \\xHH, so that each answer is one line of text\n"
    "  --line-buffered  with --batch: write each answer at once\n"
    "  --help           show this help\n"
    "  --version        show the version\n"
    "\n"
    "Exit status: 0 result printed (or batch input ended and every answer was written),\n"
    "1 the calculation failed (the message is on standard error), 2 usage error, 3 reading\n"
    "standard input or writing standard output failed (the cause is on standard error).\n";

// Reading standard input or writing standard output failed: not a failed calculation.
constexpr int kStreamFailed = 3;

int usageError(const std::string &why)
{
    std::fprintf(stderr, "arifmometr-eval: %s\n%s", why.c_str(), kUsage);
    return 2;
}

int streamError(const char *what, int error)
{
    std::fprintf(stderr, "arifmometr-eval: cannot %s: %s\n", what, std::strerror(error));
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

}  // namespace

int main(int argc, char **argv)
{
    bool batch = false;
    bool lineBuffered = false;
    bool separatorGiven = false;
    arif::DecimalSeparator separator;

    int i = 1;
    while (i < argc) {
        const std::string_view arg = argv[i];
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
        if (arg == "--help")
            return print(std::string(kUsage) + "\n" + kHelp);
        if (arg == "--version")
            return print("arifmometr-eval " ARIF_VERSION "\n");
        if (arg == "--batch") {
            batch = true;
        } else if (arg == "--line-buffered") {
            lineBuffered = true;
        } else if (arg.substr(0, 12) == "--separator=") {
            const std::string_view value = arg.substr(12);
            separator = arif::DecimalSeparator::fromText(value);
            if (value.empty() || separator.utf8() != value)
                return usageError("--separator takes exactly one character");
            if (const char *why = arif::DecimalSeparator::whyAmbiguous(separator.codePoint()))
                return usageError(std::string("bad --separator: ") + why);
            separatorGiven = true;
        } else {
            return usageError("unknown option '" + std::string(arg) + "'");
        }
        ++i;
    }
    if (!separatorGiven)
        separator = arif::DecimalSeparator::fromUserLocale();

    if (batch) {
        if (i != argc)
            return usageError("--batch takes no operands");
        arif::BatchEvaluator evaluator(separator);
        const auto errors = evaluator.run(STDIN_FILENO, STDOUT_FILENO, lineBuffered);
        if (errors.reading != 0)
            streamError("read standard input", errors.reading);
        if (errors.writing != 0)
            streamError("write standard output", errors.writing);
        return errors.any() ? kStreamFailed : 0;
    }

    if (argc - i != 3)
        return usageError("expected A OP B");
    arif::Operation operation;
    if (!arif::operationFromSymbol(argv[i + 1], &operation))
        return usageError("unknown operation '" + std::string(argv[i + 1])
                          + "', expected one of + - * /");

    arif::Evaluation evaluation;
    std::string_view failedText;
    const arif::FailureKind failure =
        evaluation.tryRun(operation, argv[i], argv[i + 2], separator, &failedText);
    if (failure != arif::FailureKind::None) {
        const std::string message = arif::failureMessage(failure, failedText) + "\n";
        std::fwrite(message.data(), 1, message.size(), stderr);
        return 1;
    }
    return print(arif::FormatResult(evaluation.c, separator) + "\n");
}

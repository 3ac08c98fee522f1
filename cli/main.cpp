// arifmometr-eval: the calculator's arithmetic and result text, for scripts.
//   arifmometr-eval [--separator=C] A OP B
//   arifmometr-eval [--separator=C] [--line-buffered] --batch
#include "Arithmetic.h"
#include "BatchEvaluator.h"
#include "DecimalSeparator.h"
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
    "  --separator=C    decimal separator (one character); default: the locale's decimal point\n"
    "  --batch          read lines A<TAB>OP<TAB>B from standard input; answer each with\n"
    "                   =<TAB>RESULT, !<TAB>MESSAGE or ?<TAB>REASON (malformed line).\n"
    "                   In A and B, \\\\ \\t \\n \\r and \\xHH are escapes; messages are escaped\n"
    "                   the same way\n"
    "  --line-buffered  with --batch: write each answer at once\n"
    "  --help           show this help\n"
    "  --version        show the version\n"
    "\n"
    "Exit status: 0 result printed (or batch input ended), 1 the calculation failed (the\n"
    "message is on standard error), 2 usage error.\n";

int usageError(const std::string &why)
{
    std::fprintf(stderr, "arifmometr-eval: %s\n%s", why.c_str(), kUsage);
    return 2;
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
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs("\n", stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("arifmometr-eval %s\n", ARIF_VERSION);
            return 0;
        }
        if (arg == "--batch") {
            batch = true;
        } else if (arg == "--line-buffered") {
            lineBuffered = true;
        } else if (arg.substr(0, 12) == "--separator=") {
            const std::string_view value = arg.substr(12);
            separator = arif::DecimalSeparator::fromText(value);
            if (value.empty() || separator.utf8() != value)
                return usageError("--separator takes exactly one character");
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
        return evaluator.run(STDIN_FILENO, STDOUT_FILENO, lineBuffered) ? 0 : 1;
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
    const std::string text = arif::FormatResult(evaluation.c, separator) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

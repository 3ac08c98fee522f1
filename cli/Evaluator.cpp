#include "cli/Evaluator.h"

#include "cli/BatchEvaluator.h"
#include "cli/Escapes.h"
#include "cli/Output.h"
#include "cli/Signals.h"
#include "core/Arithmetic.h"
#include "core/DecimalSeparator.h"
#include "core/Evaluation.h"
#include "locale/UserLocale.h"

#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace arif::cli {

namespace {

constexpr const char *kUsage = "usage: arifmometr-eval [--separator=C] A OP B\n"
                               "       arifmometr-eval [--separator=C] [--line-buffered] --batch\n"
                               "       arifmometr-eval --help | --version\n";

// Every line within 80 columns.
constexpr const char *kHelp =
    "Evaluates A OP B exactly as the arifmometr calculator does and prints the\n"
    "result text. OP is one of + - * / (quote * from the shell).\n"
    "\n"
    "Options may stand before, between or after the operands, and a long option\n"
    "may be shortened to any start of its name that no other option shares.\n"
    "An argument that starts with - and a letter, or with --, is an option; others\n"
    "are operands, so that -5 - -3 needs no quoting. -- ends the options.\n"
    "\n"
    "Options:\n"
    "  --separator=C    decimal separator, one character (also --separator C).\n"
    "                   Refused, as a usage error with the reason: a decimal digit\n"
    "                   of any script or another character with a numeric value\n"
    "                   (such as U+2776), + - e E * /, a backslash, a blank, a tab,\n"
    "                   a line break, a control or format character (invisible\n"
    "                   ones, direction controls), a combining mark, a private-use,\n"
    "                   unassigned or noncharacter code point, a character that\n"
    "                   looks like a digit, a sign, a dash, an exponent letter, a\n"
    "                   backslash, an operation symbol or a blank (such as O,\n"
    "                   U+2212, U+2216, U+00D7), and the fullwidth forms of ASCII\n"
    "                   (Unicode 14.0).\n"
    "                   Default: the decimal point of the locale named by LC_ALL,\n"
    "                   else LC_NUMERIC, else LANG (LC_CTYPE does not matter) when\n"
    "                   it is allowed, else .\n"
    "  --batch          read lines A<TAB>OP<TAB>B from standard input; answer each\n"
    "                   with =<TAB>RESULT, !<TAB>MESSAGE or ?<TAB>REASON (a\n"
    "                   malformed line, or one longer than 1048576 bytes: skipped,\n"
    "                   never held in memory). In A and B, \\\\ \\t \\n \\r and \\xHH\n"
    "                   are escapes. Standard output may not be the file that\n"
    "                   standard input reads.\n"
    "  --line-buffered  with --batch: write each answer at once (always so on a\n"
    "                   terminal)\n"
    "  --help           show this help\n"
    "  --version        show the version, the copyright and the licence\n"
    "\n"
    "Every text written (answers, messages on standard error) shows backslash, tab,\n"
    "newline and carriage return as \\\\ \\t \\n \\r, and bytes that are not UTF-8\n"
    "and the characters of the Unicode categories Cc, Cf, Zl and Zp as \\xHH per\n"
    "byte, so that nothing is hidden and each answer or message is one line.\n"
    "\n"
    "In --batch mode, SIGINT, SIGTERM and SIGHUP end the program after the whole\n"
    "answers made so far are written (a second signal ends it at once); it then\n"
    "ends by the same signal.\n"
    "\n"
    "Exit status: 0 result printed (or batch input ended and every answer was\n"
    "written), 1 the calculation failed (the message is on standard error),\n"
    "2 usage error, 3 reading standard input or writing standard output failed,\n"
    "or memory ran out (the cause is on standard error; the answers made before\n"
    "are written).\n";

// After the line with the name and the version.
constexpr const char *kVersionNotice =
    "Copyright (C) 2026 arifmometr developers\n"
    "License MIT: <https://opensource.org/license/mit>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n"
    "Source: <https://github.com/arifmometr/arifmometr>\n";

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

// Whether the output is the regular file that the input reads, with input left to read: the
// answers written would be read back as lines, without end (as "cat f >> f" would copy).
bool outputFeedsInput(int inFd, int outFd)
{
    struct stat in, out;
    if (fstat(inFd, &in) != 0 || fstat(outFd, &out) != 0)
        return false;
    if (!S_ISREG(out.st_mode) || in.st_dev != out.st_dev || in.st_ino != out.st_ino)
        return false;
    const off_t position = lseek(inFd, 0, SEEK_CUR);
    return position < in.st_size;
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

// The values getopt_long returns for the long options; above every character, so that none is
// taken for a short option (there are none: "-h" and "-V" are unknown).
enum Option { kSeparator = 256, kBatch, kLineBuffered, kShowHelp, kShowVersion };

constexpr option kOptions[] = {
    {"separator", required_argument, nullptr, kSeparator},
    {"batch", no_argument, nullptr, kBatch},
    {"line-buffered", no_argument, nullptr, kLineBuffered},
    {"help", no_argument, nullptr, kShowHelp},
    {"version", no_argument, nullptr, kShowVersion},
    {nullptr, 0, nullptr, 0},
};

// The full name of a long option, from its value.
std::string optionName(int value)
{
    for (const option *o = kOptions; o->name != nullptr; ++o) {
        if (o->val == value)
            return std::string("--") + o->name;
    }
    return "--";
}

// An argument that getopt_long would take for short options but that is an operand: "-" and
// then anything but a letter or another "-" (-5, -.5, and -,5 with "," as the separator).
bool isNegativeOperand(const char *arg)
{
    if (arg[0] != '-' || arg[1] == '\0' || arg[1] == '-')
        return false;
    const char next = arg[1];
    return !((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z'));
}

int run(int argc, char **argv, const Engine &engine, std::string_view version)
{
    bool batch = false;
    bool lineBuffered = false;
    bool separatorGiven = false;
    arif::DecimalSeparator separator;
    std::vector<const char *> operands;

    // The arguments in their order: "-" first in the option string makes getopt_long return
    // each operand as it comes (as the value 1) rather than move the operands to the end, and
    // ":" gives a missing value an answer of its own. The messages are ours (opterr).
    opterr = 0;
    optind = 1;
    for (;;) {
        if (optind < argc && isNegativeOperand(argv[optind])) {
            operands.push_back(argv[optind++]);
            continue;
        }
        const int at = optind;  // the argument getopt_long reads now
        const int value = getopt_long(argc, argv, "-:", kOptions, nullptr);
        if (value == -1)
            break;
        switch (value) {
        case 1: operands.push_back(optarg); break;
        case kSeparator: {
            const std::string refused = readSeparator(optarg, &separator);
            if (!refused.empty())
                return usageError(refused);
            separatorGiven = true;
            break;
        }
        case kBatch: batch = true; break;
        case kLineBuffered: lineBuffered = true; break;
        case kShowHelp:
        case kShowVersion:
            if (argc != 2)
                return usageError(optionName(value) + " takes no other arguments");
            if (value == kShowHelp)
                return print(std::string(kUsage) + "\n" + kHelp);
            return print("arifmometr-eval (arifmometr) " + std::string(version) + "\n"
                         + kVersionNotice);
        case ':': return usageError(optionName(optopt) + " needs a character");
        default:
            // A long option given a value it does not take ("--batch=1"), or an unknown option.
            if (optopt >= kSeparator)
                return usageError(optionName(optopt) + " takes no value");
            return usageError("unknown option " + quoted(argv[at]));
        }
    }
    // After "--", every argument is an operand.
    for (int i = optind; i < argc; ++i)
        operands.push_back(argv[i]);

    if (lineBuffered && !batch)
        return usageError("--line-buffered is only for --batch");
    if (!separatorGiven)
        separator = arif::userLocaleSeparator();

    if (batch) {
        if (!operands.empty())
            return usageError("--batch takes no operands");
        if (outputFeedsInput(STDIN_FILENO, STDOUT_FILENO))
            return usageError("input file is output file: the answers would be read back");
        return runBatch(engine, separator, lineBuffered);
    }

    if (operands.size() != 3)
        return usageError("expected A OP B");
    arif::Operation operation;
    if (!arif::operationFromSymbol(operands[1], &operation))
        return usageError("unknown operation " + quoted(operands[1]) + ", expected one of + - * /");

    arif::Evaluation evaluation(engine);
    std::string_view failedText;
    const arif::FailureKind failure =
        evaluation.run(operation, operands[0], operands[2], separator, &failedText);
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

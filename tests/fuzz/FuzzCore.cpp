// libFuzzer target over the core and the evaluator's batch lines. Any input is taken apart
// three ways: as operand texts, as raw doubles, and as one batch line. It checks that the
// steps agree with each other and with what an evaluation leaves behind, and properties of the
// result text that hold for every double:
//   - "0" exactly for a zero; otherwise a "-" exactly for a negative value;
//   - at most 22 characters with "." (the separator counted as one character);
//   - only digits, "-", "E" and the separator, in the layout of a number;
//   - the text is itself an operand, and for a normal double the double it reads back as
//     shows the very same text (15 digits survive the round trip).
#include "cli/BatchEvaluator.h"
#include "cli/Escapes.h"
#include "core/Arithmetic.h"
#include "core/Evaluation.h"
#include "core/ResultFormat.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char *what, std::string_view detail)
{
    std::fprintf(stderr, "fuzz check failed: %s: [%.*s]\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

void check(bool ok, const char *what, std::string_view detail = {})
{
    if (!ok)
        fail(what, detail);
}

bool sameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

std::string hex(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

const arif::DecimalSeparator kSeparators[] = {
    arif::DecimalSeparator(), arif::DecimalSeparator(U','), arif::DecimalSeparator(U'\u066B'),
    arif::DecimalSeparator(U'e')};

void checkConversion(std::string_view text, const arif::DecimalSeparator &separator)
{
    arif::Extended value;
    const arif::FailureKind kind = arif::convertOperand(text, separator, &value);
    check(kind == arif::FailureKind::None || kind == arif::FailureKind::Conversion,
          "conversion reports a kind other than a conversion failure", text);
    double read = 0.0;
    const arif::FailureKind readKind = arif::readOperand(text, separator, &read);
    if (kind != arif::FailureKind::None) {
        check(readKind == kind, "readOperand accepts what convertOperand refuses", text);
        check(sameBits(read, 0.0), "a refused operand still wrote a value", text);
        // The message quotes the whole text, whatever bytes it holds.
        check(arif::failureMessage(kind, text)
                  == "'" + std::string(text) + "' is not a valid floating point value",
              "conversion message", text);
        return;
    }
    // A finite value in its one encoding: the integer bit set exactly when the exponent is not 0.
    const int biased = value.signAndExponent & 0x7FFF;
    check(!value.isInfinite() && biased != 0x7FFF, "conversion gives a non-finite value", text);
    check((biased != 0) == ((value.significand >> 63) != 0),
          "conversion gives a non-canonical value", text);

    double narrowed = 0.0;
    const arif::FailureKind narrowKind = arif::narrow(value, &narrowed);
    check(narrowKind == arif::FailureKind::None || narrowKind == arif::FailureKind::Overflow,
          "narrowing reports a kind other than overflow", text);
    check(narrowKind == arif::FailureKind::Overflow || std::isfinite(narrowed),
          "narrowing gives a value that is not finite", text);
    check(readKind == narrowKind
              && (readKind != arif::FailureKind::None || sameBits(read, narrowed)),
          "readOperand and convertOperand + narrow disagree", text);
}

void checkFormat(double value)
{
    if (!std::isfinite(value))
        return;
    for (const arif::DecimalSeparator &separator : kSeparators) {
        if (separator.codePoint() == U'e')
            continue;  // "e" as the separator makes a text that is not an operand
        const std::string text = arif::FormatResult(value, separator);
        char buffer[32];
        const std::size_t length = arif::formatResultTo(value, separator, buffer);
        check(std::string_view(buffer, length) == text, "formatResultTo and FormatResult differ",
              text);

        const std::string_view sep = separator.utf8();
        check(text.size() <= 22 + (sep.size() - 1), "result text too long", text);
        if (value == 0.0) {
            check(text == "0", "zero is not shown as 0", text);
            continue;
        }
        check((text[0] == '-') == std::signbit(value), "sign of the result text", text);

        // Layout: [-] digits [sep digits] [E [-] digits], no leading zero in the exponent,
        // the mantissa's last digit never a 0 after the separator.
        std::size_t at = text[0] == '-' ? 1 : 0;
        const std::size_t mantissaStart = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        check(at > mantissaStart, "no digit before the separator", text);
        if (text.compare(at, sep.size(), sep) == 0) {
            at += sep.size();
            const std::size_t fractionStart = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                ++at;
            check(at > fractionStart && text[at - 1] != '0', "fraction digits", text);
        }
        if (at < text.size()) {
            check(text[at] == 'E', "unexpected character", text);
            ++at;
            if (at < text.size() && text[at] == '-')
                ++at;
            check(at < text.size() && text[at] != '0', "exponent digits", text);
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                ++at;
        }
        check(at == text.size(), "trailing characters", text);

        // The digits agree with decimalDigits: 1 to 15 of them, the first and last not 0.
        const arif::DecimalDigits form = arif::decimalDigits(value);
        check(form.count >= 1 && form.count <= 15, "digit count", text);
        check(form.digits[0] != '0' && form.digits[form.count - 1] != '0', "digits not normalised",
              text);

        // The text reads back; for a normal double, what it reads back as shows the same text.
        arif::Extended back;
        check(arif::convertOperand(text, separator, &back) == arif::FailureKind::None,
              "the result text is not an operand", text);
        double again = 0.0;
        if (std::fabs(value) >= 0x1p-1022 && arif::narrow(back, &again) == arif::FailureKind::None
            && std::fabs(again) >= 0x1p-1022)
            check(arif::FormatResult(again, separator) == text,
                  "the text does not survive a round trip",
                  text + " " + hex(value) + " " + hex(again));
    }
}

void checkApply(double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b))
        return;
    for (const arif::Operation operation : {arif::Operation::Add, arif::Operation::Subtract,
                                            arif::Operation::Multiply, arif::Operation::Divide}) {
        double c = 0.0;
        const arif::FailureKind kind = arif::apply(operation, a, b, &c);
        if (kind == arif::FailureKind::None) {
            check(std::isfinite(c), "a result that is not finite", hex(a) + " " + hex(b));
            checkFormat(c);
            continue;
        }
        check(sameBits(c, 0.0), "a failed operation still wrote a result", hex(a) + " " + hex(b));
        const bool zeroDivisor = operation == arif::Operation::Divide && b == 0.0;
        check(zeroDivisor
                  == (kind == arif::FailureKind::InvalidOperation
                      || kind == arif::FailureKind::DivisionByZero),
              "division failure without a zero divisor", hex(a) + " " + hex(b));
        check(zeroDivisor || kind == arif::FailureKind::Overflow,
              "an operation fails other than by overflow", hex(a) + " " + hex(b));
    }
}

// The evaluation against its steps taken one at a time: the first failure ends it, the
// variables before it keep their new values and the rest their old ones (here all 0).
void checkEvaluation(std::string_view first, std::string_view second, arif::Operation operation,
                     const arif::DecimalSeparator &separator)
{
    arif::Evaluation evaluation;
    std::string_view failedText;
    const arif::FailureKind kind = evaluation.run(operation, first, second, separator, &failedText);

    double a = 0.0, b = 0.0, c = 0.0;
    arif::FailureKind expected = arif::readOperand(first, separator, &a);
    std::string_view expectedText = first;
    if (expected == arif::FailureKind::None) {
        expected = arif::readOperand(second, separator, &b);
        expectedText = second;
    }
    if (expected == arif::FailureKind::None)
        expected = arif::apply(operation, a, b, &c);
    check(kind == expected, "the evaluation fails otherwise than its steps", first);
    check(kind == arif::FailureKind::Conversion
              ? failedText.data() == expectedText.data() && failedText.size() == expectedText.size()
              : failedText.empty(),
          "the evaluation names another operand text", first);
    check(sameBits(evaluation.a, a) && sameBits(evaluation.b, b) && sameBits(evaluation.c, c),
          "the evaluation leaves other state than its steps", first);
    if (kind == arif::FailureKind::None)
        checkFormat(evaluation.c);
}

// Well-formed UTF-8 without a control byte (below 0x20, or 0x7F) or another character that is
// written escaped (C1 controls, format characters, line and paragraph separators).
bool isPlainText(std::string_view text)
{
    while (!text.empty()) {
        char32_t codePoint;
        const std::size_t length = arif::decodeUtf8(text, &codePoint);
        if (length == 0 || codePoint < 0x20 || codePoint == 0x7F || arif::isShownEscaped(codePoint))
            return false;
        text.remove_prefix(length);
    }
    return true;
}

void checkBatchLine(std::string_view line, const arif::DecimalSeparator &separator)
{
    arif::BatchEvaluator evaluator(arif::softwareEngine, separator);
    std::string out;
    evaluator.processLine(line, out);
    check(out.size() >= 3 && out.back() == '\n' && out.find('\n') == out.size() - 1,
          "a batch answer is not one line", out);
    check(out[1] == '\t' && (out[0] == '=' || out[0] == '!' || out[0] == '?'),
          "a batch answer has no kind", out);
    check(isPlainText(std::string_view(out).substr(2, out.size() - 3)),
          "a batch answer is not plain text", out);

    // Escaping and unescaping give back any text.
    std::string escaped;
    arif::appendEscaped(line, escaped);
    check(isPlainText(escaped), "escaped text is not plain text", escaped);
    std::string decoded;
    check(arif::decodeEscapes(escaped, &decoded) && decoded == line, "escapes do not round-trip",
          escaped);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t control = data[0];
    const arif::DecimalSeparator &separator = kSeparators[control & 3];
    const arif::Operation operation = static_cast<arif::Operation>((control >> 2) & 3);
    const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);

    // Operand texts: the input up to the first tab, and from there to the next.
    const std::size_t tab = rest.find('\t');
    const std::string_view first = rest.substr(0, tab);
    const std::string_view second = tab == std::string_view::npos
        ? std::string_view()
        : rest.substr(tab + 1, rest.find('\t', tab + 1) - tab - 1);
    checkConversion(first, separator);
    checkConversion(second, separator);
    checkEvaluation(first, second, operation, separator);

    // Raw doubles.
    if (rest.size() >= 16) {
        double a;
        double b;
        std::memcpy(&a, rest.data(), 8);
        std::memcpy(&b, rest.data() + 8, 8);
        checkFormat(a);
        checkApply(a, b);
    }

    // One batch line.
    checkBatchLine(rest.substr(0, rest.find('\n')), separator);
    return 0;
}

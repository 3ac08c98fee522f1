// The core's two hot paths beside the standard library on the same inputs:
//   operand text -> double:  readOperand (conversion to       vs  std::from_chars(double)
//                            extended, then narrowing)
//   double -> result text:   formatResultTo                  vs  std::to_chars(general, 15)
//                                                                and snprintf("%.15G")
// Each benchmark walks a fixed table of inputs; items/s is inputs per second.
#include "core/Arithmetic.h"
#include "core/ResultFormat.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds operand texts and double values from generators with constant seeds, then times
// conversion in each direction over whole tables. The conversion benchmarks share two loops, one
// for each converter, and differ only in the table they pass in; the formatting benchmarks each
// build the same table of doubles for themselves. Because the seeds never vary, rival benchmarks
// in one build get identical inputs and their rates can be compared. Tables are built before the
// timed loop starts, so their cost stays out of the figures.
constexpr std::size_t kTableSize = 4096;

// Operands of exactly `digits` digits, the separator at a random place (or none), as people
// type them: no exponent, no sign.
std::vector<std::string> operandsWithDigits(int digits)
{
    std::mt19937_64 random(static_cast<std::uint64_t>(1000 + digits));
    std::vector<std::string> table;
    for (std::size_t i = 0; i < kTableSize; ++i) {
        // The range is 0 to digits inclusive. With digits = 3, a draw of 0 gives a text like
        // ".407", 1 gives "4.07", and 3 is never reached by d, so the text is "407".
        const auto point = static_cast<int>(random() % static_cast<unsigned>(digits + 1));
        std::string text;
        for (int d = 0; d < digits; ++d) {
            if (d == point)
                text += '.';
            // The first digit is drawn from 1 to 9, so a leading zero never reduces the number of
            // significant digits.
            text += static_cast<char>('0' + (d == 0 ? 1 + random() % 9 : random() % 10));
        }
        table.push_back(text);
    }
    return table;
}

// A mix: everyday amounts, integers, long fractions, exponents, negative numbers.
std::vector<std::string> mixedOperands()
{
    std::mt19937_64 random(7);
    std::vector<std::string> table;
    char text[64];
    for (std::size_t i = 0; i < kTableSize; ++i) {
        switch (random() % 6) {
        case 0:
            std::snprintf(text, sizeof text, "%llu.%02llu", random() % 1000ULL, random() % 100ULL);
            break;
        case 1: std::snprintf(text, sizeof text, "%llu", random() % 100000ULL); break;
        case 2:
            // Zero padding keeps fifteen decimals: a draw of 42 becomes "0.000000000000042".
            std::snprintf(text, sizeof text, "0.%015llu", random() % 1000000000000000ULL);
            break;
        case 3:
            // Exponents run from -300 to 299, so with one digit before the point these values stay
            // within the range of a double.
            std::snprintf(text, sizeof text, "%llu.%llue%d", random() % 10ULL, random() % 100000ULL,
                          static_cast<int>(random() % 600) - 300);
            break;
        case 4:
            std::snprintf(text, sizeof text, "-%llu.%llu", random() % 10000ULL, random() % 1000ULL);
            break;
        default:
            // Adding 1 keeps the first part from being zero, so the joined number has no leading
            // zero and at most 9 + 8 = 17 digits.
            std::snprintf(text, sizeof text, "%llu%llu", random() % 100000000ULL + 1,
                          random() % 100000000ULL);
            break;
        }
        table.push_back(text);
    }
    return table;
}

void convertCore(benchmark::State &state, const std::vector<std::string> &table)
{
    const arif::DecimalSeparator separator;
    for (auto _ : state) {
        for (const std::string &text : table) {
            double value = 0.0;
            arif::readOperand(text, separator, &value);
            benchmark::DoNotOptimize(value);
        }
    }
    // One iteration converts the whole table, so 10 iterations count as 40960 items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(table.size()));
}

void convertFromChars(benchmark::State &state, const std::vector<std::string> &table)
{
    for (auto _ : state) {
        for (const std::string &text : table) {
            double value = 0.0;
            std::from_chars(text.data(), text.data() + text.size(), value);
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(table.size()));
}

void BM_Convert_Core(benchmark::State &state)
{
    convertCore(state, operandsWithDigits(static_cast<int>(state.range(0))));
}
void BM_Convert_FromChars(benchmark::State &state)
{
    convertFromChars(state, operandsWithDigits(static_cast<int>(state.range(0))));
}
void BM_ConvertMix_Core(benchmark::State &state) { convertCore(state, mixedOperands()); }
void BM_ConvertMix_FromChars(benchmark::State &state) { convertFromChars(state, mixedOperands()); }

// Runs once for each digit count from 1 to 17; the count arrives as state.range(0) and also picks
// the table's seed.
BENCHMARK(BM_Convert_Core)->DenseRange(1, 17);
BENCHMARK(BM_Convert_FromChars)->DenseRange(1, 17);
BENCHMARK(BM_ConvertMix_Core);
BENCHMARK(BM_ConvertMix_FromChars);

// Results as a calculator meets them: quotients and products of everyday operands, and
// values from all over the double range.
std::vector<double> results()
{
    std::mt19937_64 random(11);
    std::vector<double> table;
    for (std::size_t i = 0; i < kTableSize; ++i) {
        const double a = static_cast<double>(random() % 100000) / 100.0;
        // The divisor lies between 0.1 and 99.9, never zero, so the quotients below are finite.
        const double b = static_cast<double>(random() % 999 + 1) / 10.0;
        switch (random() % 4) {
        case 0: table.push_back(a / b); break;
        case 1: table.push_back(a * b); break;
        case 2: table.push_back(a + b / 7.0); break;
        default: {
            double any;
            do {
                // Random bits spread the values over the exponents of a double, both signs
                // included. Patterns that decode to infinity or NaN are drawn again.
                const std::uint64_t bits = random();
                std::memcpy(&any, &bits, sizeof any);
            } while (!std::isfinite(any));
            table.push_back(any);
        }
        }
    }
    return table;
}

void BM_Format_Core(benchmark::State &state)
{
    const std::vector<double> table = results();
    const arif::DecimalSeparator separator;
    char buffer[32];
    for (auto _ : state) {
        for (const double value : table) {
            benchmark::DoNotOptimize(arif::formatResultTo(value, separator, buffer));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(table.size()));
}

void BM_Format_ToChars(benchmark::State &state)
{
    const std::vector<double> table = results();
    char buffer[32];
    for (auto _ : state) {
        for (const double value : table) {
            // to_chars writes no terminating null; the returned end pointer is the only mark of
            // the text's length.
            benchmark::DoNotOptimize(
                std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15)
                    .ptr);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(table.size()));
}

void BM_Format_Snprintf(benchmark::State &state)
{
    const std::vector<double> table = results();
    char buffer[32];
    for (auto _ : state) {
        for (const double value : table) {
            // Only the length is returned here, so the clobber that follows is what makes the
            // characters in the buffer count as used. The longest text, such as
            // "-1.23456789012345E-300", takes 22 characters plus the null and fits in 32.
            benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%.15G", value));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(table.size()));
}

BENCHMARK(BM_Format_Core);
BENCHMARK(BM_Format_ToChars);
BENCHMARK(BM_Format_Snprintf);

}  // namespace

// Expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();

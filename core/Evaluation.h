#pragma once
// One evaluation of the calculator: the state it leaves (a, b, c) and the order of its steps,
// run on an engine: the program's own arithmetic, or another one the tests and benchmarks
// compare it with.
#include "core/Arithmetic.h"
#include "core/DecimalSeparator.h"
#include "core/FailureKind.h"
#include "core/ResultFormat.h"

#include <cstddef>
#include <string_view>

namespace arif {

// The three steps of an evaluation as one extended arithmetic computes them.
struct Engine {
    FailureKind (*readOperand)(std::string_view text, const DecimalSeparator &separator,
                               double *value);
    FailureKind (*apply)(Operation operation, double a, double b, double *result);
    // Writes the result text (ResultFormat.h) to out; its length in bytes.
    std::size_t (*formatResult)(double value, const DecimalSeparator &separator, char *out);
};

// The program's: the software extended arithmetic of this core.
inline constexpr Engine softwareEngine{&readOperand, &apply, &formatResultTo};

// The first text is read, converted and narrowed completely before the second is read, and
// the first failure ends the evaluation with the variables written so far keeping their new
// values and the rest their old ones.
class Evaluation {
public:
    explicit Evaluation(const Engine &engine = softwareEngine) : m_engine(&engine) {}

    double a = 0.0;
    double b = 0.0;
    double c = 0.0;

    // The steps one by one, in this order: a from the first text, b from the second, c.
    FailureKind readFirst(std::string_view text, const DecimalSeparator &separator)
    {
        return m_engine->readOperand(text, separator, &a);
    }
    FailureKind readSecond(std::string_view text, const DecimalSeparator &separator)
    {
        return m_engine->readOperand(text, separator, &b);
    }
    FailureKind compute(Operation operation) { return m_engine->apply(operation, a, b, &c); }

    // The three steps; *failedText is the operand text of a conversion failure.
    FailureKind run(Operation operation, std::string_view first, std::string_view second,
                    const DecimalSeparator &separator, std::string_view *failedText = nullptr);

    // The result text of c (ResultFormat.h) written by the same engine; its length in bytes.
    std::size_t formatResult(const DecimalSeparator &separator, char *out) const
    {
        return m_engine->formatResult(c, separator, out);
    }

private:
    const Engine *m_engine;
};

}  // namespace arif

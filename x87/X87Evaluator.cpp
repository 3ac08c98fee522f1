// The evaluator's two calls into the core's arithmetic, answered by the x87 reference: linked
// before the core with the evaluator's own sources, it makes arifmometr-eval-x87 for the speed
// comparison. Everything else (reading lines, the operation symbols, the layout of the result
// text, the messages) is the core's.
#include "CoreSteps.h"
#include "X87Core.h"

namespace arif {

FailureKind Evaluation::tryRun(Operation operation, std::string_view first,
                               std::string_view second, const DecimalSeparator &separator,
                               std::string_view *failedText)
{
    return steps::runEvaluation(*this, operation, first, second, separator, failedText,
                                x87::tryReadOperand, x87::tryApply);
}

std::size_t formatResultTo(double value, const DecimalSeparator &separator, char *out)
{
    return x87::formatResultTo(value, separator, out);
}

}  // namespace arif

// One evaluation without exceptions, apart from the rest of the core so that a program can
// run it on another extended arithmetic.
#include "Arithmetic.h"

#include "CoreSteps.h"

namespace arif {

FailureKind Evaluation::tryRun(Operation operation, std::string_view first,
                               std::string_view second, const DecimalSeparator &separator,
                               std::string_view *failedText)
{
    return steps::runEvaluation(*this, operation, first, second, separator, failedText,
                                tryReadOperand, tryApply);
}

}  // namespace arif

/*
 * Runs one evaluation in a fixed order, reading both operands and then applying the operation, and
 * stops at the first failure.
 */
#include "core/Evaluation.h"

namespace arif {

FailureKind Evaluation::run(Operation operation, std::string_view first, std::string_view second,
                            const DecimalSeparator &separator, std::string_view *failedText)
{
    FailureKind failure = readFirst(first, separator);
    if (failure == FailureKind::None) {
        failure = readSecond(second, separator);
        // Any outcome other than a conversion failure leaves *failedText as the caller set it.
        if (failure == FailureKind::Conversion && failedText != nullptr)
            *failedText = second;
    } else if (failure == FailureKind::Conversion && failedText != nullptr) {
        *failedText = first;
    }
    return failure == FailureKind::None ? compute(operation) : failure;
}

}  // namespace arif

/*
 * Makes the result text in two steps: the value's decimal digits, then their layout with the
 * separator.
 */
#include "ResultFormat.h"

#include "CoreSteps.h"

#include <cstring>

namespace arif {

DecimalDigits decimalDigits(double value)
{
    return steps::digitsOf<SoftwareExtended>(value);
}

std::size_t formatResultTo(double value, const DecimalSeparator &separator, char *out)
{
    return layOutDigits(decimalDigits(value), separator, out);
}

}  // namespace arif

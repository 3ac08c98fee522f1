#pragma once
// The regional number settings in force for the running program: the decimal separator that
// operand entry reads and the result display writes. Read from the user's locale at start-up
// and again whenever the desktop says the settings changed; both conversions of one
// evaluation see the same value because nothing refreshes it in the middle of a handler.
#include "DecimalSeparator.h"

namespace arif {

class RegionalSettings {
public:
    static const DecimalSeparator &separator();
    // Reads the user's locale again.
    static void refresh();
    // For tests: a fixed separator until the next refresh.
    static void setSeparator(const DecimalSeparator &separator);
};

}  // namespace arif

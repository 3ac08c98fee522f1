#pragma once
// The regional number settings in force for the running program: the decimal separator that
// operand entry reads and the result display writes. The program sets it from the user's
// locale at start-up and again whenever the desktop says the settings changed; both
// conversions of one evaluation see the same value because nothing sets it in the middle of a
// handler.
#include "core/DecimalSeparator.h"

namespace gui {

class RegionalSettings {
public:
    static const arif::DecimalSeparator &separator();
    static void setSeparator(const arif::DecimalSeparator &separator);
};

}  // namespace gui

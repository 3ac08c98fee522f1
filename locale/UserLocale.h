#pragma once
// The user's decimal separator, asked of the C library's locale database. The program asks at
// start-up and whenever the desktop says the settings changed; the evaluator once.
#include "core/DecimalSeparator.h"

namespace arif {

// The decimal point of the user's numeric locale: the locale named by LC_ALL, else LC_NUMERIC,
// else LANG (the first set and not empty), read in that locale's own character set whatever
// LC_CTYPE says, from the locale database (not the process's current C locale). Taken only
// when it is exactly one character and allowed as a separator
// (DecimalSeparator::whyAmbiguous); "." otherwise.
DecimalSeparator userLocaleSeparator();

}  // namespace arif

/*
 * Keeps one separator for the whole program; separator() returns a reference, so a later refresh
 * shows through it.
 */
#include "RegionalSettings.h"

namespace arif {

namespace {
DecimalSeparator g_separator;
}

const DecimalSeparator &RegionalSettings::separator() { return g_separator; }

void RegionalSettings::refresh() { g_separator = DecimalSeparator::fromUserLocale(); }

void RegionalSettings::setSeparator(const DecimalSeparator &separator) { g_separator = separator; }

}  // namespace arif

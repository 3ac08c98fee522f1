/*
 * Keeps one shared separator, default-constructed until set; references already handed out see
 * later assignments.
 */
#include "gui/RegionalSettings.h"

namespace gui {

namespace {
arif::DecimalSeparator g_separator;
}

const arif::DecimalSeparator &RegionalSettings::separator() { return g_separator; }

void RegionalSettings::setSeparator(const arif::DecimalSeparator &separator)
{
    g_separator = separator;
}

}  // namespace gui

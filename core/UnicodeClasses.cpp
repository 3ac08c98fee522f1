#include "core/UnicodeClasses.h"

#include <algorithm>
#include <cstddef>

namespace arif {

namespace {
using C = CharacterClass;
#include "core/UnicodeClasses.inc"
}  // namespace

CharacterClass characterClass(char32_t codePoint)
{
    if (codePoint > 0x10FFFF)
        return CharacterClass::Unassigned;
    // The last run that starts at or before the code point.
    const std::uint32_t *end = kClassRunStart + kClassRuns;
    const std::uint32_t *after = std::upper_bound(kClassRunStart, end, codePoint);
    return kClassRunClass[after - kClassRunStart - 1];
}

const char *unicodeClassesVersion() { return kUnicodeVersion; }

}  // namespace arif

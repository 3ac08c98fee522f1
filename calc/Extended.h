#pragma once
// The calculator computes in the 80-bit extended format of x86-64's long double: a 64-bit
// significand with an explicit integer bit and a 15-bit exponent. Every digit the program shows
// depends on that format, so a build on anything else must stop here rather than run wrong.
#include <limits>

static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the 80-bit extended format (64-bit significand)");
static_assert(std::numeric_limits<long double>::max_exponent == 16384
                  && std::numeric_limits<long double>::min_exponent == -16381,
              "long double must have the 15-bit exponent of the extended format");
static_assert(std::numeric_limits<long double>::has_denorm == std::denorm_present,
              "extended subnormals are part of the conversion rule");

namespace arif {

using Extended = long double;

}  // namespace arif

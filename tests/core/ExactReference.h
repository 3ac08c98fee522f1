#pragma once
// A slow, independent model of the calculator's arithmetic and result text, written with MPFR
// and GMP straight from the rules. It takes and returns bit patterns and never computes with
// the machine's long double or double, so a fault in how the compiler or the x87 unit treats
// those types cannot hide the same fault in the core. It shares no code with core/.
#include <cstdint>
#include <string>
#include <string_view>

namespace arifref {

// An 80-bit extended value as it is stored: the sign and the 15-bit biased exponent, and the
// 64-bit significand with its explicit integer bit.
struct ExtendedBits {
    std::uint16_t signAndExponent = 0;
    std::uint64_t significand = 0;

    friend bool operator==(const ExtendedBits &, const ExtendedBits &) = default;
};

enum class Outcome { Value, Conversion, InvalidOperation, DivisionByZero, Overflow };

const char *outcomeName(Outcome outcome);

struct Converted {
    Outcome outcome = Outcome::Value;
    ExtendedBits value;  // meaningful for Outcome::Value only
};

struct Narrowed {
    Outcome outcome = Outcome::Value;
    std::uint64_t bits = 0;  // a double's bit pattern, for Outcome::Value only
};

// An operand text read with the given separator (its UTF-8 bytes) into an extended value.
Converted convert(std::string_view text, std::string_view separator);

// The double nearest to an extended value, or Outcome::Overflow.
Narrowed narrow(const ExtendedBits &value);

// a op b on two doubles given as bit patterns; op is one of '+', '-', '*', '/'.
Narrowed apply(char operation, std::uint64_t a, std::uint64_t b);

// The result text of a finite double.
std::string format(std::uint64_t bits, std::string_view separator);

// Readable forms for failure messages: "+0x8000000000000000p-63" and the like.
std::string describeExtended(const ExtendedBits &value);
std::string describeDouble(std::uint64_t bits);

}  // namespace arifref

#pragma once
// The escapes of the evaluator's batch lines: \\ backslash, \t tab, \n newline, \r carriage
// return, \xHH one byte (two hexadecimal digits, either case). Every other byte stands for
// itself.
#include <string>
#include <string_view>

namespace arif {

// Decodes text into *out; false when a backslash starts no escape of the list above.
bool decodeEscapes(std::string_view text, std::string *out);

// Appends text to out with backslash, tab, newline and carriage return escaped.
void appendEscaped(std::string_view text, std::string &out);

}  // namespace arif

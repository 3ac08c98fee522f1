#pragma once
// The escapes of the evaluator's batch lines: \\ backslash, \t tab, \n newline, \r carriage
// return, \xHH one byte (two hexadecimal digits, either case). Every other byte stands for
// itself.
#include <string>
#include <string_view>

namespace arif {

// Decodes text into *out; false when a backslash starts no escape of the list above.
bool decodeEscapes(std::string_view text, std::string *out);

// Appends text to out as printable UTF-8 on one line: backslash, tab, newline and carriage
// return as \\ \t \n \r; every other control byte (below 0x20, and 0x7F) and every byte that is
// not part of a well-formed UTF-8 character as \xHH with upper-case digits. Well-formed
// non-ASCII characters are kept as they are. decodeEscapes gives the text back.
void appendEscaped(std::string_view text, std::string &out);

}  // namespace arif

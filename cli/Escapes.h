#pragma once
// The escapes of the evaluator's batch lines: \\ backslash, \t tab, \n newline, \r carriage
// return, \xHH one byte (two hexadecimal digits, either case). Every other byte stands for
// itself.
#include <string>
#include <string_view>

namespace arif {

// Decodes text into *out; false when a backslash starts no escape of the list above.
bool decodeEscapes(std::string_view text, std::string *out);

// Appends text to out as printable UTF-8 on one line, with nothing hidden: backslash, tab,
// newline and carriage return as \\ \t \n \r; every byte that is not part of a well-formed
// UTF-8 character, and every character of the Unicode categories Cc (controls: C0, DEL, C1),
// Cf (invisible format and direction controls, such as U+200B, U+202E, U+FEFF), Zl and Zp
// (U+2028, U+2029) as \xHH for each of its UTF-8 bytes, with upper-case digits. Every other
// character stands as it is. The categories follow Unicode 14.0 (UnicodeClasses.h), the same
// on every machine. decodeEscapes gives the text back.
void appendEscaped(std::string_view text, std::string &out);

// The text as appendEscaped writes it.
std::string escaped(std::string_view text);

// Whether appendEscaped writes the character as \xHH bytes.
bool isShownEscaped(char32_t codePoint);

}  // namespace arif

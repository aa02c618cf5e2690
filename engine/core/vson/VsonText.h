// UTF-16 to UTF-8 conversion as vson uses it (unpaired surrogates are kept as three-byte sequences),
// the quoted JSON form of a text, and the number forms of vson's JSON text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vson {

// Appends the UTF-8 form of `count` UTF-16 units.
void utf16_convert_to_utf8_string(const char16_t* units, size_t count, std::string& out);
// Appends the quoted and escaped form: quotes, backslashes and \b \t \n \f \r are escaped, every other
// character is copied as its UTF-8 bytes.
void utf16_convert_to_utf8_quote_string(const char16_t* units, size_t count, std::string& out);
// The same escaping for UTF-8 bytes.
void utf8_append_quoted(const char* bytes, size_t length, std::string& out);

void str_append_number(std::string& out, int32_t value);
void str_append_number(std::string& out, int64_t value);
// "%f": six decimals.
void str_append_number(std::string& out, double value);

} // namespace vson

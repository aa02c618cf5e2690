#pragma once
// ISO 8859-1 (Latin-1) texts: each byte is the code point of the same value.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The UTF-8 form of Latin-1 bytes (never fails: every byte is a character).
std::string latin1ToUTF8(std::string_view latin1);
// The Latin-1 bytes of a UTF-8 text; none when it holds a character past U+00FF or is not valid UTF-8.
std::optional<std::string> utf8ToLatin1(std::string_view utf8);

} // namespace platform

#pragma once
// The platform's non-lossy ASCII encoding, in which the field hands its timestamp, the platform key
// and the digest input to the crypto library: ASCII characters as they are with "\" doubled, U+0080 to
// U+00FF as "\" and three octal digits, every other UTF-16 unit as "\u" and four lower-case hex digits.
// Input is UTF-8; a malformed byte reads as U+FFFD.
#include <cstddef>
#include <string_view>

#include "security/crypto/SecureBuffer.h"

struct NonLossyAscii {
    // The encoding's length in bytes, and the text's length in UTF-16 units.
    static size_t encodedSize(std::string_view utf8);
    static size_t utf16Length(std::string_view utf8);
    // Writes the encodedSize(utf8) bytes to out.
    static void write(std::string_view utf8, char* out);
    // The encoding in a wiped buffer, with a terminator after it.
    static pelk::SecureBuffer encode(std::string_view utf8);
    // The text's UTF-16 units (utf16Length of them) written to out, for the platform's matchers.
    static void writeUtf16(std::string_view utf8, char16_t* out);
};

#pragma once
// UTF-8 and UTF-16 conversion for every part of the system. Malformed UTF-8 always decodes to U+FFFD
// one byte at a time; an unpaired surrogate in UTF-16 follows the caller's policy, since stored and
// exchanged forms differ on it.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// What an unpaired UTF-16 surrogate becomes in UTF-8.
enum class LoneSurrogate {
    Replace, // U+FFFD: the form of texts leaving as JSON or shown to users
    Keep,    // its own three-byte sequence, so the unit survives a round trip through binary forms
};

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code point that starts at text[i], advancing i past it; a malformed, overlong, surrogate or
// out-of-range sequence gives U+FFFD and advances i by one byte. i must be below text.size().
char32_t decodeUTF8(std::string_view text, size_t& i);
// Appends the UTF-8 bytes of cp (a surrogate code point as its three bytes).
void appendUTF8(std::string& out, char32_t cp);
// Appends units as UTF-8: a high surrogate followed by a low one forms one code point.
void appendUTF8(std::string& out, std::u16string_view units, LoneSurrogate policy);

std::string utf8FromUTF16(std::u16string_view units, LoneSurrogate policy);
std::u16string utf16FromUTF8(std::string_view utf8);

} // namespace platform

#pragma once
// UTF-16 text helpers. The system counts text in UTF-16 code units as the platform does (lengths, ranges
// of matches and selections); our strings are UTF-8, so these helpers convert and measure between the two.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A range of UTF-16 code units.
struct Range {
    // The platform's "not found" location (its largest signed integer).
    static constexpr size_t kNotFound = static_cast<size_t>(INT64_MAX);

    size_t location = 0;
    size_t length = 0;

    size_t end() const { return location + length; }
    bool contains(size_t index) const { return index >= location && index < end(); }
    bool operator==(const Range& other) const = default;
};

// UTF-8 to UTF-16 and back. Malformed UTF-8 and lone surrogates become U+FFFD.
std::u16string toUTF16(std::string_view utf8);
std::string toUTF8(std::u16string_view utf16);

// The length of the text in UTF-16 code units.
size_t utf16Length(std::string_view utf8);

// "{location, length}", the platform's text form of a range.
std::string stringFromRange(Range range);
// Reads the first two numbers of a text such as "{3, 4}" (missing ones read as 0).
Range rangeFromString(std::string_view text);

// The part of the text inside a UTF-16 range; nullopt when the range reaches past the end.
std::optional<std::string> substringWithRange(std::string_view utf8, Range range);

// The UTF-8 byte offset of a UTF-16 offset (the text's size when it is at or past the end).
size_t utf8OffsetOfUTF16(std::string_view utf8, size_t utf16Offset);

} // namespace platform

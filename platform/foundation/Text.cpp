/*
 * Converts text between UTF-8 and UTF-16 and measures UTF-8 text in UTF-16 units. The measuring
 * functions walk the bytes one code point at a time, counting two units from 0x10000 up and one
 * below, while substringWithRange converts the whole text, slices it and converts the slice back.
 */
#include "platform/foundation/Text.h"

#include "platform/foundation/UtfCodec.h"

namespace platform {

std::u16string toUTF16(std::string_view utf8) {
    return utf16FromUTF8(utf8);
}

std::string toUTF8(std::u16string_view utf16) {
    return utf8FromUTF16(utf16, LoneSurrogate::Replace);
}

size_t utf16Length(std::string_view utf8) {
    size_t length = 0;
    for (size_t i = 0; i < utf8.size();) {
        // decodeUTF8 moves i past what it reads, so the loop has no step of its own.
        length += decodeUTF8(utf8, i) >= 0x10000 ? 2 : 1;
    }
    return length;
}

std::string stringFromRange(Range range) {
    return "{" + std::to_string(range.location) + ", " + std::to_string(range.length) + "}";
}

Range rangeFromString(std::string_view text) {
    size_t numbers[2] = {0, 0};
    size_t found = 0;
    for (size_t i = 0; i < text.size() && found < 2;) {
        if (text[i] >= '0' && text[i] <= '9') {
            size_t value = 0;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                value = value * 10 + static_cast<size_t>(text[i] - '0');
                ++i;
            }
            numbers[found++] = value;
        } else {
            ++i;
        }
    }
    return Range{numbers[0], numbers[1]};
}

// An offset inside a surrogate pair lands after the whole character: offset 1 in a single
// four-byte character gives 4.
size_t utf8OffsetOfUTF16(std::string_view utf8, size_t utf16Offset) {
    size_t units = 0;
    size_t i = 0;
    while (i < utf8.size() && units < utf16Offset) {
        units += decodeUTF8(utf8, i) >= 0x10000 ? 2 : 1;
    }
    return i;
}

std::optional<std::string> substringWithRange(std::string_view utf8, Range range) {
    std::u16string units = toUTF16(utf8);
    // Comparing with what remains avoids location + length, which could overflow; the first test
    // keeps the subtraction from wrapping.
    if (range.location > units.size() || range.length > units.size() - range.location) {
        return std::nullopt;
    }
    return toUTF8(std::u16string_view(units).substr(range.location, range.length));
}

} // namespace platform

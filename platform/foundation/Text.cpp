#include "platform/foundation/Text.h"

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `i` and advances past it; malformed sequences give U+FFFD and advance by one.
char32_t decode(std::string_view text, size_t& i) {
    auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    size_t extra;
    char32_t cp;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    if (extra >= text.size() - i) {
        ++i;
        return kReplacement;
    }
    for (size_t k = 1; k <= extra; ++k) {
        unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += extra + 1;
    return cp;
}

void appendUTF8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::u16string toUTF16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = decode(utf8, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string toUTF8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t unit = utf16[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            char32_t low = utf16[++i];
            appendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUTF8(out, kReplacement);
        } else {
            appendUTF8(out, unit);
        }
    }
    return out;
}

size_t utf16Length(std::string_view utf8) {
    size_t length = 0;
    for (size_t i = 0; i < utf8.size();) {
        length += decode(utf8, i) >= 0x10000 ? 2 : 1;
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

size_t utf8OffsetOfUTF16(std::string_view utf8, size_t utf16Offset) {
    size_t units = 0;
    size_t i = 0;
    while (i < utf8.size() && units < utf16Offset) {
        units += decode(utf8, i) >= 0x10000 ? 2 : 1;
    }
    return i;
}

std::optional<std::string> substringWithRange(std::string_view utf8, Range range) {
    std::u16string units = toUTF16(utf8);
    if (range.location > units.size() || range.length > units.size() - range.location) {
        return std::nullopt;
    }
    return toUTF8(std::u16string_view(units).substr(range.location, range.length));
}

} // namespace platform

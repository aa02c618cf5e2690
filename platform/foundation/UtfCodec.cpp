/*
 * Converts between UTF-8 and UTF-16 by way of single code points: decodeUTF8() reads one and moves
 * the index on, appendUTF8() writes one, and the string functions loop over them. Each decoding
 * step advances by at least one byte, so a loop over malformed text still ends.
 */
#include "platform/foundation/UtfCodec.h"

namespace platform {

char32_t decodeUTF8(std::string_view text, size_t& i) {
    auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    size_t extra;
    char32_t cp;
    // The smallest value that needs this length; a lower result is an overlong form. C0 80 decodes
    // to 0, below 0x80, and is refused.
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
        return kReplacementCharacter;
    }
    // The bytes left include the lead, so extra 2 needs at least 3. As i is below size(), the
    // subtraction cannot wrap.
    if (extra >= text.size() - i) {
        ++i;
        return kReplacementCharacter;
    }
    for (size_t k = 1; k <= extra; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) {
            // Only the lead is skipped, so the bytes after it get their own turn: E2 41 42 gives
            // U+FFFD, 'A', 'B'.
            ++i;
            return kReplacementCharacter;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacementCharacter;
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

void appendUTF8(std::string& out, std::u16string_view units, LoneSurrogate policy) {
    for (size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
            appendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF && policy == LoneSurrogate::Replace) {
            appendUTF8(out, kReplacementCharacter);
        } else {
            appendUTF8(out, unit);
        }
    }
}

std::string utf8FromUTF16(std::u16string_view units, LoneSurrogate policy) {
    std::string out;
    out.reserve(units.size());
    appendUTF8(out, units, policy);
    return out;
}

std::u16string utf16FromUTF8(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = decodeUTF8(utf8, i);
        if (cp >= 0x10000) {
            // The remaining 20 bits are split in two halves of ten: U+1F600 leaves 0xF600, so 0x3D
            // goes into D83D and 0x200 into DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

} // namespace platform

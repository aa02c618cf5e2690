// Non-lossy ASCII over UTF-8 input, without a UTF-16 copy of the text.
#include "security/field/NonLossyAscii.h"

#include <cstdint>

namespace {

// The next code point of the text from `at`, which moves past it; U+FFFD for a malformed sequence
// (one byte consumed).
uint32_t nextCodePoint(std::string_view s, size_t& at) {
    // The caller guarantees at < s.size(). The unsigned type keeps bytes from 0x80 up from
    // comparing as negative.
    const auto lead = static_cast<unsigned char>(s[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    // Continuation bytes and 0xC0, 0xC1 and 0xF5 upwards cannot start a sequence and give 0. Since
    // 0xC0 and 0xC1 are excluded here, the overlong test below needs only lengths 3 and 4.
    size_t n = lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (n == 0 || at + n > s.size()) {
        ++at;
        return 0xFFFD;
    }
    // The mask keeps the lead's payload bits: for E2 82 AC it is 0x0F, and cp goes 0x2, 0x82,
    // 0x20AC.
    uint32_t cp = lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[at + k]);
        if ((c & 0xC0) != 0x80) {
            // Only the lead is skipped, so the byte that broke the sequence is read again as a
            // possible lead.
            ++at;
            return 0xFFFD;
        }
        cp = cp << 6 | (c & 0x3F);
    }
    const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++at;
        return 0xFFFD;
    }
    at += n;
    return cp;
}

// Calls unit(u) for each UTF-16 unit of the text.
template <typename Unit> void eachUnit(std::string_view s, Unit&& unit) {
    size_t at = 0;
    while (at < s.size()) {
        uint32_t cp = nextCodePoint(s, at);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 and becomes the pair D83D, DE00.
            cp -= 0x10000;
            unit(static_cast<uint16_t>(0xD800 + (cp >> 10)));
            unit(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            unit(static_cast<uint16_t>(cp));
        }
    }
}

// Must agree with the branches of write, since encode sizes its buffer from these numbers. The
// backslash is tested first because it is also below 0x80.
size_t unitSize(uint16_t u) {
    if (u == '\\') {
        return 2;
    }
    if (u < 0x80) {
        return 1;
    }
    return u <= 0xFF ? 4 : 6;
}

} // namespace

size_t NonLossyAscii::encodedSize(std::string_view utf8) {
    size_t size = 0;
    eachUnit(utf8, [&](uint16_t u) { size += unitSize(u); });
    return size;
}

size_t NonLossyAscii::utf16Length(std::string_view utf8) {
    size_t units = 0;
    eachUnit(utf8, [&](uint16_t) { ++units; });
    return units;
}

// The caller provides encodedSize(utf8) bytes; no terminator is written. U+00E9 comes out as a
// backslash and 351, its value in octal.
void NonLossyAscii::write(std::string_view utf8, char* out) {
    static constexpr char kHex[] = "0123456789abcdef";
    eachUnit(utf8, [&](uint16_t u) {
        if (u == '\\') {
            *out++ = '\\';
            *out++ = '\\';
        } else if (u < 0x80) {
            *out++ = static_cast<char>(u);
        } else if (u <= 0xFF) {
            *out++ = '\\';
            *out++ = static_cast<char>('0' + (u >> 6));
            *out++ = static_cast<char>('0' + ((u >> 3) & 7));
            *out++ = static_cast<char>('0' + (u & 7));
        } else {
            *out++ = '\\';
            *out++ = 'u';
            *out++ = kHex[u >> 12];
            *out++ = kHex[(u >> 8) & 15];
            *out++ = kHex[(u >> 4) & 15];
            *out++ = kHex[u & 15];
        }
    });
}

pelk::SecureBuffer NonLossyAscii::encode(std::string_view utf8) {
    pelk::SecureBuffer out(encodedSize(utf8) + 1);
    // When the buffer is not ok it is returned unwritten, so callers have to check ok()
    // themselves.
    if (out.ok()) {
        write(utf8, out.chars());
    }
    return out;
}

// Needs room for utf16Length(utf8) units and adds no terminator.
void NonLossyAscii::writeUtf16(std::string_view utf8, char16_t* out) {
    eachUnit(utf8, [&](uint16_t u) { *out++ = static_cast<char16_t>(u); });
}

/*
 * Escapes the bytes of a URL part that its allowed set does not hold, and turns escapes back into
 * text. Encoding works byte by byte and asks the set about each one; decoding leaves the escapes
 * to the shared percentDecode and then checks the whole result with isValidUTF8.
 */
#include "platform/foundation/PercentEncoding.h"

#include "platform/foundation/UriReference.h"

#include <cstdint>

namespace platform {

const PercentEncodingSet PercentEncodingSet::kQueryAllowed{kQueryAllowedPunctuation};
const PercentEncodingSet PercentEncodingSet::kFragmentAllowed{kFragmentAllowedPunctuation};
const PercentEncodingSet PercentEncodingSet::kPathAllowed{kPathAllowedPunctuation};
const PercentEncodingSet PercentEncodingSet::kHostAllowed{kHostAllowedPunctuation};
const PercentEncodingSet PercentEncodingSet::kUserAllowed{kUserAllowedPunctuation};
const PercentEncodingSet PercentEncodingSet::kPasswordAllowed{kPasswordAllowedPunctuation};
const PercentEncodingSet PercentEncodingSet::kUnreserved{"-._~"};

bool PercentEncodingSet::allows(unsigned char byte) const {
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) {
        return true;
    }
    // "%" is refused even if the punctuation lists it, since a bare one would read as the start of
    // an escape.
    return byte != '%' && byte < 0x80 && punctuation.find(static_cast<char>(byte)) != std::string_view::npos;
}

std::string percentEncode(std::string_view text, const PercentEncodingSet& allowed) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Without the unsigned cast, a byte from 0x80 up could be negative and index outside kHex.
        // "é" is the bytes C3 A9 and becomes "%C3%A9".
        auto byte = static_cast<unsigned char>(c);
        if (allowed.allows(byte)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

std::optional<std::string> percentDecodeUTF8(std::string_view text) {
    auto decoded = percentDecode(text);
    // Checked after decoding because one character can span several escapes.
    if (!decoded || !isValidUTF8(*decoded)) {
        return std::nullopt;
    }
    return decoded;
}

bool isValidUTF8(std::string_view bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        uint32_t code;
        // C0 and C1 could only start overlong forms, so two-byte sequences need no range check
        // later.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            code = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            code = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            code = b & 0x07;
        } else {
            return false;
        }
        if (n - i < length) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (c & 0x3F);
        }
        // The bytes E0 80 80 decode to 0, an overlong form, and ED A0 80 to 0xD800, a surrogate;
        // both are refused here.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
            return false;
        }
        i += length;
    }
    return true;
}

} // namespace platform

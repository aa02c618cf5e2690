/*
 * Converts between Latin-1 and UTF-8 in one pass; the way back gives up at the first byte that has
 * no Latin-1 counterpart.
 */
#include "platform/foundation/Latin1.h"

namespace platform {

std::string latin1ToUTF8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (char c : latin1) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            // 0xE9 splits into its top two bits, 3, which give 0xC3, and its low six, 0x29, which
            // give 0xA9.
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

std::optional<std::string> utf8ToLatin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            out += utf8[i];
            continue;
        }
        // Only the two-byte forms of U+0080..U+00FF map to Latin-1.
        if ((byte != 0xC2 && byte != 0xC3) || i + 1 >= utf8.size()) {
            return std::nullopt;
        }
        auto next = static_cast<unsigned char>(utf8[i + 1]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // The reverse step: 0xC3 0xA9 gives 0xC0 | 0x29 = 0xE9.
        out += static_cast<char>(((byte & 0x03) << 6) | (next & 0x3F));
        ++i;
    }
    return out;
}

} // namespace platform

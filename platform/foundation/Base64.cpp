/*
 * Turns bytes into Base64 text and back, three bytes to four characters. The encoding overloads
 * share one helper that packs each group into a 24-bit number and cuts it into 6-bit indexes;
 * decoding optionally filters the text, checks its length, then rebuilds the bytes four characters
 * at a time. No state is kept between calls.
 */
#include "platform/foundation/Base64.h"

namespace platform {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlphabet: 'a' gives 26 and '0' gives 52. Anything else gives -1, "=" included,
// so the decoder has to deal with padding before it asks.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

std::string encode(const uint8_t* data, size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        // "Man" packs to 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
        uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    if (size - i == 1) {
        // One leftover byte fills 8 of the 12 bits that two characters carry, and the rest stay
        // zero: "M" gives 19 and 16, so "TQ==".
        uint32_t n = uint32_t(data[i]) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (size - i == 2) {
        uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

} // namespace

std::string base64Encode(std::string_view bytes) {
    return encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string base64Encode(const std::vector<uint8_t>& bytes) {
    return encode(bytes.data(), bytes.size());
}

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text, bool ignoreUnknownCharacters) {
    std::string kept;
    if (ignoreUnknownCharacters) {
        kept.reserve(text.size());
        for (char c : text) {
            if (c == '=' || sextet(c) >= 0) {
                kept += c;
            }
        }
        // The view now points into kept, so kept has to outlive the loop below.
        text = kept;
    }
    // Empty text passes and decodes to an empty vector, not to none.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=') {
                // Padding only ends the last quantum, and only in its last one or two places.
                if (!last || k < 2) {
                    return std::nullopt;
                }
                ++padding;
                v[k] = 0;
                continue;
            }
            // A character after "=" is refused, as in "TQ=A".
            if (padding > 0) {
                return std::nullopt;
            }
            v[k] = sextet(c);
            if (v[k] < 0) {
                return std::nullopt;
            }
        }
        uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        out.push_back(static_cast<uint8_t>(n >> 16));
        // The padding tells how many bytes are real: "TQ==" yields one, "TWE=" two.
        if (padding < 2) {
            out.push_back(static_cast<uint8_t>(n >> 8));
        }
        if (padding < 1) {
            out.push_back(static_cast<uint8_t>(n));
        }
    }
    return out;
}

} // namespace platform

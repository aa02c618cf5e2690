// The Base64 codec of the keyboards.
#include "security/field/OCBase64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of every byte; 0 for those outside the alphabet, which decoding does not refuse.
constexpr std::array<uint8_t, 256> decodingTable() {
    // The braces zero the table, so a byte outside the alphabet decodes just like 'A', whose value
    // is also 0.
    std::array<uint8_t, 256> table{};
    for (uint8_t i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
    return table;
}

constexpr std::array<uint8_t, 256> kValues = decodingTable();

} // namespace

std::string OCBase64::encode(const uint8_t* bytes, size_t length) {
    std::string out;
    if (bytes == nullptr || length == 0) {
        return out;
    }
    // Four characters for every started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 = 8.
    out.resize((length + 2) / 3 * 4);
    char* o = out.data();
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t group =
            static_cast<uint32_t>(bytes[i]) << 16 | static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
        *o++ = kAlphabet[group >> 18];
        *o++ = kAlphabet[(group >> 12) & 63];
        *o++ = kAlphabet[(group >> 6) & 63];
        *o++ = kAlphabet[group & 63];
    }
    // One or two bytes are left. The missing ones count as zero bits and their characters become
    // "=": the single byte 0x4D gives indexes 19 and 16, hence "TQ==".
    if (i < length) {
        uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < length) {
            group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        }
        *o++ = kAlphabet[group >> 18];
        *o++ = kAlphabet[(group >> 12) & 63];
        *o++ = i + 1 < length ? kAlphabet[(group >> 6) & 63] : '=';
        *o++ = '=';
    }
    return out;
}

std::string OCBase64::encode(const std::vector<uint8_t>& data) {
    return encode(data.data(), data.size());
}

std::optional<std::vector<uint8_t>> OCBase64::decode(const char* characters, size_t length) {
    // Length 0 with a non-null pointer passes and gives an empty vector, which callers can tell
    // from the refusal.
    if (characters == nullptr || length % 4 != 0) {
        return std::nullopt;
    }
    size_t m = length;
    // Strips every trailing "=", even more than the two that padding uses.
    while (m > 0 && characters[m - 1] == '=') {
        --m;
    }
    // m = 4k + r characters give 3k bytes plus 0, 0, 1 or 2 for r = 0 to 3, so a single leftover
    // character yields nothing.
    std::vector<uint8_t> out(m * 3 / 4);
    const auto* in = reinterpret_cast<const unsigned char*>(characters);
    uint8_t* o = out.data();
    // Equals m / 4, so the loop reads only full groups that lie before m.
    const size_t whole = out.size() / 3;
    for (size_t g = 0; g < whole; ++g, in += 4) {
        const uint32_t group = static_cast<uint32_t>(kValues[in[0]]) << 18 |
                               static_cast<uint32_t>(kValues[in[1]]) << 12 |
                               static_cast<uint32_t>(kValues[in[2]]) << 6 | kValues[in[3]];
        *o++ = static_cast<uint8_t>(group >> 16);
        *o++ = static_cast<uint8_t>(group >> 8);
        *o++ = static_cast<uint8_t>(group);
    }
    // The last group gives as many bytes as the output has room for; characters past m (padding) and
    // past the text count as 0.
    const size_t rest = out.size() - whole * 3;
    if (rest > 0) {
        // Two or three characters remain. Shifting in zeros for the others keeps the bits in
        // place: "TQ==" gives 0x4D0000, whose top byte is the one result.
        const size_t left = m - whole * 4;
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            group = group << 6 | (k < left ? kValues[in[k]] : 0);
        }
        *o++ = static_cast<uint8_t>(group >> 16);
        if (rest > 1) {
            *o++ = static_cast<uint8_t>(group >> 8);
        }
    }
    return out;
}

std::optional<std::vector<uint8_t>> OCBase64::decode(std::string_view text) {
    return decode(text.data(), text.size());
}

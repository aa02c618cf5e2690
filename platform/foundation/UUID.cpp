/*
 * Makes random identifiers and converts them to and from their 36-character text. Both directions
 * work on the same 16 bytes, with hyphens at text offsets 8, 13, 18 and 23, which fall before
 * bytes 4, 6, 8 and 10.
 */
#include "platform/foundation/UUID.h"

#include "platform/foundation/NumberText.h"

#include <openssl/rand.h>

#include <random>

namespace platform {

UUID::UUID() {
    if (RAND_bytes(bytes_.data(), static_cast<int>(bytes_.size())) != 1) {
        // OpenSSL's generator is seeded from the kernel; should it ever fail, the kernel's device still
        // gives an identifier that is unique in practice.
        std::random_device device;
        for (auto& byte : bytes_) {
            byte = static_cast<uint8_t>(device());
        }
    }
    // The high four bits become 0100 (version 4) and the top two bits of byte 8 become 10 (the
    // variant), so 0xFF turns into 0x4F and 0xBF.
    bytes_[6] = static_cast<uint8_t>((bytes_[6] & 0x0F) | 0x40);
    bytes_[8] = static_cast<uint8_t>((bytes_[8] & 0x3F) | 0x80);
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    // Starts out random, but a full parse overwrites all 16 bytes, so the text's own version bits
    // are kept.
    UUID uuid;
    size_t byte = 0;
    for (size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        int high = hexDigitValue(text[i]);
        int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        uuid.bytes_[byte++] = static_cast<uint8_t>(high * 16 + low);
        i += 2;
    }
    return uuid;
}

std::string UUID::uuidString() const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out += '-';
        }
        out += kHex[bytes_[i] >> 4];
        out += kHex[bytes_[i] & 0xF];
    }
    return out;
}

} // namespace platform

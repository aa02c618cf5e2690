#pragma once
// A universally unique identifier: random (version 4) when made, written as upper-case hex groups
// "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class UUID {
public:
    // A new random identifier (version 4, RFC 4122 variant) from OpenSSL's generator.
    UUID();
    // The identifier written in `text` (either case); none when it is not in the 8-4-4-4-12 form.
    static std::optional<UUID> fromString(std::string_view text);

    // Upper-case text.
    std::string uuidString() const;
    const std::array<uint8_t, 16>& bytes() const { return bytes_; }

    bool operator==(const UUID& other) const = default;

private:
    std::array<uint8_t, 16> bytes_{};
};

} // namespace platform

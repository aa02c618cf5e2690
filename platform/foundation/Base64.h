#pragma once
// Base64 (RFC 4648, standard alphabet, "=" padding). Decoding is strict by default: any character outside
// the alphabet, a missing or misplaced "=", or a length that is not a multiple of four makes none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::string base64Encode(std::string_view bytes);
std::string base64Encode(const std::vector<uint8_t>& bytes);

// With `ignoreUnknownCharacters`, characters outside the alphabet (line breaks, spaces) are skipped
// before the strict rules apply.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text, bool ignoreUnknownCharacters = false);

} // namespace platform

#pragma once
// The keyboards' Base64 codec (standard alphabet A-Z a-z 0-9 + /, "=" padding, no line breaks), which
// unpacks the embedded key pictures and the click clip. Decoding is lenient the way those texts need:
// only a missing text or a length that is not a multiple of 4 is refused; trailing "=" are dropped,
// m characters left give floor(m * 3 / 4) bytes, and characters outside the alphabet count as 0.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class OCBase64 {
public:
    static std::string encode(const uint8_t* bytes, size_t length);
    static std::string encode(const std::vector<uint8_t>& data);

    static std::optional<std::vector<uint8_t>> decode(const char* characters, size_t length);
    static std::optional<std::vector<uint8_t>> decode(std::string_view text);
};

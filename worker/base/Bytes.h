// Byte strings of the worker: the plain byte buffer every cipher, codec and file helper passes,
// and the two exported conversions between text and bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace worker {

using Bytes = std::vector<std::uint8_t>;

// The UTF-8 bytes of a text (exported as StrToByte).
inline Bytes StrToByte(std::string_view text) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(text.data());
    return Bytes(first, first + text.size());
}

// The bytes as text, unchanged (exported as ByteToStr).
inline std::string ByteToStr(const Bytes& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline std::string_view AsText(const Bytes& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

} // namespace worker

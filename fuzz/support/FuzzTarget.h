// What every fuzz target defines beside its LLVMFuzzerTestOneInput: the seed inputs, made by code, that
// start its corpus under ./dev fuzz and that the ordinary build replays as a test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace zevfuzz {

std::vector<std::string> Seeds();

// Input cut into fields at NUL bytes, for targets whose parser takes several texts.
inline std::vector<std::string> SplitFields(const uint8_t* data, size_t size, size_t count) {
    std::vector<std::string> fields(count);
    size_t field = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && field + 1 < count) {
            ++field;
        } else {
            fields[field] += static_cast<char>(data[i]);
        }
    }
    return fields;
}

// The seed form of SplitFields.
inline std::string JoinFields(std::initializer_list<std::string> fields) {
    std::string out;
    bool first = true;
    for (const std::string& field : fields) {
        if (!first) {
            out += '\0';
        }
        first = false;
        out += field;
    }
    return out;
}

} // namespace zevfuzz

// Runs every vson reader over one input: the fuzz target's body, also replayed over the seeds by the
// core's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/vson/VsonParser.h"
#include "engine/core/vson/VsonTree.h"

namespace zevfuzz {

inline void ReadVson(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    {
        vson_parser parser(bytes, size);
        std::string json;
        parser.toJSONtring(json);
        (void)parser.toStringUTF8();
    }
    {
        // A second parser over the same bytes keeps this number read independent of what the
        // conversions above did to the first one.
        vson_parser parser(bytes, size);
        // The tag comes straight from the input and is passed on unfiltered, so nextNumber has to
        // cope with tags that are not numbers.
        const uint8_t tag = parser.nextType();
        (void)parser.nextNumber(tag);
    }
    (void)VellCore::Vson2Pairs(bytes, size);
    (void)VellCore::Vson2RenderObject(bytes, size, "1", false);
    // The flag lives in a process-wide singleton. It is on for one render only and then set to
    // false, so the next input starts with the same setting as this one.
    VellCore::VLCoreEnvironment::getInstance().setUseRunTimeApi(true);
    (void)VellCore::Vson2RenderObject(bytes, size, "1", true);
    VellCore::VLCoreEnvironment::getInstance().setUseRunTimeApi(false);
    int nodes = 0;
    VellCore::VsonGenerate(bytes, size, "", 0, [&nodes](auto&&...) { ++nodes; });
}

// Seeds as hex text: a small page, a pair map, a mixed document, and a few broken inputs.
inline const char* const kVsonSeeds[] = {
    "7B 03 06 72 00 65 00 66 00 73 04 72 00 30 00 08 74 00 79 00 70 00 65 00 73 06 64 00 69 00 76 00 10 63 00 68 00 "
    "69 00 6C 00 64 00 72 00 65 00 6E 00 5B 01 7B 02 06 72 00 65 00 66 00 73 02 61 00 08 74 00 79 00 70 00 65 00 73 "
    "08 74 00 65 00 78 00 74 00",
    "7B 02 0A 77 00 69 00 64 00 74 00 68 00 69 14 0A 63 00 6F 00 6C 00 6F 00 72 00 75 03 72 65 64",
    "5B 06 30 74 66 6C 00 00 00 00 00 00 00 01 64 40 04 00 00 00 00 00 00 46 3F 80 00 00",
    "73 02 3D D8",
    "7B FF FF FF FF 0F",
    "5B 5B 5B 5B 5B 5B 5B 5B",
    "69 80 80 80 80 80 80",
};

// Joins two digits into a byte, with high holding the first and -1 meaning none is waiting: "7B"
// gives 7 * 16 + 11 = 123. Only 0-9 and A-F count. A last unpaired digit is dropped, and zero
// bytes are kept because the string carries its length.
inline std::string FromHex(const char* hex) {
    std::string out;
    int high = -1;
    for (const char* p = hex; *p != '\0'; ++p) {
        const char c = *p;
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0) {
            // A skipped character leaves high alone, so spaces may even split a pair.
            continue;
        }
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    return out;
}

} // namespace zevfuzz

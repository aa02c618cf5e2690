// libFuzzer entry for the vson readers: no input may read out of bounds, recurse without end or leak.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/FuzzTarget.h"
#include "fuzz/vson/VsonReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zevfuzz::ReadVson(data, size);
    return 0;
}

std::vector<std::string> zevfuzz::Seeds() {
    std::vector<std::string> seeds;
    for (const char* hex : kVsonSeeds) {
        seeds.push_back(FromHex(hex));
    }
    return seeds;
}

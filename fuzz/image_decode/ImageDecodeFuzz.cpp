// libFuzzer entry for the picture decoders: no input may read out of bounds, allocate beyond the bounds
// or leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/image_decode/ImageDecodeReaders.h"
#include "fuzz/support/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zevfuzz::DecodeImage(data, size);
    return 0;
}

std::vector<std::string> zevfuzz::Seeds() {
    std::vector<std::string> seeds;
    for (const std::vector<uint8_t>& seed : ImageDecodeSeeds()) {
        seeds.emplace_back(seed.begin(), seed.end());
    }
    return seeds;
}

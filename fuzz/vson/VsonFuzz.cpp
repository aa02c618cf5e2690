// libFuzzer entry for the vson readers: no input may read out of bounds, recurse without end or leak.
#include <cstddef>
#include <cstdint>

#include "fuzz/vson/VsonReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zevfuzz::ReadVson(data, size);
    return 0;
}

// libFuzzer entry for the picture decoders: no input may read out of bounds, allocate beyond the bounds
// or leak. An empty corpus folder gets the seeds first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/image_decode/ImageDecodeReaders.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = *argc - 1; i > 0; --i) {
        const std::string arg = (*argv)[i];
        std::error_code error;
        if (arg.empty() || arg[0] == '-' || !std::filesystem::is_directory(arg, error)) {
            continue;
        }
        if (std::filesystem::is_empty(arg, error)) {
            int n = 0;
            for (const auto& seed : zevfuzz::ImageDecodeSeeds()) {
                const std::string path = arg + "/seed" + std::to_string(n++);
                if (FILE* file = std::fopen(path.c_str(), "wb")) {
                    std::fwrite(seed.data(), 1, seed.size(), file);
                    std::fclose(file);
                }
            }
        }
        break;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zevfuzz::DecodeImage(data, size);
    return 0;
}

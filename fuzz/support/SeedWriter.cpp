// The fuzz build's start: with ZEV_FUZZ_WRITE_SEEDS naming a folder, the target writes its seeds there
// as files and exits, so ./dev fuzz starts the corpus from them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/support/FuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* folder = std::getenv("ZEV_FUZZ_WRITE_SEEDS");
    if (folder == nullptr) {
        return 0;
    }
    std::filesystem::create_directories(folder);
    size_t count = 0;
    for (const std::string& seed : zevfuzz::Seeds()) {
        char name[32];
        std::snprintf(name, sizeof(name), "seed-%03zu", count++);
        std::ofstream(std::filesystem::path(folder) / name, std::ios::binary) << seed;
    }
    std::exit(0);
}

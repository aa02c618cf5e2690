// The ordinary build's form of a fuzz target: every seed, every prefix of it, and every file of the
// target's checked-in corpus folder (the first argument, when given) go through the target once. A
// fault shows as a crash, a sanitizer report or a test timeout.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/support/FuzzTarget.h"

namespace {

void run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

} // namespace

int main(int argc, char** argv) {
    size_t inputs = 0;
    for (const std::string& seed : zevfuzz::Seeds()) {
        for (size_t length = 0; length <= seed.size(); ++length) {
            run(seed.substr(0, length));
            ++inputs;
        }
    }
    if (argc > 1 && std::filesystem::is_directory(argv[1])) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
            std::ifstream file(entry.path(), std::ios::binary);
            run(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
            ++inputs;
        }
    }
    std::printf("replayed %zu inputs\n", inputs);
    return 0;
}

// libFuzzer entry for the PIN blocks. Input: PIN, NUL, account number. Every block stays within the
// buffer its contract names (17 or 33 bytes), which the fuzzer checks with guard bytes after it.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/support/FuzzTarget.h"
#include "security/crypto/PinBlocks.h"

namespace {

constexpr size_t kGuard = 16;

// Calls build with a zero-filled buffer of size bytes followed by guard bytes that must stay untouched.
template <typename Build> void checked(size_t size, Build&& build) {
    std::string buffer(size + kGuard, '\0');
    std::memset(buffer.data() + size, 0x5A, kGuard);
    build(buffer.data());
    for (size_t i = size; i < buffer.size(); ++i) {
        if (buffer[i] != 0x5A) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> fields = zevfuzz::SplitFields(data, size, 2);
    const char* pin = fields[0].c_str();
    const char* account = fields[1].c_str();
    checked(17, [&](char* out) { getPINBlock(pin, out); });
    checked(33, [&](char* out) { getPINBlock32(pin, out); });
    checked(16, [&](char* out) { getPINBlockWithAccNo(pin, account, out); });
    checked(32, [&](char* out) { getPINBlockWithAccNo32(pin, account, out); });
    return 0;
}

std::vector<std::string> zevfuzz::Seeds() {
    using zevfuzz::JoinFields;
    return {JoinFields({"1234", "4000001234567899"}), JoinFields({"123456789012", "12"}),
            JoinFields({std::string(31, '9'), std::string(40, '5')}), JoinFields({"", ""}),
            JoinFields({"12a4", "40000012345678x9"})};
}

// The build settings, the random source and the value buffers of the secure field, each with the test
// override of FieldTesting.h.
#include "security/field/internal/FieldSettings.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>

#include <sys/random.h>

#include "security/field/internal/FieldTesting.h"

#ifndef ZEV_FIELD_ENVELOPE_KEY
#error "ZEV_FIELD_ENVELOPE_KEY comes from security/CMakeLists.txt"
#endif
#ifndef ZEV_FIELD_DIGEST_SALT
#error "ZEV_FIELD_DIGEST_SALT comes from security/CMakeLists.txt"
#endif

namespace {

// Test overrides. The field runs on the main thread only, and so do its tests.
std::optional<std::string>& envelopeKeyOverride() {
    static std::optional<std::string> key;
    return key;
}
std::optional<std::string>& digestSaltOverride() {
    static std::optional<std::string> salt;
    return salt;
}
fieldtesting::RandomSource& randomOverride() {
    static fieldtesting::RandomSource source;
    return source;
}
fieldtesting::Allocator*& allocatorOverride() {
    static fieldtesting::Allocator* allocator = nullptr;
    return allocator;
}

} // namespace

namespace fieldsettings {

const std::string& envelopeKey() {
    static const std::string built = ZEV_FIELD_ENVELOPE_KEY;
    return envelopeKeyOverride() ? *envelopeKeyOverride() : built;
}

const std::string& digestSalt() {
    static const std::string built = ZEV_FIELD_DIGEST_SALT;
    return digestSaltOverride() ? *digestSaltOverride() : built;
}

bool randomNumber(uint32_t& number) {
    if (randomOverride()) {
        return randomOverride()(number);
    }
    // The kernel's generator, without glibc's arc4random, which ends the process when it fails.
    auto* bytes = reinterpret_cast<unsigned char*>(&number);
    size_t done = 0;
    while (done < sizeof number) {
        ssize_t got = ::getrandom(bytes + done, sizeof number - done, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

void* allocateSecure(size_t size) {
    if (fieldtesting::Allocator* allocator = allocatorOverride()) {
        return allocator->allocate(size);
    }
    return std::calloc(size, 1);
}

void releaseSecure(void* data, size_t size) {
    if (fieldtesting::Allocator* allocator = allocatorOverride()) {
        allocator->release(data, size);
        return;
    }
    std::free(data);
}

} // namespace fieldsettings

namespace fieldtesting {

void setEnvelopeKey(std::optional<std::string> modulusHex) {
    envelopeKeyOverride() = std::move(modulusHex);
}

void setDigestSalt(std::optional<std::string> salt) {
    digestSaltOverride() = std::move(salt);
}

void setRandomSource(RandomSource source) {
    randomOverride() = std::move(source);
}

void setSecureTextAllocator(Allocator* allocator) {
    allocatorOverride() = allocator;
}

} // namespace fieldtesting

#pragma once
// Seams for the secure field's own tests and benchmarks, and for nothing else in the system: keys and
// a salt made by the test in place of the build settings, a random source that can fail, an allocator
// that sees SecureText's buffers as they are given back, and the field's private value.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QuillerUITextField;
class SecureText;

namespace fieldtesting {

// The envelope key (an RSA modulus in hex) and the digest salt the field uses instead of the build
// settings; none restores the build settings.
void setEnvelopeKey(std::optional<std::string> modulusHex);
void setDigestSalt(std::optional<std::string> salt);

// The keyboards draw their 32-bit numbers from `source` (false: the source failed); an empty function
// restores the kernel's generator.
using RandomSource = std::function<bool(uint32_t& number)>;
void setRandomSource(RandomSource source);

// Where SecureText's buffers come from and go back to; null restores calloc and free. Change it only
// while no SecureText holds a buffer.
class Allocator {
public:
    virtual ~Allocator() = default;
    virtual void* allocate(size_t size) = 0;
    // `size` is what allocate was asked for.
    virtual void release(void* data, size_t size) = 0;
};
void setSecureTextAllocator(Allocator* allocator);

// The field's kept value (its `password`).
std::shared_ptr<SecureText> passwordOf(const QuillerUITextField& field);

} // namespace fieldtesting

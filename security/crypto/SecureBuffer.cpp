// Wiped heap buffers.
#include "security/crypto/SecureBuffer.h"

#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

namespace pelk {

// Size 0 still allocates one byte, so a null data_ after this constructor means the allocation
// failed.
SecureBuffer::SecureBuffer(size_t size)
    : data_(static_cast<unsigned char*>(std::calloc(size == 0 ? 1 : size, 1))), size_(data_ ? size : 0) {}

SecureBuffer::SecureBuffer(SecureBuffer&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

SecureBuffer& SecureBuffer::operator=(SecureBuffer&& other) noexcept {
    if (this != &other) {
        // The old block goes before its pointer is overwritten; without the self-check this would
        // destroy the source too.
        wipe();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

SecureBuffer::~SecureBuffer() {
    wipe();
}

void SecureBuffer::wipe() {
    if (data_ != nullptr) {
        OPENSSL_cleanse(data_, size_);
        std::free(data_);
        data_ = nullptr;
    }
}

SecureBuffer SecureBuffer::adopt(void* data, size_t size) {
    SecureBuffer b;
    b.data_ = static_cast<unsigned char*>(data);
    b.size_ = data == nullptr ? 0 : size;
    return b;
}

// Nothing is wiped here: with data_ null the destructor skips the block, and cleansing it passes
// to the caller.
unsigned char* SecureBuffer::release() {
    unsigned char* d = data_;
    data_ = nullptr;
    size_ = 0;
    return d;
}

SecureBuffer copyText(const char* text, size_t len) {
    // The extra byte stays zero from calloc and terminates the text, so size() is len + 1.
    SecureBuffer b(len + 1);
    if (b.ok() && len > 0) {
        std::memcpy(b.data(), text, len);
    }
    return b;
}

} // namespace pelk

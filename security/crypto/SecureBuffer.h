#pragma once
// A heap buffer of the keyboard crypto library that is zero-filled before it is released, so
// plain texts, content keys and intermediate ciphertexts never linger in freed memory.
#include <cstddef>

namespace pelk {

class SecureBuffer {
public:
    SecureBuffer() = default;
    explicit SecureBuffer(size_t size);
    SecureBuffer(SecureBuffer&& other) noexcept;
    SecureBuffer& operator=(SecureBuffer&& other) noexcept;
    ~SecureBuffer();
    unsigned char* data() const { return data_; }
    char* chars() const { return reinterpret_cast<char*>(data_); }
    size_t size() const { return size_; }
    bool ok() const { return data_ != nullptr; }
    // Takes over a malloc'd buffer of the given size.
    static SecureBuffer adopt(void* data, size_t size);
    // Hands the buffer to the caller (who frees it with free()).
    unsigned char* release();

private:
    void wipe();

    unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

// A copy of text into a wiped buffer with a terminator.
SecureBuffer copyText(const char* text, size_t len);

} // namespace pelk

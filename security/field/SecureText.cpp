// The wiped value buffer.
#include "security/field/SecureText.h"

#include <cstring>
#include <string.h>

#include "security/field/internal/FieldSettings.h"

namespace {

// The first buffer holds any password the keyboards accept without growing.
constexpr size_t kFirstCapacity = 32;

// The bytes of the last UTF-8 sequence of a text of `size` bytes; a byte that does not belong to a
// well-formed sequence counts alone.
size_t lastSequenceSize(const char* data, size_t size) {
    size_t n = 1;
    while (n < size && n < 4 && (static_cast<unsigned char>(data[size - n]) & 0xC0) == 0x80) {
        ++n;
    }
    const auto lead = static_cast<unsigned char>(data[size - n]);
    const size_t expected = lead < 0x80 ? 1 : lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return expected == n ? n : 1;
}

// UTF-16 units of one UTF-8 sequence starting with `lead`: two for the four-byte ones.
size_t unitsOf(unsigned char lead) {
    return lead >= 0xF0 ? 2 : 1;
}

size_t unitsIn(std::string_view text) {
    size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) {
            units += unitsOf(c);
        }
    }
    return units;
}

} // namespace

SecureText::~SecureText() {
    clear();
    if (data_ != nullptr) {
        fieldsettings::releaseSecure(data_, capacity_);
    }
}

bool SecureText::reserve(size_t needed) {
    if (needed <= capacity_) {
        return true;
    }
    size_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_;
    while (capacity < needed) {
        capacity *= 2;
    }
    auto* grown = static_cast<char*>(fieldsettings::allocateSecure(capacity));
    if (grown == nullptr) {
        return false;
    }
    if (data_ != nullptr) {
        std::memcpy(grown, data_, size_);
        explicit_bzero(data_, capacity_);
        fieldsettings::releaseSecure(data_, capacity_);
    }
    data_ = grown;
    capacity_ = capacity;
    return true;
}

void SecureText::append(std::string_view characters) {
    if (characters.empty() || !reserve(size_ + characters.size())) {
        return;
    }
    std::memcpy(data_ + size_, characters.data(), characters.size());
    size_ += characters.size();
    length_ += unitsIn(characters);
}

void SecureText::removeLast() {
    if (size_ == 0) {
        return;
    }
    size_t n = lastSequenceSize(data_, size_);
    length_ -= unitsIn(std::string_view(data_ + size_ - n, n));
    explicit_bzero(data_ + size_ - n, n);
    size_ -= n;
}

void SecureText::clear() {
    if (data_ != nullptr) {
        explicit_bzero(data_, capacity_);
    }
    size_ = 0;
    length_ = 0;
}

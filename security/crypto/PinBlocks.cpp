// PIN blocks, built from the length digits, the PIN and 'F' fill, XORed with an account field.
#include "security/crypto/PinBlocks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#include "security/crypto/Encoding.h"

namespace {

int plainBlock(const char* pin, char* out, size_t width, size_t maxPin) {
    if (pin == nullptr || out == nullptr) {
        return -1;
    }
    size_t len = std::strlen(pin);
    if (len > maxPin) {
        return -1;
    }
    char block[40];
    std::snprintf(block, sizeof block, "%02zu", len);
    // A 31-character PIN in the 32-character block keeps its first 30 characters after the
    // length digits 31.
    size_t kept = len < width - 2 ? len : width - 2;
    std::memcpy(block + 2, pin, kept);
    std::memset(block + 2 + kept, 'F', width - 2 - kept);
    std::memcpy(out, block, width);
    OPENSSL_cleanse(block, sizeof block);
    return static_cast<int>(width);
}

// The `digits` characters that precede the account number's last (check) character, right-aligned
// behind zeros to `width` characters.
void accountField(const char* account, char* field, size_t width, size_t digits) {
    std::memset(field, '0', width);
    size_t len = std::strlen(account);
    size_t end = len > 0 ? len - 1 : 0; // the check character is left out
    for (size_t i = 0; i < digits && i < end; ++i) {
        field[width - 1 - i] = account[end - 1 - i];
    }
}

int withAccount(const char* pin, const char* account, char* out, size_t width, size_t maxPin, size_t digits) {
    if (pin == nullptr || account == nullptr || out == nullptr) {
        return -1;
    }
    char block[33] = {};
    if (plainBlock(pin, block, width, maxPin) < 0) {
        return -1;
    }
    char field[33] = {};
    accountField(account, field, width, digits);
    // Decoding stops at a pair that is not hex; the rest of each buffer stays zero.
    unsigned char a[17] = {}, b[17] = {};
    hex2Byte(block, static_cast<int>(width), a);
    hex2Byte(field, static_cast<int>(width), b);
    for (size_t i = 0; i < width / 2; ++i) {
        a[i] ^= b[i];
    }
    char* hex = data2HEXString(a, width / 2);
    int result = -1;
    if (hex != nullptr) {
        std::memcpy(out, hex, width);
        OPENSSL_cleanse(hex, width);
        std::free(hex);
        result = static_cast<int>(width);
    }
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(a, sizeof a);
    return result;
}

} // namespace

extern "C" {

int getPINBlock(const char* pin, char* out) {
    return plainBlock(pin, out, 16, 12);
}

int getPINBlock32(const char* pin, char* out) {
    return plainBlock(pin, out, 32, 31);
}

int getPINBlockWithAccNo(const char* pin, const char* account, char* out) {
    return withAccount(pin, account, out, 16, 12, 12);
}

int getPINBlockWithAccNo32(const char* pin, const char* account, char* out) {
    return withAccount(pin, account, out, 32, 31, 13);
}
}

/*
 * Hashes a run of bytes in one OpenSSL call and spells the digest as lower-case hex, through one
 * helper shared by both algorithms.
 */
#include "platform/foundation/Digest.h"

#include <openssl/evp.h>

namespace platform {

namespace {

std::string digestHex(const EVP_MD* md, std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, md, nullptr) != 1) {
        // An empty text signals failure; a successful digest is never empty.
        return "";
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        // High four bits first: byte 0x3A becomes "3a".
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xF];
    }
    return out;
}

} // namespace

std::string md5Hex(std::string_view bytes) {
    return digestHex(EVP_md5(), bytes);
}

std::string sha256Hex(std::string_view bytes) {
    return digestHex(EVP_sha256(), bytes);
}

} // namespace platform

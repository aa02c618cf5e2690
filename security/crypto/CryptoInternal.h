#pragma once
// Helpers shared by the envelope writers and the multi-mode entry: the slots' contents, the RSA
// public key made from a modulus text, RSA encryption with the library's messages, random fills
// and wiped buffers.
#include <cstddef>
#include <cstdlib>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "security/crypto/SecureBuffer.h"

namespace pelk {

const char* envelopeKey();
const char* platformKey();

// The messages that report an unparsable modulus: the standard envelope's spells "key 's".
inline constexpr const char* kModulusMessageEnvelope = "Importing the RSA public key 's modulus failed!\n";
inline constexpr const char* kModulusMessage = "Importing the RSA public key's modulus failed!\n";

struct PKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using RsaKey = std::unique_ptr<EVP_PKEY, PKeyFree>;

// The RSA public key with the leading hex digits of modulusText as modulus and exponent 65537.
// A text without hex digits, or a modulus under 1024 bits, prints modulusMessage; none then.
RsaKey importRsaKey(const char* modulusText, const char* modulusMessage);
size_t rsaSize(EVP_PKEY* key);

// Encrypts with PKCS#1 v1.5 (pkcs1) or raw RSA into out (rsaSize bytes); on failure prints
// OpenSSL's queued errors to stdout and "RSA public encryption failed!\n" to stderr.
bool rsaEncrypt(EVP_PKEY* key, bool pkcs1, const unsigned char* in, size_t inLen, unsigned char* out);

// k random bytes with every zero byte replaced by 01; false when the source fails.
bool randomNonZero(unsigned char* out, size_t k);

void say(const char* message);

} // namespace pelk

// RSA keys from modulus texts, RSA encryption, random fills and wiped buffers.
#include "security/crypto/CryptoInternal.h"

#include <cstdio>
#include <cstring>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "security/crypto/Encoding.h"
#include "security/crypto/RsaKeyCache.h"

namespace pelk {

// Nothing is appended, so each message brings its own newline.
void say(const char* message) {
    std::fputs(message, stderr);
}

// Every failure returns null after a message; a key built from the text is offered to the cache,
// so that a later call with the same text can skip the parsing.
RsaKey importRsaKey(const char* modulusText, const char* modulusMessage) {
    // A caller that keeps its keys has this exact text's key already: parsing it again gives the same key.
    if (EVP_PKEY* kept = RsaKeyCache::keptKey(modulusText)) {
        return RsaKey(kept);
    }
    // Both start null so that BN_hex2bn allocates them.
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    // The leading run of hex digits is the modulus; what follows it is ignored.
    if (modulusText == nullptr || BN_hex2bn(&n, modulusText) == 0 || BN_num_bits(n) < 1024) {
        // Leading zero bits do not count: 256 hex digits that start with 7 make 1023 bits and are
        // refused. n may still be null here, which BN_free accepts.
        BN_free(n);
        say(modulusMessage);
        return nullptr;
    }
    // Hex 10001 is 65537.
    if (BN_hex2bn(&e, "10001") == 0) {
        BN_free(n);
        say("Importing the RSA public key's exponent failed!\n");
        return nullptr;
    }
    EVP_PKEY* key = nullptr;
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    // The builder refers to n and e until OSSL_PARAM_BLD_to_param has run, so both are freed only
    // after this block. Any failed step leaves key null, which the test below the clean-up
    // reports.
    if (bld != nullptr && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n) &&
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e) && (params = OSSL_PARAM_BLD_to_param(bld)) != nullptr) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 ||
            EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
            key = nullptr;
        }
        EVP_PKEY_CTX_free(ctx);
    }
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(n);
    BN_free(e);
    if (key == nullptr) {
        say(modulusMessage);
    } else {
        RsaKeyCache::keep(modulusText, key);
    }
    return RsaKey(key);
}

// For an RSA key this is the modulus length in bytes: 256 for 2048 bits.
size_t rsaSize(EVP_PKEY* key) {
    return static_cast<size_t>(EVP_PKEY_get_size(key));
}

bool rsaEncrypt(EVP_PKEY* key, bool pkcs1, const unsigned char* in, size_t inLen, unsigned char* out) {
    size_t n = rsaSize(key);
    // Goes in as the room in out and comes back as the bytes written, which must again be n.
    size_t outLen = n;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    // Raw RSA takes exactly one modulus-sized block.
    bool ok = ctx != nullptr && (pkcs1 || inLen == n) && EVP_PKEY_encrypt_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, pkcs1 ? RSA_PKCS1_PADDING : RSA_NO_PADDING) == 1 &&
              EVP_PKEY_encrypt(ctx, out, &outLen, in, inLen) == 1 && outLen == n;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        // Printing also empties OpenSSL's error queue, so these entries do not turn up under a
        // later failure. A raw block of the wrong length adds none of its own.
        ERR_print_errors_fp(stdout);
        say("RSA public encryption failed!\n");
    }
    return ok;
}

bool randomNonZero(unsigned char* out, size_t k) {
    // An empty request succeeds without asking the random source or touching out.
    if (k == 0) {
        return true;
    }
    if (generateRandom(out, k) != 1) {
        return false;
    }
    for (size_t i = 0; i < k; ++i) {
        if (out[i] == 0) {
            out[i] = 1;
        }
    }
    return true;
}

} // namespace pelk

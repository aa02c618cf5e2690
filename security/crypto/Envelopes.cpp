// The standard envelope (RC4 under a fresh key wrapped with RSA in a CryptoAPI simple-key-blob
// layout) and the SM2 standard envelope (SM4 under a fresh key wrapped with SM2).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "security/crypto/Envelopes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/rc4.h>

#include "security/crypto/CryptoInternal.h"
#include "security/crypto/Encoding.h"
#include "security/crypto/KeySlots.h"
#include "security/crypto/Sm4.h"
#include "security/crypto/sm2/Sm2Ed.h"

namespace {

using pelk::say;
using pelk::SecureBuffer;

// Blob type 1 (simple blob), version 2, reserved, CALG_RC4 and CALG_RSA_KEYX, little-endian.
constexpr unsigned char kBlobHeader[12] = {0x01, 0x02, 0x00, 0x00, 0x01, 0x68, 0x00, 0x00, 0x00, 0xa4, 0x00, 0x00};

// The SM2 recommended curve (GB/T 32918.5).
constexpr const char* kSm2P = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF";
// This is p - 3, as the last digits show (...FFFC against ...FFFF).
constexpr const char* kSm2A = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC";
constexpr const char* kSm2B = "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93";
// The generator has to satisfy the curve equation with p, a and b, because getUDFCurve checks it
// and returns no group otherwise; sm2Encrypt then fails for every key.
constexpr const char* kSm2Gx = "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7";
constexpr const char* kSm2Gy = "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0";
constexpr const char* kSm2N = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123";

// Shared entry check of both envelopes. It stops at the first missing item, so a failed call
// prints one message from here. Both envelopes wrap their content key under the envelope key,
// which is why that slot must be filled even when the platform key is the only one a mode used
// before.
bool commonChecks(const char* timestamp, const char* text, char** out) {
    if (timestamp == nullptr) {
        say("The timestamp does not exist!\n");
        return false;
    }
    if (text == nullptr) {
        say("The input text does not exist!\n");
        return false;
    }
    if (out == nullptr) {
        say("You must supply a out pointer to retrieve the ciphered text!\n");
        return false;
    }
    if (pelk::envelopeKey() == nullptr) {
        say("You must initialize the library first!\n");
        return false;
    }
    return true;
}

void putLength(unsigned char* at, size_t value) {
    char digits[16];
    // Formatted in a scratch array because snprintf also writes a terminator, which would
    // otherwise land on the byte after the field. A value of 268 becomes "00000268".
    std::snprintf(digits, sizeof digits, "%08zu", value);
    std::memcpy(at, digits, 8);
}

// length(keyBlock) + 12, header, keyBlock, length(body), body; then Base64 into out.
bool pack(const unsigned char* keyBlock, size_t keyLen, const unsigned char* body, size_t bodyLen, char** out) {
    // The fixed 28 bytes are the two 8-digit length fields and the 12-byte header. With a 256-byte
    // key block, the first field reads 00000268, the key block starts at 20, the second length
    // field at 276 and the body at 284.
    SecureBuffer packed(28 + keyLen + bodyLen);
    if (!packed.ok()) {
        return false;
    }
    unsigned char* p = packed.data();
    putLength(p, keyLen + 12);
    std::memcpy(p + 8, kBlobHeader, sizeof kBlobHeader);
    std::memcpy(p + 20, keyBlock, keyLen);
    putLength(p + 20 + keyLen, bodyLen);
    if (bodyLen > 0) {
        std::memcpy(p + 28 + keyLen, body, bodyLen);
    }
    char* text = base64(packed.data(), packed.size());
    if (text == nullptr) {
        return false;
    }
    *out = text;
    return true;
}

// Parses up to 64 leading hex characters of one coordinate.
BIGNUM* coordinate(const char* text) {
    char part[65];
    // The key text holds x and y back to back, so x is cut out first; otherwise BN_hex2bn would
    // run on into y. The caller must guarantee 64 readable characters, which sm2Encrypt does with
    // its length check.
    std::memcpy(part, text, 64);
    part[64] = '\0';
    BIGNUM* v = nullptr;
    // BN_hex2bn returns the number of characters it parsed, so 0 means the text does not start
    // with a hex digit.
    if (BN_hex2bn(&v, part) == 0) {
        return nullptr;
    }
    return v;
}

} // namespace

extern "C" {

char* getQKStandardText(const char* timestamp, const char* text) {
    if (timestamp == nullptr || text == nullptr) {
        return nullptr;
    }
    // The text needs three bytes beyond its two parts: 'S', ':' and the terminator. The rest stays
    // zero. For "123" and "ab" the result is "S123:ab" in a 56-byte buffer.
    size_t size = std::strlen(timestamp) + std::strlen(text) + 51;
    auto* p = static_cast<char*>(std::calloc(size, 1));
    if (p != nullptr) {
        std::snprintf(p, size, "%c%s:%s", 'S', timestamp, text);
    }
    return p;
}

// Frames the text, encrypts it with RC4 under a random key, wraps that key with RSA under the
// envelope key and lets pack join the two. out is written by pack alone, as its last step, so a
// failed call leaves it untouched.
int encryptStandard(const char* timestamp, const char* text, char** out) {
    if (!commonChecks(timestamp, text, out)) {
        return 0;
    }
    char* framed = getQKStandardText(timestamp, text);
    // The frame is missing when its allocation failed, and strlen must not be called on null.
    size_t len = framed == nullptr ? 0 : std::strlen(framed);
    SecureBuffer plain = SecureBuffer::adopt(framed, len);
    if (!plain.ok()) {
        return 0;
    }
    unsigned char key[16];
    if (generateRandom(key, sizeof key) != 1) {
        // Wiped on failure too, because a read that broke off may already have stored part of the
        // key.
        OPENSSL_cleanse(key, sizeof key);
        say("Generating the RC4 key failed!\n");
        return 0;
    }
    // RC4 with the first 512 key-stream bytes dropped.
    SecureBuffer body(len);
    {
        RC4_KEY rc4;
        unsigned char drop[512] = {};
        RC4_set_key(&rc4, sizeof key, key);
        // Both RC4 calls work on the same key state. Encrypting the zero block first moves it 512
        // bytes on, so the text is combined with the stream from byte 512. A receiver has to skip
        // the same amount, and the two calls cannot be swapped.
        RC4(&rc4, sizeof drop, drop, drop);
        RC4(&rc4, len, plain.data(), body.data());
        OPENSSL_cleanse(drop, sizeof drop);
        OPENSSL_cleanse(&rc4, sizeof rc4);
    }
    int result = 0;
    pelk::RsaKey rsa = pelk::importRsaKey(pelk::envelopeKey(), pelk::kModulusMessageEnvelope);
    if (rsa != nullptr) {
        size_t n = pelk::rsaSize(rsa.get());
        SecureBuffer block(n), reversed(n);
        // The flag asks for PKCS#1 padding, which lets a 16-byte key fill a whole modulus-sized
        // block of n bytes.
        if (block.ok() && reversed.ok() && pelk::rsaEncrypt(rsa.get(), true, key, sizeof key, block.data())) {
            // CryptoAPI keeps the encrypted key least significant byte first.
            std::reverse_copy(block.data(), block.data() + n, reversed.data());
            result = pack(reversed.data(), n, body.data(), len, out) ? 1 : 0;
        }
    }
    OPENSSL_cleanse(key, sizeof key);
    return result;
}

// Same framing and packing as encryptStandard, but the text goes through SM4 and the key through
// sm2Encrypt.
int encryptSM2Standard(const char* timestamp, const char* text, char** out) {
    if (!commonChecks(timestamp, text, out)) {
        return 0;
    }
    char* framed = getQKStandardText(timestamp, text);
    size_t len = framed == nullptr ? 0 : std::strlen(framed);
    SecureBuffer plain = SecureBuffer::adopt(framed, len);
    if (!plain.ok()) {
        return 0;
    }
    unsigned char key[16];
    if (generateRandom(key, sizeof key) != 1) {
        OPENSSL_cleanse(key, sizeof key);
        say("Generating the SM4 key failed!\n");
        return 0;
    }
    int result = 0;
    unsigned char* cipher = nullptr;
    int c = SM4(key, sizeof key, 1, plain.data(), static_cast<int>(len), &cipher);
    // Adopted before the result is tested, so the buffer has an owner on both branches.
    SecureBuffer body = SecureBuffer::adopt(cipher, c > 0 ? static_cast<size_t>(c) : 0);
    if (c <= 0) {
        say("sm4 encryption failed!\n");
    } else {
        unsigned char* kb = nullptr;
        size_t m = 0;
        // Order 0 places C3 before C2. The 16-byte key gives a block of 112 bytes, so the first
        // length field in the envelope reads 00000124.
        if (sm2Encrypt(key, sizeof key, pelk::envelopeKey(), &kb, &m, 0) != 1) {
            say("sm2 encryption failed!\n");
        } else {
            // sm2Encrypt stores its buffer only on success, so there is nothing to adopt on the
            // failure branch.
            SecureBuffer keyBlock = SecureBuffer::adopt(kb, m);
            result = pack(keyBlock.data(), m, body.data(), body.size(), out) ? 1 : 0;
        }
    }
    OPENSSL_cleanse(key, sizeof key);
    return result;
}

int sm2Encrypt(const unsigned char* data, size_t len, const char* key, unsigned char** out, size_t* outLen, int order) {
    if (data == nullptr) {
        say("The input text does not exist!\n");
        return 0;
    }
    if (len == 0) {
        say("The input text length is not correct!\n");
        return 0;
    }
    if (out == nullptr) {
        say("You must supply a out pointer to retrieve the ciphered text!\n");
        return 0;
    }
    if (outLen == nullptr) {
        say("You must supply a out pointer to retrieve the ciphered text's length!\n");
        return 0;
    }
    if (key == nullptr) {
        say("You must initialize the library with the platform public key modulus first!\n");
        return 0;
    }
    // Both coordinates need 64 characters each; anything beyond 128 is ignored. The upper limit
    // keeps len + 96 within a signed 32-bit int, which the casts to int below depend on.
    if (std::strlen(key) < 128 || len > 0x7FFFFFFF - 96) {
        return 0;
    }
    EC_GROUP* group = getUDFCurve(kSm2P, kSm2A, kSm2B, kSm2Gx, kSm2Gy, kSm2N);
    EC_KEY* ecKey = EC_KEY_new();
    EC_POINT* point = group == nullptr ? nullptr : EC_POINT_new(group);
    BIGNUM* x = coordinate(key);
    BIGNUM* y = coordinate(key + 64);
    // Starts as null so that the cleanup at the end can run after any failed step.
    SM2ED_CTXT* ctxt = nullptr;
    int result = 0;
    // The steps depend on each other from left to right: the key needs its group before its public
    // point, and the point must be proven to lie on the curve before it is used to encrypt.
    if (group != nullptr && ecKey != nullptr && point != nullptr && x != nullptr && y != nullptr &&
        EC_KEY_set_group(ecKey, group) == 1 && EC_POINT_set_affine_coordinates(group, point, x, y, nullptr) == 1 &&
        EC_POINT_is_on_curve(group, point, nullptr) == 1 && EC_KEY_set_public_key(ecKey, point) == 1 &&
        (ctxt = SM2ED_do_encrypt(data, static_cast<int>(len), ecKey)) != nullptr) {
        SecureBuffer buffer(len + 96);
        // Padding to exactly 32 bytes keeps the layout fixed. A coordinate with leading zero bytes
        // would otherwise come out shorter and shift what follows.
        if (buffer.ok() && BN_bn2binpad(ctxt->c1_x, buffer.data(), 32) == 32 &&
            BN_bn2binpad(ctxt->c1_y, buffer.data() + 32, 32) == 32 && ctxt->c2->length == static_cast<int>(len) &&
            ctxt->c3->length == 32) {
            // For 16 bytes of data, order 0 puts C3 at 64 and C2 at 96, while order 1 puts C2 at
            // 64 and C3 at 80. Any order other than 1 counts as 0.
            unsigned char* c3 = buffer.data() + (order == 1 ? 64 + len : 64);
            unsigned char* c2 = buffer.data() + (order == 1 ? 64 : 96);
            std::memcpy(c3, ctxt->c3->data, 32);
            std::memcpy(c2, ctxt->c2->data, len);
            *outLen = len + 96;
            *out = buffer.release();
            result = 1;
        }
    }
    // Each of these accepts null, so one exit serves success and failure. The key holds its own
    // copies of the group and the point, so they are released separately.
    SM2ED_CTXT_free(ctxt);
    BN_free(x);
    BN_free(y);
    EC_POINT_free(point);
    EC_KEY_free(ecKey);
    EC_GROUP_free(group);
    return result;
}
}

// SM2 signature generation and verification over OpenSSL's elliptic-curve arithmetic.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "security/crypto/sm2/Sm2Dsa.h"

#include <atomic>
#include <cstring>

#include <openssl/asn1t.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include "security/crypto/sm2/Sm2Errors.h"
#include "security/crypto/sm2/Sm2Internal.h"

extern "C" {
// Defines the DER form as a SEQUENCE of r, then s, both INTEGERs. The CBIGNUM item makes OpenSSL
// clear the numbers when it frees them.
ASN1_SEQUENCE(SM2DSA_SIG) =
    {
        ASN1_SIMPLE(SM2DSA_SIG, r, CBIGNUM),
        ASN1_SIMPLE(SM2DSA_SIG, s, CBIGNUM),
} ASN1_SEQUENCE_END(SM2DSA_SIG)

        IMPLEMENT_ASN1_FUNCTIONS_const(SM2DSA_SIG)
}

namespace {

using zev::sm2::Module;
using zev::sm2::raiseError;

// Bounds the draws in signSetup and also the rounds in doSign. The loops nest, so one signature
// makes at most 64 x 64 = 4096 draws before it fails.
constexpr int kMaxDraws = 64;

// Scope guard for a frame of temporary numbers. It either borrows the caller's context, opening a
// nested frame in it, or creates a secure one and frees it at the end. Numbers from get() are
// valid only while the guard lives, so secrets must be cleared before it goes out of scope.
struct BnCtx {
    BN_CTX* ctx;
    explicit BnCtx(BN_CTX* given = nullptr)
        : ctx(given != nullptr ? given : BN_CTX_secure_new()), own(given == nullptr) {
        if (ctx != nullptr) {
            BN_CTX_start(ctx);
        }
    }
    ~BnCtx() {
        if (ctx != nullptr) {
            BN_CTX_end(ctx);
            if (own) {
                BN_CTX_free(ctx);
            }
        }
    }
    // Returns null without a context. After one failure the later calls return null as well, so
    // callers need to test just the last number they fetched.
    BIGNUM* get() { return ctx == nullptr ? nullptr : BN_CTX_get(ctx); }
    bool own;
};

// Leaves the nonce in k and r in sig->r, both of which doSign needs for s. k belongs to the
// caller, who must clear it; the lengthened copy kk is cleared here on every path.
int signSetup(EC_KEY* key, BN_CTX* given, const BIGNUM* e, BIGNUM* k, SM2DSA_SIG* sig) {
    const EC_GROUP* group = key == nullptr ? nullptr : EC_KEY_get0_group(key);
    if (group == nullptr || e == nullptr || k == nullptr || sig == nullptr || sig->r == nullptr) {
        raiseError(Module::Dsa, ERR_R_PASSED_NULL_PARAMETER, __func__);
        return 0;
    }
    const BIGNUM* order = EC_GROUP_get0_order(group);
    BnCtx bn(given);
    BIGNUM* kk = bn.get();
    BIGNUM* x1 = bn.get();
    BIGNUM* sum = bn.get();
    EC_POINT* point = EC_POINT_new(group);
    int ok = 0;
    if (sum == nullptr || point == nullptr) {
        raiseError(Module::Dsa, ERR_R_MALLOC_FAILURE, __func__);
    } else {
        // Each pass draws a fresh k and recomputes r, so a rejected pair leaves nothing behind. A
        // failed draw leaves the loop with ok still 0 and is reported below as a random number
        // failure.
        for (int draw = 0; draw < kMaxDraws && !ok; ++draw) {
            if (!zev::sm2::drawScalar(k, order)) {
                break;
            }
            if (!zev::sm2::lengthenScalar(kk, k, order) || !EC_POINT_mul(group, point, kk, nullptr, nullptr, bn.ctx) ||
                !EC_POINT_get_affine_coordinates(group, point, x1, nullptr, bn.ctx) ||
                !BN_mod_add(sig->r, e, x1, order, bn.ctx) || !BN_add(sum, sig->r, k)) {
                raiseError(Module::Dsa, ERR_R_EC_LIB, __func__);
                BN_clear(kk);
                EC_POINT_clear_free(point);
                return 0;
            }
            // If r + k = n, then s comes out as -r and r + s is 0 mod n, which doVerify rejects.
            // With n = 7, d = 2, k = 4 and r = 3, s = 5 x (4 - 6) mod 7 = 4, and r + s = 7. The
            // sum is built without reduction so that it can be compared with n itself.
            ok = !BN_is_zero(sig->r) && BN_cmp(sum, order) != 0;
        }
        if (!ok) {
            raiseError(Module::Dsa, SM2_R_RANDOM_NUMBER_FAILED, __func__);
        }
    }
    if (kk != nullptr) {
        BN_clear(kk);
    }
    EC_POINT_clear_free(point);
    return ok;
}

// Returns a new signature that the caller must free with SM2DSA_SIG_free, or null. The digest is
// used as a big-endian number, and signSetup reduces it modulo n when it forms r, so e may be
// larger than the order.
SM2DSA_SIG* doSign(const unsigned char* e, int eLen, EC_KEY* key) {
    const EC_GROUP* group = key == nullptr ? nullptr : EC_KEY_get0_group(key);
    const BIGNUM* priv = key == nullptr ? nullptr : EC_KEY_get0_private_key(key);
    if (group == nullptr || priv == nullptr || e == nullptr || eLen < 0) {
        raiseError(Module::Dsa, ERR_R_PASSED_NULL_PARAMETER, __func__);
        return nullptr;
    }
    const BIGNUM* order = EC_GROUP_get0_order(group);
    BnCtx bn;
    BIGNUM* dinv = bn.get();
    BIGNUM* k = bn.get();
    BIGNUM* en = bn.get();
    BIGNUM* rd = bn.get();
    SM2DSA_SIG* sig = SM2DSA_SIG_new();
    bool ok = false;
    if (rd == nullptr || sig == nullptr) {
        raiseError(Module::Dsa, ERR_R_MALLOC_FAILURE, __func__);
    } else {
        // The flags go on before the private key and nonce values are written, so the inversion
        // and the multiplications already see them.
        BN_set_flags(dinv, BN_FLG_CONSTTIME);
        BN_set_flags(k, BN_FLG_CONSTTIME);
        // (1 + d)^-1 mod n, once per signature.
        if (!BN_add(dinv, priv, BN_value_one()) || !BN_mod_inverse(dinv, dinv, order, bn.ctx) ||
            !BN_bin2bn(e, eLen, en)) {
            raiseError(Module::Dsa, ERR_R_BN_LIB, __func__);
        } else {
            // Repeats only when s is 0; a failed setup or calculation ends the loop at once. With
            // n = 7, d = 2, k = 4 and r = 1, the inverse of 3 is 5 and s = 5 x (4 - 2) mod 7 = 3.
            // With r = 2 instead, s is 0 and a new k is drawn.
            for (int round = 0; round < kMaxDraws && !ok; ++round) {
                if (!signSetup(key, bn.ctx, en, k, sig)) {
                    break;
                }
                // s = (1 + d)^-1 (k - r d) mod n; s = 0 takes a new k.
                if (!BN_mod_mul(rd, sig->r, priv, order, bn.ctx) || !BN_mod_sub(sig->s, k, rd, order, bn.ctx) ||
                    !BN_mod_mul(sig->s, sig->s, dinv, order, bn.ctx)) {
                    raiseError(Module::Dsa, ERR_R_BN_LIB, __func__);
                    break;
                }
                ok = !BN_is_zero(sig->s);
            }
        }
    }
    // rd was fetched last, so when it is set dinv and k are set too. They are cleared while the
    // context frame is still open.
    if (rd != nullptr) {
        BN_clear(dinv);
        BN_clear(k);
        BN_clear(rd);
    }
    if (!ok) {
        SM2DSA_SIG_free(sig);
        return nullptr;
    }
    return sig;
}

// Recomputes the nonce point as [s]G + [t]P with t = r + s, then checks that e plus its x
// coordinate gives r. In the example n = 7, d = 2, r = 1, s = 3: t = 4 and s + t d = 11 mod 7 = 4,
// the k used to sign.
int doVerify(const unsigned char* e, int eLen, const SM2DSA_SIG* sig, EC_KEY* key) {
    const EC_GROUP* group = key == nullptr ? nullptr : EC_KEY_get0_group(key);
    const EC_POINT* pub = key == nullptr ? nullptr : EC_KEY_get0_public_key(key);
    if (group == nullptr || pub == nullptr || e == nullptr || eLen < 0 || sig == nullptr || sig->r == nullptr ||
        sig->s == nullptr) {
        raiseError(Module::Dsa, ERR_R_PASSED_NULL_PARAMETER, __func__);
        return -1;
    }
    const BIGNUM* order = EC_GROUP_get0_order(group);
    // r and s must both lie in 1 to n - 1. Without the upper bound, r + n would act as a second
    // form of the same r in the sum below.
    if (BN_is_zero(sig->r) || BN_is_negative(sig->r) || BN_cmp(sig->r, order) >= 0 || BN_is_zero(sig->s) ||
        BN_is_negative(sig->s) || BN_cmp(sig->s, order) >= 0) {
        raiseError(Module::Dsa, SM2_R_BAD_SIGNATURE, __func__);
        return 0;
    }
    BnCtx bn;
    BIGNUM* t = bn.get();
    BIGNUM* en = bn.get();
    BIGNUM* x1 = bn.get();
    EC_POINT* point = EC_POINT_new(group);
    int result = -1;
    if (x1 == nullptr || point == nullptr) {
        raiseError(Module::Dsa, ERR_R_MALLOC_FAILURE, __func__);
    } else if (!BN_mod_add(t, sig->r, sig->s, order, bn.ctx)) {
        raiseError(Module::Dsa, ERR_R_BN_LIB, __func__);
    } else if (BN_is_zero(t)) {
        raiseError(Module::Dsa, SM2_R_BAD_SIGNATURE, __func__);
    } else if (!EC_POINT_mul(group, point, sig->s, pub, t, bn.ctx)) {
        raiseError(Module::Dsa, ERR_R_EC_LIB, __func__);
    } else if (EC_POINT_is_at_infinity(group, point)) {
        // No x coordinate exists to compare, so the signature is invalid and not an arithmetic
        // error.
        result = 0;
    } else if (!EC_POINT_get_affine_coordinates(group, point, x1, nullptr, bn.ctx) || !BN_bin2bn(e, eLen, en) ||
               !BN_mod_add(t, en, x1, order, bn.ctx)) {
        raiseError(Module::Dsa, ERR_R_BN_LIB, __func__);
    } else {
        // t was reused and now holds (e + x1) mod n. Both sides are below n, so plain equality is
        // enough.
        result = BN_cmp(t, sig->r) == 0 ? 1 : 0;
    }
    EC_POINT_free(point);
    return result;
}

// z must have room for 32 bytes, while zLen may be null when the caller does not need the length.
int calcZ(const unsigned char* id, size_t idLen, EC_KEY* key, unsigned char* z, size_t* zLen) {
    if (key == nullptr || z == nullptr ||
        zev::sm2::computeZ(id, idLen, EC_KEY_get0_group(key), EC_KEY_get0_public_key(key), z) != 1) {
        raiseError(Module::Dsa, ERR_R_PASSED_NULL_PARAMETER, __func__);
        return -1;
    }
    if (zLen != nullptr) {
        *zLen = 32;
    }
    return 1;
}

const SM2DSA_METHOD kOpenSslMethod = {"OpenSSL SM2DSA method", doSign, signSetup, doVerify, calcZ, 0, nullptr};
std::atomic<const SM2DSA_METHOD*> defaultMethod{nullptr};

} // namespace

extern "C" {

const char SM2DSA_version[] = "SM2DSA part of OpenSSL 1.0.1c 10 May 2012";

const SM2DSA_METHOD* SM2DSA_OpenSSL(void) {
    return &kOpenSslMethod;
}

void SM2DSA_set_default_method(const SM2DSA_METHOD* method) {
    defaultMethod.store(method);
}

const SM2DSA_METHOD* SM2DSA_get_default_method(void) {
    const SM2DSA_METHOD* method = defaultMethod.load();
    if (method == nullptr) {
        // Installs the built-in method only if the default is still null, so a concurrent
        // SM2DSA_set_default_method is not overwritten.
        defaultMethod.compare_exchange_strong(method, &kOpenSslMethod);
        method = defaultMethod.load();
    }
    return method;
}

SM2DSA_SIG* SM2DSA_do_sign(const unsigned char* e, int eLen, EC_KEY* key) {
    return SM2DSA_get_default_method()->sm2dsa_do_sign(e, eLen, key);
}

int SM2DSA_sign_setup(EC_KEY* key, BN_CTX* ctx, const BIGNUM* e, BIGNUM* k, SM2DSA_SIG* sig) {
    // With a null ctx the built-in method creates a context of its own for the call.
    return SM2DSA_get_default_method()->sm2dsa_sign_setup(key, ctx, e, k, sig);
}

int SM2DSA_do_verify(const unsigned char* e, int eLen, const SM2DSA_SIG* sig, EC_KEY* key) {
    return SM2DSA_get_default_method()->sm2dsa_do_verify(e, eLen, sig, key);
}

int SM2DSA_calc_z(const unsigned char* id, size_t idLen, EC_KEY* key, unsigned char* z, size_t* zLen) {
    return SM2DSA_get_default_method()->sm2dsa_calc_z(id, idLen, key, z, zLen);
}

int SM2DSA_sign(int type, const unsigned char* e, int eLen, unsigned char* sig, unsigned int* sigLen, EC_KEY* key) {
    if (sigLen != nullptr) {
        *sigLen = 0;
    }
    if (sig == nullptr || sigLen == nullptr) {
        raiseError(Module::Dsa, ERR_R_PASSED_NULL_PARAMETER, __func__);
        return 0;
    }
    if (e != nullptr && eLen > 0) {
        // Mixes the digest into the random generator but credits it with zero entropy, so it never
        // counts as seeding.
        RAND_add(e, eLen, 0);
    }
    SM2DSA_SIG* s = SM2DSA_do_sign(e, eLen, key);
    if (s == nullptr) {
        return 0;
    }
    // i2d moves the pointer it is given past the bytes written, so it gets a copy. It is not told
    // the buffer's size, so the caller must provide enough room.
    unsigned char* p = sig;
    int len = i2d_SM2DSA_SIG(s, &p);
    SM2DSA_SIG_free(s);
    if (len <= 0) {
        return 0;
    }
    *sigLen = static_cast<unsigned int>(len);
    return 1;
}

int SM2DSA_verify(int type, const unsigned char* e, int eLen, const unsigned char* sig, int sigLen, EC_KEY* key) {
    if (sig == nullptr || sigLen <= 0) {
        raiseError(Module::Dsa, ERR_R_PASSED_NULL_PARAMETER, __func__);
        return -1;
    }
    // d2i advances p to the end of what it parsed, which the check for trailing bytes relies on.
    const unsigned char* p = sig;
    SM2DSA_SIG* s = d2i_SM2DSA_SIG(nullptr, &p, sigLen);
    int result = -1;
    if (s == nullptr) {
        raiseError(Module::Dsa, SM2_R_BAD_SIGNATURE, __func__);
        return -1;
    }
    // Only the exact DER form is accepted: no trailing bytes, no alternative encodings.
    unsigned char* der = nullptr;
    // Encodes the parsed signature again to compare it byte for byte. A SEQUENCE length of 70
    // written as 81 46 instead of 46 may parse, but it encodes back one byte shorter and is
    // refused. The length comparison comes first, so memcmp never reads past der or sees a failed
    // encoding.
    int derLen = i2d_SM2DSA_SIG(s, &der);
    if (p != sig + sigLen || derLen != sigLen || std::memcmp(der, sig, static_cast<size_t>(sigLen)) != 0) {
        raiseError(Module::Dsa, SM2_R_BAD_SIGNATURE, __func__);
    } else {
        result = SM2DSA_do_verify(e, eLen, s, key);
    }
    OPENSSL_free(der);
    SM2DSA_SIG_free(s);
    return result;
}

int SM2DSA_size(const EC_KEY* key) {
    const EC_GROUP* group = key == nullptr ? nullptr : EC_KEY_get0_group(key);
    const BIGNUM* order = group == nullptr ? nullptr : EC_GROUP_get0_order(group);
    if (order == nullptr) {
        return 0;
    }
    // Two INTEGERs of the order's size with a leading zero byte, in a SEQUENCE.
    int integer = ASN1_object_size(0, BN_num_bytes(order) + 1, V_ASN1_INTEGER);
    // For a 32-byte order each INTEGER takes 2 + 33 = 35 bytes, so the result is 2 + 70 = 72.
    return ASN1_object_size(1, 2 * integer, V_ASN1_SEQUENCE);
}

// A fixed width keeps the hashed length independent of the value: 0x1234 with width 4 is hashed as
// 00 00 12 34. A number that needs more than width bytes is refused, not cut.
int EVP_DigestUpdate_BIGNUM(EVP_MD_CTX* ctx, const BIGNUM* number, int width) {
    if (ctx == nullptr || number == nullptr || width <= 0 || BN_num_bytes(number) > width) {
        return 0;
    }
    unsigned char stack[128];
    unsigned char* buf =
        width <= static_cast<int>(sizeof stack) ? stack : static_cast<unsigned char*>(OPENSSL_malloc(width));
    if (buf == nullptr) {
        return 0;
    }
    int ok = BN_bn2binpad(number, buf, width) == width && EVP_DigestUpdate(ctx, buf, static_cast<size_t>(width));
    // The buffer is wiped whether or not hashing worked, and before a heap buffer is freed.
    OPENSSL_cleanse(buf, static_cast<size_t>(width));
    if (buf != stack) {
        OPENSSL_free(buf);
    }
    return ok;
}
}

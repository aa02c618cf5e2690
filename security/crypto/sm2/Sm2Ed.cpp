// SM2 encryption and decryption over OpenSSL's elliptic-curve arithmetic. Secret scalars are
// lengthened before each multiplication, the shared point and every buffer that held plain text
// are wiped, and the check value is compared in constant time.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "security/crypto/sm2/Sm2Ed.h"

#include <atomic>
#include <cstring>
#include <vector>

#include <openssl/asn1t.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include "security/crypto/sm2/Sm2Errors.h"
#include "security/crypto/sm2/Sm2Internal.h"
#include "security/crypto/sm2/Sm3.h"

extern "C" {
// In this DER form the check value c3 comes before the cipher text c2. SM2ED_encryptFIX writes
// them the other way round, so the two outputs are not interchangeable.
ASN1_SEQUENCE(SM2ED_CTXT) =
    {
        ASN1_SIMPLE(SM2ED_CTXT, c1_x, BIGNUM),
        ASN1_SIMPLE(SM2ED_CTXT, c1_y, BIGNUM),
        ASN1_SIMPLE(SM2ED_CTXT, c3, ASN1_OCTET_STRING),
        ASN1_SIMPLE(SM2ED_CTXT, c2, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(SM2ED_CTXT)

        IMPLEMENT_ASN1_FUNCTIONS_const(SM2ED_CTXT)
}

namespace {

using zev::sm2::Module;
using zev::sm2::raiseError;

// Redraws of k after an all-zero key stream; each has a chance of 2^-(8 x length) to be needed.
constexpr int kMaxDraws = 64;

// Scope guard that owns a secure context with one open frame. Numbers from get() stay valid until
// it is destroyed, so the functions below clear their secrets before returning.
struct BnCtx {
    BN_CTX* ctx = BN_CTX_secure_new();
    BnCtx() {
        if (ctx != nullptr) {
            BN_CTX_start(ctx);
        }
    }
    ~BnCtx() {
        if (ctx != nullptr) {
            BN_CTX_end(ctx);
            BN_CTX_free(ctx);
        }
    }
    // After one failure the later calls return null too, so testing the last number fetched covers
    // the earlier ones.
    BIGNUM* get() { return ctx == nullptr ? nullptr : BN_CTX_get(ctx); }
};

// Owns one curve point and wipes it on destruction, which covers the early returns too. p is null
// when allocation failed, so users must test it first.
struct Point {
    EC_POINT* p;
    explicit Point(const EC_GROUP* group) : p(EC_POINT_new(group)) {}
    ~Point() { EC_POINT_clear_free(p); }
};

// Writes x2 || y2 of the shared point into buf (2 x width bytes).
bool sharedCoordinates(const EC_GROUP* group, const EC_POINT* s, BIGNUM* x, BIGNUM* y, int width, unsigned char* buf,
                       BN_CTX* ctx) {
    // Both coordinates are padded on the left to the full width. Dropping leading zero bytes would
    // shift y2 and change the key stream and the check value.
    return EC_POINT_get_affine_coordinates(group, s, x, y, ctx) && BN_bn2binpad(x, buf, width) == width &&
           BN_bn2binpad(y, buf + width, width) == width;
}

// Computes C3 = SM3(x2 || M || y2). The message sits between the two halves of xy, which is why
// the buffer is hashed in two parts.
void checkValue(const unsigned char* xy, int width, const unsigned char* m, size_t len, unsigned char c3[32]) {
    SM3_CTX sm3;
    SM3_Init(&sm3);
    SM3_Update(&sm3, xy, static_cast<size_t>(width));
    SM3_Update(&sm3, m, len);
    SM3_Update(&sm3, xy + width, static_cast<size_t>(width));
    SM3_Final(c3, &sm3);
}

// Returns a new cipher text that the caller must free with SM2ED_CTXT_free, or null. An empty
// message is allowed, and in may then be null. All failures after the allocations go through done,
// so the secrets are wiped on each of those paths.
SM2ED_CTXT* doEncrypt(const unsigned char* in, int inLen, EC_KEY* key) {
    const EC_GROUP* group = key == nullptr ? nullptr : EC_KEY_get0_group(key);
    const EC_POINT* pub = key == nullptr ? nullptr : EC_KEY_get0_public_key(key);
    if (group == nullptr || pub == nullptr || inLen < 0 || (in == nullptr && inLen > 0)) {
        raiseError(Module::Ed, ERR_R_PASSED_NULL_PARAMETER, __func__);
        return nullptr;
    }
    const BIGNUM* order = EC_GROUP_get0_order(group);
    const BIGNUM* cofactor = EC_GROUP_get0_cofactor(group);
    int width = zev::sm2::fieldBytes(group);
    size_t len = static_cast<size_t>(inLen);

    // Everything the cleanup at done uses is declared before the first goto, because C++ does not
    // allow a jump past an initialisation in the same scope.
    BnCtx bn;
    BIGNUM* k = bn.get();
    BIGNUM* kk = bn.get();
    BIGNUM* x = bn.get();
    BIGNUM* y = bn.get();
    Point c1(group), s(group);
    SM2ED_CTXT* ctxt = SM2ED_CTXT_new();
    std::vector<unsigned char> xy(2 * static_cast<size_t>(width));
    std::vector<unsigned char> t(len);
    bool ok = false;
    if (y == nullptr || c1.p == nullptr || s.p == nullptr || ctxt == nullptr) {
        raiseError(Module::Ed, ERR_R_MALLOC_FAILURE, __func__);
        goto done;
    }
    // [h]P must not be the point at infinity.
    if (cofactor != nullptr && !BN_is_one(cofactor)) {
        // s serves as scratch space for [h]P here and is overwritten with the shared point in the
        // loop.
        if (!EC_POINT_mul(group, s.p, nullptr, pub, cofactor, bn.ctx)) {
            raiseError(Module::Ed, ERR_R_EC_LIB, __func__);
            goto done;
        }
        if (EC_POINT_is_at_infinity(group, s.p)) {
            raiseError(Module::Ed, SM2_R_POINT_AT_INFINITY, __func__);
            goto done;
        }
    } else if (EC_POINT_is_at_infinity(group, pub)) {
        raiseError(Module::Ed, SM2_R_POINT_AT_INFINITY, __func__);
        goto done;
    }
    // Every pass starts again from a new k, so C1, the shared point and the key stream always
    // belong together. The count is tested before drawing, which allows 64 draws before the error.
    for (int draw = 0;; ++draw) {
        if (draw == kMaxDraws || !zev::sm2::drawScalar(k, order)) {
            raiseError(Module::Ed, SM2_R_RANDOM_NUMBER_FAILED, __func__);
            goto done;
        }
        if (!zev::sm2::lengthenScalar(kk, k, order) || !EC_POINT_mul(group, c1.p, kk, nullptr, nullptr, bn.ctx) ||
            !EC_POINT_get_affine_coordinates(group, c1.p, ctxt->c1_x, ctxt->c1_y, bn.ctx) ||
            !EC_POINT_mul(group, s.p, nullptr, pub, kk, bn.ctx) ||
            !sharedCoordinates(group, s.p, x, y, width, xy.data(), bn.ctx)) {
            raiseError(Module::Ed, ERR_R_EC_LIB, __func__);
            goto done;
        }
        // The stream is as long as the message and is derived from x2 || y2, the same bytes that
        // doDecrypt rebuilds from C1 and the private key.
        zev::sm2::sm3Kdf(xy.data(), xy.size(), t.data(), len);
        // An all-zero key stream would leave the message in the clear: draw a new k, as
        // GB/T 32918.4 requires.
        bool zero = len > 0;
        // Stops at the first nonzero byte. For a one-byte message a redraw happens about once in
        // 256 draws; an empty message starts with zero false and takes the first k.
        for (size_t i = 0; i < len && zero; ++i) {
            zero = t[i] == 0;
        }
        if (!zero) {
            break;
        }
    }
    // Turns the key stream into C2 in place. The input is left unchanged because the check value
    // below is taken over the plain message.
    for (size_t i = 0; i < len; ++i) {
        t[i] ^= in[i];
    }
    {
        unsigned char c3[SM3_DIGEST_LENGTH];
        checkValue(xy.data(), width, in, len, c3);
        ok = ASN1_OCTET_STRING_set(ctxt->c2, t.data(), inLen) && ASN1_OCTET_STRING_set(ctxt->c3, c3, sizeof c3);
        if (!ok) {
            raiseError(Module::Ed, ERR_R_MALLOC_FAILURE, __func__);
        }
    }
done:
    // Some numbers may be null when an allocation failed, so they are tested before clearing. bn
    // is still alive here, so the pointers are valid.
    if (k != nullptr) {
        BN_clear(k);
    }
    if (kk != nullptr) {
        BN_clear(kk);
    }
    // The shared point's coordinates are as secret as k.
    if (y != nullptr) {
        BN_clear(x);
        BN_clear(y);
    }
    // xy would allow the key stream to be derived again, and t may still hold that stream if an
    // error came before the XOR.
    OPENSSL_cleanse(xy.data(), xy.size());
    OPENSSL_cleanse(t.data(), t.size());
    if (!ok) {
        SM2ED_CTXT_free(ctxt);
        return nullptr;
    }
    return ctxt;
}

// out needs room for c2's full length and must not overlap c2's data, because the key stream is
// written to out before c2 is read. *outLen is set on success and left untouched on failure.
int doDecrypt(unsigned char* out, int* outLen, const SM2ED_CTXT* ctxt, EC_KEY* key) {
    const EC_GROUP* group = key == nullptr ? nullptr : EC_KEY_get0_group(key);
    const BIGNUM* priv = key == nullptr ? nullptr : EC_KEY_get0_private_key(key);
    if (group == nullptr || priv == nullptr || ctxt == nullptr || ctxt->c1_x == nullptr || ctxt->c1_y == nullptr ||
        ctxt->c2 == nullptr || ctxt->c3 == nullptr || outLen == nullptr || (out == nullptr && ctxt->c2->length > 0)) {
        raiseError(Module::Ed, ERR_R_PASSED_NULL_PARAMETER, __func__);
        return 0;
    }
    // The comparison at the end reads 32 bytes of c3, so any other length has to be refused first.
    if (ctxt->c3->length != SM3_DIGEST_LENGTH) {
        raiseError(Module::Ed, SM2_R_C3_MISMATCH, __func__);
        return 0;
    }
    const BIGNUM* order = EC_GROUP_get0_order(group);
    const BIGNUM* cofactor = EC_GROUP_get0_cofactor(group);
    int width = zev::sm2::fieldBytes(group);
    size_t len = static_cast<size_t>(ctxt->c2->length);

    BnCtx bn;
    BIGNUM* dd = bn.get();
    BIGNUM* x = bn.get();
    BIGNUM* y = bn.get();
    Point c1(group), s(group);
    std::vector<unsigned char> xy(2 * static_cast<size_t>(width));
    unsigned char c3[SM3_DIGEST_LENGTH];
    if (y == nullptr || c1.p == nullptr || s.p == nullptr) {
        raiseError(Module::Ed, ERR_R_MALLOC_FAILURE, __func__);
        return 0;
    }
    // C1 comes from the message, so it must be shown to lie on the curve before the private key is
    // applied to it.
    if (!EC_POINT_set_affine_coordinates(group, c1.p, ctxt->c1_x, ctxt->c1_y, bn.ctx) ||
        EC_POINT_is_on_curve(group, c1.p, bn.ctx) != 1) {
        // Empties the calling thread's whole error queue, earlier entries included, so that just
        // the module's own error remains.
        ERR_clear_error();
        raiseError(Module::Ed, ERR_R_EC_LIB, __func__);
        return 0;
    }
    // With a cofactor above 1, a point can be on the curve and still have a small order.
    // Multiplying by h turns such a point into infinity, which is refused before the private key
    // is used.
    if (cofactor != nullptr && !BN_is_one(cofactor)) {
        if (!EC_POINT_mul(group, s.p, nullptr, c1.p, cofactor, bn.ctx) || EC_POINT_is_at_infinity(group, s.p)) {
            raiseError(Module::Ed, SM2_R_POINT_AT_INFINITY, __func__);
            return 0;
        }
    }
    // [d]C1 equals the [k]P of the sender, since C1 = [k]G and P = [d]G.
    if (!zev::sm2::lengthenScalar(dd, priv, order) || !EC_POINT_mul(group, s.p, nullptr, c1.p, dd, bn.ctx) ||
        !sharedCoordinates(group, s.p, x, y, width, xy.data(), bn.ctx)) {
        BN_clear(dd);
        BN_clear(x);
        BN_clear(y);
        OPENSSL_cleanse(xy.data(), xy.size());
        raiseError(Module::Ed, ERR_R_EC_LIB, __func__);
        return 0;
    }
    BN_clear(dd);
    BN_clear(x);
    BN_clear(y);
    // The stream goes straight into out and is then XORed with c2, so no second buffer with plain
    // text has to be wiped.
    zev::sm2::sm3Kdf(xy.data(), xy.size(), out, len);
    for (size_t i = 0; i < len; ++i) {
        out[i] ^= ctxt->c2->data[i];
    }
    // The check value covers the recovered message, so it can be verified only after decryption;
    // until then out holds unverified data.
    checkValue(xy.data(), width, out, len, c3);
    OPENSSL_cleanse(xy.data(), xy.size());
    if (CRYPTO_memcmp(c3, ctxt->c3->data, sizeof c3) != 0) {
        // No partial result: the unverified message is wiped.
        OPENSSL_cleanse(out, len);
        raiseError(Module::Ed, SM2_R_C3_MISMATCH, __func__);
        return 0;
    }
    *outLen = static_cast<int>(len);
    return 1;
}

const SM2ED_METHOD kOpenSslMethod = {"OpenSSL SM2ED method", doEncrypt, doDecrypt, 0, nullptr};
std::atomic<const SM2ED_METHOD*> defaultMethod{nullptr};

} // namespace

extern "C" {

const char SM2ED_version[] = "SM2ED part of OpenSSL 1.0.1c 10 May 2012";

const SM2ED_METHOD* SM2ED_OpenSSL(void) {
    return &kOpenSslMethod;
}

void SM2ED_set_default_method(const SM2ED_METHOD* method) {
    defaultMethod.store(method);
}

const SM2ED_METHOD* SM2ED_get_default_method(void) {
    const SM2ED_METHOD* method = defaultMethod.load();
    if (method == nullptr) {
        // Fills an empty default without replacing a method that another thread stored after the
        // load above.
        defaultMethod.compare_exchange_strong(method, &kOpenSslMethod);
        method = defaultMethod.load();
    }
    return method;
}

SM2ED_CTXT* SM2ED_do_encrypt(const unsigned char* in, int inLen, EC_KEY* key) {
    return SM2ED_get_default_method()->sm2ed_do_encrypt(in, inLen, key);
}

int SM2ED_encrypt(const unsigned char* in, int inLen, unsigned char* out, unsigned int* outLen, EC_KEY* key) {
    if (outLen != nullptr) {
        *outLen = 0;
    }
    if (out == nullptr || outLen == nullptr) {
        raiseError(Module::Ed, ERR_R_PASSED_NULL_PARAMETER, __func__);
        return 0;
    }
    if (inLen > 0 && in != nullptr) {
        // Stirs the message into the random generator while crediting no entropy for it.
        RAND_add(in, inLen, 0);
    }
    SM2ED_CTXT* ctxt = SM2ED_do_encrypt(in, inLen, key);
    if (ctxt == nullptr) {
        return 0;
    }
    // i2d advances the pointer, so a copy is passed to keep out intact. It takes no size, so out
    // must have room for the whole DER form.
    unsigned char* p = out;
    int len = i2d_SM2ED_CTXT(ctxt, &p);
    SM2ED_CTXT_free(ctxt);
    if (len <= 0) {
        return 0;
    }
    *outLen = static_cast<unsigned int>(len);
    return 1;
}

// Writes the raw form 04 || x1 || y1 || C2 || C3 in place of DER. With 32-byte coordinates, a
// 10-byte message gives 1 + 64 + 10 + 32 = 107 bytes, which out must be able to hold.
int SM2ED_encryptFIX(const unsigned char* in, int inLen, unsigned char* out, unsigned int* outLen, EC_KEY* key) {
    if (outLen != nullptr) {
        *outLen = 0;
    }
    if (out == nullptr || outLen == nullptr || key == nullptr || EC_KEY_get0_group(key) == nullptr) {
        raiseError(Module::Ed, ERR_R_PASSED_NULL_PARAMETER, __func__);
        return 0;
    }
    if (inLen > 0 && in != nullptr) {
        RAND_add(in, inLen, 0);
    }
    SM2ED_CTXT* ctxt = SM2ED_do_encrypt(in, inLen, key);
    if (ctxt == nullptr) {
        return 0;
    }
    // The raw form has no length fields, so each coordinate takes exactly width bytes, with zeros
    // on the left. A reader finds C2 and C3 by position alone.
    int width = zev::sm2::fieldBytes(EC_KEY_get0_group(key));
    unsigned char* p = out;
    *p++ = 0x04;
    int ok = BN_bn2binpad(ctxt->c1_x, p, width) == width && BN_bn2binpad(ctxt->c1_y, p + width, width) == width;
    if (ok) {
        p += 2 * width;
        std::memcpy(p, ctxt->c2->data, static_cast<size_t>(ctxt->c2->length));
        p += ctxt->c2->length;
        std::memcpy(p, ctxt->c3->data, static_cast<size_t>(ctxt->c3->length));
        p += ctxt->c3->length;
        *outLen = static_cast<unsigned int>(p - out);
    } else {
        raiseError(Module::Ed, SM2_R_FIELD_SIZE_MISMATCH, __func__);
    }
    // The bytes have been copied to out by now. On failure *outLen is still 0, although out may
    // already hold the leading 04 and part of C1.
    SM2ED_CTXT_free(ctxt);
    return ok ? 1 : 0;
}
}

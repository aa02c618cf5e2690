// SM2 key agreement: t = (d + x1' r) h mod n, U = [t](P_peer + [x2'] R_peer), key = KDF(xU || yU || ZA || ZB).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "security/crypto/sm2/Sm2Dh.h"

#include <atomic>
#include <cstring>
#include <vector>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include "security/crypto/sm2/Sm2Errors.h"
#include "security/crypto/sm2/Sm2Internal.h"

namespace {

using zev::sm2::Module;
using zev::sm2::raiseError;

// x' = 2^w + (x mod 2^w) with w = bits(n) / 2 - 1.
bool truncateCoordinate(BIGNUM* x, int w) {
    // BN_mask_bits returns 0 when x is already shorter than w bits, which is no failure here, so
    // BN_set_bit alone decides the result. With w = 3, x = 181 becomes 181 mod 8 = 5, and setting
    // bit 3 gives 13. The top bit is set last because masking would remove it.
    return BN_mask_bits(x, w) >= 0 && BN_set_bit(x, w);
}

// Both sides reach the same U because each combines its own two private scalars with the peer's
// two public points. The result stays -1 until key bytes have been written, and every path after
// the allocations falls through to the wiping and freeing at the end.
int computeKey(int initiator, void* out, size_t outLen, const unsigned char* peerId, size_t peerIdLen,
               const EC_POINT* peerPublic, const EC_POINT* peerEphemeral, const unsigned char* ownId, size_t ownIdLen,
               EC_KEY* ownKey, EC_KEY* ownEphemeralKey, SM2DH_KDF kdf) {
    // Each getter is skipped when its key is null, so the single check below covers missing keys
    // and missing parts of keys alike.
    const EC_GROUP* group = ownKey == nullptr ? nullptr : EC_KEY_get0_group(ownKey);
    const BIGNUM* d = ownKey == nullptr ? nullptr : EC_KEY_get0_private_key(ownKey);
    const BIGNUM* r = ownEphemeralKey == nullptr ? nullptr : EC_KEY_get0_private_key(ownEphemeralKey);
    const EC_POINT* ownEphemeralPoint = ownEphemeralKey == nullptr ? nullptr : EC_KEY_get0_public_key(ownEphemeralKey);
    if (group == nullptr || d == nullptr || r == nullptr || ownEphemeralPoint == nullptr || peerPublic == nullptr ||
        peerEphemeral == nullptr || out == nullptr || EC_KEY_get0_public_key(ownKey) == nullptr) {
        raiseError(Module::Dh, ERR_R_PASSED_NULL_PARAMETER, __func__);
        return -1;
    }
    const BIGNUM* order = EC_GROUP_get0_order(group);
    const BIGNUM* cofactor = EC_GROUP_get0_cofactor(group);
    int width = zev::sm2::fieldBytes(group);
    // For a 256-bit order w is 127, so the truncated coordinates lie between 2^127 and 2^128 - 1.
    int w = BN_num_bits(order) / 2 - 1;

    BN_CTX* ctx = BN_CTX_secure_new();
    EC_POINT* q = EC_POINT_new(group);
    EC_POINT* u = EC_POINT_new(group);
    // Holds xU, yU, ZA and ZB back to back. With 32-byte coordinates that is 128 bytes, with ZA at
    // offset 64 and ZB at offset 96.
    std::vector<unsigned char> buf(2 * static_cast<size_t>(width) + 64);
    int result = -1;
    if (ctx == nullptr || q == nullptr || u == nullptr) {
        raiseError(Module::Dh, ERR_R_MALLOC_FAILURE, __func__);
    } else {
        BN_CTX_start(ctx);
        BIGNUM* x1 = BN_CTX_get(ctx);
        BIGNUM* x2 = BN_CTX_get(ctx);
        // t becomes (x1' r + d) h mod n. The cofactor is folded in here, so the later
        // multiplication by t needs no separate step for h.
        BIGNUM* t = BN_CTX_get(ctx);
        BIGNUM* x = BN_CTX_get(ctx);
        BIGNUM* y = BN_CTX_get(ctx);
        // This runs before the allocation check below, so t needs its own null test.
        if (t != nullptr) {
            BN_set_flags(t, BN_FLG_CONSTTIME);
        }
        unsigned char* za = buf.data() + 2 * width;
        unsigned char* zb = za + 32;
        // After one failed BN_CTX_get the later calls fail too, so testing the last number covers
        // all five.
        if (y == nullptr) {
            raiseError(Module::Dh, ERR_R_MALLOC_FAILURE, __func__);
        } else if (!EC_POINT_get_affine_coordinates(group, ownEphemeralPoint, x1, nullptr, ctx) ||
                   !truncateCoordinate(x1, w)) {
            raiseError(Module::Dh, ERR_R_EC_LIB, __func__);
        } else if (!BN_mod_mul(t, x1, r, order, ctx) || !BN_mod_add(t, t, d, order, ctx) ||
                   !BN_mod_mul(t, t, cofactor, order, ctx)) {
            raiseError(Module::Dh, ERR_R_BN_LIB, __func__);
        } else if (EC_POINT_is_on_curve(group, peerEphemeral, ctx) != 1) {
            // Ends the exchange before the peer's ephemeral point has been multiplied by anything.
            raiseError(Module::Dh, ERR_R_EC_LIB, __func__);
        } else if (!EC_POINT_get_affine_coordinates(group, peerEphemeral, x2, nullptr, ctx) ||
                   !truncateCoordinate(x2, w) || !EC_POINT_mul(group, q, nullptr, peerEphemeral, x2, ctx) ||
                   !EC_POINT_add(group, q, q, peerPublic, ctx) || !EC_POINT_mul(group, u, nullptr, q, t, ctx)) {
            raiseError(Module::Dh, ERR_R_EC_LIB, __func__);
        } else if (EC_POINT_is_at_infinity(group, u)) {
            // The point at infinity has no affine coordinates, so it must be ruled out before xU
            // and yU are read.
            raiseError(Module::Dh, SM2_R_POINT_AT_INFINITY, __func__);
        } else if (!EC_POINT_get_affine_coordinates(group, u, x, y, ctx) ||
                   BN_bn2binpad(x, buf.data(), width) != width || BN_bn2binpad(y, buf.data() + width, width) != width) {
            raiseError(Module::Dh, SM2_R_FIELD_SIZE_MISMATCH, __func__);
        } else {
            // ZA belongs to the initiator, ZB to the responder.
            unsigned char* own = initiator ? za : zb;
            // The two sides swap own and peer, so both hash the same byte sequence. If both passed
            // the same initiator value, their ZA and ZB would be exchanged and the keys would
            // differ.
            unsigned char* peer = initiator ? zb : za;
            if (zev::sm2::computeZ(ownId, ownIdLen, group, EC_KEY_get0_public_key(ownKey), own) != 1 ||
                zev::sm2::computeZ(peerId, peerIdLen, group, peerPublic, peer) != 1) {
                raiseError(Module::Dh, ERR_R_EC_LIB, __func__);
            } else if (kdf != nullptr) {
                // The function takes the wanted length through len and may change it; the value it
                // leaves there is what the caller gets back.
                size_t len = outLen;
                if (kdf(buf.data(), buf.size(), out, &len) == nullptr) {
                    raiseError(Module::Dh, ERR_R_EC_LIB, __func__);
                } else {
                    result = static_cast<int>(len);
                }
            } else {
                // Without a derivation function the output is capped at the buffer. With 32-byte
                // coordinates, outLen 16 yields the first half of xU, and outLen 200 yields 128
                // bytes.
                size_t len = outLen < buf.size() ? outLen : buf.size();
                std::memcpy(out, buf.data(), len);
                result = static_cast<int>(len);
            }
        }
        // The numbers must be cleared before BN_CTX_end, which hands them back to the context.
        if (y != nullptr) {
            BN_clear(t);
            BN_clear(x);
            BN_clear(y);
        }
        BN_CTX_end(ctx);
    }
    // The buffer holds the shared point's coordinates, so it is wiped on failure as well as on
    // success.
    OPENSSL_cleanse(buf.data(), buf.size());
    EC_POINT_clear_free(u);
    EC_POINT_clear_free(q);
    BN_CTX_free(ctx);
    return result;
}

const SM2DH_METHOD kOpenSslMethod = {"OpenSSL SM2DH method", computeKey, 0, nullptr};
std::atomic<const SM2DH_METHOD*> defaultMethod{nullptr};

} // namespace

extern "C" {

const char SM2DH_version[] = "SM2DH part of OpenSSL 1.0.1c 10 May 2012";

const SM2DH_METHOD* SM2DH_OpenSSL(void) {
    return &kOpenSslMethod;
}

// Storing null makes the next SM2DH_get_default_method call install the built-in method again.
void SM2DH_set_default_method(const SM2DH_METHOD* method) {
    defaultMethod.store(method);
}

const SM2DH_METHOD* SM2DH_get_default_method(void) {
    const SM2DH_METHOD* method = defaultMethod.load();
    if (method == nullptr) {
        // The exchange succeeds only while the default is still null, so a method stored by
        // another thread in the meantime is kept. The second load picks up whichever one was
        // installed.
        defaultMethod.compare_exchange_strong(method, &kOpenSslMethod);
        method = defaultMethod.load();
    }
    return method;
}

int SM2DH_compute_key(int initiator, void* out, size_t outLen, const unsigned char* peerId, size_t peerIdLen,
                      const EC_POINT* peerPublic, const EC_POINT* peerEphemeral, const unsigned char* ownId,
                      size_t ownIdLen, EC_KEY* ownKey, EC_KEY* ownEphemeralKey, SM2DH_KDF kdf) {
    return SM2DH_get_default_method()->compute_key(initiator, out, outLen, peerId, peerIdLen, peerPublic, peerEphemeral,
                                                   ownId, ownIdLen, ownKey, ownEphemeralKey, kdf);
}

void* SM2DH_SM3KDF(const void* z, size_t zLen, void* out, size_t* outLen) {
    if (z == nullptr || out == nullptr || outLen == nullptr) {
        return nullptr;
    }
    // *outLen is read but not changed, so with this function SM2DH_compute_key returns the outLen
    // it was given.
    zev::sm2::sm3Kdf(static_cast<const unsigned char*>(z), zLen, static_cast<unsigned char*>(out), *outLen);
    return out;
}
}

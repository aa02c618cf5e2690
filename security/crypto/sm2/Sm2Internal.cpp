// Error library codes, the scalar source, scalar lengthening, the Z value and the SM3 KDF.
#include "security/crypto/sm2/Sm2Internal.h"

#include <cstring>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include "security/crypto/sm2/Sm2Dsa.h"
#include "security/crypto/sm2/Sm2Errors.h"
#include "security/crypto/sm2/Sm3.h"

namespace zev::sm2 {
namespace {

// Gives the SM2 modules shared scalar and hash steps plus error reporting. State lives in two
// places: process-wide library codes, assigned together on the first request, and a per-thread
// scalar source that drawScalar consults before the random generator. The range drawScalar keeps
// to when drawing at random is the one lengthenScalar relies on. Helpers that can fail say so by
// return value and queue nothing themselves; raiseError is there for that.
int libraries[3];
std::once_flag librariesOnce;

// The Module value is the index into libraries, so its enumerators must stay 0 to 2 in step with
// the array size.
int library(Module module) {
    std::call_once(librariesOnce, [] {
        for (int& lib : libraries) {
            lib = ERR_get_next_error_library();
        }
    });
    return libraries[static_cast<int>(module)];
}

// Per thread, so a fixed source set by one thread leaves scalars drawn on the others random.
thread_local ScalarSource scalarSource = nullptr;
thread_local void* scalarSourceArg = nullptr;

} // namespace

// ERR_new must come first: it opens the queue record that the next two calls fill in. No file or
// line is recorded, just the function name.
void raiseError(Module module, int reason, const char* func) {
    ERR_new();
    ERR_set_debug(nullptr, 0, func);
    ERR_set_error(library(module), reason, nullptr);
}

void setScalarSourceForThread(ScalarSource source, void* arg) {
    scalarSource = source;
    scalarSourceArg = arg;
}

// An installed source is trusted to keep the range itself; its result is passed on unchecked.
int drawScalar(BIGNUM* k, const BIGNUM* order) {
    if (scalarSource != nullptr) {
        return scalarSource(k, order, scalarSourceArg);
    }
    // BN_priv_rand_range yields 0 to order - 1, so drawing again on zero leaves 1 to order - 1
    // without bias.
    do {
        if (!BN_priv_rand_range(k, order)) {
            return 0;
        }
    } while (BN_is_zero(k));
    return 1;
}

// Adding multiples of n leaves k times a point of order n unchanged. With n = 13 (4 bits), k = 5
// gives 18, already 5 bits; k = 2 gives 15, still 4 bits, so n is added again for 28. out must not
// alias order, which is read again after out is written.
int lengthenScalar(BIGNUM* out, const BIGNUM* k, const BIGNUM* order) {
    BN_set_flags(out, BN_FLG_CONSTTIME);
    if (!BN_add(out, k, order)) {
        return 0;
    }
    if (BN_num_bits(out) <= BN_num_bits(order)) {
        return BN_add(out, out, order);
    }
    return 1;
}

int fieldBytes(const EC_GROUP* group) {
    return (EC_GROUP_get_degree(group) + 7) / 8;
}

// The limit of 8191 bytes keeps the bit length within the two ENTL bytes: 8191 x 8 = 65528, while
// 8192 x 8 would need a third byte.
int computeZ(const unsigned char* id, size_t idLen, const EC_GROUP* group, const EC_POINT* point, unsigned char z[32]) {
    if (group == nullptr || point == nullptr || (id == nullptr && idLen > 0) || idLen > 8191 ||
        EC_GROUP_get_field_type(group) != NID_X9_62_prime_field) {
        return -1;
    }
    int width = fieldBytes(group);
    BN_CTX* ctx = BN_CTX_new();
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    int result = -1;
    if (ctx != nullptr && md != nullptr) {
        BN_CTX_start(ctx);
        BIGNUM* p = BN_CTX_get(ctx);
        BIGNUM* a = BN_CTX_get(ctx);
        BIGNUM* b = BN_CTX_get(ctx);
        BIGNUM* xg = BN_CTX_get(ctx);
        BIGNUM* yg = BN_CTX_get(ctx);
        BIGNUM* xp = BN_CTX_get(ctx);
        BIGNUM* yp = BN_CTX_get(ctx);
        // Big-endian length in bits: a 16-byte id gives 128, bytes 00 80.
        unsigned char entl[2] = {static_cast<unsigned char>((idLen * 8) >> 8), static_cast<unsigned char>(idLen * 8)};
        unsigned int zLen = 0;
        // Once BN_CTX_get fails, later calls fail too, so testing the last number covers all
        // seven.
        if (yp != nullptr && EC_GROUP_get_curve(group, p, a, b, ctx) &&
            EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), xg, yg, ctx) &&
            EC_POINT_get_affine_coordinates(group, point, xp, yp, ctx) &&
            EVP_DigestInit_ex(md, ZEV_EVP_sm3(), nullptr) && EVP_DigestUpdate(md, entl, 2) &&
            (idLen == 0 || EVP_DigestUpdate(md, id, idLen)) && EVP_DigestUpdate_BIGNUM(md, a, width) &&
            EVP_DigestUpdate_BIGNUM(md, b, width) && EVP_DigestUpdate_BIGNUM(md, xg, width) &&
            EVP_DigestUpdate_BIGNUM(md, yg, width) && EVP_DigestUpdate_BIGNUM(md, xp, width) &&
            EVP_DigestUpdate_BIGNUM(md, yp, width) && EVP_DigestFinal_ex(md, z, &zLen)) {
            result = 1;
        }
        BN_CTX_end(ctx);
    }
    EVP_MD_CTX_free(md);
    BN_CTX_free(ctx);
    return result;
}

void sm3Kdf(const unsigned char* z, size_t zLen, unsigned char* out, size_t outLen) {
    uint32_t counter = 1;
    unsigned char block[SM3_DIGEST_LENGTH];
    while (outLen > 0) {
        unsigned char be[4] = {static_cast<unsigned char>(counter >> 24), static_cast<unsigned char>(counter >> 16),
                               static_cast<unsigned char>(counter >> 8), static_cast<unsigned char>(counter)};
        SM3_CTX ctx;
        SM3_Init(&ctx);
        SM3_Update(&ctx, z, zLen);
        SM3_Update(&ctx, be, 4);
        SM3_Final(block, &ctx);
        // The last block is cut to fit: 40 bytes take 32 from counter 1 and 8 from counter 2.
        size_t take = outLen < sizeof block ? outLen : sizeof block;
        std::memcpy(out, block, take);
        out += take;
        outLen -= take;
        ++counter;
    }
    OPENSSL_cleanse(block, sizeof block);
}

} // namespace zev::sm2

extern "C" {
int ZEV_ERR_LIB_SM2DSA(void) {
    return zev::sm2::library(zev::sm2::Module::Dsa);
}
int ZEV_ERR_LIB_SM2DH(void) {
    return zev::sm2::library(zev::sm2::Module::Dh);
}
int ZEV_ERR_LIB_SM2ED(void) {
    return zev::sm2::library(zev::sm2::Module::Ed);
}
}

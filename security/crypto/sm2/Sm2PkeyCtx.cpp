// The EC signing context with the SM2DSA/ECDSA choice and the Z hook.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "security/crypto/sm2/Sm2PkeyCtx.h"

#include <cstring>
#include <memory>

#include <openssl/ecdsa.h>
#include <openssl/objects.h>

#include "security/crypto/sm2/Sm2Dsa.h"
#include "security/crypto/sm2/Sm2Objects.h"

// Signs and verifies digests with an EC key, taking the SM2DSA or the ECDSA path according to the
// digest set on the context. A caller creates the context, optionally sets a user id, then runs an
// init, feeds the message to the EVP_MD_CTX and calls the matching final. Init stores the digest
// choice and, for SM2 digests on a curve under 1.2.156.10197, hashes Z ahead of the message. The
// finals finish a copy of the hash and pass the digest to the sign or verify function.
struct zev_ec_pkey_ctx_st {
    EC_KEY* key = nullptr;
    // Borrowed, not reference-counted: the digest must outlive the context. Null means none
    // chosen, which selects ECDSA.
    const EVP_MD* md = nullptr;
    // Borrowed from the caller, so the bytes must stay valid until the init call has hashed them.
    // Null stands for the default user id.
    const unsigned char* id = nullptr;
    int idLen = 0;
};

namespace {

// The table's ids 928 and 943 select SM2DSA.
bool isSm2Digest(const EVP_MD* md) {
    if (md == nullptr) {
        return false;
    }
    // Goes through the module table, so OpenSSL's own SM3 number is recognised by its identifier
    // 1.2.156.10197.1.401, which maps to 928.
    int id = SM2_OBJ_nid2id(EVP_MD_get_type(md));
    return id == SM2_OBJ_SM3 || id == SM2_OBJ_sm2dsa_with_SM3;
}

// Expects a non-null digest; the control call checks that first.
bool acceptedDigest(const EVP_MD* md) {
    switch (EVP_MD_get_type(md)) {
    case NID_sha1:
    case NID_ecdsa_with_SHA1:
    case NID_sha224:
    case NID_sha256:
    case NID_sha384:
    case NID_sha512:
        return true;
    default:
        return isSm2Digest(md);
    }
}

// Compares the dotted text of the curve's identifier: the SM2 curve, 1.2.156.10197.1.301, passes,
// while P-256, 1.2.840.10045.3.1.7, does not. A group with no curve name is refused, even if its
// parameters are those of SM2.
bool curveUnderCcstc(const EC_KEY* key) {
    const EC_GROUP* group = EC_KEY_get0_group(key);
    int nid = group == nullptr ? NID_undef : EC_GROUP_get_curve_name(group);
    const ASN1_OBJECT* obj = nid == NID_undef ? nullptr : OBJ_nid2obj(nid);
    char dotted[80];
    if (obj == nullptr || OBJ_obj2txt(dotted, sizeof dotted, obj, 1) <= 0) {
        return false;
    }
    return std::strlen(dotted) > 12 && std::strncmp(dotted, "1.2.156.10197", 13) == 0;
}

// Finalising a copy leaves the caller's running hash usable, so more data can be added or the
// final call repeated.
int digestOf(EVP_MD_CTX* mdCtx, unsigned char* out, unsigned int* len) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    return copy != nullptr && EVP_MD_CTX_copy_ex(copy.get(), mdCtx) && EVP_DigestFinal_ex(copy.get(), out, len);
}

} // namespace

extern "C" {

// Takes its own reference to the key; the caller keeps and still frees theirs.
ZEV_EC_PKEY_CTX* ZEV_EC_PKEY_CTX_new(EC_KEY* key) {
    if (key == nullptr || !EC_KEY_up_ref(key)) {
        return nullptr;
    }
    // Zeroed memory stands in for the member initialisers, which do not run here; any new field
    // must be valid as all zero bytes.
    auto* ctx = static_cast<ZEV_EC_PKEY_CTX*>(OPENSSL_zalloc(sizeof(ZEV_EC_PKEY_CTX)));
    if (ctx == nullptr) {
        EC_KEY_free(key);
        return nullptr;
    }
    ctx->key = key;
    return ctx;
}

// Shares the key by reference and takes over the digest. The user id starts unset, so set it on
// the copy before its init if it should not be the default.
ZEV_EC_PKEY_CTX* ZEV_EC_PKEY_CTX_dup(const ZEV_EC_PKEY_CTX* src) {
    if (src == nullptr) {
        return nullptr;
    }
    ZEV_EC_PKEY_CTX* ctx = ZEV_EC_PKEY_CTX_new(src->key);
    if (ctx != nullptr) {
        ctx->md = src->md;
    }
    return ctx;
}

void ZEV_EC_PKEY_CTX_free(ZEV_EC_PKEY_CTX* ctx) {
    if (ctx == nullptr) {
        return;
    }
    EC_KEY_free(ctx->key);
    OPENSSL_free(ctx);
}

// Returns 1 when applied, 0 for a bad argument and -2 for an unknown type; a refused value leaves
// the earlier setting in place.
int ZEV_EC_PKEY_CTX_ctrl(ZEV_EC_PKEY_CTX* ctx, int type, int p1, void* p2) {
    if (ctx == nullptr) {
        return 0;
    }
    switch (type) {
    case ZEV_EC_PKEY_CTRL_MD: {
        auto* md = static_cast<const EVP_MD*>(p2);
        if (md == nullptr || !acceptedDigest(md)) {
            return 0;
        }
        ctx->md = md;
        return 1;
    }
    case ZEV_EC_PKEY_CTRL_GET_MD:
        if (p2 == nullptr) {
            return 0;
        }
        *static_cast<const EVP_MD**>(p2) = ctx->md;
        return 1;
    // Null with length 0 goes back to the default id, while a non-null pointer with length 0
    // selects an empty id.
    case ZEV_EC_PKEY_CTRL_SM2_ZID:
        if (p1 < 0 || (p2 == nullptr && p1 > 0)) {
            return 0;
        }
        ctx->id = static_cast<const unsigned char*>(p2);
        ctx->idLen = p1;
        return 1;
    default:
        return -2;
    }
}

int ZEV_EC_PKEY_CTX_ctrl_str(ZEV_EC_PKEY_CTX* ctx, const char* type, const char* value) {
    if (ctx == nullptr || type == nullptr || value == nullptr) {
        return 0;
    }
    // The length comes from strlen, so an id containing a zero byte has to go through the numeric
    // control. The pointer is kept, not the text.
    if (std::strcmp(type, "zid") == 0) {
        return ZEV_EC_PKEY_CTX_ctrl(ctx, ZEV_EC_PKEY_CTRL_SM2_ZID, static_cast<int>(std::strlen(value)),
                                    const_cast<char*>(value));
    }
    return -2;
}

// On input *sigLen is the buffer's capacity and must cover the maximum size, even though the DER
// signature may come out shorter; on success it becomes the actual length. A null sig only asks
// for that maximum.
int ZEV_EC_PKEY_sign(ZEV_EC_PKEY_CTX* ctx, unsigned char* sig, size_t* sigLen, const unsigned char* tbs,
                     size_t tbsLen) {
    if (ctx == nullptr || sigLen == nullptr) {
        return 0;
    }
    bool sm2 = isSm2Digest(ctx->md);
    int size = sm2 ? SM2DSA_size(ctx->key) : ECDSA_size(ctx->key);
    if (size <= 0) {
        return 0;
    }
    if (sig == nullptr) {
        *sigLen = static_cast<size_t>(size);
        return 1;
    }
    if (*sigLen < static_cast<size_t>(size) || tbs == nullptr) {
        return 0;
    }
    unsigned int len = 0;
    int ok = sm2 ? SM2DSA_sign(0, tbs, static_cast<int>(tbsLen), sig, &len, ctx->key)
                 : ECDSA_sign(ctx->md != nullptr ? EVP_MD_get_type(ctx->md) : NID_sha1, tbs, static_cast<int>(tbsLen),
                              sig, &len, ctx->key);
    if (ok != 1) {
        return 0;
    }
    *sigLen = len;
    return 1;
}

// Null arguments give -1, apart from the 0 that ECDSA_verify uses for a wrong signature, so
// callers must test for 1 and not for non-zero.
int ZEV_EC_PKEY_verify(ZEV_EC_PKEY_CTX* ctx, const unsigned char* sig, size_t sigLen, const unsigned char* tbs,
                       size_t tbsLen) {
    if (ctx == nullptr || sig == nullptr || tbs == nullptr) {
        return -1;
    }
    if (isSm2Digest(ctx->md)) {
        return SM2DSA_verify(0, tbs, static_cast<int>(tbsLen), sig, static_cast<int>(sigLen), ctx->key);
    }
    return ECDSA_verify(ctx->md != nullptr ? EVP_MD_get_type(ctx->md) : NID_sha1, tbs, static_cast<int>(tbsLen), sig,
                        static_cast<int>(sigLen), ctx->key);
}

// Must run on a freshly initialised hash, before any message data, because Z has to be the first
// input. Returns 0 without touching the hash when the digest or the curve is not an SM2 one.
int pkey_sm2dsa_z_init(ZEV_EC_PKEY_CTX* ctx, EVP_MD_CTX* mdCtx) {
    if (ctx == nullptr || mdCtx == nullptr || ctx->key == nullptr || ctx->md == nullptr || !curveUnderCcstc(ctx->key) ||
        !isSm2Digest(ctx->md)) {
        return 0;
    }
    const unsigned char* id = ctx->id;
    size_t idLen = static_cast<size_t>(ctx->idLen);
    if (id == nullptr) {
        id = reinterpret_cast<const unsigned char*>(SM2_DEFAULT_USER_ID);
        idLen = std::strlen(SM2_DEFAULT_USER_ID);
    }
    unsigned char z[32];
    size_t zLen = 0;
    if (SM2DSA_calc_z(id, idLen, ctx->key, z, &zLen) != 1) {
        return 0;
    }
    return EVP_DigestUpdate(mdCtx, z, zLen) ? 1 : 0;
}

int ZEV_DigestSignInit(EVP_MD_CTX* mdCtx, ZEV_EC_PKEY_CTX* ctx, const EVP_MD* md) {
    // Setting the digest first also rejects a null or unaccepted md before the hash is started.
    if (mdCtx == nullptr || ZEV_EC_PKEY_CTX_ctrl(ctx, ZEV_EC_PKEY_CTRL_MD, 0, const_cast<EVP_MD*>(md)) != 1 ||
        !EVP_DigestInit_ex(mdCtx, md, nullptr)) {
        return 0;
    }
    pkey_sm2dsa_z_init(ctx, mdCtx);
    return 1;
}

// Signer and verifier must hash the same prefix and message, so the preparation is identical.
int ZEV_DigestVerifyInit(EVP_MD_CTX* mdCtx, ZEV_EC_PKEY_CTX* ctx, const EVP_MD* md) {
    return ZEV_DigestSignInit(mdCtx, ctx, md);
}

int ZEV_DigestSignFinal(EVP_MD_CTX* mdCtx, ZEV_EC_PKEY_CTX* ctx, unsigned char* sig, size_t* sigLen) {
    // A size query returns before the hash is touched and needs no mdCtx.
    if (sig == nullptr) {
        return ZEV_EC_PKEY_sign(ctx, nullptr, sigLen, nullptr, 0);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (mdCtx == nullptr || !digestOf(mdCtx, digest, &len)) {
        return 0;
    }
    return ZEV_EC_PKEY_sign(ctx, sig, sigLen, digest, len);
}

// A digest that cannot be produced gives -1, in line with the error value of the verify call.
int ZEV_DigestVerifyFinal(EVP_MD_CTX* mdCtx, ZEV_EC_PKEY_CTX* ctx, const unsigned char* sig, size_t sigLen) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (mdCtx == nullptr || !digestOf(mdCtx, digest, &len)) {
        return -1;
    }
    return ZEV_EC_PKEY_verify(ctx, sig, sigLen, digest, len);
}
}

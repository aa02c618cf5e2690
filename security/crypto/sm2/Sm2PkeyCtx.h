#pragma once
// Signing and verification with an EC key through one context, choosing the algorithm from the
// digest: SM2DSA with the Z value for SM3 and sm2dsa-with-SM3, ECDSA for the SHA family. It holds
// the SM2 user identifier and feeds Z into the message digest when signing begins.
#include <cstddef>

#include <openssl/ec.h>
#include <openssl/evp.h>

extern "C" {

typedef struct zev_ec_pkey_ctx_st ZEV_EC_PKEY_CTX;

#define ZEV_EC_PKEY_CTRL_MD 1       // p2: const EVP_MD*
#define ZEV_EC_PKEY_CTRL_GET_MD 13  // p2: const EVP_MD**
#define ZEV_EC_PKEY_CTRL_SM2_ZID 20 // p1: length, p2: identifier (not copied: the caller keeps it alive)

// A context on the key (the context takes its own reference).
ZEV_EC_PKEY_CTX* ZEV_EC_PKEY_CTX_new(EC_KEY* key);
// A copy with the same key and digest but without the identifier.
ZEV_EC_PKEY_CTX* ZEV_EC_PKEY_CTX_dup(const ZEV_EC_PKEY_CTX* ctx);
void ZEV_EC_PKEY_CTX_free(ZEV_EC_PKEY_CTX* ctx);

// 1 on success, 0 for a refused value, -2 for an unknown control.
int ZEV_EC_PKEY_CTX_ctrl(ZEV_EC_PKEY_CTX* ctx, int type, int p1, void* p2);
// "zid" sets the identifier from a text for signing operations.
int ZEV_EC_PKEY_CTX_ctrl_str(ZEV_EC_PKEY_CTX* ctx, const char* type, const char* value);

// Signs a digest: SM2DSA when the context's digest is SM3 or sm2dsa-with-SM3, else ECDSA.
// With a null sig, stores the largest signature size.
int ZEV_EC_PKEY_sign(ZEV_EC_PKEY_CTX* ctx, unsigned char* sig, size_t* sigLen, const unsigned char* tbs, size_t tbsLen);
// 1 valid, 0 invalid, negative on error.
int ZEV_EC_PKEY_verify(ZEV_EC_PKEY_CTX* ctx, const unsigned char* sig, size_t sigLen, const unsigned char* tbs,
                       size_t tbsLen);

// Starts a message digest for signing or verification with md and feeds Z when the rules ask.
int ZEV_DigestSignInit(EVP_MD_CTX* mdCtx, ZEV_EC_PKEY_CTX* ctx, const EVP_MD* md);
int ZEV_DigestVerifyInit(EVP_MD_CTX* mdCtx, ZEV_EC_PKEY_CTX* ctx, const EVP_MD* md);
int ZEV_DigestSignFinal(EVP_MD_CTX* mdCtx, ZEV_EC_PKEY_CTX* ctx, unsigned char* sig, size_t* sigLen);
int ZEV_DigestVerifyFinal(EVP_MD_CTX* mdCtx, ZEV_EC_PKEY_CTX* ctx, const unsigned char* sig, size_t sigLen);

// Feeds Z (with the context's identifier, or the default one) into mdCtx when the key is on a
// curve under 1.2.156.10197 and the digest is SM3 or sm2dsa-with-SM3; 1 when Z was fed, else 0.
int pkey_sm2dsa_z_init(ZEV_EC_PKEY_CTX* ctx, EVP_MD_CTX* mdCtx);
}

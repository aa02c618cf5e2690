#pragma once
// SM2 digital signatures (GB/T 32918.2), module SM2DSA: signing a digest e already taken over
// Z || message, verification, the Z value, DER forms and the module's method table.
#include <cstddef>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

extern "C" {

typedef struct SM2DSA_SIG_st {
    BIGNUM* r;
    BIGNUM* s;
} SM2DSA_SIG;

SM2DSA_SIG* SM2DSA_SIG_new(void);
void SM2DSA_SIG_free(SM2DSA_SIG* sig);
int i2d_SM2DSA_SIG(const SM2DSA_SIG* sig, unsigned char** out);
SM2DSA_SIG* d2i_SM2DSA_SIG(SM2DSA_SIG** sig, const unsigned char** in, long len);

typedef struct sm2dsa_method_st {
    const char* name;
    SM2DSA_SIG* (*sm2dsa_do_sign)(const unsigned char* e, int eLen, EC_KEY* key);
    int (*sm2dsa_sign_setup)(EC_KEY* key, BN_CTX* ctx, const BIGNUM* e, BIGNUM* k, SM2DSA_SIG* sig);
    int (*sm2dsa_do_verify)(const unsigned char* e, int eLen, const SM2DSA_SIG* sig, EC_KEY* key);
    int (*sm2dsa_calc_z)(const unsigned char* id, size_t idLen, EC_KEY* key, unsigned char* z, size_t* zLen);
    int flags;
    char* app_data;
} SM2DSA_METHOD;

extern const char SM2DSA_version[];

const SM2DSA_METHOD* SM2DSA_OpenSSL(void);
void SM2DSA_set_default_method(const SM2DSA_METHOD* method);
const SM2DSA_METHOD* SM2DSA_get_default_method(void);

// The identifier used for Z when none is set.
#define SM2_DEFAULT_USER_ID "1234567812345678"

SM2DSA_SIG* SM2DSA_do_sign(const unsigned char* e, int eLen, EC_KEY* key);
// DER signature into sig (SM2DSA_size bytes suffice); the type is ignored. 1, or 0 with *sigLen 0.
int SM2DSA_sign(int type, const unsigned char* e, int eLen, unsigned char* sig, unsigned int* sigLen, EC_KEY* key);
// Draws k and computes r = (e + x1) mod n into sig->r, redrawing until r != 0 and r + k != n.
int SM2DSA_sign_setup(EC_KEY* key, BN_CTX* ctx, const BIGNUM* e, BIGNUM* k, SM2DSA_SIG* sig);
// 1 valid, 0 invalid, -1 error.
int SM2DSA_do_verify(const unsigned char* e, int eLen, const SM2DSA_SIG* sig, EC_KEY* key);
int SM2DSA_verify(int type, const unsigned char* e, int eLen, const unsigned char* sig, int sigLen, EC_KEY* key);
// The 32-byte Z value of id and the key's public point into z, its length into zLen; 1 or -1.
int SM2DSA_calc_z(const unsigned char* id, size_t idLen, EC_KEY* key, unsigned char* z, size_t* zLen);
// The largest DER signature for the key's order.
int SM2DSA_size(const EC_KEY* key);

// Hashes the number as big-endian bytes zero-filled on the left to width bytes; 1 or 0.
int EVP_DigestUpdate_BIGNUM(EVP_MD_CTX* ctx, const BIGNUM* number, int width);
}

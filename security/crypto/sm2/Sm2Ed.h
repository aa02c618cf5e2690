#pragma once
// SM2 public-key encryption (GB/T 32918.4), module SM2ED: the ciphertext record and its DER form
// SEQUENCE { c1_x INTEGER, c1_y INTEGER, c3 OCTET STRING, c2 OCTET STRING }, the raw
// 04 || x1 || y1 || C2 || C3 form, and the module's method table.
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/ec.h>

extern "C" {

typedef struct SM2ED_CTXT_st {
    BIGNUM* c1_x;
    BIGNUM* c1_y;
    ASN1_OCTET_STRING* c2; // the masked message
    ASN1_OCTET_STRING* c3; // SM3(x2 || M || y2)
} SM2ED_CTXT;

SM2ED_CTXT* SM2ED_CTXT_new(void);
void SM2ED_CTXT_free(SM2ED_CTXT* ctxt);
int i2d_SM2ED_CTXT(const SM2ED_CTXT* ctxt, unsigned char** out);
SM2ED_CTXT* d2i_SM2ED_CTXT(SM2ED_CTXT** ctxt, const unsigned char** in, long len);

typedef struct sm2ed_method_st {
    const char* name;
    SM2ED_CTXT* (*sm2ed_do_encrypt)(const unsigned char* in, int inLen, EC_KEY* key);
    // Writes the message (out holds at least the length of c2) and its length; 1 or 0.
    int (*sm2ed_do_decrypt)(unsigned char* out, int* outLen, const SM2ED_CTXT* ctxt, EC_KEY* key);
    int flags;
    char* app_data;
} SM2ED_METHOD;

extern const char SM2ED_version[];

const SM2ED_METHOD* SM2ED_OpenSSL(void);
void SM2ED_set_default_method(const SM2ED_METHOD* method);
const SM2ED_METHOD* SM2ED_get_default_method(void);

// Encrypts inLen bytes to the key's public point; none on failure (reason on the error queue).
SM2ED_CTXT* SM2ED_do_encrypt(const unsigned char* in, int inLen, EC_KEY* key);

// DER ciphertext into out (inLen + 112 bytes suffice on a 256-bit curve); 1, or 0 with *outLen 0.
int SM2ED_encrypt(const unsigned char* in, int inLen, unsigned char* out, unsigned int* outLen, EC_KEY* key);

// 04 || x1 || y1 || C2 || C3 into out (1 + 2 x field size + inLen + 32 bytes); 1, or 0 with *outLen 0.
int SM2ED_encryptFIX(const unsigned char* in, int inLen, unsigned char* out, unsigned int* outLen, EC_KEY* key);
}

#pragma once
// SM3 hash (GB/T 32905) of the crypto library's SM2/SM3 modules, and its EVP digest. The digest
// function is ZEV_EVP_sm3 because OpenSSL already exports EVP_sm3 (its own SM3, kept as is).
#include <cstddef>
#include <cstdint>

#include <openssl/evp.h>

extern "C" {

#define SM3_DIGEST_LENGTH 32
#define SM3_CBLOCK 64

typedef struct {
    uint32_t num; // bytes waiting in data
    unsigned char data[SM3_CBLOCK];
    uint32_t total; // message length in bytes, counted in 32 bits
    uint32_t h[8];
} SM3_CTX;

int SM3_Init(SM3_CTX* ctx);
int SM3_Update(SM3_CTX* ctx, const void* data, size_t len);
// Writes the 32-byte digest; the digest comes first.
int SM3_Final(unsigned char* digest, SM3_CTX* ctx);

// SM3 as an EVP digest (OpenSSL's SM3 object id), built on SM3_Init/Update/Final.
const EVP_MD* ZEV_EVP_sm3(void);
}

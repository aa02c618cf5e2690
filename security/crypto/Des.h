#pragma once
// DES (FIPS 46-3) and triple DES (ANSI X9.52, encrypt-decrypt-encrypt) on single 8-byte blocks,
// as the keyboard crypto library's PIN blocks use them. The key schedule ignores parity bits.
#include <cstdint>

extern "C" {

// 32 encryption subkey words, then the same words in reverse pair order for decryption.
typedef struct {
    uint32_t esk[32];
    uint32_t dsk[32];
} PELK_DES_CTX;

// Three single-DES schedules each way.
typedef struct {
    uint32_t esk[96];
    uint32_t dsk[96];
} PELK_DES3_CTX;

void des_main_ks(uint32_t subkeys[32], const unsigned char key[8]);
void des_crypt(const uint32_t subkeys[32], const unsigned char in[8], unsigned char out[8]);
void des3_crypt(const uint32_t subkeys[96], const unsigned char in[8], unsigned char out[8]);

void des_set_key(PELK_DES_CTX* ctx, const unsigned char key[8]);
void des_encrypt(PELK_DES_CTX* ctx, const unsigned char in[8], unsigned char out[8]);
void des_decrypt(PELK_DES_CTX* ctx, const unsigned char in[8], unsigned char out[8]);

// Keying option 2 (K1, K2, K1).
void des3_set_2keys(PELK_DES3_CTX* ctx, const unsigned char k1[8], const unsigned char k2[8]);
// Keying option 1 (K1, K2, K3).
void des3_set_3keys(PELK_DES3_CTX* ctx, const unsigned char k1[8], const unsigned char k2[8],
                    const unsigned char k3[8]);
void des3_encrypt(PELK_DES3_CTX* ctx, const unsigned char in[8], unsigned char out[8]);
void des3_decrypt(PELK_DES3_CTX* ctx, const unsigned char in[8], unsigned char out[8]);
}

#pragma once
// SM4 block cipher (GB/T 32907, 128-bit key and block) of the keyboard crypto library: one block,
// ECB with PKCS#7 padding over a buffer, and the one-call form used by the SM2 standard envelope.
#include <cstddef>
#include <cstdint>

extern "C" {

typedef struct {
    uint32_t rk[32];
} PELK_SM4_KEY;

// 0 when keyLen is below 16 (schedule untouched), else 1 after expanding the first 16 key bytes.
int SM4_set_key(const unsigned char* key, int keyLen, PELK_SM4_KEY* schedule);
void SM4_encrypt(const unsigned char in[16], unsigned char out[16], const PELK_SM4_KEY* schedule);
void SM4_decrypt(const unsigned char in[16], unsigned char out[16], const PELK_SM4_KEY* schedule);

// Encrypting writes floor(len / 16) * 16 + 16 bytes (PKCS#7, a whole block when len is a multiple
// of 16). Decrypting deciphers the full blocks and zero-fills the padding in place; the length is
// not reported, and a pad value larger than the output clears nothing.
void SM4_ecb_encrypt(const unsigned char* in, unsigned char* out, size_t len, const PELK_SM4_KEY* schedule,
                     int encrypt);

// Allocates *out (free() it) and runs ECB in the given direction (1 encrypt, 0 decrypt); returns
// the output length, or -1 with "Key isn't null\n" on stderr when the key is missing or short.
int SM4(const unsigned char* key, int keyLen, int encrypt, const unsigned char* in, int inLen, unsigned char** out);
}

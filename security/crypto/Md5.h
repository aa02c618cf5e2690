#pragma once
// MD5 (RFC 1321) of the keyboard crypto library: the library's own context layout and argument
// order (MD5Final takes the context first), plus getMD5 for hex digests of texts.
#include <cstddef>
#include <cstdint>

extern "C" {

typedef struct {
    uint32_t count[2]; // message length in bits, low word first
    uint32_t state[4];
    unsigned char buffer[64];
} PELK_MD5_CTX;

void MD5Init(PELK_MD5_CTX* ctx);
void MD5Update(PELK_MD5_CTX* ctx, const unsigned char* data, unsigned int len);
void MD5Final(PELK_MD5_CTX* ctx, unsigned char digest[16]);
void MD5Transform(uint32_t state[4], const unsigned char block[64]);
void MD5Encode(unsigned char* out, const uint32_t* in, unsigned int len);
void MD5Decode(uint32_t* out, const unsigned char* in, unsigned int len);

// Newly allocated upper-case hex MD5 of the text's bytes up to its terminator (free() it);
// a missing text gives none.
char* getMD5(const char* text);
}

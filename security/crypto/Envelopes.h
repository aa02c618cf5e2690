#pragma once
// The standard envelopes of the keyboard crypto library: the framed plain text, the RC4+RSA
// standard envelope and the SM4+SM2 standard envelope (both handed out as Base64), and
// sm2Encrypt with its two layouts (order 0: x1 y1 C3 C2, order 1: x1 y1 C2 C3).
#include <cstddef>

extern "C" {

// "S" timestamp ":" text, in a zero-filled buffer of strlen(timestamp) + strlen(text) + 51 bytes
// (free() it).
char* getQKStandardText(const char* timestamp, const char* text);

// 1 with the Base64 envelope stored through out (free() it), or 0 with a line on stderr.
int encryptStandard(const char* timestamp, const char* text, char** out);
int encryptSM2Standard(const char* timestamp, const char* text, char** out);

// SM2 encryption of len bytes under a key text of 128 hex characters (x then y); out receives a
// newly allocated buffer of len + 96 bytes, outLen that length. 1 or 0.
int sm2Encrypt(const unsigned char* data, size_t len, const char* key, unsigned char** out, size_t* outLen, int order);
}

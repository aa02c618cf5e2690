#pragma once
// The multi-mode entry of the keyboard crypto library: 22 numbered ways to turn a typed secret
// into the text a server expects (RSA and SM2 blocks, a 3DES-wrapped PIN, PIN blocks), mostly
// finished by one of the standard envelopes, and the inner block writers the modes share.
#include <cstddef>
#include <cstdint>

extern "C" {

// Modes 0 and 3-21 take the timestamp text as first variable argument; modes 15 and 17 the
// account number as second. 1 with a newly allocated text stored through out (free() it), else 0
// with the reason on stderr (modes above 21: no message).
int pelkEncrypt(uint32_t mode, char** out, const char* text, ...);

// Raw RSA under the platform key of D2(t) || text || nonzero random fill (n bytes); 1 with the
// n-byte result stored through out (free() it) and n through outLen.
int vurazEncrypt(const char* text, unsigned char** out, size_t* outLen);

// Raw RSA under the platform key of the PKCS#1 type-2 block around the DER SEQUENCE of the
// 16-byte key and eight bytes 99; 1 with the 2n-character hex stored through out.
int encryptDesKey(const unsigned char* key, char** out);

// RSA PKCS#1 v1.5 under the platform key of the text's bytes (hexInput 0) or of its hex decoding
// (hexInput 1), hex, then the standard envelope of that hex.
int encryptWithStandardPkcs1(int hexInput, const char* timestamp, const char* text, char** out);

// sm2Encrypt (order 0) under the platform key of the text's bytes or its hex decoding, hex, then
// the standard envelope of that hex.
int encryptWithSM2(int hexInput, const char* timestamp, const char* text, char** out);
}

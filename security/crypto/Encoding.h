#pragma once
// Text encoders and the random source of the keyboard crypto library: upper-case hex, Base64
// (standard alphabet, padded, no line breaks) and bytes from the system's random device.
#include <cstddef>

extern "C" {

// Newly allocated upper-case hex text of 2 x len characters (free() it).
char* data2HEXString(const unsigned char* bytes, size_t len);

// Decodes floor(len / 2) pairs of hex digits into out and ends them with a zero byte, so out holds
// floor(len / 2) + 1 bytes. At the first pair with a non-hex character it stops without writing
// that byte or the terminator. Returns 1 when every pair was decoded, 0 otherwise.
int hex2Byte(const char* text, int len, unsigned char* out);

// Newly allocated Base64 text of the bytes (free() it); none when the encoder fails.
char* base64(const unsigned char* bytes, size_t len);

// Fills buf with size bytes from /dev/urandom: 1 on success, 0 on failure (with a line on stderr).
int generateRandom(unsigned char* buf, size_t size);
}

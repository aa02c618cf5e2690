// MD5 as RFC 1321 defines it: four rounds of sixteen steps over little-endian words.
#include "security/crypto/Md5.h"

#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#include "security/crypto/Encoding.h"

namespace {

// Computes MD5 digests incrementally. MD5Init sets the starting state, MD5Update counts the bits
// and feeds full 64-byte blocks to MD5Transform while keeping the remainder in the context's
// buffer, and MD5Final pads, appends the length and writes the digest. The calls must come in that
// order, and a context needs a new MD5Init after MD5Final has wiped it. getMD5 runs the whole
// sequence over one text.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// One row per round; within a round the four amounts repeat every four steps.
constexpr unsigned kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

inline uint32_t rotl(uint32_t x, unsigned n) {
    // n must lie between 1 and 31, since a shift by 32 is undefined; the table holds 4 to 23.
    return (x << n) | (x >> (32 - n));
}

// A single 1 bit followed by zeros. 64 bytes are enough for the longest padding MD5Final asks for.
const unsigned char kPadding[64] = {0x80};

} // namespace

extern "C" {

void MD5Init(PELK_MD5_CTX* ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void MD5Encode(unsigned char* out, const uint32_t* in, unsigned int len) {
    // len counts bytes and must be a multiple of 4, as a whole word is written each time.
    for (unsigned int i = 0, j = 0; j < len; ++i, j += 4) {
        out[j] = static_cast<unsigned char>(in[i]);
        out[j + 1] = static_cast<unsigned char>(in[i] >> 8);
        out[j + 2] = static_cast<unsigned char>(in[i] >> 16);
        out[j + 3] = static_cast<unsigned char>(in[i] >> 24);
    }
}

void MD5Decode(uint32_t* out, const unsigned char* in, unsigned int len) {
    for (unsigned int i = 0, j = 0; j < len; ++i, j += 4) {
        out[i] =
            uint32_t(in[j]) | (uint32_t(in[j + 1]) << 8) | (uint32_t(in[j + 2]) << 16) | (uint32_t(in[j + 3]) << 24);
    }
}

void MD5Transform(uint32_t state[4], const unsigned char block[64]) {
    uint32_t x[16];
    MD5Decode(x, block, 64);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (unsigned i = 0; i < 64; ++i) {
        uint32_t f;
        unsigned g;
        switch (i / 16) {
        case 0:
            f = (b & c) | (~b & d);
            g = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            // Each round visits all sixteen words in its own order. Step 17, for example, takes
            // word (5 * 17 + 1) % 16 = 6.
            g = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
            break;
        }
        // Worked out before the registers move on, because it needs the old values of all four.
        uint32_t next = b + rotl(a + f + kSine[i] + x[g], kShift[i / 16][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    OPENSSL_cleanse(x, sizeof x);
}

void MD5Update(PELK_MD5_CTX* ctx, const unsigned char* data, unsigned int len) {
    // The bit count also tells how full the buffer is: 480 bits are 60 bytes, so the next byte
    // goes to index 60 and 4 more complete the block.
    unsigned int index = (ctx->count[0] >> 3) & 0x3F;
    uint32_t bits = static_cast<uint32_t>(len) << 3;
    ctx->count[0] += bits;
    // A sum smaller than what was added means the low word wrapped, so one is carried.
    if (ctx->count[0] < bits) {
        ++ctx->count[1];
    }
    // These are the three top bits of len that the shift by 3 pushed out of the low word.
    ctx->count[1] += static_cast<uint32_t>(len) >> 29;
    unsigned int partLen = 64 - index;
    unsigned int i = 0;
    if (len >= partLen) {
        std::memcpy(&ctx->buffer[index], data, partLen);
        MD5Transform(ctx->state, ctx->buffer);
        // Whole blocks are hashed straight from the input without passing through the buffer.
        for (i = partLen; i + 63 < len; i += 64) {
            MD5Transform(ctx->state, &data[i]);
        }
        index = 0;
    }
    if (len > i) {
        std::memcpy(&ctx->buffer[index], &data[i], len - i);
    }
}

void MD5Final(PELK_MD5_CTX* ctx, unsigned char digest[16]) {
    unsigned char bits[8];
    // Saved first, because the padding also goes through MD5Update and would change the count.
    MD5Encode(bits, ctx->count, 8);
    unsigned int index = (ctx->count[0] >> 3) & 0x3F;
    // Pads to 56 bytes modulo 64, leaving 8 for the length. With 3 bytes buffered it adds 53; with
    // 60 there is no room left, so it adds 60 and fills a second block.
    unsigned int padLen = index < 56 ? 56 - index : 120 - index;
    MD5Update(ctx, kPadding, padLen);
    MD5Update(ctx, bits, 8);
    MD5Encode(digest, ctx->state, 16);
    OPENSSL_cleanse(ctx, sizeof *ctx);
}

char* getMD5(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    PELK_MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, reinterpret_cast<const unsigned char*>(text), static_cast<unsigned int>(std::strlen(text)));
    unsigned char digest[16];
    MD5Final(&ctx, digest);
    return data2HEXString(digest, sizeof digest);
}
}

// SM3 compression with the rotated round constants precomputed; words are big-endian. The length
// field of the padding carries the byte count times 8 modulo 2^32 with a zero upper word, which
// gives the standard digest for messages below 2^29 bytes.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "security/crypto/sm2/Sm3.h"

#include <array>
#include <cstring>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/obj_mac.h>

namespace {

// Turns a byte stream into a 32-byte digest and offers the same functions as an OpenSSL digest
// method. Input passes from SM3_Update into compress, straight from the caller's memory for whole
// blocks and through the context's buffer for pieces, and SM3_Final pads, compresses the tail and
// writes the chaining words out. Between calls the context carries the chaining words, the byte
// total and fewer than 64 waiting bytes. A context needs SM3_Init before the first update and
// again after SM3_Final, which wipes it. The evp functions only pass OpenSSL's per-digest memory
// to these three.
constexpr uint32_t rotl(uint32_t x, unsigned n) {
    return n == 0 ? x : (x << n) | (x >> (32 - n));
}

constexpr std::array<uint32_t, 64> makeTj() {
    std::array<uint32_t, 64> t{};
    for (unsigned j = 0; j < 64; ++j) {
        // The rotation is reduced modulo 32 because shifting a 32-bit word by 32 is undefined;
        // round 32 therefore rotates by 0, which rotl returns unchanged. Round 1, for example,
        // gets 0x79CC4519 rotated by 1, 0xF3988A32.
        t[j] = rotl(j < 16 ? 0x79CC4519u : 0x7A879D8Au, j % 32);
    }
    return t;
}
constexpr auto kTj = makeTj();

inline uint32_t load(const unsigned char* p) {
    // The casts come before the shifts because a byte promotes to int, where a high byte shifted
    // by 24 could overflow. Bytes 61 62 63 80 (hex) load as 0x61626380.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline uint32_t p0(uint32_t x) {
    return x ^ rotl(x, 9) ^ rotl(x, 17);
}
inline uint32_t p1(uint32_t x) {
    return x ^ rotl(x, 15) ^ rotl(x, 23);
}

inline uint32_t ff0(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}
inline uint32_t ff1(uint32_t x, uint32_t y, uint32_t z) {
    // The bitwise majority of the three words, with one operation fewer than the form that ORs
    // three ANDs.
    return (x & y) | ((x | y) & z);
}
inline uint32_t gg1(uint32_t x, uint32_t y, uint32_t z) {
    // Picks the bit of y where x has a 1 and the bit of z where it has a 0, without needing the
    // complement of x.
    return ((y ^ z) & x) ^ z;
}

// One round with the roles of the words rotating instead of the words moving: the new A lands in
// D's slot and the new E in H's slot, so the next round is called with (D, A, B, C, H, E, F, G).
#define SM3_ROUND(A, B, C, D, E, F, G, H, J, FF, GG)                                                                   \
    do {                                                                                                               \
        uint32_t a12 = rotl(A, 12);                                                                                    \
        uint32_t ss1 = rotl(a12 + E + kTj[J], 7);                                                                      \
        uint32_t ss2 = ss1 ^ a12;                                                                                      \
        if ((J) + 4 >= 16) {                                                                                           \
            w[(J) + 4] = expand(w, (J) + 4);                                                                           \
        }                                                                                                              \
        uint32_t tt1 = FF(A, B, C) + D + ss2 + (w[J] ^ w[(J) + 4]);                                                    \
        uint32_t tt2 = GG(E, F, G) + H + ss1 + w[J];                                                                   \
        B = rotl(B, 9);                                                                                                \
        F = rotl(F, 19);                                                                                               \
        D = tt1;                                                                                                       \
        H = p0(tt2);                                                                                                   \
    } while (0)

// Four rounds rotate the roles once round, so the next group can again start with a, b, c, d in
// their own places. Groups must therefore be run whole and in order.
#define SM3_ROUNDS4(J, FF, GG)                                                                                         \
    SM3_ROUND(a, b, c, d, e, f, g, hh, (J), FF, GG);                                                                   \
    SM3_ROUND(d, a, b, c, hh, e, f, g, (J) + 1, FF, GG);                                                               \
    SM3_ROUND(c, d, a, b, g, hh, e, f, (J) + 2, FF, GG);                                                               \
    SM3_ROUND(b, c, d, a, f, g, hh, e, (J) + 3, FF, GG)

// The expanded word i, computed in the round that first needs it so that the expansion's chain of
// dependencies overlaps the rounds' own.
inline uint32_t expand(const uint32_t* w, int i) {
    // Needs i of at least 16 and the words before it already filled in. The rounds call it in
    // rising order, from i = 16 in round 12 to i = 67 in round 63.
    return p1(w[i - 16] ^ w[i - 9] ^ rotl(w[i - 3], 15)) ^ rotl(w[i - 13], 7) ^ w[i - 6];
}

void compress(uint32_t h[8], const unsigned char* blocks, size_t count) {
    // Round 63 reads w[63] and w[67], hence 68 words rather than 64. The array is rewritten for
    // each block, so nothing carries over in it.
    uint32_t w[68];
    while (count-- > 0) {
        for (int i = 0; i < 16; ++i) {
            w[i] = load(blocks + 4 * i);
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        SM3_ROUNDS4(0, ff0, ff0);
        SM3_ROUNDS4(4, ff0, ff0);
        SM3_ROUNDS4(8, ff0, ff0);
        SM3_ROUNDS4(12, ff0, ff0);
        SM3_ROUNDS4(16, ff1, gg1);
        SM3_ROUNDS4(20, ff1, gg1);
        SM3_ROUNDS4(24, ff1, gg1);
        SM3_ROUNDS4(28, ff1, gg1);
        SM3_ROUNDS4(32, ff1, gg1);
        SM3_ROUNDS4(36, ff1, gg1);
        SM3_ROUNDS4(40, ff1, gg1);
        SM3_ROUNDS4(44, ff1, gg1);
        SM3_ROUNDS4(48, ff1, gg1);
        SM3_ROUNDS4(52, ff1, gg1);
        SM3_ROUNDS4(56, ff1, gg1);
        SM3_ROUNDS4(60, ff1, gg1);
        // After 64 rounds the roles are back in their starting places, so a belongs to h[0] again.
        // The old chaining value is mixed in by XOR, not by addition as in SHA-256.
        h[0] ^= a;
        h[1] ^= b;
        h[2] ^= c;
        h[3] ^= d;
        h[4] ^= e;
        h[5] ^= f;
        h[6] ^= g;
        h[7] ^= hh;
        blocks += SM3_CBLOCK;
    }
}

#undef SM3_ROUNDS4
#undef SM3_ROUND

int evpInit(EVP_MD_CTX* ctx) {
    return SM3_Init(static_cast<SM3_CTX*>(EVP_MD_CTX_md_data(ctx)));
}
int evpUpdate(EVP_MD_CTX* ctx, const void* data, size_t len) {
    return SM3_Update(static_cast<SM3_CTX*>(EVP_MD_CTX_md_data(ctx)), data, len);
}
int evpFinal(EVP_MD_CTX* ctx, unsigned char* md) {
    return SM3_Final(md, static_cast<SM3_CTX*>(EVP_MD_CTX_md_data(ctx)));
}

} // namespace

extern "C" {

int SM3_Init(SM3_CTX* ctx) {
    static constexpr uint32_t kIV[8] = {0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600,
                                        0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E};
    std::memset(ctx, 0, sizeof *ctx);
    std::memcpy(ctx->h, kIV, sizeof kIV);
    return 1;
}

int SM3_Update(SM3_CTX* ctx, const void* data, size_t len) {
    auto* p = static_cast<const unsigned char*>(data);
    ctx->total += static_cast<uint32_t>(len);
    if (ctx->num > 0) {
        // Tops up a partly filled buffer first, so that blocks stay aligned with the message. With
        // 60 bytes waiting and 100 arriving, 4 complete the buffer, 64 are compressed directly and
        // 32 are left waiting.
        size_t take = std::min<size_t>(SM3_CBLOCK - ctx->num, len);
        std::memcpy(ctx->data + ctx->num, p, take);
        ctx->num += static_cast<uint32_t>(take);
        p += take;
        len -= take;
        if (ctx->num < SM3_CBLOCK) {
            return 1;
        }
        compress(ctx->h, ctx->data, 1);
        ctx->num = 0;
    }
    size_t blocks = len / SM3_CBLOCK;
    compress(ctx->h, p, blocks);
    p += blocks * SM3_CBLOCK;
    len -= blocks * SM3_CBLOCK;
    // Fewer than 64 bytes remain and the buffer is empty here, so they go to its start. This keeps
    // num below 64, which SM3_Final relies on for its padding byte.
    std::memcpy(ctx->data, p, len);
    ctx->num = static_cast<uint32_t>(len);
    return 1;
}

int SM3_Final(unsigned char* digest, SM3_CTX* ctx) {
    uint32_t bits = ctx->total << 3;
    ctx->data[ctx->num++] = 0x80;
    // The length takes the last 8 bytes. A 55-byte tail plus 0x80 makes 56 and still fits; a
    // 56-byte tail makes 57 and needs a further block of padding.
    if (ctx->num > SM3_CBLOCK - 8) {
        std::memset(ctx->data + ctx->num, 0, SM3_CBLOCK - ctx->num);
        compress(ctx->h, ctx->data, 1);
        ctx->num = 0;
    }
    // Clears up to byte 59, which includes the upper word of the length. For the message "abc",
    // 0x80 sits at byte 3 and the last byte becomes 24, the length in bits.
    std::memset(ctx->data + ctx->num, 0, SM3_CBLOCK - 4 - ctx->num);
    ctx->data[60] = static_cast<unsigned char>(bits >> 24);
    ctx->data[61] = static_cast<unsigned char>(bits >> 16);
    ctx->data[62] = static_cast<unsigned char>(bits >> 8);
    ctx->data[63] = static_cast<unsigned char>(bits);
    compress(ctx->h, ctx->data, 1);
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = static_cast<unsigned char>(ctx->h[i] >> 24);
        digest[4 * i + 1] = static_cast<unsigned char>(ctx->h[i] >> 16);
        digest[4 * i + 2] = static_cast<unsigned char>(ctx->h[i] >> 8);
        digest[4 * i + 3] = static_cast<unsigned char>(ctx->h[i]);
    }
    // Done after the digest is written out, since the chaining words are its source.
    OPENSSL_cleanse(ctx, sizeof *ctx);
    return 1;
}

const EVP_MD* ZEV_EVP_sm3(void) {
    // A legacy-style method: OpenSSL 3 still runs digests made with EVP_MD_meth_new through
    // EVP_DigestInit_ex, without a provider.
    static EVP_MD* md = nullptr;
    static std::once_flag once;
    // Runs once even with several threads calling. A failure returns normally and so counts as
    // done: later calls keep returning null and do not try again.
    std::call_once(once, [] {
        EVP_MD* m = EVP_MD_meth_new(NID_sm3, NID_undef);
        if (m == nullptr) {
            return;
        }
        // The data size makes OpenSSL allocate an SM3_CTX for each digest context, which is the
        // memory evpInit, evpUpdate and evpFinal receive.
        if (!EVP_MD_meth_set_result_size(m, SM3_DIGEST_LENGTH) || !EVP_MD_meth_set_input_blocksize(m, SM3_CBLOCK) ||
            !EVP_MD_meth_set_app_datasize(m, sizeof(SM3_CTX)) || !EVP_MD_meth_set_init(m, evpInit) ||
            !EVP_MD_meth_set_update(m, evpUpdate) || !EVP_MD_meth_set_final(m, evpFinal)) {
            EVP_MD_meth_free(m);
            return;
        }
        // Published only when fully set up, so a caller gets either a complete method or null. The
        // method is shared and lives as long as the process; callers do not free it.
        md = m;
    });
    return md;
}
}

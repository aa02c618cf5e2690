// DES from the tables of FIPS 46-3. Bit positions in the tables count from 1 at the most
// significant bit; the S-boxes are folded with the permutation P into eight lookup tables.
#include "security/crypto/Des.h"

#include <array>
#include <cstring>

#include <openssl/crypto.h>

namespace {

constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
                             14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
                             27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// The first 28 entries make the half C, the last 28 the half D. Positions 8, 16, up to 64 do not
// occur, so the lowest bit of each key byte (its parity bit) has no effect.
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// The first 24 entries are all 28 or less and the last 24 all above it: the upper half of a subkey
// comes from C alone, the lower from D alone.
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, so after the last round both halves are back where they began.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Each box is stored flat, as four rows of 16.
constexpr uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2, 8, 4, 6,  15, 11, 1, 10, 9,  3,  14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7,  4,  12, 5, 6, 11, 0, 14, 9, 2, 7,
     11, 4, 1, 9, 12, 14, 2,  0, 6,  10, 13, 15, 3, 5, 8,  2, 1, 14, 7,  4, 10, 8, 13, 15, 12, 9, 0, 3,  5, 6,  11}};

// Output bit i (from the most significant) is input bit table[i] of an inBits-wide value.
constexpr uint64_t permute(uint64_t in, unsigned inBits, const uint8_t* table, unsigned outBits) {
    uint64_t out = 0;
    for (unsigned i = 0; i < outBits; ++i) {
        // Table entry 1 means the top bit: with inBits 64, an entry of 58 reads the bit 6 places
        // above the lowest.
        out = (out << 1) | ((in >> (inBits - table[i])) & 1);
    }
    return out;
}

// The table must hold each of 1 to 64 once. kIP starts with 58, so inv[57] becomes 1: what the
// initial permutation moved from 58 to 1 goes back to 58.
constexpr std::array<uint8_t, 64> inverse(const uint8_t* table) {
    std::array<uint8_t, 64> inv{};
    for (unsigned i = 0; i < 64; ++i) {
        inv[table[i] - 1] = static_cast<uint8_t>(i + 1);
    }
    return inv;
}
constexpr auto kFP = inverse(kIP);

// kSP[j][v]: S-box j applied to the 6-bit group v, placed in its nibble and passed through P.
constexpr std::array<std::array<uint32_t, 64>, 8> makeSP() {
    std::array<std::array<uint32_t, 64>, 8> sp{};
    for (unsigned j = 0; j < 8; ++j) {
        for (unsigned v = 0; v < 64; ++v) {
            // The outer two bits of the group choose the row, the middle four the column. For v =
            // 27 (011011) that is row 1, column 13, so box 0 reads entry 29, which is 5.
            unsigned row = ((v >> 4) & 2) | (v & 1);
            unsigned col = (v >> 1) & 0xF;
            // Box 0 fills the top nibble and box 7 the lowest. As P only moves bits, the outputs
            // of different boxes never overlap, and feistel can join them by XOR.
            uint32_t nibble = uint32_t(kS[j][row * 16 + col]) << (28 - 4 * j);
            sp[j][v] = static_cast<uint32_t>(permute(nibble, 32, kP, 32));
        }
    }
    return sp;
}
// Built at compile time, so no set-up call has to come before the first block.
constexpr auto kSP = makeSP();

inline uint32_t rotl32(uint32_t x, unsigned n) {
    // Without the test, n = 0 would shift a 32-bit value by 32, which is undefined.
    return n == 0 ? x : (x << n) | (x >> (32 - n));
}

// The round function, with the expansion to 48 bits done by rotation instead of a table. k0 holds
// the 24 subkey bits for boxes 0 to 3, k1 those for boxes 4 to 7.
inline uint32_t feistel(uint32_t r, uint32_t k0, uint32_t k1) {
    uint32_t f = 0;
    for (unsigned j = 0; j < 4; ++j) {
        // Brings the six bits for box j to the top; neighbouring groups share two bits. For j = 0
        // the rotation by 31 puts bit 32 in front of bits 1 to 5.
        uint32_t group = rotl32(r, (4 * j + 31) % 32) >> 26;
        // The six-bit pieces of k0 are taken from the top down, at shifts 18, 12, 6 and 0.
        f ^= kSP[j][group ^ ((k0 >> (18 - 6 * j)) & 0x3F)];
    }
    for (unsigned j = 4; j < 8; ++j) {
        uint32_t group = rotl32(r, (4 * j + 31) % 32) >> 26;
        f ^= kSP[j][group ^ ((k1 >> (18 - 6 * (j - 4))) & 0x3F)];
    }
    return f;
}

// Reads the bytes big-endian, so that bit 1 of the tables is the top bit of p[0].
uint64_t loadBlock(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

void storeBlock(unsigned char* p, uint64_t v) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(v);
        v >>= 8;
    }
}

// Decryption uses the subkeys in reverse round order.
void reverseSchedule(uint32_t* out, const uint32_t* in) {
    // The order of rounds turns round, but the two words of a round keep theirs: out[0] and out[1]
    // come from in[30] and in[31]. The arrays must be distinct, as in place the first pairs would
    // be overwritten before they are read.
    for (int i = 0; i < 32; i += 2) {
        out[i] = in[30 - i];
        out[i + 1] = in[31 - i];
    }
}

} // namespace

extern "C" {

// Writes two words for each round, in encryption order, each with 24 bits in its low end.
void des_main_ks(uint32_t subkeys[32], const unsigned char key[8]) {
    uint64_t cd = permute(loadBlock(key), 64, kPC1, 56);
    uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0FFFFFFF;
    uint32_t d = static_cast<uint32_t>(cd) & 0x0FFFFFFF;
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < kShifts[round]; ++s) {
            // A rotation within 28 bits: the mask drops the bit that c >> 27 has brought round to
            // the bottom.
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        uint64_t k = permute((uint64_t(c) << 28) | d, 56, kPC2, 48);
        subkeys[2 * round] = static_cast<uint32_t>(k >> 24);
        subkeys[2 * round + 1] = static_cast<uint32_t>(k & 0xFFFFFF);
    }
    OPENSSL_cleanse(&c, sizeof c);
    OPENSSL_cleanse(&d, sizeof d);
}

// Works in both directions, as only the order of the subkeys tells encryption from decryption. The
// whole block is loaded before anything is stored, so in and out may be the same buffer.
void des_crypt(const uint32_t subkeys[32], const unsigned char in[8], unsigned char out[8]) {
    uint64_t block = permute(loadBlock(in), 64, kIP, 64);
    uint32_t l = static_cast<uint32_t>(block >> 32);
    uint32_t r = static_cast<uint32_t>(block);
    for (int round = 0; round < 16; ++round) {
        // Needs the old l and r, so it is computed before either is replaced. Only l is changed by
        // the XOR, which lets the reversed schedule undo the round.
        uint32_t next = l ^ feistel(r, subkeys[2 * round], subkeys[2 * round + 1]);
        l = r;
        r = next;
    }
    // The halves are swapped once more before the final permutation.
    storeBlock(out, permute((uint64_t(r) << 32) | l, 64, kFP.data(), 64));
}

// Runs three passes over three schedules of 32 words laid end to end; each pass's direction is
// already fixed by the order of its subkeys.
void des3_crypt(const uint32_t subkeys[96], const unsigned char in[8], unsigned char out[8]) {
    unsigned char a[8], b[8];
    des_crypt(subkeys, in, a);
    des_crypt(subkeys + 32, a, b);
    des_crypt(subkeys + 64, b, out);
    // The values between the passes are wiped with OPENSSL_cleanse because a plain memset of a
    // dying array may be optimised away.
    OPENSSL_cleanse(a, sizeof a);
    OPENSSL_cleanse(b, sizeof b);
}

void des_set_key(PELK_DES_CTX* ctx, const unsigned char key[8]) {
    des_main_ks(ctx->esk, key);
    // Derived from esk, so the encryption schedule has to be filled first.
    reverseSchedule(ctx->dsk, ctx->esk);
}

void des_encrypt(PELK_DES_CTX* ctx, const unsigned char in[8], unsigned char out[8]) {
    des_crypt(ctx->esk, in, out);
}

void des_decrypt(PELK_DES_CTX* ctx, const unsigned char in[8], unsigned char out[8]) {
    des_crypt(ctx->dsk, in, out);
}

// Expands each key once and fills both directions from the three results. With three equal keys
// the first two passes cancel out, and the result is single DES.
void des3_set_3keys(PELK_DES3_CTX* ctx, const unsigned char k1[8], const unsigned char k2[8],
                    const unsigned char k3[8]) {
    uint32_t e1[32], e2[32], e3[32];
    des_main_ks(e1, k1);
    des_main_ks(e2, k2);
    des_main_ks(e3, k3);
    // Encrypt: E(K1), D(K2), E(K3). Decrypt: D(K3), E(K2), D(K1).
    std::memcpy(ctx->esk, e1, sizeof e1);
    // Each schedule takes 32 words, so the second pass starts at 32 and the third at 64.
    reverseSchedule(ctx->esk + 32, e2);
    std::memcpy(ctx->esk + 64, e3, sizeof e3);
    reverseSchedule(ctx->dsk, e3);
    std::memcpy(ctx->dsk + 32, e2, sizeof e2);
    reverseSchedule(ctx->dsk + 64, e1);
    OPENSSL_cleanse(e1, sizeof e1);
    OPENSSL_cleanse(e2, sizeof e2);
    OPENSSL_cleanse(e3, sizeof e3);
}

// K1 serves for the first and the third pass. If k2 equals k1, this too comes down to single DES.
void des3_set_2keys(PELK_DES3_CTX* ctx, const unsigned char k1[8], const unsigned char k2[8]) {
    des3_set_3keys(ctx, k1, k2, k1);
}

void des3_encrypt(PELK_DES3_CTX* ctx, const unsigned char in[8], unsigned char out[8]) {
    des3_crypt(ctx->esk, in, out);
}

// Needs a context filled by des3_set_3keys or des3_set_2keys, which write dsk along with esk.
void des3_decrypt(PELK_DES3_CTX* ctx, const unsigned char in[8], unsigned char out[8]) {
    des3_crypt(ctx->dsk, in, out);
}
}

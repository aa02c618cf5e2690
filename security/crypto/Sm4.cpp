// SM4 with the round function folded into four lookup tables (S-box then the linear map L).
#include "security/crypto/Sm4.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

namespace {

constexpr uint8_t kSbox[256] = {
    0xD6, 0x90, 0xE9, 0xFE, 0xCC, 0xE1, 0x3D, 0xB7, 0x16, 0xB6, 0x14, 0xC2, 0x28, 0xFB, 0x2C, 0x05, 0x2B, 0x67, 0x9A,
    0x76, 0x2A, 0xBE, 0x04, 0xC3, 0xAA, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99, 0x9C, 0x42, 0x50, 0xF4, 0x91, 0xEF,
    0x98, 0x7A, 0x33, 0x54, 0x0B, 0x43, 0xED, 0xCF, 0xAC, 0x62, 0xE4, 0xB3, 0x1C, 0xA9, 0xC9, 0x08, 0xE8, 0x95, 0x80,
    0xDF, 0x94, 0xFA, 0x75, 0x8F, 0x3F, 0xA6, 0x47, 0x07, 0xA7, 0xFC, 0xF3, 0x73, 0x17, 0xBA, 0x83, 0x59, 0x3C, 0x19,
    0xE6, 0x85, 0x4F, 0xA8, 0x68, 0x6B, 0x81, 0xB2, 0x71, 0x64, 0xDA, 0x8B, 0xF8, 0xEB, 0x0F, 0x4B, 0x70, 0x56, 0x9D,
    0x35, 0x1E, 0x24, 0x0E, 0x5E, 0x63, 0x58, 0xD1, 0xA2, 0x25, 0x22, 0x7C, 0x3B, 0x01, 0x21, 0x78, 0x87, 0xD4, 0x00,
    0x46, 0x57, 0x9F, 0xD3, 0x27, 0x52, 0x4C, 0x36, 0x02, 0xE7, 0xA0, 0xC4, 0xC8, 0x9E, 0xEA, 0xBF, 0x8A, 0xD2, 0x40,
    0xC7, 0x38, 0xB5, 0xA3, 0xF7, 0xF2, 0xCE, 0xF9, 0x61, 0x15, 0xA1, 0xE0, 0xAE, 0x5D, 0xA4, 0x9B, 0x34, 0x1A, 0x55,
    0xAD, 0x93, 0x32, 0x30, 0xF5, 0x8C, 0xB1, 0xE3, 0x1D, 0xF6, 0xE2, 0x2E, 0x82, 0x66, 0xCA, 0x60, 0xC0, 0x29, 0x23,
    0xAB, 0x0D, 0x53, 0x4E, 0x6F, 0xD5, 0xDB, 0x37, 0x45, 0xDE, 0xFD, 0x8E, 0x2F, 0x03, 0xFF, 0x6A, 0x72, 0x6D, 0x6C,
    0x5B, 0x51, 0x8D, 0x1B, 0xAF, 0x92, 0xBB, 0xDD, 0xBC, 0x7F, 0x11, 0xD9, 0x5C, 0x41, 0x1F, 0x10, 0x5A, 0xD8, 0x0A,
    0xC1, 0x31, 0x88, 0xA5, 0xCD, 0x7B, 0xBD, 0x2D, 0x74, 0xD0, 0x12, 0xB8, 0xE5, 0xB4, 0xB0, 0x89, 0x69, 0x97, 0x4A,
    0x0C, 0x96, 0x77, 0x7E, 0x65, 0xB9, 0xF1, 0x09, 0xC5, 0x6E, 0xC6, 0x84, 0x18, 0xF0, 0x7D, 0xEC, 0x3A, 0xDC, 0x4D,
    0x20, 0x79, 0xEE, 0x5F, 0x3E, 0xD7, 0xCB, 0x39, 0x48};

constexpr uint32_t kFK[4] = {0xA3B1BAC6, 0x56AA3350, 0x677D9197, 0xB27022DC};

// n must lie between 1 and 31: at 0 the right shift would be by the full 32 bits, which is
// undefined.
constexpr uint32_t rotl(uint32_t x, unsigned n) {
    return (x << n) | (x >> (32 - n));
}

// CK: byte j of word i is (4i + j) * 7 mod 256.
constexpr std::array<uint32_t, 32> makeCK() {
    std::array<uint32_t, 32> ck{};
    for (unsigned i = 0; i < 32; ++i) {
        uint32_t word = 0;
        for (unsigned j = 0; j < 4; ++j) {
            // Word 1, for example, takes 28, 35, 42 and 49, giving 0x1C232A31.
            word = (word << 8) | ((4 * i + j) * 7 % 256);
        }
        ck[i] = word;
    }
    return ck;
}
constexpr auto kCK = makeCK();

// Table t[k][x] is L applied to S(x) placed in byte k (k = 0 the most significant).
constexpr std::array<std::array<uint32_t, 256>, 4> makeTables() {
    std::array<std::array<uint32_t, 256>, 4> t{};
    for (unsigned x = 0; x < 256; ++x) {
        uint32_t b = uint32_t(kSbox[x]) << 24;
        uint32_t l = b ^ rotl(b, 2) ^ rotl(b, 10) ^ rotl(b, 18) ^ rotl(b, 24);
        for (unsigned k = 0; k < 4; ++k) {
            // L is built from rotations and XOR, so moving the input byte down k places just
            // rotates the result right by 8k bits; the other three tables need no recomputation. k
            // = 0 is handled apart because its left shift would be by 32.
            t[k][x] = k == 0 ? l : (l >> (8 * k)) | (l << (32 - 8 * k));
        }
    }
    return t;
}
constexpr auto kT = makeTables();

// L is linear over XOR, so the results for the four separate bytes can be looked up and combined.
inline uint32_t roundT(uint32_t x) {
    return kT[0][x >> 24] ^ kT[1][(x >> 16) & 0xFF] ^ kT[2][(x >> 8) & 0xFF] ^ kT[3][x & 0xFF];
}

// The key schedule uses a different linear map, with rotations 13 and 23, so the round tables
// cannot serve here and the S-box is applied byte by byte.
inline uint32_t keyT(uint32_t x) {
    uint32_t b = (uint32_t(kSbox[x >> 24]) << 24) | (uint32_t(kSbox[(x >> 16) & 0xFF]) << 16) |
                 (uint32_t(kSbox[(x >> 8) & 0xFF]) << 8) | kSbox[x & 0xFF];
    return b ^ rotl(b, 13) ^ rotl(b, 23);
}

// Assembling the word from bytes gives big-endian order on every host and needs no aligned
// pointer.
inline uint32_t load(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void store(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Rounds in pairs of four so the state words never shuffle: step r uses round key rk[r] in
// the encrypting direction and rk[31 - r] in the decrypting one.
template <bool Decrypt> inline void crypt(const unsigned char* in, unsigned char* out, const uint32_t* rk) {
    // The whole block is read before anything is stored, so in and out may be the same block.
    uint32_t x0 = load(in), x1 = load(in + 4), x2 = load(in + 8), x3 = load(in + 12);
    for (int r = 0; r < 32; r += 4) {
        auto key = [rk](int i) { return Decrypt ? rk[31 - i] : rk[i]; };
        // Each step overwrites the oldest state word, and the next step already uses the new
        // value, so these four lines cannot be reordered. When decrypting, the first pass takes
        // rk[31] down to rk[28].
        x0 ^= roundT(x1 ^ x2 ^ x3 ^ key(r));
        x1 ^= roundT(x2 ^ x3 ^ x0 ^ key(r + 1));
        x2 ^= roundT(x3 ^ x0 ^ x1 ^ key(r + 2));
        x3 ^= roundT(x0 ^ x1 ^ x2 ^ key(r + 3));
    }
    // The words leave in reverse order; this is what lets the same rounds undo themselves when the
    // keys run backwards.
    store(out, x3);
    store(out + 4, x2);
    store(out + 8, x1);
    store(out + 12, x0);
}

} // namespace

extern "C" {

// Uses the first 16 key bytes and ignores any beyond them. A shorter length returns 0 and leaves
// the schedule unwritten.
int SM4_set_key(const unsigned char* key, int keyLen, PELK_SM4_KEY* schedule) {
    if (keyLen < 16) {
        return 0;
    }
    uint32_t k[4];
    for (int i = 0; i < 4; ++i) {
        k[i] = load(key + 4 * i) ^ kFK[i];
    }
    for (int i = 0; i < 32; ++i) {
        // k is a ring of the last four words, with the oldest at i % 4. At i = 5, k[1] is replaced
        // using k[2], k[3] and k[0].
        uint32_t next = k[i % 4] ^ keyT(k[(i + 1) % 4] ^ k[(i + 2) % 4] ^ k[(i + 3) % 4] ^ kCK[i]);
        k[i % 4] = next;
        schedule->rk[i] = next;
    }
    // The ring ends up holding the last four round keys, from which the schedule can be run back
    // to the key.
    OPENSSL_cleanse(k, sizeof k);
    return 1;
}

void SM4_encrypt(const unsigned char in[16], unsigned char out[16], const PELK_SM4_KEY* schedule) {
    crypt<false>(in, out, schedule->rk);
}

void SM4_decrypt(const unsigned char in[16], unsigned char out[16], const PELK_SM4_KEY* schedule) {
    crypt<true>(in, out, schedule->rk);
}

void SM4_ecb_encrypt(const unsigned char* in, unsigned char* out, size_t len, const PELK_SM4_KEY* schedule,
                     int encrypt) {
    // Encrypting writes full + 16 bytes, so out needs room for one block more than the whole
    // blocks of input. Decrypting writes full bytes and ignores a trailing partial block.
    size_t full = len / 16 * 16;
    if (encrypt) {
        for (size_t i = 0; i < full; i += 16) {
            crypt<false>(in + i, out + i, schedule->rk);
        }
        size_t rest = len - full;
        unsigned char last[16];
        // Each padding byte holds the padding length: 20 input bytes leave a rest of 4 and get
        // twelve bytes of 12, while 16 input bytes get a whole extra block of 16s.
        std::memset(last, static_cast<int>(16 - rest), sizeof last);
        if (rest > 0) {
            std::memcpy(last, in + full, rest);
        }
        crypt<false>(last, out + full, schedule->rk);
        OPENSSL_cleanse(last, sizeof last);
        return;
    }
    for (size_t i = 0; i < full; i += 16) {
        crypt<true>(in + i, out + i, schedule->rk);
    }
    // Without a whole block, out[full - 1] below would index before the buffer.
    if (full == 0) {
        return;
    }
    size_t pad = out[full - 1];
    if (pad <= full) {
        // The padding is zeroed in place and no length is reported: a block of 4 text bytes and
        // twelve 12s becomes the text followed by twelve zeros.
        std::memset(out + full - pad, 0, pad);
    }
}

int SM4(const unsigned char* key, int keyLen, int encrypt, const unsigned char* in, int inLen, unsigned char** out) {
    if (key == nullptr || keyLen < 16) {
        std::fputs("Key isn't null\n", stderr);
        return -1;
    }
    if (out == nullptr || inLen < 0 || (in == nullptr && inLen > 0)) {
        return -1;
    }
    PELK_SM4_KEY schedule;
    SM4_set_key(key, keyLen, &schedule);
    // Encryption always grows to the next multiple of 16, so 0 becomes 16, 16 becomes 32 and 20
    // becomes 32. Any encrypt value other than 1 decrypts and keeps the input length.
    size_t length = encrypt == 1 ? static_cast<size_t>(inLen - inLen % 16 + 16) : static_cast<size_t>(inLen);
    // Zero filling matters when decrypting a length that is not a multiple of 16, since the tail
    // is never written. Asking for at least one byte keeps null as the sign of failure.
    auto* buffer = static_cast<unsigned char*>(std::calloc(length == 0 ? 1 : length, 1));
    if (buffer == nullptr) {
        OPENSSL_cleanse(&schedule, sizeof schedule);
        return -1;
    }
    SM4_ecb_encrypt(in, buffer, static_cast<size_t>(inLen), &schedule, encrypt == 1 ? 1 : 0);
    OPENSSL_cleanse(&schedule, sizeof schedule);
    *out = buffer;
    // After decryption this still counts the zeroed padding. The caller owns the buffer and
    // releases it with free(); on the -1 paths out is not written.
    return static_cast<int>(length);
}
}

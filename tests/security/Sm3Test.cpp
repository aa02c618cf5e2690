// SM3 against the GB/T 32905 examples and OpenSSL's own SM3, through the direct calls and the
// EVP digest, and the SM3 KDF's counter blocks.
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "security/crypto/sm2/Sm2Dh.h"
#include "security/crypto/sm2/Sm3.h"
#include "tests/security/Sm2TestSupport.h"

namespace {

using sm2test::Bytes;
using sm2test::hexOf;

// Feeds data to SM3_Update in pieces of at most step bytes, the last one being whatever is left.
// Empty data goes straight from SM3_Init to SM3_Final; step must be above zero or the loop would
// not advance.
std::string sm3(const Bytes& data, size_t step) {
    SM3_CTX ctx;
    SM3_Init(&ctx);
    for (size_t i = 0; i < data.size(); i += step) {
        SM3_Update(&ctx, data.data() + i, std::min(step, data.size() - i));
    }
    unsigned char digest[32];
    SM3_Final(digest, &ctx);
    return hexOf(digest, 32);
}

std::string openSslSm3(const Bytes& data) {
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_sm3(), nullptr);
    return hexOf(digest, len);
}

TEST(Sm3, StandardExamples) {
    // Sixteen times four bytes is 64, exactly one block, so the padding has to go into a second
    // block.
    std::string abc16;
    for (int i = 0; i < 16; ++i) {
        abc16 += "abcd";
    }
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"abc", "66C7F0F462EEEDD9D1F2D46BDC10E4E24167C4875CF2F7A2297DA02B8F4BA8E0"},
        {abc16, "DEBE9FF92275B8A138604889C18E5A4D6FDB70E5387E5765293DCBA39C0C5732"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sm3(Bytes(c.message.begin(), c.message.end()), c.message.size()), c.digest) << c.message;
    }
}

TEST(Sm3, MatchesOpenSslAcrossLengthsAndPieces) {
    // Lengths around the padding boundary (55, 56, 64) and pieces that straddle the buffer.
    for (size_t len : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 1000u, 16384u}) {
        Bytes data(len);
        RAND_bytes(data.data(), static_cast<int>(len));
        std::string expected = openSslSm3(data);
        // Steps of 13 cross a block edge: the fifth piece holds bytes 52 to 64, one past the first
        // block. 100000 exceeds the longest message, so all of it goes in one call.
        for (size_t step : {1u, 13u, 64u, 100000u}) {
            EXPECT_EQ(sm3(data, step), expected) << len << " in pieces of " << step;
        }
    }
}

TEST(Sm3, EvpDigestUsesOurSm3) {
    const EVP_MD* md = ZEV_EVP_sm3();
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(EVP_MD_get_size(md), 32);
    EXPECT_EQ(EVP_MD_get_block_size(md), 64);
    // Both digests must report the same type, so code that tells digests apart by type treats them
    // alike.
    EXPECT_EQ(EVP_MD_get_type(md), EVP_MD_get_type(EVP_sm3()));
    Bytes data(300, 0x61);
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestInit_ex(ctx, md, nullptr), 1);
    EVP_DigestUpdate(ctx, data.data(), 100);
    // The first 100 bytes leave 36 waiting after one full block, so this call must complete that
    // block before it starts on new ones.
    EVP_DigestUpdate(ctx, data.data() + 100, 200);
    ASSERT_EQ(EVP_DigestFinal_ex(ctx, digest, &len), 1);
    EVP_MD_CTX_free(ctx);
    EXPECT_EQ(hexOf(digest, len), openSslSm3(data));
}

TEST(Sm3, KdfConcatenatesCounterBlocks) {
    Bytes z = {1, 2, 3};
    // 70 bytes need three 32-byte blocks, the last cut to 6. Each block is the hash of z followed
    // by a four-byte big-endian counter starting at 1, and 70 bytes are 140 hex digits.
    Bytes out(70);
    size_t outLen = out.size();
    ASSERT_EQ(SM2DH_SM3KDF(z.data(), z.size(), out.data(), &outLen), out.data());
    std::string expected;
    for (unsigned char counter = 1; counter <= 3; ++counter) {
        Bytes block = z;
        block.insert(block.end(), {0, 0, 0, counter});
        expected += openSslSm3(block);
    }
    EXPECT_EQ(hexOf(out), expected.substr(0, 140));
}

} // namespace

// Known answers and OpenSSL cross-checks for the keyboard crypto library's own MD5, SM4, DES and
// 3DES, and the behaviour of its hex, Base64 and random helpers.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "security/crypto/Des.h"
#include "security/crypto/Encoding.h"
#include "security/crypto/Md5.h"
#include "security/crypto/Sm4.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The buffer has one byte more than the data because hex2Byte writes a zero after the last byte on
// success; the resize then drops it. A bad text is reported by EXPECT, since ASSERT cannot be used
// in a function that returns a value.
Bytes fromHex(const std::string& hex) {
    Bytes out(hex.size() / 2 + 1);
    EXPECT_EQ(hex2Byte(hex.c_str(), static_cast<int>(hex.size()), out.data()), 1) << hex;
    out.resize(hex.size() / 2);
    return out;
}

// The text from data2HEXString is owned by the caller and released with free, so it is held in a
// unique_ptr while the string is copied. The digits come out in upper case, which is why the
// expected texts are in upper case too.
std::string toHex(const unsigned char* data, size_t len) {
    std::unique_ptr<char, decltype(&std::free)> text(data2HEXString(data, len), &std::free);
    return text.get();
}
std::string toHex(const Bytes& b) {
    return toHex(b.data(), b.size());
}

// Draws from OpenSSL and not from the library's own generateRandom, so the inputs do not depend on
// the code under test. They differ on each run.
Bytes randomBytes(size_t n) {
    Bytes b(n);
    RAND_bytes(b.data(), static_cast<int>(n));
    return b;
}

TEST(Md5, Rfc1321Suite) {
    struct Case {
        const char* text;
        const char* digest;
    };
    // The 62-character text does not leave room in its 64-byte block for the padding byte and the
    // 8-byte length, so a second block is needed. The 80-digit text fills one block and leaves 16
    // bytes for the next.
    const Case cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<char, decltype(&std::free)> hex(getMD5(c.text), &std::free);
        ASSERT_NE(hex, nullptr);
        EXPECT_STREQ(hex.get(), c.digest) << '"' << c.text << '"';
    }
    // A null text gives a null result, unlike the empty text in the first row, which has a digest.
    EXPECT_EQ(getMD5(nullptr), nullptr);
}

TEST(Md5, UpdatesInPiecesMatchOpenSsl) {
    // Pieces that straddle the 64-byte buffer in every way a caller can feed them.
    Bytes data = randomBytes(1000);
    // The total stays at 1000 bytes, so the digest is the same for every step and only the filling
    // of the buffer changes. Step 64 hands over whole blocks, 65 leaves one more byte behind each
    // time, and 999 ends with an update of a single byte.
    for (unsigned step : {1u, 7u, 55u, 56u, 63u, 64u, 65u, 999u}) {
        PELK_MD5_CTX ctx;
        MD5Init(&ctx);
        for (size_t i = 0; i < data.size(); i += step) {
            // The last piece is cut to what is left: with step 7 the final update has 1000 - 142 x
            // 7 = 6 bytes.
            MD5Update(&ctx, data.data() + i, static_cast<unsigned>(std::min<size_t>(step, data.size() - i)));
        }
        unsigned char ours[16], theirs[16];
        MD5Final(&ctx, ours);
        unsigned int len = 0;
        EVP_Digest(data.data(), data.size(), theirs, &len, EVP_md5(), nullptr);
        EXPECT_EQ(toHex(ours, 16), toHex(theirs, 16)) << "step " << step;
    }
}

TEST(Sm4, StandardVectorAndMillionIterations) {
    // These 16 bytes serve as both key and plaintext, as in the standard's example.
    Bytes key = fromHex("0123456789ABCDEFFEDCBA9876543210");
    PELK_SM4_KEY schedule;
    ASSERT_EQ(SM4_set_key(key.data(), 16, &schedule), 1);
    unsigned char block[16], back[16];
    SM4_encrypt(key.data(), block, &schedule);
    EXPECT_EQ(toHex(block, 16), "681EDF34D206965E86B3E94F536E4246");
    // One schedule serves both directions; there is no separate key setup for decryption.
    SM4_decrypt(block, back, &schedule);
    EXPECT_EQ(toHex(back, 16), toHex(key));

    std::memcpy(block, key.data(), 16);
    for (int i = 0; i < 1000000; ++i) {
        // Input and output are the same buffer, so SM4_encrypt has to have read the whole block
        // before it writes.
        SM4_encrypt(block, block, &schedule);
    }
    EXPECT_EQ(toHex(block, 16), "595298C7C6FD271F0402F804C33D3F66");
}

TEST(Sm4, ShortKeyLeavesScheduleUntouched) {
    PELK_SM4_KEY schedule;
    // The fill makes a write visible. The first and the last of the round keys still hold it after
    // the refusal, so the short key was turned down before any of them was derived.
    std::memset(&schedule, 0xAB, sizeof schedule);
    unsigned char key[15] = {};
    EXPECT_EQ(SM4_set_key(key, 15, &schedule), 0);
    EXPECT_EQ(schedule.rk[0], 0xABABABABu);
    EXPECT_EQ(schedule.rk[31], 0xABABABABu);
}

TEST(Sm4, EcbPaddingMatchesOpenSslAndDecryptClearsPadding) {
    Bytes key = randomBytes(16);
    PELK_SM4_KEY schedule;
    SM4_set_key(key.data(), 16, &schedule);
    for (size_t len : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 100u}) {
        Bytes plain = randomBytes(len);
        // Padding adds at least one byte, so a full last block brings another block: 15 bytes give
        // 16, 16 give 32, and an empty input gives 16.
        Bytes ours(len / 16 * 16 + 16);
        SM4_ecb_encrypt(plain.data(), ours.data(), len, &schedule, 1);

        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        Bytes theirs(len + 32);
        int n1 = 0, n2 = 0;
        EVP_EncryptInit_ex(ctx, EVP_sm4_ecb(), nullptr, key.data(), nullptr);
        EVP_EncryptUpdate(ctx, theirs.data(), &n1, plain.data(), static_cast<int>(len));
        // Final writes the padded last block behind the n1 bytes already out, and the true length
        // is n1 + n2.
        EVP_EncryptFinal_ex(ctx, theirs.data() + n1, &n2);
        EVP_CIPHER_CTX_free(ctx);
        theirs.resize(static_cast<size_t>(n1 + n2));
        EXPECT_EQ(toHex(ours), toHex(theirs)) << "length " << len;

        // The 0xEE fill shows that the zeros after the text are written by the decryption and were
        // not there before.
        Bytes back(ours.size(), 0xEE);
        SM4_ecb_encrypt(ours.data(), back.data(), ours.size(), &schedule, 0);
        Bytes expected = plain;
        // Decryption hands back whole blocks with the padding turned to zeros. For 17 bytes of
        // text the output is those 17 followed by 15 zeros.
        expected.resize(ours.size(), 0);
        EXPECT_EQ(toHex(back), toHex(expected)) << "length " << len;
    }
}

TEST(Sm4, DecryptWithOversizedPadValueClearsNothing) {
    Bytes key = randomBytes(16);
    PELK_SM4_KEY schedule;
    SM4_set_key(key.data(), 16, &schedule);
    unsigned char plain[16];
    std::memset(plain, 0x41, 15);
    plain[15] = 0x20; // claims 32 bytes of padding in a 16-byte output
    unsigned char cipher[16], back[16];
    // Encrypts the bare block, so no padding is added and the last byte reaches the decryption as
    // its pad value.
    SM4_encrypt(plain, cipher, &schedule);
    SM4_ecb_encrypt(cipher, back, 16, &schedule, 0);
    // A pad value of 32 is larger than the 16 bytes of output, so nothing is cleared and the 0x20
    // itself stays in place.
    EXPECT_EQ(toHex(back, 16), toHex(plain, 16));
}

TEST(Sm4, OneCallFormSizesAndKeyRefusal) {
    Bytes key = randomBytes(16);
    struct Case {
        int inLen;
        int encrypt;
        int outLen;
    };
    // Encryption returns the padded size, 20 to 32, and decryption returns the input size even
    // when it is not a whole number of blocks, 20 to 20. The caller needs the real text length
    // from elsewhere.
    for (const Case& c : {Case{0, 1, 16}, Case{16, 1, 32}, Case{20, 1, 32}, Case{32, 0, 32}, Case{20, 0, 20}}) {
        Bytes in = randomBytes(static_cast<size_t>(c.inLen));
        unsigned char* out = nullptr;
        EXPECT_EQ(SM4(key.data(), 16, c.encrypt, in.data(), c.inLen, &out), c.outLen);
        // The output is allocated by SM4 and belongs to the caller.
        std::free(out);
    }

    // A round trip drops the padding to zeros, and leftover bytes of a decryption stay zero.
    Bytes plain = randomBytes(20);
    unsigned char* cipher = nullptr;
    unsigned char* back = nullptr;
    ASSERT_EQ(SM4(key.data(), 16, 1, plain.data(), 20, &cipher), 32);
    ASSERT_EQ(SM4(key.data(), 16, 0, cipher, 32, &back), 32);
    Bytes expected = plain;
    expected.resize(32, 0);
    EXPECT_EQ(toHex(back, 32), toHex(expected));
    std::free(cipher);
    std::free(back);

    // Length 0 goes with a null key, while -1 and 15 come with a real one. All three get the same
    // message and -1, and the output pointer is left null, so there is nothing to free.
    for (int keyLen : {0, -1, 15}) {
        unsigned char* out = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_EQ(SM4(keyLen == 0 ? nullptr : key.data(), keyLen, 1, plain.data(), 20, &out), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Key isn't null\n");
        EXPECT_EQ(out, nullptr);
    }
}

TEST(Des, KnownAnswersAndTripleDesKeyingOptions) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
        {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
    };
    for (const auto& c : cases) {
        PELK_DES_CTX ctx;
        unsigned char out[8], back[8];
        // The temporary vector lives to the end of the statement, so des_set_key may read the key
        // but must not keep a pointer to it.
        des_set_key(&ctx, fromHex(c.key).data());
        des_encrypt(&ctx, fromHex(c.plain).data(), out);
        EXPECT_EQ(toHex(out, 8), c.cipher) << c.key;
        des_decrypt(&ctx, out, back);
        EXPECT_EQ(toHex(back, 8), c.plain) << c.key;

        // Two equal keys collapse triple DES to single DES.
        PELK_DES3_CTX ctx3;
        // Triple DES encrypts with the first key, decrypts with the second and encrypts with the
        // first again. With equal keys the first two steps cancel out.
        des3_set_2keys(&ctx3, fromHex(c.key).data(), fromHex(c.key).data());
        des3_encrypt(&ctx3, fromHex(c.plain).data(), out);
        EXPECT_EQ(toHex(out, 8), c.cipher) << c.key;
    }
}

TEST(Des, MatchesOpenSslOnRandomKeys) {
    for (int i = 0; i < 50; ++i) {
        Bytes k1 = randomBytes(8), k2 = randomBytes(8), k3 = randomBytes(8), block = randomBytes(8);
        DES_key_schedule s1, s2, s3;
        // The unchecked form is needed because random bytes rarely have the odd parity that the
        // checking form demands. DES ignores the parity bits, so both libraries should still
        // agree.
        DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(k1.data()), &s1);
        DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(k2.data()), &s2);
        DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(k3.data()), &s3);
        DES_cblock single, two, three;
        DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(block.data()), &single, &s1, DES_ENCRYPT);
        // Two-key triple DES uses the first schedule again as the third, which is what
        // des3_set_2keys has to match.
        DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock*>(block.data()), &two, &s1, &s2, &s1, DES_ENCRYPT);
        DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock*>(block.data()), &three, &s1, &s2, &s3, DES_ENCRYPT);

        unsigned char out[8], back[8];
        PELK_DES_CTX ctx;
        des_set_key(&ctx, k1.data());
        des_encrypt(&ctx, block.data(), out);
        EXPECT_EQ(toHex(out, 8), toHex(single, 8));

        PELK_DES3_CTX ctx2, ctx3;
        des3_set_2keys(&ctx2, k1.data(), k2.data());
        des3_encrypt(&ctx2, block.data(), out);
        EXPECT_EQ(toHex(out, 8), toHex(two, 8));
        // The context set up for encryption also decrypts, with no second key setup.
        des3_decrypt(&ctx2, out, back);
        EXPECT_EQ(toHex(back, 8), toHex(block));

        des3_set_3keys(&ctx3, k1.data(), k2.data(), k3.data());
        des3_encrypt(&ctx3, block.data(), out);
        EXPECT_EQ(toHex(out, 8), toHex(three, 8));
        des3_decrypt(&ctx3, out, back);
        EXPECT_EQ(toHex(back, 8), toHex(block));
    }
}

TEST(Encoding, Hex2ByteStopRule) {
    struct Case {
        const char* text;
        int len;
        int result;
        Bytes out; // the whole 4-byte buffer afterwards, which starts filled with 0xEE
    };
    // On success a zero follows the data, so a caller must provide len / 2 + 1 bytes: four
    // characters write 0x0A, 0x1B and 0x00, and the fourth byte keeps its fill. A negative length
    // acts like an empty text and writes the zero alone.
    const Case cases[] = {
        {"0a1B", 4, 1, {0x0A, 0x1B, 0x00, 0xEE}},
        {"0a1B7", 5, 1, {0x0A, 0x1B, 0x00, 0xEE}}, // an odd last character is ignored
        {"g0a1", 4, 0, {0xEE, 0xEE, 0xEE, 0xEE}},  // the first pair fails: nothing written
        {"0aZ1", 4, 0, {0x0A, 0xEE, 0xEE, 0xEE}},  // stops at the second pair, no terminator
        {"", 0, 1, {0x00, 0xEE, 0xEE, 0xEE}},
        {"0a1B", -4, 1, {0x00, 0xEE, 0xEE, 0xEE}},
    };
    for (const auto& c : cases) {
        Bytes out(4, 0xEE);
        EXPECT_EQ(hex2Byte(c.text, c.len, out.data()), c.result) << c.text;
        EXPECT_EQ(toHex(out), toHex(c.out)) << c.text;
    }
    // A null output buffer is refused with 0, though the text itself is valid.
    EXPECT_EQ(hex2Byte("0a", 2, nullptr), 0);
}

TEST(Encoding, HexAndBase64Texts) {
    const unsigned char bytes[] = {0x00, 0xAB, 0xCD, 0xEF, 0x7F};
    EXPECT_EQ(toHex(bytes, 5), "00ABCDEF7F");
    // No bytes give an empty string and not a null pointer, since toHex builds a string from the
    // result.
    EXPECT_EQ(toHex(bytes, 0), "");

    struct Case {
        const char* plain;
        const char* encoded;
    };
    for (const Case& c :
         {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"}, Case{"foobar", "Zm9vYmFy"}}) {
        std::unique_ptr<char, decltype(&std::free)> text(
            base64(reinterpret_cast<const unsigned char*>(c.plain), std::strlen(c.plain)), &std::free);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text.get(), c.encoded);
    }
    // Long inputs stay on one line.
    Bytes big(200, 0x5A);
    std::unique_ptr<char, decltype(&std::free)> text(base64(big.data(), big.size()), &std::free);
    // 200 bytes are 66 groups of three and two bytes over: 66 x 4 + 4 = 268 characters, padding
    // included.
    EXPECT_EQ(std::strlen(text.get()), 268u);
    EXPECT_EQ(std::strchr(text.get(), '\n'), nullptr);
}

TEST(Encoding, RandomFillsWholeBuffer) {
    // A buffer larger than one read of the device is filled to its end.
    Bytes buf(1 << 20, 0);
    ASSERT_EQ(generateRandom(buf.data(), buf.size()), 1);
    size_t zerosAtEnd = 0;
    // Had the fill stopped early, these last 64 bytes would still be zero. Random bytes hold about
    // one zero in 256, so ten or more among 64 is practically ruled out.
    for (size_t i = buf.size() - 64; i < buf.size(); ++i) {
        zerosAtEnd += buf[i] == 0;
    }
    EXPECT_LT(zerosAtEnd, 10u);
    Bytes other(32);
    ASSERT_EQ(generateRandom(other.data(), other.size()), 1);
    // A second call must not repeat the start of the first one, as a generator that restarts from
    // the same state would.
    EXPECT_NE(toHex(other), toHex(Bytes(buf.begin(), buf.begin() + 32)));
}

} // namespace

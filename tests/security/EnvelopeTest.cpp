// Key slots, the curve builder, sm2Encrypt and the two standard envelopes, opened with
// test-generated private keys and OpenSSL's RSA, RC4, SM2 and SM4.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "security/crypto/Envelopes.h"
#include "security/crypto/KeySlots.h"
#include "security/crypto/RsaKeyCache.h"
#include "tests/security/EnvelopeTestSupport.h"

namespace {

using envtest::capture;
using sm2test::Bytes;
using sm2test::hexOf;

// The SM2 parameters as hex text: field prime, coefficients a and b, generator x and y, and group
// order. kA is kP minus 3, which shows in the last digit, C against F. The Curve test compares the
// group built from them with OpenSSL's own, so a mistyped digit shows up there.
const char* kP = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF";
const char* kA = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC";
const char* kB = "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93";
const char* kGx = "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7";
const char* kGy = "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0";
const char* kN = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123";

// Takes ownership of a string the library allocated: copies it, then releases it with std::free,
// so the caller must not use the pointer again. A null pointer gives an empty string, and freeing
// null does nothing.
std::string take(char* text) {
    std::string s = text == nullptr ? "" : text;
    std::free(text);
    return s;
}

class Slots : public testing::Test {
protected:
    // The slot outlives a single call, so a key left by one test would still be there for the
    // next. The result is ignored because a test may already have emptied the slot.
    void TearDown() override { finalize(); }
};

TEST_F(Slots, InitialiseAndFinalize) {
    // Nothing is stored yet, so a null text reports 0 and finalize finds nothing to release.
    EXPECT_EQ(initializeWithEnvelopPublicKey(nullptr), 0);
    EXPECT_EQ(finalize(), 0);

    EXPECT_EQ(initializeWithEnvelopPublicKey("ABCDEF"), 1);
    EXPECT_EQ(initializeWithEnvelopPublicKey(nullptr), 0); // a missing text leaves the slot
    // The 1 proves that the null call above kept "ABCDEF"; the second finalize then reports 0
    // because the slot is already empty.
    EXPECT_EQ(finalize(), 1);
    EXPECT_EQ(finalize(), 0);

    // An empty text after a good one empties the slot, and the envelope then refuses.
    EXPECT_EQ(initializeWithEnvelopPublicKey("ABCDEF"), 1);
    EXPECT_EQ(initializeWithEnvelopPublicKey(""), 0);
    char* out = nullptr;
    auto o = capture([&] { EXPECT_EQ(encryptStandard("20240101", "x", &out), 0); });
    EXPECT_EQ(o.err, "You must initialize the library first!\n");
    EXPECT_EQ(out, nullptr);

    // Only the envelope slot decides finalize's result.
    EXPECT_EQ(initializeWithPlatformPublicKey("ABCDEF"), 1);
    EXPECT_EQ(finalize(), 0);
    EXPECT_EQ(getDegree(), 83);
}

TEST(Curve, BuildsTheSm2CurveAndRefusesBadParameters) {
    // The wrapper owns the returned group and frees it at the end of the test.
    sm2test::Group sm2(getUDFCurve(kP, kA, kB, kGx, kGy, kN));
    ASSERT_NE(sm2, nullptr);
    sm2test::Group theirs(EC_GROUP_new_by_curve_name(NID_sm2));
    // EC_GROUP_cmp returns 0 for equal groups, so this is a match and not a failure.
    EXPECT_EQ(EC_GROUP_cmp(sm2.get(), theirs.get(), nullptr), 0);

    // The curve y^2 = x^3 + x + (p - 1) holds the point (2, 3) for every odd p: only the
    // primality test tells p from the composite 3p.
    auto pointCurve = [](const BIGNUM* p) {
        // With b = p - 1, the point x = 2 gives 8 + 2 + p - 1 = p + 9, which is 9 modulo p, the
        // square of y = 3. Deriving b from the p passed in keeps this true for 3p as well.
        sm2test::Bn b(BN_dup(p));
        BN_sub_word(b.get(), 1);
        char* pHex = BN_bn2hex(p);
        char* bHex = BN_bn2hex(b.get());
        EC_GROUP* group = getUDFCurve(pHex, "1", bHex, "2", "3", kN);
        // BN_bn2hex allocates with OpenSSL's allocator, so its strings go back through
        // OPENSSL_free, and only after getUDFCurve has read them.
        OPENSSL_free(pHex);
        OPENSSL_free(bHex);
        return sm2test::Group(group);
    };
    sm2test::Bn prime = sm2test::bn(kP);
    sm2test::Bn composite(BN_dup(prime.get()));
    BN_mul_word(composite.get(), 3);
    EXPECT_NE(pointCurve(prime.get()), nullptr);
    EXPECT_EQ(pointCurve(composite.get()), nullptr);
    // The x coordinate is passed again as y, so each number is valid hex but the pair is no point
    // of the curve.
    EXPECT_EQ(getUDFCurve(kP, kA, kB, kGx, kGx, kN), nullptr); // generator off the curve
    EXPECT_EQ(getUDFCurve(kP, "zz", kB, kGx, kGy, kN), nullptr);
    EXPECT_EQ(getUDFCurve(kP, kA, kB, kGx, kGy, nullptr), nullptr);
}

TEST(Sm2Encrypt, LayoutsDecryptWithOpenSsl) {
    envtest::Sm2Pair pair = envtest::sm2Pair();
    Bytes message(16);
    for (size_t i = 0; i < message.size(); ++i) {
        // Gives the bytes 0, 7, 14 up to 105, all different, so a misplaced or swapped part of the
        // plaintext would be noticed.
        message[i] = static_cast<unsigned char>(i * 7);
    }
    // The order value selects the ciphertext layout, and the decrypting helper gets the same value
    // to split the parts correctly.
    for (int order : {0, 1}) {
        unsigned char* out = nullptr;
        size_t len = 0;
        ASSERT_EQ(sm2Encrypt(message.data(), 16, pair.pubText.c_str(), &out, &len, order), 1);
        // 64 bytes of point coordinates, a 32-byte digest and 16 bytes of message make 112. A
        // leading point-format byte would make it 113.
        ASSERT_EQ(len, 112u);
        Bytes cipher(out, out + len);
        std::free(out);
        EXPECT_EQ(hexOf(envtest::sm2Decrypt(pair.key.get(), cipher, order)), hexOf(message)) << order;
    }

    struct Case {
        const char* name;
        const unsigned char* data;
        size_t len;
        // False passes a null pointer in place of the output argument. Each case spoils a single
        // input, so the expected message identifies the check that refused it.
        bool outGiven;
        bool lenGiven;
        std::string key;
        const char* message;
    };
    // Repeats the 64 digits of x where y belongs. The text keeps its full length, so the length
    // check cannot be what refuses it.
    const std::string offCurve = pair.pubText.substr(0, 64) + pair.pubText.substr(0, 64);
    const Case cases[] = {
        {"no data", nullptr, 16, true, true, pair.pubText, "The input text does not exist!\n"},
        {"no length", message.data(), 0, true, true, pair.pubText, "The input text length is not correct!\n"},
        {"no out", message.data(), 16, false, true, pair.pubText,
         "You must supply a out pointer to retrieve the ciphered text!\n"},
        {"no outLen", message.data(), 16, true, false, pair.pubText,
         "You must supply a out pointer to retrieve the ciphered text's length!\n"},
        {"no key", message.data(), 16, true, true, "",
         "You must initialize the library with the platform public key modulus first!\n"},
        {"short key", message.data(), 16, true, true, pair.pubText.substr(0, 127), ""},
        {"point off the curve", message.data(), 16, true, true, offCurve, ""},
    };
    for (const auto& c : cases) {
        unsigned char* out = nullptr;
        size_t len = 0;
        auto o = capture([&] {
            // An empty key in the table stands for a null pointer here. The last two cases expect
            // a refusal with no message at all.
            EXPECT_EQ(sm2Encrypt(c.data, c.len, c.key.empty() ? nullptr : c.key.c_str(), c.outGiven ? &out : nullptr,
                                 c.lenGiven ? &len : nullptr, 0),
                      0)
                << c.name;
        });
        EXPECT_EQ(o.err, c.message) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
    }
}

class StandardEnvelope : public Slots {};

TEST_F(StandardEnvelope, OpensWithThePrivateKey) {
    struct Case {
        int bits;
        // The eight decimal digits that open the decoded envelope. An RSA block is 128 bytes for
        // 1024 bits and 256 for 2048, and 268 - 140 is that same 128, although the two texts
        // differ in length.
        const char* lengthDigits;
        const char* text;
    };
    for (const Case& c : {Case{1024, "00000140", "123456"}, Case{2048, "00000268", ""}}) {
        envtest::RsaPair rsa = envtest::rsaPair(c.bits);
        // Text after the leading hex digits of a key is ignored.
        std::string keyText = rsa.modulusHex + "\n-- trailing note";
        ASSERT_EQ(initializeWithEnvelopPublicKey(keyText.c_str()), 1);
        char* out = nullptr;
        ASSERT_EQ(encryptStandard("20240102153000", c.text, &out), 1);
        std::string envelope = take(out);
        // The base64 must be one unbroken line; OpenSSL's encoders can insert line breaks.
        EXPECT_EQ(envelope.find('\n'), std::string::npos);
        Bytes raw = envtest::fromBase64(envelope);
        EXPECT_EQ(std::string(raw.begin(), raw.begin() + 8), c.lengthDigits);
        // The plaintext is "S", the timestamp, ":" and the text, so an empty text still leaves
        // "S20240102153000:".
        EXPECT_EQ(envtest::openStandard(envelope, rsa.key.get()), std::string("S20240102153000:") + c.text);

        // A fresh content key every time.
        ASSERT_EQ(encryptStandard("20240102153000", c.text, &out), 1);
        EXPECT_NE(take(out), envelope);
    }
}

TEST_F(StandardEnvelope, RefusesMissingInputsAndWeakModuli) {
    envtest::RsaPair weak = envtest::rsaPair(512);
    struct Case {
        const char* name;
        const char* slot;
        const char* timestamp;
        const char* text;
        bool outGiven;
        const char* message;
    };
    const Case cases[] = {
        {"no timestamp", "ABCD", nullptr, "x", true, "The timestamp does not exist!\n"},
        {"no text", "ABCD", "1", nullptr, true, "The input text does not exist!\n"},
        {"no out", "ABCD", "1", "x", false, "You must supply a out pointer to retrieve the ciphered text!\n"},
        {"no key", nullptr, "1", "x", true, "You must initialize the library first!\n"},
        {"not hex", "xyz", "1", "x", true, "Importing the RSA public key 's modulus failed!\n"},
        {"512-bit modulus", weak.modulusHex.c_str(), "1", "x", true,
         "Importing the RSA public key 's modulus failed!\n"},
    };
    for (const auto& c : cases) {
        // A null text leaves the slot as it was, so without this call the "no key" case would
        // still find "ABCD" from the case before.
        finalize();
        // The slot takes text without judging it as a key: "xyz" is stored, and the refusal comes
        // later from encryptStandard.
        initializeWithEnvelopPublicKey(c.slot);
        char* out = nullptr;
        auto o = capture([&] { EXPECT_EQ(encryptStandard(c.timestamp, c.text, c.outGiven ? &out : nullptr), 0); });
        EXPECT_EQ(o.err, c.message) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
    }
}

// Keys kept by a caller serve only the exact text they were made from: each step below gives what the
// library gives without kept keys (the same result, the same messages, an envelope that opens with the
// step's own private key), a changed key is used at once, and a refused text is refused every time.
TEST_F(StandardEnvelope, KeptKeysServeOnlyTheirOwnTextAndAChangedKeyIsUsedAtOnce) {
    envtest::RsaPair a = envtest::rsaPair(1024);
    envtest::RsaPair b = envtest::rsaPair(2048);
    envtest::RsaPair weak = envtest::rsaPair(512);
    const std::string aWithNote = a.modulusHex + "\n-- trailing note";
    struct Step {
        const char* name;
        const std::string* slot;
        EVP_PKEY* opener; // null: refused
    };
    const std::string notHex = "xyz";
    // The order matters: a repeat can reuse a kept key, a switch to b and back must not serve the
    // other key, and a repeated bad text must not pass the second time. The note changes the text
    // but not the modulus.
    const Step steps[] = {
        {"a", &a.modulusHex, a.key.get()},
        {"a again", &a.modulusHex, a.key.get()},
        {"b", &b.modulusHex, b.key.get()},
        {"a after b", &a.modulusHex, a.key.get()},
        {"not hex", &notHex, nullptr},
        {"not hex again", &notHex, nullptr},
        {"a with a note", &aWithNote, a.key.get()},
        {"a weak modulus", &weak.modulusHex, nullptr},
        {"b after a refusal", &b.modulusHex, b.key.get()},
    };
    // Declared outside the loops so that one cache meets every step and a stale key has a chance
    // to show.
    pelk::RsaKeyCache cache;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (bool kept : {false, true}) {
            SCOPED_TRACE(kept ? "with kept keys" : "without");
            // The optional opens a scope for the kept run alone and closes it at the end of each
            // pass, including the early continue.
            std::optional<pelk::RsaKeyCache::Scope> scope;
            if (kept) {
                scope.emplace(cache);
            }
            ASSERT_EQ(initializeWithEnvelopPublicKey(step.slot->c_str()), 1);
            char* out = nullptr;
            // Matches neither expected result. The value is checked after the capture because an
            // ASSERT inside the lambda would leave only the lambda.
            int result = -1;
            auto o = capture([&] { result = encryptStandard("20240102153000", "123456", &out); });
            // Emptying the slot here does not disturb the lookups below, which go by the key text.
            finalize();
            if (step.opener == nullptr) {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(out, nullptr);
                EXPECT_EQ(o.err, "Importing the RSA public key 's modulus failed!\n");
                // A refused text must leave no kept key, even while the scope is open.
                EXPECT_EQ(pelk::RsaKeyCache::keptKey(step.slot->c_str()), nullptr);
                continue;
            }
            ASSERT_EQ(result, 1);
            EXPECT_EQ(o.err, "");
            EXPECT_EQ(envtest::openStandard(take(out), step.opener), "S20240102153000:123456");
            // Kept only while a scope of the cache is open.
            EVP_PKEY* held = pelk::RsaKeyCache::keptKey(step.slot->c_str());
            EXPECT_EQ(held != nullptr, kept);
            // The lookup hands the caller a reference to release. In the run without a scope it is
            // null, which EVP_PKEY_free accepts.
            EVP_PKEY_free(held);
        }
    }
}

TEST_F(StandardEnvelope, Sm2EnvelopeOpensWithThePrivateKey) {
    envtest::Sm2Pair pair = envtest::sm2Pair();
    ASSERT_EQ(initializeWithEnvelopPublicKey(pair.pubText.c_str()), 1);
    struct Case {
        const char* text;
        // Padded body length in decimal. The prefix takes 12 bytes, so an empty text pads to 16,
        // and the 22-character text makes 34 and pads to 48.
        const char* bodyDigits;
    };
    // "S" + 10-digit timestamp + ":" + 4 characters = 16 bytes: a whole block of padding follows.
    for (const Case& c : {Case{"abcd", "00000032"}, Case{"", "00000016"}, Case{"a longer password text", "00000048"}}) {
        char* out = nullptr;
        ASSERT_EQ(encryptSM2Standard("1700000000", c.text, &out), 1);
        std::string envelope = take(out);
        Bytes raw = envtest::fromBase64(envelope);
        // The digits sit at bytes 132 to 139 whatever the text length, so the parts before them
        // have a fixed size.
        EXPECT_EQ(std::string(raw.begin() + 132, raw.begin() + 140), c.bodyDigits) << c.text;
        EXPECT_EQ(envtest::openSm2Standard(envelope, pair.key.get()), std::string("S1700000000:") + c.text);
    }

    // An RSA modulus in the slot is no SM2 key.
    initializeWithEnvelopPublicKey("ABCDEF");
    char* out = nullptr;
    auto o = capture([&] { EXPECT_EQ(encryptSM2Standard("1", "x", &out), 0); });
    EXPECT_EQ(o.err, "sm2 encryption failed!\n");
}

} // namespace

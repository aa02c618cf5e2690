// PIN blocks and every mode of pelkEncrypt: each output opened with test-generated private keys
// down to its inner block, and the checks and messages of the failing paths.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <openssl/des.h>

#include "security/crypto/KeySlots.h"
#include "security/crypto/Md5.h"
#include "security/crypto/PelkEncrypt.h"
#include "security/crypto/PinBlocks.h"
#include "tests/security/EnvelopeTestSupport.h"

namespace {

using envtest::capture;
using sm2test::Bytes;
using sm2test::hex;
using sm2test::hexOf;

TEST(PinBlocks, PlainAndAccountBlocks) {
    struct Case {
        const char* name;
        int width; // 16 or 32
        const char* pin;
        const char* account; // null: the plain block
        int result;
        const char* block;
    };
    // A block is the length in two decimal digits, the PIN, then F up to the width, so 16 wide
    // holds at most 12 characters. With an account, its digits before the last one are XORed in
    // from the right: 34FFFFFFFFFF with 987654321098 gives AC89ABCDEF67. A one-digit account has
    // nothing left after that drop and changes nothing; "ab" comes out as "AB".
    const Case cases[] = {
        {"six digits", 16, "123456", nullptr, 16, "06123456FFFFFFFF"},
        {"empty PIN", 16, "", nullptr, 16, "00FFFFFFFFFFFFFF"},
        {"13 characters", 16, "1234567890123", nullptr, -1, ""},
        {"missing PIN", 16, nullptr, nullptr, -1, ""},
        {"32 wide", 32, "1234", nullptr, 32, "041234FFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {"31 characters keep 30", 32, "1234567890123456789012345678901", nullptr, 32,
         "31123456789012345678901234567890"},
        {"32 characters", 32, "12345678901234567890123456789012", nullptr, -1, ""},
        {"ISO 9564 format 0", 16, "1234", "43219876543210987", 16, "0412AC89ABCDEF67"},
        {"16-digit account uses d4 to d15", 16, "1234", "1234567890123456", 16, "0412719876FEDCBA"},
        {"one-character account", 16, "12ab", "7", 16, "0412ABFFFFFFFFFF"},
        {"account, PIN too long", 16, "1234567890123", "43219876543210987", -1, ""},
        {"32-wide account", 32, "1234", "6222021234567890123", 32, "041234FFFFFFFFFFFFFDEDCBA9876FED"},
    };
    for (const auto& c : cases) {
        // Zeroed for each case, so a refused call has to leave an empty string here to match the
        // "" in the table.
        char out[40] = {};
        int result = 0;
        // In this table a null account selects the plain functions, so a null account given to the
        // account function has to be checked apart, after the loop.
        if (c.account == nullptr) {
            result = c.width == 16 ? getPINBlock(c.pin, out) : getPINBlock32(c.pin, out);
        } else {
            result = c.width == 16 ? getPINBlockWithAccNo(c.pin, c.account, out)
                                   : getPINBlockWithAccNo32(c.pin, c.account, out);
        }
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_STREQ(out, c.block) << c.name;
    }
    char out[20] = {};
    EXPECT_EQ(getPINBlockWithAccNo("1234", nullptr, out), -1);
    EXPECT_EQ(getPINBlock("1234", nullptr), -1);
}

// Key pairs made once per test process.
struct Keys {
    // Envelope and platform have separate pairs, so a mode that encrypted with the wrong slot's
    // key could not be opened by the private key the test uses.
    envtest::RsaPair envelopeRsa = envtest::rsaPair(1024);
    envtest::RsaPair platformRsa = envtest::rsaPair(1024);
    envtest::Sm2Pair envelopeSm2 = envtest::sm2Pair();
    envtest::Sm2Pair platformSm2 = envtest::sm2Pair();
};
// Built at the first call and then shared, which spares new RSA keys for each mode. fillSlots and
// the open helpers must both go through here so that the public and private halves match.
Keys& keys() {
    static Keys k;
    return k;
}

enum class Kind { None, Rsa, Sm2 };

// Which key each slot needs per mode.
Kind envelopeKind(unsigned mode) {
    // Mode 1 produces no envelope and so needs no envelope key. The same border at 19 decides in
    // inner() which opener is used; the two must change together.
    return mode == 1 ? Kind::None : mode >= 19 ? Kind::Sm2 : Kind::Rsa;
}
Kind platformKind(unsigned mode) {
    // Modes 0 and 19 put the text straight into the envelope and mode 2 encrypts with the envelope
    // key alone, so they need no platform key. The default covers the SM2 modes 9 to 12, 14 to 18,
    // 20 and 21.
    switch (mode) {
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 13:
        return Kind::Rsa;
    case 0:
    case 2:
    case 19:
        return Kind::None;
    default:
        return Kind::Sm2;
    }
}

// Empties both slots first and then fills only what the mode is said to need, so a success also
// proves that the mode does not rely on the other slot.
void fillSlots(unsigned mode) {
    finalize();
    auto& k = keys();
    if (envelopeKind(mode) == Kind::Rsa) {
        initializeWithEnvelopPublicKey(k.envelopeRsa.modulusHex.c_str());
    } else if (envelopeKind(mode) == Kind::Sm2) {
        initializeWithEnvelopPublicKey(k.envelopeSm2.pubText.c_str());
    }
    if (platformKind(mode) == Kind::Rsa) {
        initializeWithPlatformPublicKey(k.platformRsa.modulusHex.c_str());
    } else if (platformKind(mode) == Kind::Sm2) {
        initializeWithPlatformPublicKey(k.platformSm2.pubText.c_str());
    }
}

const char* kStamp = "20240102153000";

// The text inside the mode's outer layer: the envelope's P without "S<timestamp>:", or the raw
// Base64 output of modes 1 and 2.
std::string inner(unsigned mode, const std::string& out) {
    // Opens the outer layer with the envelope's private key and checks that it begins with
    // "S20240102153000:", 16 characters, before cutting them off. Modes 1 and 2 have no such
    // layer, so their Base64 goes to the check as it is.
    auto& k = keys();
    if (mode == 1 || mode == 2) {
        return out;
    }
    std::string p = mode >= 19 ? envtest::openSm2Standard(out, k.envelopeSm2.key.get())
                               : envtest::openStandard(out, k.envelopeRsa.key.get());
    std::string prefix = std::string("S") + kStamp + ":";
    EXPECT_EQ(p.substr(0, prefix.size()), prefix) << "mode " << mode;
    return p.substr(prefix.size());
}

// With pkcs1 false the whole 128-byte block comes back, so a test can look at its fill; with true
// the padding is already stripped and just the text remains.
Bytes platformRsaOpen(const std::string& hexText, bool pkcs1) {
    return envtest::rsaDecrypt(keys().platformRsa.key.get(), hex(hexText), pkcs1);
}
// The order has to match the mode: the checks pass 1 for modes 20 and 21 and 0 for modes 9 to 18.
Bytes platformSm2Open(const std::string& hexText, int order) {
    return envtest::sm2Decrypt(keys().platformSm2.key.get(), hex(hexText), order);
}

// There is no bounds check here, so the range asked for must lie within b.
std::string ascii(const Bytes& b, size_t from, size_t len) {
    return std::string(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + len));
}

// An empty range counts as nonzero, which suits a block with no fill.
bool nonZero(const Bytes& b, size_t from, size_t len) {
    for (size_t i = from; i < from + len; ++i) {
        if (b[i] == 0) {
            return false;
        }
    }
    return true;
}

// 00 02, nonzero fill, 00, tag, length digits, text, filling the block exactly.
void expectPadded(const Bytes& block, const std::string& tag, const std::string& digits, const std::string& text) {
    // The 5 are the bytes 00 02, the 00 after the fill and the two length digits. Mode 4 with 8
    // characters has 128 - 5 - 3 - 8 = 112 fill bytes, mode 9 with 6 has 32 - 5 - 8 - 6 = 13.
    size_t fill = block.size() - 5 - tag.size() - text.size();
    // The fill is unsigned: for an empty block it wraps to a huge number, and this stops the check
    // before block[0] is read.
    ASSERT_GT(block.size(), fill + 3);
    EXPECT_EQ(block[0], 0x00);
    EXPECT_EQ(block[1], 0x02);
    EXPECT_TRUE(nonZero(block, 2, fill));
    EXPECT_EQ(block[2 + fill], 0x00);
    // Ends exactly at the end of the block, so together with the lines above it accounts for each
    // byte.
    EXPECT_EQ(ascii(block, 3 + fill, tag.size() + 2 + text.size()), tag + digits + text);
}

struct ModeCase {
    unsigned mode;
    const char* text;
    const char* account;
    // Gets the text inside the outer layer and the original input. An ASSERT in it leaves only
    // this function; the loop goes on with the next case.
    std::function<void(const std::string& inner, const std::string& text)> check;
};

TEST(PelkEncrypt, EveryModeOpensToItsInnerBlock) {
    const ModeCase cases[] = {
        {0, "pass1234", nullptr, [](const std::string& in, const std::string& t) { EXPECT_EQ(in, t); }},
        {1, "pass1234", nullptr,
         [](const std::string& in, const std::string&) {
             // The block is "08", the text and nonzero fill, 10 + 118 = 128 bytes, opened without
             // stripping any padding. Mode 3 makes the same block but sends it as hex inside the
             // envelope.
             Bytes block = envtest::rsaDecrypt(keys().platformRsa.key.get(), envtest::fromBase64(in), false);
             ASSERT_EQ(block.size(), 128u);
             EXPECT_EQ(ascii(block, 0, 10), "08pass1234");
             EXPECT_TRUE(nonZero(block, 10, 118));
         }},
        {2, "pass1234", nullptr,
         [](const std::string& in, const std::string& t) {
             // Here the private key is the envelope's, although the result has no envelope around
             // it.
             Bytes plain = envtest::rsaDecrypt(keys().envelopeRsa.key.get(), envtest::fromBase64(in), true);
             EXPECT_EQ(ascii(plain, 0, plain.size()), t);
         }},
        {3, "pass1234", nullptr,
         [](const std::string& in, const std::string&) {
             Bytes block = platformRsaOpen(in, false);
             ASSERT_EQ(block.size(), 128u);
             EXPECT_EQ(ascii(block, 0, 10), "08pass1234");
             EXPECT_TRUE(nonZero(block, 10, 118));
         }},
        {4, "pass1234", nullptr,
         [](const std::string& in, const std::string& t) { expectPadded(platformRsaOpen(in, false), "011", "08", t); }},
        {5, "pass1234", nullptr,
         [](const std::string& in, const std::string& t) {
             expectPadded(platformRsaOpen(in, false), "06888888", "08", t);
         }},
        {6, "pass1234", nullptr,
         [](const std::string& in, const std::string& t) {
             Bytes plain = platformRsaOpen(in, true);
             EXPECT_EQ(ascii(plain, 0, plain.size()), t);
         }},
        {7, "1234", nullptr,
         [](const std::string& in, const std::string&) {
             // 16 hex characters of DES ciphertext come first, then 256 hex characters for the
             // 128-byte RSA block that carries the DES key.
             ASSERT_EQ(in.size(), 16u + 256u);
             Bytes block = platformRsaOpen(in.substr(16), false);
             ASSERT_EQ(block.size(), 128u);
             EXPECT_EQ(hexOf(Bytes(block.begin(), block.begin() + 2)), "0002");
             EXPECT_TRUE(nonZero(block, 2, 95));
             // 00 ends the fill and 30 1C opens a DER sequence of 28 bytes: 04 10 with the 16-byte
             // key, then 04 08 with 8 bytes, so 2 + 16 + 2 + 8. The key therefore sits at 102 to
             // 117.
             EXPECT_EQ(hexOf(Bytes(block.begin() + 97, block.begin() + 102)), "00301C0410");
             EXPECT_EQ(hexOf(Bytes(block.begin() + 118, block.end())), "04089999999999999999");
             Bytes key(block.begin() + 102, block.begin() + 118);
             for (unsigned char b : key) {
                 EXPECT_EQ(__builtin_popcount(b) % 2, 1) << "odd parity";
             }
             DES_key_schedule k1, k2;
             // The unchecked call does not test parity itself, which is why the loop above does.
             DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(key.data()), &k1);
             DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(key.data() + 8), &k2);
             Bytes cipher = hex(in.substr(0, 16));
             DES_cblock plain;
             // Two-key triple DES: the first half of the key is used again as the third key.
             DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock*>(cipher.data()), &plain, &k1, &k2, &k1, DES_DECRYPT);
             // The digits are packed two to a byte and filled with F to the 8 bytes of one DES
             // block.
             EXPECT_EQ(hexOf(plain, 8), "1234FFFFFFFFFFFF");
         }},
        {8, "0A1B2C", nullptr,
         [](const std::string& in, const std::string&) { EXPECT_EQ(hexOf(platformRsaOpen(in, true)), "0A1B2C"); }},
        {9, "123456", nullptr,
         [](const std::string& in, const std::string& t) {
             Bytes block = platformSm2Open(in, 0);
             ASSERT_EQ(block.size(), 32u);
             expectPadded(block, "06888888", "06", t);
         }},
        {10, "123456", nullptr,
         [](const std::string& in, const std::string&) {
             Bytes block = platformSm2Open(in, 0);
             // The block keeps a fixed 32 bytes, so its size does not tell the PIN's length; the
             // "06" in front does.
             ASSERT_EQ(block.size(), 32u);
             EXPECT_EQ(ascii(block, 0, 8), "06123456");
         }},
        {11, "pass", nullptr,
         [](const std::string& in, const std::string& t) {
             Bytes plain = platformSm2Open(in, 0);
             EXPECT_EQ(ascii(plain, 0, plain.size()), t);
         }},
        {12, "0a1b2c", nullptr,
         [](const std::string& in, const std::string&) { EXPECT_EQ(hexOf(platformSm2Open(in, 0)), "0A1B2C"); }},
        {13, "pass1234", nullptr,
         [](const std::string& in, const std::string& t) {
             // The RSA result is Base64 here, where mode 6 sends the same kind of ciphertext as
             // hex.
             Bytes plain = envtest::rsaDecrypt(keys().platformRsa.key.get(), envtest::fromBase64(in), true);
             EXPECT_EQ(ascii(plain, 0, plain.size()), t);
         }},
        {14, "123456", nullptr,
         [](const std::string& in, const std::string&) {
             EXPECT_EQ(hexOf(platformSm2Open(in, 0)), "06123456FFFFFFFF");
         }},
        {15, "1234", "43219876543210987",
         [](const std::string& in, const std::string&) {
             // The account block is packed into 8 bytes. Mode 17 below instead encrypts its
             // 32-wide block as 32 characters, so that check compares text and not hex.
             EXPECT_EQ(hexOf(platformSm2Open(in, 0)), "0412AC89ABCDEF67");
         }},
        {16, "pass", nullptr,
         [](const std::string& in, const std::string&) {
             Bytes plain = platformSm2Open(in, 0);
             EXPECT_EQ(ascii(plain, 0, plain.size()), "020004pass");
         }},
        {17, "1234", "6222021234567890123",
         [](const std::string& in, const std::string&) {
             Bytes plain = platformSm2Open(in, 0);
             EXPECT_EQ(ascii(plain, 0, plain.size()), "041234FFFFFFFFFFFFFDEDCBA9876FED");
         }},
        {18, "123456", nullptr,
         [](const std::string& in, const std::string&) {
             EXPECT_EQ(hexOf(platformSm2Open(in, 0)), "06123456FFFFFFFFFFFFFFFFFFFFFFFF");
         }},
        {18, "12g456", nullptr,
         [](const std::string& in, const std::string&) {
             // Decoding stops at the pair "g4": the rest of the field stays zero.
             EXPECT_EQ(hexOf(platformSm2Open(in, 0)), "06120000000000000000000000000000");
         }},
        {18, "123456789012345678901234567890", nullptr,
         [](const std::string& in, const std::string&) {
             // The length byte is binary in this mode, 30 digits giving 1E, unlike the decimal
             // digits of the blocks in PinBlocks.h. With 15 bytes of digits the 16-byte field is
             // full and no F remains.
             EXPECT_EQ(hexOf(platformSm2Open(in, 0)), "1E123456789012345678901234567890");
         }},
        {19, "pass1234", nullptr, [](const std::string& in, const std::string& t) { EXPECT_EQ(in, t); }},
        {20, "123456", nullptr,
         [](const std::string& in, const std::string&) {
             // The same block as in mode 18, but the ciphertext is read with order 1.
             EXPECT_EQ(hexOf(platformSm2Open(in, 1)), "06123456FFFFFFFFFFFFFFFFFFFFFFFF");
         }},
        {21, "pass1234", nullptr,
         [](const std::string& in, const std::string& t) {
             size_t bar = in.find('|');
             // The bar must follow the 32 hex characters of the MD5; the SM2 part begins after it,
             // at 33.
             ASSERT_EQ(bar, 32u);
             char* md5 = getMD5(t.c_str());
             EXPECT_EQ(in.substr(0, 32), md5);
             // getMD5 hands its result to the caller, who has to free it.
             std::free(md5);
             Bytes plain = platformSm2Open(in.substr(33), 1);
             EXPECT_EQ(ascii(plain, 0, plain.size()), t);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " text " + c.text);
        fillSlots(c.mode);
        char* out = nullptr;
        auto o = capture([&] { EXPECT_EQ(pelkEncrypt(c.mode, &out, c.text, kStamp, c.account), 1); });
        EXPECT_EQ(o.err, "");
        ASSERT_NE(out, nullptr);
        // Copied and freed before the check runs, so a failing assertion inside the check leaks
        // nothing.
        std::string text = out;
        std::free(out);
        c.check(inner(c.mode, text), c.text);
    }
    // Leaves the slots empty, so that a later test does not start with the keys of the last mode.
    finalize();
}

TEST(PelkEncrypt, RefusalsAndTheirMessages) {
    struct Case {
        unsigned mode;
        const char* text;
        const char* timestamp;
        bool keys;
        const char* message;
    };
    // The table keeps bare pointers into these strings, so they must be declared before it and
    // live as long. The lengths are one past a limit: 128 - 5 - 3 = 120 for mode 4, 128 - 5 - 8 =
    // 115 for mode 5, 128 - 11 = 117 for PKCS #1 in mode 6, 32 - 5 - 8 = 19 for mode 9 and 32 - 2
    // = 30 for mode 10.
    const std::string long31(31, '1'), a116(116, 'a'), a118(118, 'a'), a121(121, 'a'), ones20(20, '1');
    const Case cases[] = {
        {0, "x", nullptr, true, "The timestamp does not exist!\n"},
        {1, nullptr, kStamp, true, "The input text does not exist!\n"},
        {1, "x", kStamp, false,
         "You must initialize the library with the platform public key modulus first!\n"
         "Vuraz encryption failed!\n"},
        {2, "x", kStamp, false, "You must initialize the library first!\n"},
        {3, "x", nullptr, true, "The timestamp does not exist!\n"},
        {4, "x", kStamp, false,
         "You must initialize the library with the platform public key modulus first!\n"
         "Vuraz encryption failed!\n"},
        {4, a121.c_str(), kStamp, true, "The length of the text is too big!\n"},
        {5, a116.c_str(), kStamp, true, "The length of the text is too big!\n"},
        {6, "x", kStamp, false, "You must initialize the library first!\n"},
        {6, a118.c_str(), kStamp, true, "RSA public encryption failed!\n"},
        {7, "12345678901234567", kStamp, true, "The input text does not exist or length error!\n"},
        {7, "1234", kStamp, false, "You must initialize the library first!\n"},
        {9, ones20.c_str(), kStamp, true, "The length of the text is too big!\n"},
        {9, "1234", nullptr, true, "The timestamp does not exist!\nStandard encryption failed!\n"},
        {10, long31.c_str(), kStamp, true, "The length of the text is too big!\n"},
        {11, "", kStamp, true, "The length of the text is zero!\n"},
        {11, "x", kStamp, false,
         "You must initialize the library with the platform public key modulus first!\n"
         "Vuraz encryption failed!\n"},
        {13, "x", kStamp, false, "You must initialize the library first!\n"},
        {14, "1234567890123", kStamp, true, ""},
        {16, "x", nullptr, true, "The timestamp does not exist!\n"},
        {18, long31.c_str(), kStamp, true, "The length of the text is too big!\n"},
        {20, long31.c_str(), kStamp, true, "The length of the text is too big!\n"},
        {21, "", kStamp, true, "The length of the text is zero!\n"},
        {22, "x", kStamp, true, ""},
        {0xFFFFFFFF, "x", kStamp, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        if (c.keys) {
            // Modes past 21 get the slots of mode 0; their refusal is silent, so an empty message
            // is what the table expects for them.
            fillSlots(c.mode <= 21 ? c.mode : 0);
        } else {
            finalize();
        }
        char* out = nullptr;
        auto o = capture([&] { EXPECT_EQ(pelkEncrypt(c.mode, &out, c.text, c.timestamp, "43219876543210987"), 0); });
        // Compared whole, so the order counts too: the failing inner step prints first and the
        // step that called it adds its own line after.
        EXPECT_EQ(o.err, c.message);
        // After a refusal the pointer is still null, so the caller has nothing to free.
        EXPECT_EQ(out, nullptr);
    }
    finalize();
}

TEST(PelkEncrypt, ShortModulusAndErrorQueueOutput) {
    // The 512-bit modulus goes into the platform slot beside a full-size envelope key, so the
    // refusals below come from the platform step.
    envtest::RsaPair weak = envtest::rsaPair(512);
    finalize();
    initializeWithEnvelopPublicKey(keys().envelopeRsa.modulusHex.c_str());
    initializeWithPlatformPublicKey(weak.modulusHex.c_str());
    char* out = nullptr;
    // The entry's own writers spell the modulus message without the space of the envelope's.
    auto o = capture([&] { EXPECT_EQ(pelkEncrypt(6, &out, "x", kStamp), 0); });
    EXPECT_EQ(o.err, "Importing the RSA public key's modulus failed!\n");
    // Mode 4 reports the same import failure as mode 6 but adds the line of the enclosing step,
    // which mode 6 does not have.
    o = capture([&] { EXPECT_EQ(pelkEncrypt(4, &out, "x", kStamp), 0); });
    EXPECT_EQ(o.err, "Importing the RSA public key's modulus failed!\nVuraz encryption failed!\n");

    // A refused RSA step prints OpenSSL's queued errors on stdout before its own line.
    initializeWithPlatformPublicKey(keys().platformRsa.modulusHex.c_str());
    // PKCS #1 padding takes at least 11 bytes of the 128, leaving 117 for the text; 118 makes the
    // RSA step itself refuse, with a good key in the slot.
    const std::string tooLong(118, 'a');
    o = capture([&] { EXPECT_EQ(pelkEncrypt(13, &out, tooLong.c_str(), kStamp), 0); });
    EXPECT_EQ(o.err, "RSA public encryption failed!\n");
    // Checked just for being there, since the wording of the queued errors is OpenSSL's own.
    EXPECT_NE(o.out, "");
    EXPECT_EQ(out, nullptr);
    finalize();
}

} // namespace

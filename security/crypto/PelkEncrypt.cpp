// The 22 modes of pelkEncrypt. Each checks its inputs in its own order, builds an inner block,
// enciphers it under the platform or envelope key, turns it into hex or Base64 and hands that to
// an envelope writer; every intermediate buffer is wiped and released on every path.
#include "security/crypto/PelkEncrypt.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <openssl/crypto.h>

#include "security/crypto/CryptoInternal.h"
#include "security/crypto/Des.h"
#include "security/crypto/Encoding.h"
#include "security/crypto/Envelopes.h"
#include "security/crypto/Md5.h"
#include "security/crypto/PinBlocks.h"

namespace {

using pelk::say;
using pelk::SecureBuffer;

// Encrypts a text in one of 22 ways, selected by number. pelkEncrypt reads the extra arguments a
// mode needs and calls its function; most modes build a block, encrypt it under the platform key,
// write it as hex or Base64 and pass that text through closeWith into a second, outer envelope
// under the envelope key. Modes 1 and 2 return their Base64 directly, and modes 0 and 19 consist
// of the envelope alone. Keys come from the process-wide slots, so these must be filled before the
// call. Functions return 1 with a malloc'ed text in out, or 0.
constexpr const char* kNoTimestamp = "The timestamp does not exist!\n";
constexpr const char* kNoText = "The input text does not exist!\n";
constexpr const char* kNoOut = "You must supply a out pointer to retrieve the ciphered text!\n";
constexpr const char* kNoLibrary = "You must initialize the library first!\n";
constexpr const char* kNoPlatformModulus =
    "You must initialize the library with the platform public key modulus first!\n";
constexpr const char* kTooBig = "The length of the text is too big!\n";
constexpr const char* kVurazFailed = "Vuraz encryption failed!\n";
constexpr const char* kStandardFailed = "Standard encryption failed!\n";
constexpr const char* kZeroLength = "The length of the text is zero!\n";

// Meant for chains joined with ||: the first missing item is reported and the rest are not looked
// at, so the order of the operands decides which message appears.
bool present(const void* value, const char* message) {
    if (value == nullptr) {
        say(message);
        return false;
    }
    return true;
}

// D2(t): two decimal digit characters (a t of 100 or more gives a first character after '9').
void putD2(unsigned char* at, size_t t) {
    // A length of 7 gives "07".
    at[0] = static_cast<unsigned char>('0' + t / 10);
    at[1] = static_cast<unsigned char>('0' + t % 10);
}

// X2(t): "%02X" cut to its first two characters.
void putX2(unsigned char* at, size_t t) {
    char digits[24];
    // A length of 12 gives "0C". The array holds the sixteen digits a 64-bit size can need, plus
    // the terminator.
    std::snprintf(digits, sizeof digits, "%02zX", t);
    at[0] = static_cast<unsigned char>(digits[0]);
    at[1] = static_cast<unsigned char>(digits[1]);
}

SecureBuffer hexOf(const unsigned char* data, size_t len) {
    // The size leaves out the terminator, but data2HEXString wrote one behind it, which is what
    // lets callers pass chars() on as a C string.
    return SecureBuffer::adopt(data2HEXString(data, len), 2 * len);
}

// The standard envelope (or the SM2 standard envelope) as the closing step of a mode.
int closeWith(bool sm2Envelope, const char* timestamp, const char* text, char** out) {
    int ok = sm2Envelope ? encryptSM2Standard(timestamp, text, out) : encryptStandard(timestamp, text, out);
    // The envelope writer may already have printed the precise reason; this general line follows
    // it.
    if (ok != 1) {
        say(kStandardFailed);
        return 0;
    }
    return 1;
}

// sm2Encrypt under the platform key, as hex; empty with the failure reported.
SecureBuffer sm2Hex(const unsigned char* data, size_t len, int order) {
    unsigned char* cipher = nullptr;
    size_t cipherLen = 0;
    // An empty platform slot is passed on as null and refused by sm2Encrypt with its own message.
    // Nothing has been stored in cipher on failure, so there is nothing to release.
    if (sm2Encrypt(data, len, pelk::platformKey(), &cipher, &cipherLen, order) != 1) {
        say(kVurazFailed);
        return {};
    }
    SecureBuffer c = SecureBuffer::adopt(cipher, cipherLen);
    return hexOf(c.data(), c.size());
}

// The hex decoding of text (strlen / 2 bytes, zero after a pair that is not hex) or its bytes.
SecureBuffer inputBytes(int hexInput, const char* text, size_t& len) {
    size_t t = std::strlen(text);
    if (hexInput == 1) {
        // An odd last character does not count: "123" gives len 1 and the byte 12.
        len = t / 2;
        // One byte more than len, because hex2Byte adds a zero after the decoded bytes.
        SecureBuffer b(len + 1);
        if (b.ok()) {
            hex2Byte(text, static_cast<int>(t), b.data());
        }
        return b;
    }
    len = t;
    return pelk::copyText(text, t);
}

// Raw RSA of a modulus-sized block, as hex.
SecureBuffer rsaHex(EVP_PKEY* key, bool pkcs1, const unsigned char* in, size_t inLen) {
    // The ciphertext is as long as the modulus, so the hex text has 2 * n characters. Without
    // pkcs1 the input must already be a full block of n bytes.
    size_t n = pelk::rsaSize(key);
    SecureBuffer result(n);
    if (!result.ok() || !pelk::rsaEncrypt(key, pkcs1, in, inLen, result.data())) {
        return {};
    }
    return hexOf(result.data(), n);
}

// Mode 1: the vurazEncrypt ciphertext as Base64, with no envelope around it and therefore no
// timestamp.
int modeVurazBase64(const char* text, char** out) {
    if (!present(text, kNoText) || !present(out, kNoOut)) {
        return 0;
    }
    unsigned char* result = nullptr;
    size_t n = 0;
    if (vurazEncrypt(text, &result, &n) != 1) {
        say(kVurazFailed);
        return 0;
    }
    SecureBuffer r = SecureBuffer::adopt(result, n);
    char* text64 = base64(r.data(), n);
    if (text64 == nullptr) {
        return 0;
    }
    *out = text64;
    return 1;
}

// Mode 2: the text itself under the envelope key with PKCS#1 padding. The platform slot is not
// used.
int modeEnvelopePkcs1Base64(const char* text, char** out) {
    if (!present(text, kNoText) || !present(out, kNoOut) || !present(pelk::envelopeKey(), kNoLibrary)) {
        return 0;
    }
    pelk::RsaKey key = pelk::importRsaKey(pelk::envelopeKey(), pelk::kModulusMessage);
    if (key == nullptr) {
        return 0;
    }
    size_t n = pelk::rsaSize(key.get());
    SecureBuffer result(n);
    if (!result.ok() || !pelk::rsaEncrypt(key.get(), true, reinterpret_cast<const unsigned char*>(text),
                                          std::strlen(text), result.data())) {
        return 0;
    }
    char* text64 = base64(result.data(), n);
    if (text64 == nullptr) {
        return 0;
    }
    *out = text64;
    return 1;
}

// Mode 3: the same ciphertext as mode 1, but written as hex and closed with the standard envelope.
int modeVurazHex(const char* timestamp, const char* text, char** out) {
    if (!present(timestamp, kNoTimestamp) || !present(text, kNoText) || !present(out, kNoOut)) {
        return 0;
    }
    unsigned char* result = nullptr;
    size_t n = 0;
    if (vurazEncrypt(text, &result, &n) != 1) {
        say(kVurazFailed);
        return 0;
    }
    SecureBuffer r = SecureBuffer::adopt(result, n);
    SecureBuffer hex = hexOf(r.data(), n);
    return hex.ok() ? closeWith(false, timestamp, hex.chars(), out) : 0;
}

// Modes 4 and 5: 00 02, R(n - t - 5 - tag), 00, tag, D2(t), text under raw RSA.
int modeTaggedRsa(const char* timestamp, const char* text, char** out, const char* tag) {
    if (!present(timestamp, kNoTimestamp) || !present(text, kNoText) || !present(out, kNoOut)) {
        return 0;
    }
    // Checked here and not with the arguments above, because this failure prints two lines.
    if (pelk::platformKey() == nullptr) {
        say(kNoPlatformModulus);
        say(kVurazFailed);
        return 0;
    }
    pelk::RsaKey key = pelk::importRsaKey(pelk::platformKey(), pelk::kModulusMessage);
    if (key == nullptr) {
        say(kVurazFailed);
        return 0;
    }
    size_t n = pelk::rsaSize(key.get());
    size_t t = std::strlen(text);
    size_t tagLen = std::strlen(tag);
    // The 5 covers the leading 00 02, the 00 separator and the two length digits. A text that fits
    // exactly leaves no room for random bytes and is still accepted.
    if (t + 5 + tagLen > n) {
        say(kTooBig);
        return 0;
    }
    SecureBuffer block(n);
    if (!block.ok()) {
        return 0;
    }
    unsigned char* p = block.data();
    // With a 128-byte modulus, a 6-character text and the tag "011" this is 114, and 2 + 114 + 1 +
    // 3 + 2 + 6 makes 128.
    size_t fill = n - t - 5 - tagLen;
    p[0] = 0x00;
    p[1] = 0x02;
    // The fill must hold no zero byte, because the first 00 after it marks where the tag begins.
    if (!pelk::randomNonZero(p + 2, fill)) {
        say("Generating random failed!\n");
        return 0;
    }
    p += 2 + fill;
    *p++ = 0x00;
    std::memcpy(p, tag, tagLen);
    p += tagLen;
    putD2(p, t);
    std::memcpy(p + 2, text, t);
    // The block brings its own padding and already has the size of the modulus, so RSA adds none.
    SecureBuffer hex = rsaHex(key.get(), false, block.data(), n);
    if (!hex.ok()) {
        say(kVurazFailed);
        return 0;
    }
    return closeWith(false, timestamp, hex.chars(), out);
}

// Mode 7: the PIN under two-key 3DES with a fresh odd-parity key, and that key under raw RSA.
int modeTripleDesPin(const char* timestamp, const char* text, char** out) {
    if (!present(timestamp, kNoTimestamp)) {
        return 0;
    }
    // Sixteen hex characters decode to 8 bytes, the one DES block encrypted below.
    if (text == nullptr || std::strlen(text) > 16) {
        say("The input text does not exist or length error!\n");
        return 0;
    }
    if (!present(out, kNoOut) || !present(pelk::platformKey(), kNoLibrary)) {
        return 0;
    }
    unsigned char key[16];
    if (generateRandom(key, sizeof key) != 1) {
        OPENSSL_cleanse(key, sizeof key);
        say("Generating the RC4 key failed!\n");
        return 0;
    }
    for (unsigned char& byte : key) {
        // DES keys carry odd parity in the low bit of each byte. That bit is set when the other
        // seven hold an even number of ones: 06 becomes 07, while 03 becomes 02.
        int ones = __builtin_popcount(byte & 0xFE);
        byte = static_cast<unsigned char>((byte & 0xFE) | (ones % 2 == 0 ? 1 : 0));
    }
    size_t len = std::strlen(text);
    unsigned char pin[17] = {};
    hex2Byte(text, static_cast<int>(len), pin);
    // Fills up with FF and also overwrites the zero that hex2Byte wrote. "123456" gives 12 34 56
    // FF FF FF FF FF as the first 8 bytes.
    std::memset(pin + len / 2, 0xFF, 16 - len / 2);
    PELK_DES3_CTX des;
    des3_set_2keys(&des, key, key + 8);
    unsigned char block[8];
    // des3_encrypt handles a single block, so just the first 8 bytes of pin enter the ciphertext.
    des3_encrypt(&des, pin, block);
    OPENSSL_cleanse(&des, sizeof des);
    OPENSSL_cleanse(pin, sizeof pin);
    SecureBuffer pinHex = hexOf(block, sizeof block);
    OPENSSL_cleanse(block, sizeof block);

    char* keyHex = nullptr;
    int ok = encryptDesKey(key, &keyHex);
    // Wiped as soon as the key has been wrapped, before the result is tested, so both outcomes are
    // covered.
    OPENSSL_cleanse(key, sizeof key);
    if (ok != 1) {
        say("Encrypting des key failed with rsa!\n");
        return 0;
    }
    SecureBuffer wrapped = SecureBuffer::adopt(keyHex, std::strlen(keyHex));
    if (!pinHex.ok()) {
        return 0;
    }
    // 16 hex characters of the PIN block, the wrapped key and a terminator. The terminator is not
    // written here, so the buffer has to start out zero-filled.
    SecureBuffer joined(16 + wrapped.size() + 1);
    if (!joined.ok()) {
        return 0;
    }
    std::memcpy(joined.data(), pinHex.data(), 16);
    std::memcpy(joined.data() + 16, wrapped.data(), wrapped.size());
    return closeWith(false, timestamp, joined.chars(), out);
}

// Mode 9: 00 02, R(19 - t), 00, "06888888", X2(t), text (32 bytes) under SM2.
int modeSm2Tagged(const char* timestamp, const char* text, char** out) {
    if (!present(text, kNoText) || !present(out, kNoOut) || !present(pelk::platformKey(), kNoPlatformModulus)) {
        return 0;
    }
    size_t t = std::strlen(text);
    // The block is always 32 bytes: 2 + (19 - t) + 1 + 8 + 2 + t. The timestamp is not checked in
    // this mode until the envelope writer sees it, after the SM2 step.
    if (t > 19) {
        say(kTooBig);
        return 0;
    }
    unsigned char block[32];
    block[0] = 0x00;
    block[1] = 0x02;
    if (!pelk::randomNonZero(block + 2, 19 - t)) {
        say("Generating random failed!\n");
        return 0;
    }
    // With 6 characters there are 13 random bytes, so the 00 sits at index 15, the tag at 16, the
    // length "06" at 24 and the text at 26.
    unsigned char* p = block + 2 + (19 - t);
    *p++ = 0x00;
    std::memcpy(p, "06888888", 8);
    putX2(p + 8, t);
    std::memcpy(p + 10, text, t);
    SecureBuffer hex = sm2Hex(block, sizeof block, 0);
    OPENSSL_cleanse(block, sizeof block);
    return hex.ok() ? closeWith(false, timestamp, hex.chars(), out) : 0;
}

// Modes 10, 18 and 20 refuse texts of 31 characters or more.
bool shortText(const char* timestamp, const char* text, char** out) {
    if (!present(timestamp, kNoTimestamp) || !present(text, kNoText) || !present(out, kNoOut)) {
        return false;
    }
    // Leaves at most 30 characters, which together with the two length digits fill the 32-byte
    // fields exactly.
    if (std::strlen(text) >= 31) {
        say(kTooBig);
        return false;
    }
    return true;
}

// Mode 10: X2(t), text, R0(30 - t) under SM2.
int modeSm2Random(const char* timestamp, const char* text, char** out) {
    if (!shortText(timestamp, text, out)) {
        return 0;
    }
    size_t t = std::strlen(text);
    unsigned char block[32];
    putX2(block, t);
    std::memcpy(block + 2, text, t);
    // The fill may contain zero bytes here, because the length in front tells where the text ends.
    // A 6-character text is followed by 24 random bytes; at 30 there is nothing to fill and the
    // call is skipped.
    if (t < 30 && generateRandom(block + 2 + t, 30 - t) != 1) {
        OPENSSL_cleanse(block, sizeof block);
        return 0;
    }
    SecureBuffer hex = sm2Hex(block, sizeof block, 0);
    OPENSSL_cleanse(block, sizeof block);
    return hex.ok() ? closeWith(false, timestamp, hex.chars(), out) : 0;
}

// Modes 18 and 20: the hex decoding of X2(t), text and 'F' fill to 32 characters.
int modeFPaddedPin(const char* timestamp, const char* text, char** out, int order, bool sm2Envelope) {
    if (!shortText(timestamp, text, out)) {
        return 0;
    }
    size_t t = std::strlen(text);
    unsigned char field[33];
    putX2(field, t);
    std::memcpy(field + 2, text, t);
    // "123456" becomes "06123456" and 24 times 'F', which decodes to 06 12 34 56 and twelve bytes
    // of FF.
    std::memset(field + 2 + t, 'F', 30 - t);
    field[32] = 0;
    // The 17th byte takes the zero that hex2Byte adds; only the first 16 are encrypted.
    unsigned char pin[17] = {};
    hex2Byte(reinterpret_cast<const char*>(field), 32, pin);
    SecureBuffer hex = sm2Hex(pin, 16, order);
    OPENSSL_cleanse(field, sizeof field);
    OPENSSL_cleanse(pin, sizeof pin);
    return hex.ok() ? closeWith(sm2Envelope, timestamp, hex.chars(), out) : 0;
}

// Mode 13: PKCS#1 like mode 6, but the ciphertext enters the envelope as Base64 and not as hex.
int modePlatformPkcs1Base64(const char* timestamp, const char* text, char** out) {
    if (!present(timestamp, kNoTimestamp) || !present(text, kNoText) || !present(out, kNoOut) ||
        !present(pelk::platformKey(), kNoLibrary)) {
        return 0;
    }
    pelk::RsaKey key = pelk::importRsaKey(pelk::platformKey(), pelk::kModulusMessage);
    if (key == nullptr) {
        return 0;
    }
    size_t n = pelk::rsaSize(key.get());
    SecureBuffer result(n);
    if (!result.ok() || !pelk::rsaEncrypt(key.get(), true, reinterpret_cast<const unsigned char*>(text),
                                          std::strlen(text), result.data())) {
        return 0;
    }
    // The length of padded Base64 without line breaks: 128 bytes give 4 * 43 = 172 characters.
    SecureBuffer text64 = SecureBuffer::adopt(base64(result.data(), n), 4 * ((n + 2) / 3));
    return text64.ok() ? closeWith(false, timestamp, text64.chars(), out) : 0;
}

// Mode 14: getPINBlock turns the text into a block, which encryptWithSM2 decodes from hex before
// encrypting. A missing timestamp or out is noticed there, after the block has been built.
int modePinBlock(const char* timestamp, const char* text, char** out) {
    char block[17] = {};
    if (getPINBlock(text, block) < 0) {
        return 0;
    }
    int ok = encryptWithSM2(1, timestamp, block, out);
    OPENSSL_cleanse(block, sizeof block);
    return ok;
}

int modePinBlockWithAccount(const char* timestamp, const char* text, const char* account, char** out, bool wide) {
    // Sized for the wider form, 32 characters and a terminator.
    char block[33] = {};
    int len = wide ? getPINBlockWithAccNo32(text, account, block) : getPINBlockWithAccNo(text, account, block);
    if (len < 0) {
        return 0;
    }
    // The wide block of mode 17 is encrypted as the characters it consists of; the narrow one of
    // mode 15 is first decoded from hex.
    int ok = encryptWithSM2(wide ? 0 : 1, timestamp, block, out);
    OPENSSL_cleanse(block, sizeof block);
    return ok;
}

// Mode 16: "0200", X2(t), text under SM2.
int modeSm2Prefixed(const char* timestamp, const char* text, char** out) {
    if (!present(timestamp, kNoTimestamp) || !present(text, kNoText) || !present(out, kNoOut)) {
        return 0;
    }
    size_t t = std::strlen(text);
    // Four prefix characters, two length digits and the text. "0200" goes in as characters, not as
    // the bytes 02 00, so "123456" is encrypted as the 12 bytes "020006123456".
    SecureBuffer block(t + 6);
    if (!block.ok()) {
        return 0;
    }
    std::memcpy(block.data(), "0200", 4);
    putX2(block.data() + 4, t);
    std::memcpy(block.data() + 6, text, t);
    SecureBuffer hex = sm2Hex(block.data(), t + 6, 0);
    return hex.ok() ? closeWith(false, timestamp, hex.chars(), out) : 0;
}

// Mode 21: MD5 of the text and the SM2 ciphertext of the text, "%s|%s", in the SM2 envelope.
int modeDigestAndSm2(const char* timestamp, const char* text, char** out) {
    if (!present(timestamp, kNoTimestamp) || !present(text, kNoText) || !present(out, kNoOut)) {
        return 0;
    }
    size_t t = std::strlen(text);
    if (t == 0) {
        say(kZeroLength);
        return 0;
    }
    // Order 1 places C2 before C3, unlike the other SM2 modes except 20.
    SecureBuffer hex = sm2Hex(reinterpret_cast<const unsigned char*>(text), t, 1);
    if (!hex.ok()) {
        return 0;
    }
    SecureBuffer digest = SecureBuffer::adopt(getMD5(text), 32);
    if (!digest.ok()) {
        return 0;
    }
    // Digest, '|', ciphertext hex and terminator. A 6-character text gives 102 bytes of SM2
    // output, so 32 + 1 + 204 + 1 = 238.
    SecureBuffer joined(32 + 1 + hex.size() + 1);
    if (!joined.ok()) {
        return 0;
    }
    std::snprintf(joined.chars(), joined.size(), "%s|%s", digest.chars(), hex.chars());
    return closeWith(true, timestamp, joined.chars(), out);
}

} // namespace

extern "C" {

// Encrypts a block made of two length digits, the text and random bytes up to the modulus size
// under the platform key. out and outLen are set only on success, and the caller then owns the
// buffer.
int vurazEncrypt(const char* text, unsigned char** out, size_t* outLen) {
    if (!present(text, kNoText) || !present(out, kNoOut) ||
        !present(outLen, "You must supply a out pointer to retrieve the ciphered text's length!\n") ||
        !present(pelk::platformKey(), kNoPlatformModulus)) {
        return 0;
    }
    pelk::RsaKey key = pelk::importRsaKey(pelk::platformKey(), pelk::kModulusMessage);
    if (key == nullptr) {
        return 0;
    }
    size_t n = pelk::rsaSize(key.get());
    size_t t = std::strlen(text);
    // Room is needed for the two length digits. With a 128-byte modulus and 6 characters, 120
    // random bytes follow the text.
    if (t + 2 > n) {
        say(kTooBig);
        return 0;
    }
    SecureBuffer block(n), result(n);
    if (!block.ok() || !result.ok()) {
        return 0;
    }
    putD2(block.data(), t);
    std::memcpy(block.data() + 2, text, t);
    if (!pelk::randomNonZero(block.data() + 2 + t, n - 2 - t)) {
        say("Generating random failed!\n");
        return 0;
    }
    // The result buffer is released here when the RSA step fails, so nothing escapes.
    if (!pelk::rsaEncrypt(key.get(), false, block.data(), n, result.data())) {
        return 0;
    }
    *outLen = n;
    *out = result.release();
    return 1;
}

// Wraps a 16-byte key under the platform key and returns the ciphertext as hex text that the
// caller frees. key must point to at least 16 bytes, as no length is passed.
int encryptDesKey(const unsigned char* key, char** out) {
    if (!present(pelk::platformKey(), "You must input the platform public key modulus first!\n") ||
        !present(key, "DES key is null!") || !present(out, kNoOut)) {
        return 0;
    }
    pelk::RsaKey rsa = pelk::importRsaKey(pelk::platformKey(), pelk::kModulusMessage);
    if (rsa == nullptr) {
        return 0;
    }
    size_t n = pelk::rsaSize(rsa.get());
    // 33 bytes are fixed: 00 02 in front, then the 00 separator, 4 bytes of tags and lengths, the
    // 16-byte key, 2 bytes for the second tag and length, and 8 bytes of 99. A 128-byte modulus
    // leaves 95 for random fill.
    if (n < 33) {
        say(kTooBig);
        return 0;
    }
    // PKCS#1 type-2 padding around SEQUENCE { OCTET STRING key, OCTET STRING 99 x 8 }.
    SecureBuffer block(n);
    if (!block.ok()) {
        return 0;
    }
    unsigned char* p = block.data();
    p[0] = 0x00;
    p[1] = 0x02;
    if (!pelk::randomNonZero(p + 2, n - 33)) {
        say("Generating random failed!\n");
        return 0;
    }
    p += 2 + (n - 33);
    // The 00 ends the padding. The sequence length 1C is 28, made up of 2 + 16 for the key and 2 +
    // 8 for the second string, so it must change together with either of them.
    const unsigned char head[5] = {0x00, 0x30, 0x1C, 0x04, 0x10};
    std::memcpy(p, head, sizeof head);
    std::memcpy(p + 5, key, 16);
    p[21] = 0x04;
    p[22] = 0x08;
    std::memset(p + 23, 0x99, 8);
    SecureBuffer hex = rsaHex(rsa.get(), false, block.data(), n);
    if (!hex.ok()) {
        return 0;
    }
    *out = reinterpret_cast<char*>(hex.release());
    return 1;
}

// Modes 6 and 8: the text's characters, or the bytes it spells in hex, under the platform key with
// PKCS#1 padding, then as hex in the standard envelope.
int encryptWithStandardPkcs1(int hexInput, const char* timestamp, const char* text, char** out) {
    if (!present(timestamp, kNoTimestamp) || !present(text, kNoText) || !present(out, kNoOut) ||
        !present(pelk::platformKey(), kNoLibrary)) {
        return 0;
    }
    pelk::RsaKey key = pelk::importRsaKey(pelk::platformKey(), pelk::kModulusMessage);
    if (key == nullptr) {
        return 0;
    }
    size_t len = 0;
    SecureBuffer bytes = inputBytes(hexInput, text, len);
    if (!bytes.ok()) {
        return 0;
    }
    SecureBuffer hex = rsaHex(key.get(), true, bytes.data(), len);
    return hex.ok() ? closeWith(false, timestamp, hex.chars(), out) : 0;
}

// Modes 11 and 12, and the last stage of the PIN-block modes 14, 15 and 17. A one-character text
// with hexInput 1 passes the empty check but decodes to no bytes, and sm2Encrypt then refuses the
// zero length.
int encryptWithSM2(int hexInput, const char* timestamp, const char* text, char** out) {
    if (!present(timestamp, kNoTimestamp) || !present(text, kNoText) || !present(out, kNoOut)) {
        return 0;
    }
    if (text[0] == '\0') {
        say(kZeroLength);
        return 0;
    }
    size_t len = 0;
    SecureBuffer bytes = inputBytes(hexInput, text, len);
    if (!bytes.ok()) {
        return 0;
    }
    SecureBuffer hex = sm2Hex(bytes.data(), len, 0);
    return hex.ok() ? closeWith(false, timestamp, hex.chars(), out) : 0;
}

// The variable arguments are the timestamp and, for modes 15 and 17, the account after it, both as
// const char*. Modes 1 and 2 take none.
int pelkEncrypt(uint32_t mode, char** out, const char* text, ...) {
    if (mode > 21) {
        return 0;
    }
    const char* timestamp = nullptr;
    const char* account = nullptr;
    va_list args;
    va_start(args, text);
    // Reading an argument the caller did not pass is undefined, so this condition has to match
    // what each mode expects.
    if (mode != 1 && mode != 2) {
        timestamp = va_arg(args, const char*);
    }
    if (mode == 15 || mode == 17) {
        account = va_arg(args, const char*);
    }
    va_end(args);

    switch (mode) {
    case 0:
        return encryptStandard(timestamp, text, out);
    case 1:
        return modeVurazBase64(text, out);
    case 2:
        return modeEnvelopePkcs1Base64(text, out);
    case 3:
        return modeVurazHex(timestamp, text, out);
    case 4:
        // Modes 4 and 5 differ only in the tag, which also sets the longest text: n - 8 characters
        // here and n - 13 with the longer tag.
        return modeTaggedRsa(timestamp, text, out, "011");
    case 5:
        return modeTaggedRsa(timestamp, text, out, "06888888");
    case 6:
        return encryptWithStandardPkcs1(0, timestamp, text, out);
    case 7:
        return modeTripleDesPin(timestamp, text, out);
    case 8:
        return encryptWithStandardPkcs1(1, timestamp, text, out);
    case 9:
        return modeSm2Tagged(timestamp, text, out);
    case 10:
        return modeSm2Random(timestamp, text, out);
    case 11:
        return encryptWithSM2(0, timestamp, text, out);
    case 12:
        return encryptWithSM2(1, timestamp, text, out);
    case 13:
        return modePlatformPkcs1Base64(timestamp, text, out);
    case 14:
        return modePinBlock(timestamp, text, out);
    case 15:
        return modePinBlockWithAccount(timestamp, text, account, out, false);
    case 16:
        return modeSm2Prefixed(timestamp, text, out);
    case 17:
        return modePinBlockWithAccount(timestamp, text, account, out, true);
    case 18:
        // Mode 18 uses order 0 and the RC4 envelope; mode 20 builds the same block but uses order
        // 1 and the SM2 envelope.
        return modeFPaddedPin(timestamp, text, out, 0, false);
    case 19:
        return encryptSM2Standard(timestamp, text, out);
    case 20:
        return modeFPaddedPin(timestamp, text, out, 1, true);
    // Only mode 21 arrives here, since larger numbers were turned away at the top. A new mode
    // needs both that limit and a case of its own.
    default:
        return modeDigestAndSm2(timestamp, text, out);
    }
}
}

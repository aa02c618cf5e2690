/*
 * Generates RSA and SM2 key pairs and opens envelopes with their private halves, so tests can
 * compare the recovered text with what was typed. Both openers run the same path: Base64 to bytes,
 * split into key block and body, private-key decryption of the key block, then a symmetric pass
 * over the body with the 16-byte key it yields. Mismatches are reported through EXPECT checks,
 * which record a failure but let the function carry on.
 */
#include "tests/security/EnvelopeTestSupport.h"

#include <cstring>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/rc4.h>
#include <openssl/rsa.h>

#include "security/crypto/sm2/Sm2Ed.h"

namespace envtest {

using sm2test::hexOf;

RsaPair rsaPair(int bits) {
    RsaPair pair{sm2test::PKey(EVP_RSA_gen(static_cast<unsigned>(bits))), {}};
    BIGNUM* n = nullptr;
    // With n null on entry, OpenSSL allocates the BIGNUM, so it is freed here, as is the hex
    // string once copied.
    EVP_PKEY_get_bn_param(pair.key.get(), OSSL_PKEY_PARAM_RSA_N, &n);
    char* hex = BN_bn2hex(n);
    pair.modulusHex = hex;
    OPENSSL_free(hex);
    BN_free(n);
    return pair;
}

Sm2Pair sm2Pair() {
    Sm2Pair pair{sm2test::PKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2")), {}};
    unsigned char point[65];
    size_t len = 0;
    EVP_PKEY_get_octet_string_param(pair.key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len);
    EXPECT_EQ(len, 65u);
    // The encoded point is 65 bytes: a format byte, then x and y of 32 each. Skipping the first
    // leaves 64 bytes, or 128 hex digits.
    pair.pubText = hexOf(point + 1, 64);
    return pair;
}

Bytes fromBase64(const std::string& text) {
    Bytes out(text.size() / 4 * 3 + 3);
    int len =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    EXPECT_GE(len, 0) << text;
    size_t pad = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) {
        ++pad;
    }
    // EVP_DecodeBlock counts padding as decoded zero bytes: "QQ==" returns 3, and its two '='
    // bring that down to 1.
    out.resize(len < 0 ? 0 : static_cast<size_t>(len) - pad);
    return out;
}

Bytes rsaDecrypt(EVP_PKEY* key, const Bytes& block, bool pkcs1) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    Bytes out(block.size());
    size_t len = out.size();
    bool ok = EVP_PKEY_decrypt_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, pkcs1 ? RSA_PKCS1_PADDING : RSA_NO_PADDING) == 1 &&
              EVP_PKEY_decrypt(ctx, out.data(), &len, block.data(), block.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    EXPECT_TRUE(ok);
    // len goes in as the buffer's capacity and comes back as the bytes written, which PKCS#1
    // unpadding makes fewer than the block.
    out.resize(ok ? len : 0);
    return out;
}

Bytes sm2Decrypt(EVP_PKEY* key, const Bytes& cipher, int order) {
    EXPECT_GE(cipher.size(), 96u);
    size_t len = cipher.size() - 96;
    SM2ED_CTXT* ctxt = SM2ED_CTXT_new();
    BN_bin2bn(cipher.data(), 32, ctxt->c1_x);
    BN_bin2bn(cipher.data() + 32, 32, ctxt->c1_y);
    // For a 112-byte cipher len is 16: order 0 reads C3 at 64 and C2 at 96, order 1 reads C2 at 64
    // and C3 at 80.
    const unsigned char* c3 = cipher.data() + (order == 1 ? 64 + len : 64);
    const unsigned char* c2 = cipher.data() + (order == 1 ? 64 : 96);
    ASN1_OCTET_STRING_set(ctxt->c3, c3, 32);
    ASN1_OCTET_STRING_set(ctxt->c2, c2, static_cast<int>(len));
    unsigned char* der = nullptr;
    // A null der makes the encoder allocate the buffer, hence the OPENSSL_free after decryption.
    int derLen = i2d_SM2ED_CTXT(ctxt, &der);
    SM2ED_CTXT_free(ctxt);
    Bytes plain;
    EXPECT_TRUE(sm2test::openSslDecrypt(key, Bytes(der, der + derLen), plain));
    OPENSSL_free(der);
    return plain;
}

namespace {

const char* kHeader = "010200000168000000a40000";

struct Fields {
    Bytes keyBlock;
    Bytes body;
};

Fields split(const Bytes& raw) {
    Fields f;
    EXPECT_GE(raw.size(), 28u);
    // The smallest frame is 28 bytes: two 8-digit lengths and the 12-byte header. The EXPECT above
    // does not stop the reads below, so a shorter input returns empty fields here.
    if (raw.size() < 28) {
        return f;
    }
    size_t first = std::stoul(std::string(raw.begin(), raw.begin() + 8));
    EXPECT_EQ(hexOf(raw.data() + 8, 12), sm2test::hexOf(sm2test::hex(kHeader)));
    // The first length is decimal and also covers the 12 header bytes, so "00000124" means a
    // 112-byte key block.
    size_t keyLen = first - 12;
    EXPECT_LE(28 + keyLen, raw.size());
    f.keyBlock.assign(raw.begin() + 20, raw.begin() + 20 + static_cast<long>(keyLen));
    size_t second = std::stoul(
        std::string(raw.begin() + 20 + static_cast<long>(keyLen), raw.begin() + 28 + static_cast<long>(keyLen)));
    f.body.assign(raw.begin() + 28 + static_cast<long>(keyLen), raw.end());
    EXPECT_EQ(f.body.size(), second);
    return f;
}

} // namespace

std::string openStandard(const std::string& base64Text, EVP_PKEY* rsaKey) {
    Bytes raw = fromBase64(base64Text);
    Fields f = split(raw);
    EXPECT_EQ(f.keyBlock.size(), static_cast<size_t>(EVP_PKEY_get_size(rsaKey)));
    Bytes block(f.keyBlock.rbegin(), f.keyBlock.rend()); // stored least significant byte first
    Bytes key = rsaDecrypt(rsaKey, block, true);
    EXPECT_EQ(key.size(), 16u);
    if (key.size() != 16) {
        return {};
    }
    RC4_KEY rc4;
    RC4_set_key(&rc4, 16, key.data());
    Bytes drop(512);
    // Encrypting 512 throwaway bytes advances the RC4 state, so the body must use the same rc4
    // object and starts at keystream byte 512.
    RC4(&rc4, drop.size(), drop.data(), drop.data());
    std::string plain(f.body.size(), '\0');
    RC4(&rc4, f.body.size(), f.body.data(), reinterpret_cast<unsigned char*>(plain.data()));
    return plain;
}

std::string openSm2Standard(const std::string& base64Text, EVP_PKEY* sm2Key) {
    Bytes raw = fromBase64(base64Text);
    EXPECT_EQ(std::string(raw.begin(), raw.begin() + 8), "00000124");
    Fields f = split(raw);
    // 64 bytes of point, 32 of C3 and 16 of encrypted key.
    EXPECT_EQ(f.keyBlock.size(), 112u);
    Bytes key = sm2Decrypt(sm2Key, f.keyBlock, 0);
    EXPECT_EQ(key.size(), 16u);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string plain(f.body.size(), '\0');
    int n1 = 0, n2 = 0;
    bool ok = EVP_DecryptInit_ex(ctx, EVP_sm4_ecb(), nullptr, key.data(), nullptr) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &n1, f.body.data(),
                                static_cast<int>(f.body.size())) == 1 &&
              EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_TRUE(ok);
    plain.resize(ok ? static_cast<size_t>(n1 + n2) : 0);
    return plain;
}

} // namespace envtest

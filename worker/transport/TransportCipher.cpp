#include "worker/transport/TransportCipher.h"

#include <array>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "worker/base/Codec.h"
#include "worker/base/Format.h"
#include "worker/base/Text.h"
#include "worker/crypto/Envelope.h"
#include "worker/log/Log.h"

namespace worker {

void PKeyFree::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

namespace {

constexpr size_t kBlock = 16;
constexpr size_t kSm2Coordinate = 32;
constexpr size_t kSm3Size = 32;
constexpr size_t kHmacBlock = 64;

struct PKeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, PKeyCtxFree>;

Bytes digest(const EVP_MD* md, const uint8_t* data, size_t len) {
    Bytes out(static_cast<size_t>(EVP_MD_get_size(md)));
    unsigned int written = 0;
    if (EVP_Digest(data, len, out.data(), &written, md, nullptr) != 1) {
        return {};
    }
    out.resize(written);
    return out;
}

Bytes sm3(const Bytes& data) {
    return digest(EVP_sm3(), data.data(), data.size());
}

const EVP_CIPHER* aesCbcFor(size_t keyLength) {
    switch (keyLength) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    case 32:
        return EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

Bytes macKey(const Bytes& workingKey) {
    return workingKey.size() >= 2 * kBlock ? Bytes(workingKey.begin() + kBlock, workingKey.begin() + 2 * kBlock)
                                           : Bytes();
}

Result<Bytes> sm4DecryptWith(const Bytes& workingKey, const Bytes& body, const std::string& gmhmacVersion,
                             bool isHmacClosed) {
    std::vector<std::string> parts = splitAt(AsText(body), '|');
    Result<Bytes> cipherText = Base64StdDecode(parts[0]);
    if (!cipherText.ok()) {
        return {body, Error::New("PROXY: Failed to decode body.")};
    }
    if (workingKey.size() < kBlock) {
        return {body, Errorf("SM4: invalid key size %d", workingKey.size())};
    }
    Result<Bytes> plain = sm4EcbDecrypt(Bytes(workingKey.begin(), workingKey.begin() + kBlock), cipherText.value);
    if (!plain.ok()) {
        return {body, plain.err};
    }
    std::string received = parts.size() > 1 ? parts[1] : std::string();
    Result<std::string> expected = sm4Integrity(workingKey, plain.value, gmhmacVersion, isHmacClosed);
    if (parts.size() < 2 || !expected.ok() || received != expected.value) {
        SW_ERRORF("sm3 compare failed:got %s, but hash is %s", received, expected.value);
        return {{}, sm3NotMatch()};
    }
    return plain;
}

} // namespace

bool AlgSupport(std::string_view name) {
    std::string lowered(name);
    for (char& c : lowered) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    for (const char* known : {"sm4", "aes128", "aes256", "aes128-up", "aes256-up"}) {
        if (lowered == known) {
            return true;
        }
    }
    return false;
}

const Error& sm3NotMatch() {
    static const Error err = Error::New("sm3 compare failed");
    return err;
}

Result<Bytes> sm4Encrypt(const Bytes& key, const Bytes& plain) {
    if (key.size() != kBlock) {
        return {{}, Errorf("SM4: invalid key size %d", key.size())};
    }
    Bytes padded = pKCS5Padding(plain, kBlock);
    return cipherPass(EVP_sm4_ecb(), key, nullptr, padded.data(), padded.size(), true);
}

Result<Bytes> sm4EcbDecrypt(const Bytes& key, const Bytes& cipherText) {
    if (key.size() != kBlock) {
        return {{}, Errorf("SM4: invalid key size %d", key.size())};
    }
    if (cipherText.empty() || cipherText.size() % kBlock != 0) {
        return {{}, Errorf("SM4: input of %d bytes is not full blocks", cipherText.size())};
    }
    Result<Bytes> plain = cipherPass(EVP_sm4_ecb(), key, nullptr, cipherText.data(), cipherText.size(), false);
    if (plain.ok() && !pKCS7Unpadding(plain.value, kBlock)) {
        return {{}, Error::New("SM4: input not full blocks after padding check")};
    }
    return plain;
}

std::string sm3handle(const Bytes& data) {
    return Base64StdEncode(sm3(data));
}

Result<std::string> sm3Xor(const Bytes& k, const Bytes& data) {
    if (k.size() < kBlock) {
        return {{}, Errorf("SM3: key of %d bytes is shorter than 16", k.size())};
    }
    Bytes h = sm3(data);
    for (size_t i = 0; i < h.size(); ++i) {
        h[i] ^= k[i % kBlock];
    }
    return {Base64StdEncode(sm3(h)), {}};
}

std::string gmHMacXorVersionOne(const Bytes& k, const Bytes& data) {
    std::array<uint8_t, kHmacBlock> key{};
    std::copy(k.begin(), k.begin() + static_cast<std::ptrdiff_t>(std::min(k.size(), kHmacBlock)), key.begin());
    Bytes inner(kHmacBlock);
    Bytes outer(kHmacBlock);
    for (size_t i = 0; i < kHmacBlock; ++i) {
        inner[i] = key[i] ^ 0x36;
        outer[i] = key[i] ^ 0x5C;
    }
    inner.insert(inner.end(), data.begin(), data.end());
    Bytes innerHash = sm3(inner);
    outer.insert(outer.end(), innerHash.begin(), innerHash.end());
    return Base64StdEncode(sm3(outer));
}

std::string md5handle(const Bytes& data) {
    return Base64StdEncode(digest(EVP_md5(), data.data(), data.size()));
}

Result<std::string> sm4Integrity(const Bytes& workingKey, const Bytes& plain, const std::string& gmhmacVersion,
                                 bool isHmacClosed) {
    if (gmhmacVersion == "3.0") {
        return {gmHMacXorVersionOne(macKey(workingKey), plain), {}};
    }
    if (isHmacClosed) {
        return {sm3handle(plain), {}};
    }
    return sm3Xor(macKey(workingKey), plain);
}

Result<Bytes> sm4Decrypt(const Bytes& workingKey, const Bytes& body, bool isHmacClosed) {
    return sm4DecryptWith(workingKey, body, "", isHmacClosed);
}

Result<Bytes> sm4NewHMacDecrypt(const Bytes& workingKey, const Bytes& body) {
    return sm4DecryptWith(workingKey, body, "3.0", false);
}

std::pair<std::string, std::string> encryAES(const Bytes& key, const Bytes& plain) {
    const EVP_CIPHER* cipher = aesCbcFor(key.size());
    if (cipher == nullptr) {
        SW_TRACE("PROXY: Failed to create cipher.");
        return {};
    }
    Bytes padded = pKCS5Padding(plain, kBlock);
    Result<Bytes> sealed = cipherPass(cipher, key, key.data(), padded.data(), padded.size(), true);
    if (!sealed.ok()) {
        SW_TRACE("PROXY: Failed to create cipher.");
        return {};
    }
    return {md5handle(plain), Base64StdEncode(sealed.value)};
}

Bytes decryAES(const Bytes& key, const Bytes& body) {
    Result<Bytes> cipherText = Base64StdDecode(AsText(body));
    if (!cipherText.ok()) {
        SW_TRACE("PROXY: Failed to decode body.");
        return body;
    }
    const EVP_CIPHER* cipher = aesCbcFor(key.size());
    if (cipher == nullptr) {
        SW_TRACE("PROXY: Failed to create cipher.");
        return body;
    }
    if (cipherText.value.empty() || cipherText.value.size() % kBlock != 0) {
        SW_TRACE("PROXY: Body input not full blocks.");
        return body;
    }
    Result<Bytes> plain = cipherPass(cipher, key, key.data(), cipherText.value.data(), cipherText.value.size(), false);
    if (!plain.ok()) {
        SW_TRACE("PROXY: Failed to create cipher.");
        return body;
    }
    if (!pKCS7Unpadding(plain.value, kBlock)) {
        SW_TRACE("PROXY: Body input not full blocks.");
        return body;
    }
    return plain.value;
}

Result<PublicKey> ParseSm2PublicKey(std::string_view text) {
    if (text.size() != 4 * kSm2Coordinate) {
        return {nullptr, Errorf("SM2: invalid public key size %d", text.size())};
    }
    Result<Bytes> x = HexDecode(text.substr(0, 2 * kSm2Coordinate));
    if (!x.ok()) {
        return {nullptr, x.err};
    }
    Result<Bytes> y = HexDecode(text.substr(2 * kSm2Coordinate));
    if (!y.ok()) {
        return {nullptr, y.err};
    }
    Bytes point{0x04};
    point.insert(point.end(), x.value.begin(), x.value.end());
    point.insert(point.end(), y.value.begin(), y.value.end());
    char group[] = "SM2";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
        OSSL_PARAM_construct_end(),
    };
    PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
        return {nullptr, Error::New("SM2: public key is not a point of the SM2 curve")};
    }
    return {PublicKey(key), {}};
}

Result<Bytes> sm2Wrap(EVP_PKEY* key, const Bytes& data) {
    PKeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
    size_t length = 0;
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &length, data.data(), data.size()) != 1) {
        return {{}, Error::New("SM2: encryption setup failed")};
    }
    Bytes der(length);
    if (EVP_PKEY_encrypt(ctx.get(), der.data(), &length, data.data(), data.size()) != 1) {
        return {{}, Error::New("SM2: encryption failed")};
    }
    // OpenSSL writes SEQUENCE { x INTEGER, y INTEGER, C3 OCTET STRING, C2 OCTET STRING }; peers
    // take the raw concatenation x1 ‖ y1 ‖ C3 ‖ C2 with fixed-width coordinates.
    const unsigned char* p = der.data();
    std::unique_ptr<STACK_OF(ASN1_TYPE), void (*)(STACK_OF(ASN1_TYPE)*)> seq(
        d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(length)),
        [](STACK_OF(ASN1_TYPE) * s) { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); });
    const int kinds[] = {V_ASN1_INTEGER, V_ASN1_INTEGER, V_ASN1_OCTET_STRING, V_ASN1_OCTET_STRING};
    if (!seq || sk_ASN1_TYPE_num(seq.get()) != 4) {
        return {{}, Error::New("SM2: unexpected cipher text form")};
    }
    for (int i = 0; i < 4; ++i) {
        if (ASN1_TYPE_get(sk_ASN1_TYPE_value(seq.get(), i)) != kinds[i]) {
            return {{}, Error::New("SM2: unexpected cipher text form")};
        }
    }
    Bytes out(2 * kSm2Coordinate);
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<BIGNUM, void (*)(BIGNUM*)> n(
            ASN1_INTEGER_to_BN(sk_ASN1_TYPE_value(seq.get(), i)->value.integer, nullptr), BN_free);
        if (!n || BN_bn2binpad(n.get(), out.data() + i * kSm2Coordinate, kSm2Coordinate) < 0) {
            return {{}, Error::New("SM2: unexpected cipher text form")};
        }
    }
    for (int i = 2; i < 4; ++i) {
        const ASN1_OCTET_STRING* part = sk_ASN1_TYPE_value(seq.get(), i)->value.octet_string;
        const unsigned char* bytes = ASN1_STRING_get0_data(part);
        out.insert(out.end(), bytes, bytes + ASN1_STRING_length(part));
    }
    if (out.size() != 2 * kSm2Coordinate + kSm3Size + data.size()) {
        return {{}, Error::New("SM2: unexpected cipher text form")};
    }
    return {std::move(out), {}};
}

Result<PublicKey> parsePkixPublicKey(std::string_view text) {
    Bytes der;
    if (text.find("-----BEGIN") != std::string_view::npos) {
        std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (bio && PEM_read_bio(bio.get(), &name, &header, &data, &length) == 1) {
            der.assign(data, data + length);
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    } else {
        der = Base64StdDecodePrefix(text);
    }
    const unsigned char* p = der.data();
    EVP_PKEY* key = der.empty() ? nullptr : d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
    if (key == nullptr) {
        return {nullptr, Error::New("x509: failed to parse public key")};
    }
    PublicKey owned(key);
    if (p != der.data() + der.size()) {
        return {nullptr, Error::New("x509: trailing data after ASN.1 of public-key")};
    }
    return {std::move(owned), {}};
}

Result<Bytes> rsaWrap(EVP_PKEY* key, const Bytes& data) {
    PKeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
    size_t length = 0;
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &length, data.data(), data.size()) != 1) {
        return {{}, Error::New("crypto/rsa: encryption setup failed")};
    }
    Bytes out(length);
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &length, data.data(), data.size()) != 1) {
        return {{}, Error::New("crypto/rsa: message too long for RSA key size")};
    }
    out.resize(length);
    return {std::move(out), {}};
}

} // namespace worker

// The standard envelope, before Base64: "%08d" of n + 12; the 12-byte simple-key-blob header (01 02 00
// 00, RC4's identifier 00 68 01 00 and RSA key exchange's 00 a4 00 00 as little-endian words); the
// n-byte RSA PKCS#1 v1.5 block of the 16-byte content key, least significant byte first; "%08d" of L;
// then the L bytes of the framed text under RC4 after 512 dropped key-stream bytes.
#include "tools/zev-devserver/FieldEnvelopeOpener.h"

#include <cstring>
#include <memory>
#include <vector>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rc4.h>
#include <openssl/rsa.h>

namespace zevdev {

const char* fieldEnvelopeDevKeyPem();

namespace {

constexpr unsigned char kBlobHeader[12] = {0x01, 0x02, 0x00, 0x00, 0x01, 0x68, 0x00, 0x00, 0x00, 0xa4, 0x00, 0x00};

struct PKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

std::unique_ptr<EVP_PKEY, PKeyFree> devKey() {
    BIO* bio = BIO_new_mem_buf(fieldEnvelopeDevKeyPem(), -1);
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    return std::unique_ptr<EVP_PKEY, PKeyFree>(key);
}

// Eight ASCII digits; -1 for anything else.
long digits8(const unsigned char* p) {
    long value = 0;
    for (int i = 0; i < 8; ++i) {
        if (p[i] < '0' || p[i] > '9') {
            return -1;
        }
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

std::optional<std::vector<unsigned char>> fromBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<unsigned char> out(text.size() / 4 * 3);
    const int len =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (len < 0) {
        return std::nullopt;
    }
    size_t pad = 0;
    for (size_t i = text.size(); i > 0 && pad < 2 && text[i - 1] == '='; --i) {
        ++pad;
    }
    out.resize(static_cast<size_t>(len) - pad);
    return out;
}

} // namespace

std::optional<std::string> openFieldEnvelope(std::string_view base64Envelope) {
    std::optional<std::vector<unsigned char>> blob = fromBase64(base64Envelope);
    auto key = devKey();
    if (!blob || !key) {
        return std::nullopt;
    }
    const size_t n = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
    const std::vector<unsigned char>& b = *blob;
    if (b.size() < 28 + n || digits8(b.data()) != static_cast<long>(n + 12) ||
        std::memcmp(b.data() + 8, kBlobHeader, sizeof kBlobHeader) != 0) {
        return std::nullopt;
    }
    const long length = digits8(b.data() + 20 + n);
    if (length < 0 || b.size() != 28 + n + static_cast<size_t>(length)) {
        return std::nullopt;
    }
    std::vector<unsigned char> block(b.rbegin() + static_cast<long>(b.size() - 20 - n), b.rend() - 20);
    // The output has room for a whole block, as the RSA decryption asks.
    std::vector<unsigned char> contentKey(n);
    size_t keyLength = contentKey.size();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr);
    const bool opened = ctx && EVP_PKEY_decrypt_init(ctx) == 1 &&
                        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                        EVP_PKEY_decrypt(ctx, contentKey.data(), &keyLength, block.data(), block.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!opened || keyLength != 16) {
        OPENSSL_cleanse(contentKey.data(), contentKey.size());
        return std::nullopt;
    }
    RC4_KEY rc4;
    RC4_set_key(&rc4, 16, contentKey.data());
    unsigned char drop[512] = {};
    RC4(&rc4, sizeof drop, drop, drop);
    std::string plain(static_cast<size_t>(length), '\0');
    RC4(&rc4, plain.size(), b.data() + 28 + n, reinterpret_cast<unsigned char*>(plain.data()));
    OPENSSL_cleanse(&rc4, sizeof rc4);
    OPENSSL_cleanse(contentKey.data(), contentKey.size());
    return plain;
}

} // namespace zevdev

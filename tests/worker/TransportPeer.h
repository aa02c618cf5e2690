// The server side of the transport body encryption, for tests: key pairs whose private half a
// test server holds, the unwrapping of working keys and the body ciphers and integrity values,
// written directly on OpenSSL's one-shot calls so that they check the worker's code rather than
// repeat it.
#pragma once

#include <memory>
#include <string>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "tests/support/TestCertificates.h"

namespace transportpeer {

// Lower-case digits, high half first: byte 0xAB becomes "ab". The loop variable is unsigned so
// that the shift stays within 0 to 15.
inline std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string b64(const std::string& bytes) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends. 16 bytes need 24 + 1; the returned count leaves the NUL out, and
    // the resize drops it.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Standard Base64 with padding; empty text for anything else.
inline std::string unb64(const std::string& text) {
    // Callers cannot tell rejected text from empty text, since both give an empty string.
    if (text.empty() || text.size() % 4 != 0) {
        return {};
    }
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) {
        return {};
    }
    // EVP_DecodeBlock counts padding as zero bytes, so these are taken off by hand: 24 characters
    // ending in "==" give 18, less 2 is 16.
    size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// Returns raw bytes, 16 for MD5 and 32 for SM3; callers encode them as they need.
inline std::string digest(const char* name, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, EVP_get_digestbyname(name), nullptr);
    return std::string(reinterpret_cast<char*>(out), len);
}

inline std::string hmacSm3(const std::string& key, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t len = 0;
    EVP_Q_mac(nullptr, "HMAC", nullptr, "SM3", nullptr, key.data(), key.size(),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, sizeof out, &len);
    return std::string(reinterpret_cast<char*>(out), len);
}

// A block cipher with its own PKCS#7 padding; iv empty for ECB.
inline std::string crypt(const EVP_CIPHER* cipher, const std::string& key, const std::string& iv, const std::string& in,
                         bool encrypt) {
    // Serves both directions and both modes. A failure gives an empty string, which looks the same
    // as the decryption of an empty plaintext, so tests should compare with non-empty text.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                      iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0);
    // Padding adds up to one whole block, 16 bytes in to 32 out, so 32 spare bytes leave room to
    // write before the final size is known.
    std::string out(in.size() + 32, '\0');
    int n = 0;
    int m = 0;
    // The final step writes after the n bytes already produced. When decrypting it also checks the
    // padding, and fails on input that is not whole blocks.
    bool ok = EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                               reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())) == 1 &&
              EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        return {};
    }
    out.resize(static_cast<size_t>(n + m));
    return out;
}

// The key must have at least 16 bytes, because OpenSSL gets only a pointer and reads the cipher's
// key length from it. Callers pass the first half of the working key.
inline std::string sm4(const std::string& key16, const std::string& in, bool encrypt) {
    return crypt(EVP_sm4_ecb(), key16, "", in, encrypt);
}

inline std::string aes(const std::string& key, const std::string& in, bool encrypt) {
    // Any length other than 16 selects AES-256, so such a key must have 32 bytes. The IV is the
    // first 16 bytes of the key; with AES-128 it equals the whole key.
    const EVP_CIPHER* c = key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    return crypt(c, key, key.substr(0, 16), in, encrypt);
}

// The SM4 integrity value as a server computes it for the registry's switches.
inline std::string integrity(const std::string& workingKey, const std::string& plain, const std::string& version,
                             bool closed) {
    // A 16-byte working key has no MAC half. That is enough only for the closed variant, the one
    // branch below that does not use mac.
    std::string mac = workingKey.size() >= 32 ? workingKey.substr(16, 16) : std::string();
    // The version is tested before closed, so "3.0" gives the HMAC whatever closed says.
    if (version == "3.0") {
        return b64(hmacSm3(mac, plain));
    }
    if (closed) {
        return b64(digest("SM3", plain));
    }
    std::string h = digest("SM3", plain);
    // The 16-byte MAC key is applied twice over the 32-byte digest: bytes 0 and 16 both meet
    // mac[0]. The result is then hashed once more.
    for (size_t i = 0; i < h.size(); ++i) {
        h[i] = static_cast<char>(h[i] ^ mac[i % 16]);
    }
    return b64(digest("SM3", h));
}

// DER lengths: one byte below 128, otherwise a marker and one or two bytes. 200 becomes 81 C8 and
// 300 becomes 82 01 2C; the two-byte form holds up to 65535.
inline std::string derLength(size_t n) {
    if (n < 128) {
        return std::string(1, static_cast<char>(n));
    }
    return n < 256 ? std::string{'\x81', static_cast<char>(n)}
                   : std::string{'\x82', static_cast<char>(n >> 8), static_cast<char>(n & 255)};
}

inline std::string derInteger(std::string magnitude) {
    // DER wants the shortest form, so leading zeros go, but the last byte stays even if all are
    // zero. The input must not be empty.
    magnitude.erase(0, std::min(magnitude.find_first_not_of('\0'), magnitude.size() - 1));
    // A set top bit would read as a negative number, so a zero goes in front: 32 bytes starting
    // with 0x9A become 33.
    if (static_cast<unsigned char>(magnitude[0]) & 0x80) {
        magnitude.insert(magnitude.begin(), '\0');
    }
    return "\x02" + derLength(magnitude.size()) + magnitude;
}

// Holds a key pair made anew for each object, so two peers never stand for the same server. The
// worker gets only publicHex; unwrap plays the server's part with the private half.
struct SM2Peer {
    zevtest::PKeyPtr key{EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2")};

    // X then Y, 64 hex digits each: the form of the central configuration's "key".
    std::string publicHex() const {
        unsigned char point[65];
        size_t len = 0;
        // The point arrives uncompressed, a 04 byte followed by X and Y of 32 bytes each. Skipping
        // that byte leaves 64 bytes, 128 hex digits.
        EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len);
        return hex(std::string(reinterpret_cast<char*>(point) + 1, 64));
    }

    // The working key inside x1 ‖ y1 ‖ C3 ‖ C2 (no point-format byte); empty when it does not open.
    std::string unwrap(const std::string& raw) const {
        // The point takes 64 bytes and the hash 32, so a usable value needs at least one byte of
        // ciphertext beyond 96.
        if (raw.size() <= 96) {
            return {};
        }
        std::string c3 = raw.substr(64, 32);
        std::string c2 = raw.substr(96);
        // OpenSSL decrypts SM2 only from an ASN.1 sequence of two integers and two octet strings,
        // so the raw parts are rebuilt in that order, hash before ciphertext.
        std::string body = derInteger(raw.substr(0, 32)) + derInteger(raw.substr(32, 32)) + "\x04" +
                           derLength(c3.size()) + c3 + "\x04" + derLength(c2.size()) + c2;
        // With full 32-byte coordinates and no sign bytes, a 16-byte key gives a body of 34 + 34 +
        // 34 + 18 = 120 bytes and a 32-byte key 136, which already needs the longer length form.
        std::string der = "\x30" + derLength(body.size()) + body;
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
        std::string out(der.size(), '\0');
        // Passed in as the room available, set by the call to the plaintext's length. The
        // plaintext is shorter than the DER around it, so der.size() is enough.
        size_t len = out.size();
        bool ok = EVP_PKEY_decrypt_init(ctx) == 1 &&
                  EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                                   reinterpret_cast<const unsigned char*>(der.data()), der.size()) == 1;
        EVP_PKEY_CTX_free(ctx);
        return ok ? out.substr(0, len) : std::string();
    }
};

// The RSA counterpart of SM2Peer, offering its public key in the two forms that the worker
// accepts.
struct RSAPeer {
    zevtest::PKeyPtr key = zevtest::makeKey(zevtest::KeyType::Rsa2048);

    std::string publicPem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key.get());
        char* data = nullptr;
        long len = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<size_t>(len));
        BIO_free(bio);
        return pem;
    }
    std::string publicDerBase64() const {
        unsigned char* der = nullptr;
        // Given a null pointer, i2d_PUBKEY allocates the buffer itself, so it must be released
        // with OPENSSL_free once b64 has copied from it.
        int len = i2d_PUBKEY(key.get(), &der);
        std::string out = b64(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(len)));
        OPENSSL_free(der);
        return out;
    }
    std::string unwrap(const std::string& wrapped) const {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
        std::string out(512, '\0');
        size_t len = out.size();
        // The padding can be set only after the init call and must match what the worker used to
        // wrap; the && chain keeps this order and stops at the first failure.
        bool ok = EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                  EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                                   reinterpret_cast<const unsigned char*>(wrapped.data()), wrapped.size()) == 1;
        EVP_PKEY_CTX_free(ctx);
        return ok ? out.substr(0, len) : std::string();
    }
};

} // namespace transportpeer

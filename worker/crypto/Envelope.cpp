#include "worker/crypto/Envelope.h"

#include <memory>

#include <openssl/evp.h>

#include "worker/base/Codec.h"
#include "worker/base/Format.h"
#include "worker/log/Log.h"

namespace worker {
namespace {

constexpr size_t kBlock = 16;

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const EVP_CIPHER* aesCfbFor(size_t keyLength) {
    switch (keyLength) {
    case 16:
        return EVP_aes_128_cfb128();
    case 24:
        return EVP_aes_192_cfb128();
    case 32:
        return EVP_aes_256_cfb128();
    default:
        return nullptr;
    }
}

Error aesKeyError(size_t keyLength) {
    return Errorf("crypto/aes: invalid key size %d", keyLength);
}

Error sm4KeyError(size_t keyLength) {
    return Errorf("SM4: invalid key size %d", keyLength);
}

} // namespace

Result<Bytes> cipherPass(const EVP_CIPHER* cipher, const Bytes& key, const uint8_t* iv, const uint8_t* in, size_t len,
                         bool encrypt) {
    Result<Bytes> r;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        r.err = Error::New("cipher setup failed");
        return r;
    }
    Bytes out(len + kBlock);
    int written = 0;
    int total = 0;
    // EVP takes int lengths; the worker's files are far below that, but never truncate silently.
    if (len > static_cast<size_t>(INT32_MAX - static_cast<int>(kBlock))) {
        r.err = Error::New("input too large");
        return r;
    }
    if (len > 0 && EVP_CipherUpdate(ctx.get(), out.data(), &written, in, static_cast<int>(len)) != 1) {
        r.err = Error::New("cipher failed");
        return r;
    }
    total = written;
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + total, &written) != 1) {
        r.err = Error::New("cipher failed");
        return r;
    }
    total += written;
    out.resize(static_cast<size_t>(total));
    r.value = std::move(out);
    return r;
}

Bytes sha256(std::string_view data) {
    Bytes digest(32);
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_sha256(), nullptr);
    return digest;
}

std::string hashSHA256(std::string_view text) {
    return HexEncode(sha256(text));
}

Bytes pKCS5Padding(const Bytes& data, size_t blockSize) {
    Bytes out = data;
    size_t pad = blockSize - data.size() % blockSize;
    out.insert(out.end(), pad, static_cast<uint8_t>(pad));
    return out;
}

bool pKCS7Unpadding(Bytes& data, size_t blockSize) {
    if (data.empty()) {
        return false;
    }
    size_t pad = data.back();
    if (pad < 1 || pad > blockSize || pad > data.size()) {
        return false;
    }
    for (size_t i = 0; i < pad; ++i) {
        if (data[data.size() - 1 - i] != pad) {
            return false;
        }
    }
    data.resize(data.size() - pad);
    return true;
}

Error blockCopy(const Bytes& src, Bytes& dst) {
    if (src.size() < dst.size()) {
        return Errorf("blockCopy: source of %d bytes is shorter than the destination of %d", src.size(), dst.size());
    }
    std::copy(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(dst.size()), dst.begin());
    return {};
}

Result<Bytes> encrypterAESCFB(const Bytes& key, const Bytes& plain) {
    Result<Bytes> r;
    const EVP_CIPHER* cipher = aesCfbFor(key.size());
    if (cipher == nullptr) {
        r.err = aesKeyError(key.size());
        SW_ERROR(r.err);
        return r;
    }
    Bytes iv = sha256(AsText(plain));
    iv.resize(kBlock);
    Result<Bytes> body = cipherPass(cipher, key, iv.data(), plain.data(), plain.size(), true);
    if (!body.ok()) {
        return body;
    }
    r.value = std::move(iv);
    r.value.insert(r.value.end(), body.value.begin(), body.value.end());
    return r;
}

Result<Bytes> decrypterAESCFB(const Bytes& key, const Bytes& envelope) {
    Result<Bytes> r;
    const EVP_CIPHER* cipher = aesCfbFor(key.size());
    if (cipher == nullptr) {
        r.err = aesKeyError(key.size());
        SW_ERROR(r.err);
        return r;
    }
    if (envelope.size() < kBlock) {
        r.err = Error::New("ERROR: ciphertext too short");
        r.value = envelope;
        return r;
    }
    return cipherPass(cipher, key, envelope.data(), envelope.data() + kBlock, envelope.size() - kBlock, false);
}

Result<Bytes> encryptSM4(const Bytes& key, const Bytes& plain) {
    Result<Bytes> r;
    if (key.size() != kBlock) {
        r.err = sm4KeyError(key.size());
        return r;
    }
    Bytes padded = pKCS5Padding(plain, kBlock);
    const uint8_t zeroIv[kBlock] = {};
    return cipherPass(EVP_sm4_cbc(), key, zeroIv, padded.data(), padded.size(), true);
}

Result<Bytes> decryptSM4(const Bytes& key, const Bytes& envelope) {
    Result<Bytes> r;
    if (key.size() != kBlock) {
        r.err = sm4KeyError(key.size());
        return r;
    }
    if (envelope.empty() || envelope.size() % kBlock != 0) {
        r.err = Errorf("SM4: ciphertext of %d bytes is not a whole number of blocks", envelope.size());
        return r;
    }
    const uint8_t zeroIv[kBlock] = {};
    Result<Bytes> plain = cipherPass(EVP_sm4_cbc(), key, zeroIv, envelope.data(), envelope.size(), false);
    if (!plain.ok()) {
        return plain;
    }
    if (!pKCS7Unpadding(plain.value, kBlock)) {
        r.err = Error::New("SM4: invalid padding");
        return r;
    }
    return plain;
}

} // namespace worker

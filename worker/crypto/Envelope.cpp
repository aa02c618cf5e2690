/*
 * Seals and opens byte buffers with AES-CFB or SM4-CBC on top of OpenSSL's EVP interface. The key
 * length picks the AES variant, and cipherPass does the work for both ciphers, except that AES
 * decryption prefers a faster route built on ECB and hex envelopes are made with state kept per
 * thread. Algorithm objects are fetched once and shared by all threads, while cipher and digest
 * contexts belong to one call or one thread, so no locking is needed here.
 */
#include "worker/crypto/Envelope.h"

#include <cstring>
#include <memory>

#include <openssl/evp.h>

#include "worker/base/Codec.h"
#include "worker/base/Format.h"
#include "worker/log/Log.h"

namespace worker {
namespace {

// The block size of both AES and SM4; it also serves as the IV length and as the SM4 key length.
constexpr size_t kBlock = 16;

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using DigestCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

const EVP_MD* sha256Md() {
    // Fetched on first use and kept for the life of the process, so it is not freed. A failed
    // fetch leaves null, and the built-in EVP_sha256() is used instead.
    static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md ? md : EVP_sha256();
}

// SHA-256 into digest (32 bytes) with a digest state kept by the thread: every log line and every
// resource name takes one, and a fresh state each time costs as much as the digest itself.
bool sha256Into(std::string_view data, uint8_t* digest) {
    // Each digest starts with a fresh init of the thread's context, so a call that failed half way
    // leaves nothing behind for the next one.
    thread_local DigestCtx ctx(EVP_MD_CTX_new());
    unsigned int len = 0;
    return ctx && EVP_DigestInit_ex2(ctx.get(), sha256Md(), nullptr) == 1 &&
           EVP_DigestUpdate(ctx.get(), data.data(), data.size()) == 1 &&
           EVP_DigestFinal_ex(ctx.get(), digest, &len) == 1 && len == 32;
}

// The algorithms fetched once for the process. A cipher or digest named by the EVP_aes_.../EVP_sha256
// functions is looked up in the provider tables at every use, under locks that every log record and
// every served resource would otherwise queue for.
const EVP_CIPHER* fetchedCipher(const char* name) {
    return EVP_CIPHER_fetch(nullptr, name, nullptr);
}

// 0, 1 and 2 for AES-128, -192 and -256 keys; -1 for any other length.
int aesIndex(size_t keyLength) {
    return keyLength == 16 ? 0 : keyLength == 24 ? 1 : keyLength == 32 ? 2 : -1;
}

const EVP_CIPHER* aesCfbFor(size_t keyLength) {
    static const EVP_CIPHER* fetched[] = {fetchedCipher("AES-128-CFB"), fetchedCipher("AES-192-CFB"),
                                          fetchedCipher("AES-256-CFB")};
    static const EVP_CIPHER* named[] = {EVP_aes_128_cfb128(), EVP_aes_192_cfb128(), EVP_aes_256_cfb128()};
    int i = aesIndex(keyLength);
    return i < 0 ? nullptr : fetched[i] ? fetched[i] : named[i];
}

const EVP_CIPHER* aesEcbFor(size_t keyLength) {
    static const EVP_CIPHER* fetched[] = {fetchedCipher("AES-128-ECB"), fetchedCipher("AES-192-ECB"),
                                          fetchedCipher("AES-256-ECB")};
    // Null can mean a bad key length or a failed fetch. There is no named fallback as for CFB,
    // because decrypterAESCFB can do without ECB and then takes the plain CFB route.
    int i = aesIndex(keyLength);
    return i < 0 ? nullptr : fetched[i];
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
    // EVP reads as many key bytes as the cipher needs and never sees key.size(), so the caller
    // must pass a key of the matching length. The callers here check it or choose the cipher by
    // it.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        r.err = Error::New("cipher setup failed");
        return r;
    }
    // One spare block, as EVP may write up to a block more than it was given.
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
    // With padding off, a block mode such as CBC fails here if the input was not whole blocks. CFB
    // works as a stream and accepts any length.
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + total, &written) != 1) {
        r.err = Error::New("cipher failed");
        return r;
    }
    total += written;
    out.resize(static_cast<size_t>(total));
    r.value = std::move(out);
    return r;
}

namespace {

// CFB decryption runs the block cipher forward only, on inputs all known before it starts: the IV,
// then every cipher-text block but the last. One ECB pass over them yields the whole key stream at
// the block cipher's parallel speed, where the chained CFB routine goes one block at a time; the
// plain text is that key stream XOR the cipher text, the same bytes the CFB routine gives.
Result<Bytes> decryptCfbInBlocks(const EVP_CIPHER* ecb, const Bytes& key, const uint8_t* iv, const uint8_t* in,
                                 size_t len) {
    Result<Bytes> r;
    if (len == 0) {
        return r;
    }
    if (len > static_cast<size_t>(INT32_MAX - static_cast<int>(kBlock))) {
        r.err = Error::New("input too large");
        return r;
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), ecb, nullptr, key.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        r.err = Error::New("cipher setup failed");
        return r;
    }
    // Rounds up to whole blocks. For len 40 this gives 3 blocks, a 48-byte buffer and chained =
    // 32: the IV yields the first 16 key stream bytes and the first two cipher-text blocks yield
    // the other 32. The last 8 input bytes are not encrypted, only XORed below.
    size_t blocks = (len + kBlock - 1) / kBlock;
    Bytes out(blocks * kBlock);
    int written = 0;
    int chained = static_cast<int>((blocks - 1) * kBlock);
    if (EVP_EncryptUpdate(ctx.get(), out.data(), &written, iv, static_cast<int>(kBlock)) != 1 ||
        written != static_cast<int>(kBlock) ||
        (chained > 0 &&
         (EVP_EncryptUpdate(ctx.get(), out.data() + kBlock, &written, in, chained) != 1 || written != chained))) {
        r.err = Error::New("cipher failed");
        return r;
    }
    // Cuts the key stream to the input length, 48 to 40 bytes in that case, so the XOR covers
    // exactly the data.
    out.resize(len);
    // Word by word: a byte loop through the vector is neither unrolled nor vectorised, as its
    // bytes may alias the vector itself.
    uint8_t* o = out.data();
    size_t i = 0;
    // memcpy is used because neither buffer is promised to be aligned for 64-bit access. A length
    // of 20 takes two words here and leaves four bytes for the loop below.
    for (; i + sizeof(uint64_t) <= len; i += sizeof(uint64_t)) {
        uint64_t a;
        uint64_t b;
        std::memcpy(&a, o + i, sizeof(a));
        std::memcpy(&b, in + i, sizeof(b));
        a ^= b;
        std::memcpy(o + i, &a, sizeof(a));
    }
    for (; i < len; ++i) {
        o[i] ^= in[i];
    }
    r.value = std::move(out);
    return r;
}

} // namespace

Bytes sha256(std::string_view data) {
    Bytes digest(32);
    if (!sha256Into(data, digest.data())) {
        unsigned int len = 0;
        EVP_Digest(data.data(), data.size(), digest.data(), &len, sha256Md(), nullptr);
    }
    return digest;
}

std::string hashSHA256(std::string_view text) {
    return HexEncode(sha256(text));
}

Bytes pKCS5Padding(const Bytes& data, size_t blockSize) {
    Bytes out = data;
    // 20 bytes in blocks of 16 get 12 bytes of value 12; 16 bytes get a full block of 16, so the
    // last byte is a pad count whatever the length. blockSize must be 1 to 255, as the count has
    // to fit in one byte.
    size_t pad = blockSize - data.size() % blockSize;
    out.insert(out.end(), pad, static_cast<uint8_t>(pad));
    return out;
}

bool pKCS7Unpadding(Bytes& data, size_t blockSize) {
    if (data.empty()) {
        return false;
    }
    size_t pad = data.back();
    // These bounds must hold before the loop: a pad above data.size() would index before the start
    // of the buffer.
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
    // The IV comes from the plain text, so the same key and text give the same envelope each time.
    // It travels in front of the cipher text, and the reader takes it from there without computing
    // it again.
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

bool appendAESCFBHex(const Bytes& key, std::string_view plain, std::string& out) {
    const EVP_CIPHER* cipher = aesCfbFor(key.size());
    // The limit leaves room for the extra block, so the length passed to EVP fits in an int.
    if (cipher == nullptr || plain.size() > static_cast<size_t>(INT32_MAX) - kBlock) {
        return false;
    }
    // The thread's cipher state keeps the expanded key; each envelope only sets its IV.
    struct Keyed {
        CipherCtx ctx{EVP_CIPHER_CTX_new()};
        Bytes key;
        bool ready = false;
    };
    thread_local Keyed state;
    if (!state.ctx) {
        return false;
    }
    // The key is expanded again only when it differs from the thread's last one or when an earlier
    // call failed. A thread that alternates between two keys therefore pays for the expansion at
    // each change.
    if (!state.ready || state.key != key) {
        state.ready = EVP_CipherInit_ex(state.ctx.get(), cipher, nullptr, key.data(), nullptr, 1) == 1 &&
                      EVP_CIPHER_CTX_set_padding(state.ctx.get(), 0) == 1;
        state.key = key;
        if (!state.ready) {
            return false;
        }
    }
    // Sized for the whole digest, which sha256Into writes in full; only the first 16 bytes serve
    // as IV and are written out.
    uint8_t iv[32];
    // Null cipher and key arguments keep the expanded key and reset only the IV.
    if (!sha256Into(plain, iv) || EVP_CipherInit_ex(state.ctx.get(), nullptr, nullptr, nullptr, iv, 1) != 1) {
        // After a failure the context may be half way through a message, so the next call must set
        // it up from the key again.
        state.ready = false;
        return false;
    }
    // Keeps its capacity between calls, so repeated envelopes on a thread seldom allocate.
    thread_local Bytes body;
    body.resize(plain.size() + kBlock);
    int written = 0;
    int tail = 0;
    if ((!plain.empty() &&
         EVP_CipherUpdate(state.ctx.get(), body.data(), &written, reinterpret_cast<const uint8_t*>(plain.data()),
                          static_cast<int>(plain.size())) != 1) ||
        EVP_CipherFinal_ex(state.ctx.get(), body.data() + written, &tail) != 1) {
        state.ready = false;
        return false;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    const size_t bodyLength = static_cast<size_t>(written + tail);
    const size_t at = out.size();
    // out grows only after every cipher step has succeeded, which is what leaves it untouched on
    // failure. A 5-byte text adds 2 * (16 + 5) = 42 digits.
    out.resize(at + 2 * (kBlock + bodyLength));
    char* to = out.data() + at;
    auto hex = [&to](const uint8_t* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            *to++ = kDigits[bytes[i] >> 4];
            *to++ = kDigits[bytes[i] & 0xF];
        }
    };
    hex(iv, kBlock);
    hex(body.data(), bodyLength);
    return true;
}

Result<Bytes> decrypterAESCFB(const Bytes& key, const Bytes& envelope) {
    Result<Bytes> r;
    const EVP_CIPHER* cipher = aesCfbFor(key.size());
    if (cipher == nullptr) {
        r.err = aesKeyError(key.size());
        SW_ERROR(r.err);
        return r;
    }
    // Exactly 16 bytes is valid: an IV with nothing after it, which opens to empty plain text.
    if (envelope.size() < kBlock) {
        r.err = Error::New("ERROR: ciphertext too short");
        r.value = envelope;
        return r;
    }
    // Both routes give the same plain text; the ECB one is preferred for speed and skipped when
    // its cipher could not be fetched.
    if (const EVP_CIPHER* ecb = aesEcbFor(key.size())) {
        return decryptCfbInBlocks(ecb, key, envelope.data(), envelope.data() + kBlock, envelope.size() - kBlock);
    }
    return cipherPass(cipher, key, envelope.data(), envelope.data() + kBlock, envelope.size() - kBlock, false);
}

Result<Bytes> encryptSM4(const Bytes& key, const Bytes& plain) {
    Result<Bytes> r;
    if (key.size() != kBlock) {
        r.err = sm4KeyError(key.size());
        return r;
    }
    // Padding adds at least one byte, so 32 bytes become 48. The result is always whole blocks,
    // which Decrypt relies on to tell this envelope from the AES-CFB one that Encrypter writes for
    // other lengths: 20 bytes become 36 there.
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
    // Tested first because CBC works on whole blocks, and because padding makes even an empty text
    // one block long.
    if (envelope.empty() || envelope.size() % kBlock != 0) {
        r.err = Errorf("SM4: ciphertext of %d bytes is not a whole number of blocks", envelope.size());
        return r;
    }
    const uint8_t zeroIv[kBlock] = {};
    Result<Bytes> plain = cipherPass(EVP_sm4_cbc(), key, zeroIv, envelope.data(), envelope.size(), false);
    if (!plain.ok()) {
        return plain;
    }
    // Strips the padding in place. On failure r is returned instead of plain, so the decrypted
    // bytes do not reach the caller.
    if (!pKCS7Unpadding(plain.value, kBlock)) {
        r.err = Error::New("SM4: invalid padding");
        return r;
    }
    return plain;
}

} // namespace worker

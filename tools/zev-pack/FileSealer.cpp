/*
 * Streams a file through an optional cipher into another file, measuring the stored bytes on the
 * way. The algorithm name, the file's size and the key's length settle the cipher before the
 * target is opened. Each chunk then goes from eachChunk through the cipher to StoredOutput, which
 * writes it and adds it to the digest, the CRC and the size. Reads, cipher steps and writes can
 * each fail, and the callbacks keep the cause aside because eachChunk returns only a bool.
 */
#include "tools/zev-pack/FileSealer.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "worker/base/Codec.h"
#include "worker/base/Format.h"

namespace zevpack {
namespace {

namespace fs = std::filesystem;
using worker::Bytes;
using worker::Errorf;

// The block size of both AES and SM4, and so the IV's length too.
constexpr size_t kBlock = 16;

// The result of fclose is dropped, which is why seal flushes and checks the file itself.
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct DigestFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// The key's length picks the variant, even under the name "aes256cfb": 16 bytes give AES-128. Null
// for other lengths, which seal turns into an error.
const EVP_CIPHER* aesCfbFor(size_t keyLength) {
    return keyLength == 16   ? EVP_aes_128_cfb128()
           : keyLength == 24 ? EVP_aes_192_cfb128()
           : keyLength == 32 ? EVP_aes_256_cfb128()
                             : nullptr;
}

// The stored bytes as they are written: to the file, into the digest and into the CRC.
class StoredOutput {
public:
    // Check ok() before the first write, as the digest context may be null.
    StoredOutput(std::FILE* file, const fs::path& path) : file_(file), path_(path), digest_(EVP_MD_CTX_new()) {
        ok_ = digest_ && EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr) == 1;
    }
    bool ok() const { return ok_; }
    worker::Error write(const uint8_t* data, size_t len) {
        if (len == 0) {
            return {};
        }
        if (std::fwrite(data, 1, len, file_) != len) {
            return Errorf("cannot write %s", path_.string());
        }
        // Updated only after the file took the bytes, so digest, CRC and size describe the same
        // data.
        EVP_DigestUpdate(digest_.get(), data, len);
        crc_ = crc32(crc_, data, static_cast<uInt>(len));
        size_ += len;
        return {};
    }
    // Call once, after the last write: it finalizes the digest.
    SealedFile finish() {
        SealedFile out;
        out.size = size_;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(digest_.get(), digest, &length);
        out.sha256Hex = worker::HexEncode(Bytes(digest, digest + length));
        // Eight digits and the terminator; leading zeros are kept, so 0x1a2b becomes "00001a2b".
        char text[9];
        std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc_));
        out.crc32Hex = text;
        return out;
    }

private:
    std::FILE* file_;
    fs::path path_;
    std::unique_ptr<EVP_MD_CTX, DigestFree> digest_;
    bool ok_ = false;
    uLong crc_ = crc32(0L, Z_NULL, 0);
    std::uintmax_t size_ = 0;
};

// Calls each(chunk, length) over the whole file from its start; false when a read fails.
template <class F> bool eachChunk(std::FILE* file, std::vector<uint8_t>& buffer, F each) {
    // The rewind is what lets AES-CFB read the same open file twice.
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        return false;
    }
    for (;;) {
        size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
        if (got > 0 && !each(buffer.data(), got)) {
            return false;
        }
        // A short read is the end or an error, and ferror tells which. A file of exactly one
        // buffer takes a second read that gets 0 bytes.
        if (got < buffer.size()) {
            return std::ferror(file) == 0;
        }
    }
}

} // namespace

worker::Result<SealedFile> FileSealer::seal(const std::string& alg, const Bytes& key, const fs::path& from,
                                            const fs::path& to) {
    worker::Result<SealedFile> r;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(from, ec);
    File in(ec ? nullptr : std::fopen(from.c_str(), "rb"));
    if (!in) {
        r.err = Errorf("cannot read %s", from.string());
        return r;
    }
    // 32 bytes under "sm4" are whole blocks and take SM4-CBC; 20 bytes are not and fall to
    // AES-CFB.
    const bool sm4 = alg == "sm4" && size % kBlock == 0;
    const bool cfb = alg == "aes256cfb" || (alg == "sm4" && !sm4);
    const EVP_CIPHER* cipher = nullptr;
    if (size > 0 && cfb) {
        cipher = aesCfbFor(key.size());
    } else if (size > 0 && sm4) {
        cipher = key.size() == kBlock ? EVP_sm4_cbc() : nullptr;
    }
    // Checked before the target is opened, so an unsuitable key leaves an existing file there
    // untouched.
    if (size > 0 && (cfb || sm4) && cipher == nullptr) {
        r.err = Errorf("cannot encrypt with %q (is the key 16, 24 or 32 bytes?)", alg);
        return r;
    }
    // Opening empties the target, so from and to must not be the same file.
    File out(std::fopen(to.c_str(), "wb"));
    if (!out) {
        r.err = Errorf("cannot write %s", to.string());
        return r;
    }
    StoredOutput stored(out.get(), to);
    std::vector<uint8_t> buffer(kChunk);
    // One update can give out more than it takes in, by less than a block, when CBC held bytes
    // back from before.
    std::vector<uint8_t> sealed(kChunk + kBlock);
    if (!stored.ok()) {
        r.err = Errorf("%s: cannot start the digest", to.string());
        return r;
    }
    worker::Error fault;
    if (cipher == nullptr) {
        // Stored as it stands: an unknown algorithm or an empty file.
        if (!eachChunk(in.get(), buffer, [&](const uint8_t* data, size_t len) {
                fault = stored.write(data, len);
                return !fault;
            })) {
            r.err = fault ? fault : Errorf("cannot read %s", from.string());
            return r;
        }
    } else {
        // Stays zero for SM4-CBC, which stores no IV.
        uint8_t iv[kBlock] = {};
        if (cfb) {
            // The IV is the first 16 bytes of the plain text's SHA-256, so the text is read once first.
            std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
            unsigned char full[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1 ||
                !eachChunk(
                    in.get(), buffer,
                    [&](const uint8_t* data, size_t len) { return EVP_DigestUpdate(digest.get(), data, len) == 1; }) ||
                EVP_DigestFinal_ex(digest.get(), full, &length) != 1) {
                r.err = Errorf("cannot read %s", from.string());
                return r;
            }
            std::copy(full, full + kBlock, iv);
            // The IV leads the stored file and counts in its size and hashes: 20 plain bytes
            // become 36 stored ones.
            if ((fault = stored.write(iv, kBlock))) {
                r.err = fault;
                return r;
            }
        }
        // SM4-CBC pads by PKCS#7, the same bytes as PKCS#5 for its 16-byte blocks; CFB adds nothing.
        std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
        if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.data(), iv) != 1 ||
            EVP_CIPHER_CTX_set_padding(ctx.get(), sm4 ? 1 : 0) != 1) {
            r.err = worker::Error::New("cipher setup failed");
            return r;
        }
        bool cipherFailed = false;
        if (!eachChunk(in.get(), buffer, [&](const uint8_t* data, size_t len) {
                int written = 0;
                if (EVP_EncryptUpdate(ctx.get(), sealed.data(), &written, data, static_cast<int>(len)) != 1) {
                    cipherFailed = true;
                    return false;
                }
                fault = stored.write(sealed.data(), static_cast<size_t>(written));
                return !fault;
            })) {
            r.err = cipherFailed ? worker::Error::New("cipher failed")
                    : fault      ? fault
                                 : Errorf("cannot read %s", from.string());
            return r;
        }
        int written = 0;
        // For SM4-CBC this gives the padding block, a full one as the input is whole blocks: 32
        // bytes become 48. For CFB it gives 0 bytes, which write accepts without doing anything.
        if (EVP_EncryptFinal_ex(ctx.get(), sealed.data(), &written) != 1) {
            r.err = worker::Error::New("cipher failed");
            return r;
        }
        if ((fault = stored.write(sealed.data(), static_cast<size_t>(written)))) {
            r.err = fault;
            return r;
        }
    }
    r.value = stored.finish();
    // Buffered bytes may fail to reach the disk only now, for instance when it is full. The value
    // is already filled in then, so callers must look at err first.
    if (std::fflush(out.get()) != 0 || std::ferror(out.get()) != 0) {
        r.err = Errorf("cannot write %s", to.string());
    }
    return r;
}

} // namespace zevpack

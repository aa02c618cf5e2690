// Seals one file into another with the worker's file envelopes (worker/crypto/FileCipher.h gives the
// forms by algorithm name) in bounded memory: the file is read in chunks, twice for AES-CFB, whose IV
// is taken from the plain text's SHA-256, and the stored bytes are described as they are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"

namespace zevpack {

// The stored bytes of a sealed file: their length, SHA-256 (hex) and CRC-32 (8 hex digits).
struct SealedFile {
    std::uintmax_t size = 0;
    std::string sha256Hex;
    std::string crc32Hex;
};

class FileSealer {
public:
    // The bytes read or written at a time.
    static constexpr size_t kChunk = size_t{1} << 20;

    // Writes the envelope of `from` by alg and key to `to` (replaced). The same bytes as
    // worker::Encrypter on the whole file: "aes256cfb" AES-CFB, "sm4" SM4-CBC for whole blocks and
    // AES-CFB otherwise, any other name the file unchanged; an empty file stays empty. A key of a
    // length the cipher does not take, or a file that cannot be read or written, is the error.
    static worker::Result<SealedFile> seal(const std::string& alg, const worker::Bytes& key,
                                           const std::filesystem::path& from, const std::filesystem::path& to);
};

} // namespace zevpack

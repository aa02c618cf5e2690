// The two envelopes of the worker's encrypted files. AES-CFB (128-bit feedback segments, AES-128/192/256
// by key length): the first 16 bytes of the plain text's SHA-256 as IV, then the cipher text, no
// padding. SM4-CBC: PKCS#5 padding, a zero IV, nothing prepended. Plus the digest and padding helpers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <openssl/types.h>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"

namespace worker {

// The AES-CFB envelope of plain (len + 16 bytes). A key that is not 16, 24 or 32 bytes is logged at
// error level and returned as the error.
Result<Bytes> encrypterAESCFB(const Bytes& key, const Bytes& plain);
// Opens an AES-CFB envelope. Key error: logged and returned, no plain text. An envelope under 16
// bytes: the error "ERROR: ciphertext too short" with the input bytes as value.
Result<Bytes> decrypterAESCFB(const Bytes& key, const Bytes& envelope);
// Appends the lower-case hex text of plain's AES-CFB envelope to out: the bytes of
// HexEncode(encrypterAESCFB(key, plain)), made with digest and cipher states kept per thread (the
// key is expanded once per thread and key). False, with nothing appended or logged, for a key that
// is not 16, 24 or 32 bytes or a cipher failure.
bool appendAESCFBHex(const Bytes& key, std::string_view plain, std::string& out);

// The SM4-CBC envelope (16-byte key). Errors are returned, not logged.
Result<Bytes> encryptSM4(const Bytes& key, const Bytes& plain);
// Opens an SM4-CBC envelope: a non-zero multiple of 16 bytes whose padding is valid (last byte n in
// 1..16, the last n bytes all n); anything else is an error with no plain text.
Result<Bytes> decryptSM4(const Bytes& key, const Bytes& envelope);

// One pass of cipher over len bytes of in, with no padding added or removed (the callers pad
// themselves where they pad at all); iv may be null for a mode without one.
Result<Bytes> cipherPass(const EVP_CIPHER* cipher, const Bytes& key, const uint8_t* iv, const uint8_t* in, size_t len,
                         bool encrypt);

// Appends blockSize - (len mod blockSize) bytes of that value (1..blockSize bytes).
Bytes pKCS5Padding(const Bytes& data, size_t blockSize);

// Removes PKCS#7 padding (last byte n in 1..blockSize, not above the length, the last n bytes all
// n); false, with data unchanged, when the padding is not valid.
bool pKCS7Unpadding(Bytes& data, size_t blockSize);

// Copies the first dst.size() bytes of src into dst; a shorter src is an error and nothing is copied.
Error blockCopy(const Bytes& src, Bytes& dst);

// SHA-256 of data (32 bytes).
Bytes sha256(std::string_view data);
// SHA-256 of the text's bytes as 64 lower-case hex digits.
std::string hashSHA256(std::string_view text);

} // namespace worker

// Dispatch of the worker's encrypted files by algorithm name: "aes256cfb" is the AES-CFB envelope,
// "sm4" the SM4-CBC envelope for lengths that are whole blocks (AES-CFB otherwise), any other name
// plain data. Also the exported text ciphers under the worker default key.
#pragma once

#include <string>
#include <string_view>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"

namespace worker {

// Opens data by alg. Empty data and unknown names give the data unchanged and no error.
Result<Bytes> Decrypt(std::string_view alg, const Bytes& key, const Bytes& data);
// Encrypts data by alg; a cipher error is logged and gives empty bytes. Unknown names give the data.
Bytes Encrypter(std::string_view alg, const Bytes& key, const Bytes& data);

// The AES-CFB envelope of text under the worker default key, as standard Base64.
std::string AesEncrypt(std::string_view text);
// Opens AesEncrypt's form. Base64 faults are not reported (the decoded prefix is used); fewer than 16
// decoded bytes give the empty text and an error log line, never the undecrypted bytes.
std::string AesDecrypt(std::string_view text);

} // namespace worker

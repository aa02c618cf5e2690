#include "worker/crypto/FileCipher.h"

#include <cstdio>

#include "worker/base/Codec.h"
#include "worker/crypto/Envelope.h"
#include "worker/crypto/WorkerKey.h"
#include "worker/log/Log.h"

namespace worker {

Result<Bytes> Decrypt(std::string_view alg, const Bytes& key, const Bytes& data) {
    if (data.empty()) {
        return {data, {}};
    }
    if (alg == "aes256cfb") {
        return decrypterAESCFB(key, data);
    }
    if (alg == "sm4") {
        if (data.size() % 16 == 0) {
            return decryptSM4(key, data);
        }
        // An "sm4" file whose length is not whole blocks was written as AES-CFB (see Encrypter).
        SW_TRACE("Will decrypt by aes!");
        return decrypterAESCFB(key, data);
    }
    return {data, {}};
}

Bytes Encrypter(std::string_view alg, const Bytes& key, const Bytes& data) {
    if (data.empty()) {
        return {};
    }
    if (alg == "aes256cfb") {
        // encrypterAESCFB logs its own key error.
        return encrypterAESCFB(key, data).value;
    }
    if (alg == "sm4") {
        if (data.size() % 16 != 0) {
            return encrypterAESCFB(key, data).value;
        }
        Result<Bytes> r = encryptSM4(key, data);
        if (!r.ok()) {
            SW_ERROR(r.err);
            return {};
        }
        return r.value;
    }
    return data;
}

std::string AesEncrypt(std::string_view text) {
    return Base64StdEncode(encrypterAESCFB(WorkerDefaultKey(), StrToByte(text)).value);
}

std::string AesDecrypt(std::string_view text) {
    Bytes data = Base64StdDecodePrefix(text);
    if (data.size() < 16) {
        // Too short to be an envelope: the bytes are not plain text, so none are handed back.
        std::fputs("ERROR: ciphertext too short\n", stderr);
        return {};
    }
    return ByteToStr(decrypterAESCFB(WorkerDefaultKey(), data).value);
}

} // namespace worker

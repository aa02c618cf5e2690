// The building blocks of the transport body encryption between pages and mapped hosts: the
// algorithm names, SM4-ECB and AES-CBC bodies with PKCS#7 padding, the SM3 and MD5 integrity
// values, and the wrapping of a working key under the server's SM2 or RSA public key.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <openssl/types.h>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"

namespace worker {

struct PKeyFree {
    void operator()(EVP_PKEY* key) const;
};
using PublicKey = std::unique_ptr<EVP_PKEY, PKeyFree>;

// Whether name, in any case, is one of "sm4", "aes128", "aes256", "aes128-up", "aes256-up".
bool AlgSupport(std::string_view name);

// The answer of an SM4 exchange whose integrity value is missing or wrong: "sm3 compare failed".
const Error& sm3NotMatch();

// SM4-ECB of the PKCS#7-padded plain text under a 16-byte key (each block by itself).
Result<Bytes> sm4Encrypt(const Bytes& key, const Bytes& plain);
// The reverse: a non-zero multiple of 16 bytes whose padding is valid, else an error.
Result<Bytes> sm4EcbDecrypt(const Bytes& key, const Bytes& cipherText);

// Integrity values, each the standard Base64 of a 32-byte SM3 result.
// SM3 of data.
std::string sm3handle(const Bytes& data);
// SM3 of (SM3(data) with byte i XORed with k[i mod 16]); an error for a key under 16 bytes.
Result<std::string> sm3Xor(const Bytes& k, const Bytes& data);
// SM3 of ((key zero-filled to 64 bytes) XOR 0x5C, then SM3((key XOR 0x36), then data)): HMAC-SM3
// for keys of up to 64 bytes.
std::string gmHMacXorVersionOne(const Bytes& k, const Bytes& data);
// Standard Base64 of MD5(data).
std::string md5handle(const Bytes& data);

// The integrity value of an SM4 body chosen by the registry's switches: HMAC-SM3 under the MAC
// key for "gmhmac_version" "3.0", else plain SM3 when "isHmacClosed", else the SM3-XOR value.
// The MAC key is bytes 16 to 31 of the working key.
Result<std::string> sm4Integrity(const Bytes& workingKey, const Bytes& plain, const std::string& gmhmacVersion,
                                 bool isHmacClosed);

// An SM4 answer: "Base64 cipher text|integrity value", anything after a further "|" ignored. Not
// Base64, not whole blocks or a bad padding: the body is returned with an error other than
// sm3NotMatch. A missing or wrong integrity value: empty bytes and sm3NotMatch.
Result<Bytes> sm4Decrypt(const Bytes& workingKey, const Bytes& body, bool isHmacClosed);
Result<Bytes> sm4NewHMacDecrypt(const Bytes& workingKey, const Bytes& body);

// AES (variant by key length) in CBC mode, IV the first 16 key bytes, over the PKCS#7-padded
// plain text: (Base64 MD5 of plain, Base64 cipher text); both empty when the cipher cannot be made.
std::pair<std::string, std::string> encryAES(const Bytes& key, const Bytes& plain);
// The plain text of a Base64 AES-CBC body, or the body unchanged on any failure (traced).
Bytes decryAES(const Bytes& key, const Bytes& body);

// An SM2 public key from 128 hex characters: X then Y, big-endian, no point-format byte.
Result<PublicKey> ParseSm2PublicKey(std::string_view text);
// SM2 encryption of data as C1 (x1, y1) ‖ C3 ‖ C2, without the point-format byte.
Result<Bytes> sm2Wrap(EVP_PKEY* key, const Bytes& data);
// A SubjectPublicKeyInfo given as a PEM block or as the standard Base64 of its DER bytes.
Result<PublicKey> parsePkixPublicKey(std::string_view text);
// RSAES-PKCS1-v1_5 encryption of data.
Result<Bytes> rsaWrap(EVP_PKEY* key, const Bytes& data);

} // namespace worker

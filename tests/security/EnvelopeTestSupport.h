#pragma once
// Test-generated private keys and openers for what the keyboard crypto library hands out: the
// Base64 standard and SM2 standard envelopes, raw and PKCS#1 RSA blocks, and sm2Encrypt layouts.
#include <string>
#include <vector>

#include <cstdio>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "tests/security/Sm2TestSupport.h"

namespace envtest {

using sm2test::Bytes;

struct RsaPair {
    sm2test::PKey key;
    std::string modulusHex; // the public modulus as the library's key slots take it
};
RsaPair rsaPair(int bits);

struct Sm2Pair {
    sm2test::PKey key;   // OpenSSL's SM2 key pair
    std::string pubText; // 128 hex characters: x then y
};
Sm2Pair sm2Pair();

Bytes fromBase64(const std::string& text);

// Raw RSA (no padding) or PKCS#1 v1.5 decryption.
Bytes rsaDecrypt(EVP_PKEY* key, const Bytes& block, bool pkcs1);
// Decrypts x1 || y1 || C3 || C2 (order 0) or x1 || y1 || C2 || C3 (order 1) with OpenSSL.
Bytes sm2Decrypt(EVP_PKEY* key, const Bytes& cipher, int order);

// The envelope's fields, checked against the fixed layout; the framed text P comes back.
std::string openStandard(const std::string& base64Text, EVP_PKEY* rsaKey);
std::string openSm2Standard(const std::string& base64Text, EVP_PKEY* sm2Key);

// Both standard streams while a call runs.
struct Output {
    std::string out;
    std::string err;
};
template <typename F> Output capture(F&& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    std::fflush(stdout);
    Output o;
    o.err = testing::internal::GetCapturedStderr();
    o.out = testing::internal::GetCapturedStdout();
    return o;
}

} // namespace envtest

// libFuzzer entry for the keyboard crypto library's envelopes. Input: timestamp, text, envelope key text
// and platform key text, separated by NUL bytes; every envelope is built from them without a fault and
// every buffer handed out is freed.
#include <cstdlib>
#include <string>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "fuzz/support/FuzzTarget.h"
#include "security/crypto/Envelopes.h"
#include "security/crypto/KeySlots.h"
#include "security/crypto/PelkEncrypt.h"

namespace {

void release(char* text) {
    std::free(text);
}

// Gives a key number as hex, left-padded with zeros to width: with width 64, a 62-digit text keeps
// two zeros of the filler in front. Width 0 means no padding. When the parameter can't be read,
// value stays null and the filler alone is returned, which is empty for width 0.
std::string hexParam(EVP_PKEY* key, const char* name, int width) {
    BIGNUM* value = nullptr;
    EVP_PKEY_get_bn_param(key, name, &value);
    std::string out(static_cast<size_t>(width), '0');
    if (value != nullptr) {
        char* hex = BN_bn2hex(value);
        const std::string text(hex);
        OPENSSL_free(hex);
        out = width > 0 && text.size() < out.size() ? out.substr(text.size()) + text : text;
        BN_free(value);
    }
    return out;
}

// A fresh RSA modulus (hex) and SM2 public point (x then y, 128 hex characters) for the seeds.
std::pair<std::string, std::string> seedKeys() {
    EVP_PKEY* rsa = EVP_RSA_gen(1024);
    EVP_PKEY* sm2 = EVP_EC_gen("SM2");
    // Both coordinates are padded to 64 digits, as a shorter x would otherwise shift where y
    // starts.
    std::pair<std::string, std::string> keys{hexParam(rsa, OSSL_PKEY_PARAM_RSA_N, 0),
                                             hexParam(sm2, OSSL_PKEY_PARAM_EC_PUB_X, 64) +
                                                 hexParam(sm2, OSSL_PKEY_PARAM_EC_PUB_Y, 64)};
    EVP_PKEY_free(rsa);
    EVP_PKEY_free(sm2);
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> fields = zevfuzz::SplitFields(data, size, 4);
    // These pointers borrow from fields, which therefore has to outlive every call below.
    const char* timestamp = fields[0].c_str();
    const char* text = fields[1].c_str();
    release(getQKStandardText(timestamp, text));

    // The encrypt calls down to the loop over hexInput take no key argument, so the keys are
    // installed first. Results aren't checked here: a malformed key still goes on to every
    // envelope.
    initializeWithEnvelopPublicKey(fields[2].c_str());
    initializeWithPlatformPublicKey(fields[3].c_str());
    char* out = nullptr;
    if (encryptStandard(timestamp, text, &out) == 1) {
        release(out);
    }
    // Cleared before each call so that no pointer already freed is carried into the next one.
    out = nullptr;
    if (encryptSM2Standard(timestamp, text, &out) == 1) {
        release(out);
    }
    for (int hexInput : {0, 1}) {
        out = nullptr;
        if (encryptWithStandardPkcs1(hexInput, timestamp, text, &out) == 1) {
            release(out);
        }
        out = nullptr;
        if (encryptWithSM2(hexInput, timestamp, text, &out) == 1) {
            release(out);
        }
    }
    for (int order : {0, 1}) {
        unsigned char* cipher = nullptr;
        size_t length = 0;
        // Takes its key directly and the text with an explicit length, once for each value of
        // order.
        if (sm2Encrypt(reinterpret_cast<const unsigned char*>(fields[1].data()), fields[1].size(), fields[3].c_str(),
                       &cipher, &length, order) == 1) {
            std::free(cipher);
        }
    }
    finalize();
    return 0;
}

std::vector<std::string> zevfuzz::Seeds() {
    using zevfuzz::JoinFields;
    const auto [rsa, sm2] = seedKeys();
    // The key pairs cover RSA in both slots, SM2 in both, and one of each; then come a non-hex
    // envelope key with a point cut to 127 of its 128 digits, and two empty keys.
    return {JoinFields({"20240101120000", "123456", rsa, rsa}), JoinFields({"20240101120000", "0A0B0C0D", sm2, sm2}),
            JoinFields({"1", "", rsa, sm2}), JoinFields({"", "\xe4\xb8\xad\xe6\x96\x87", "zz", sm2.substr(0, 127)}),
            JoinFields({"ts", "abc", "", ""})};
}

/*
 * Builds SM2 keys and runs OpenSSL's own SM2 on them so that the tests can compare two
 * implementations. Hex text becomes numbers, numbers become groups and keys, and openSslKey
 * re-creates such a key as an EVP_PKEY for the encrypt, decrypt, sign and verify helpers.
 * Separately, a per-thread hook replaces the random scalars with a fixed list. Most setup calls go
 * unchecked, so a bad parameter tends to show up later, in the test that uses the result.
 */
#include "tests/security/Sm2TestSupport.h"

#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <gtest/gtest.h>

#include "security/crypto/sm2/Sm2Internal.h"

namespace sm2test {

Bytes hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    // Digits are taken in pairs after the spaces are gone, so an odd last digit is dropped: "0A F"
    // gives the single byte 0A. A pair that does not start with a hex digit makes std::stoi throw.
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string hexOf(const unsigned char* data, size_t len) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < len; ++i) {
        s += kDigits[data[i] >> 4];
        s += kDigits[data[i] & 15];
    }
    return s;
}

Bn bn(const std::string& hexText) {
    std::string digits;
    for (char c : hexText) {
        if (c != ' ') {
            digits += c;
        }
    }
    // BN_hex2bn allocates the number when it is handed a null pointer, and the returned Bn takes
    // ownership of it.
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, digits.c_str());
    return Bn(b);
}

Group curve(const char* p, const char* a, const char* b, const char* gx, const char* gy, const char* n) {
    // The temporaries live until the end of the statement, which is enough because OpenSSL copies
    // the parameters.
    Group group(EC_GROUP_new_curve_GFp(bn(p).get(), bn(a).get(), bn(b).get(), nullptr));
    Point g(EC_POINT_new(group.get()));
    EC_POINT_set_affine_coordinates(group.get(), g.get(), bn(gx).get(), bn(gy).get(), nullptr);
    // The generator is needed before any key is made on the group, since public points are
    // multiples of it. No curve name is set.
    EC_GROUP_set_generator(group.get(), g.get(), bn(n).get(), BN_value_one());
    return group;
}

Group exampleCurve() {
    return curve("8542D69E4C044F18E8B92435BF6FF7DE457283915C45517D722EDB8B08F1DFC3",
                 "787968B4FA32C3FD2417842E73BBFEFF2F3C848B6831D7E0EC65228B3937E498",
                 "63E4C6D3B23B0C849CF84241484BFE48F61D59A5B16BA06E6E12D1DA27C5249A",
                 "421DEBD61B62EAB6746434EBC3CC315E32220B3BADD50BDC4C4E6C147FEDD43D",
                 "0680512BCBB42C07D47349D2153B70C4E5D7FDFCBFA36EA1A85841B9E46E09A2",
                 "8542D69E4C044F18E8B92435BF6FF7DD297720630485628D5AE74EE7C32E79B7");
}

Key keyWith(const EC_GROUP* group, const std::string& privateHex) {
    Key key(EC_KEY_new());
    // The group goes in first because the private scalar is checked against it. The setters copy,
    // so d and pub can be freed on return.
    EC_KEY_set_group(key.get(), group);
    Bn d = bn(privateHex);
    Point pub(EC_POINT_new(group));
    EC_POINT_mul(group, pub.get(), d.get(), nullptr, nullptr, nullptr);
    EC_KEY_set_private_key(key.get(), d.get());
    EC_KEY_set_public_key(key.get(), pub.get());
    return key;
}

Key randomKey(const EC_GROUP* group) {
    Key key(EC_KEY_new());
    EC_KEY_set_group(key.get(), group);
    EC_KEY_generate_key(key.get());
    return key;
}

Key publicOnly(const EC_KEY* key) {
    Key pub(EC_KEY_new());
    EC_KEY_set_group(pub.get(), EC_KEY_get0_group(key));
    EC_KEY_set_public_key(pub.get(), EC_KEY_get0_public_key(key));
    return pub;
}

PKey openSslKey(const EC_KEY* key) {
    // An uncompressed point takes 1 + 32 + 32 = 65 bytes. The new key is placed on OpenSSL's named
    // SM2 curve, so the source key must be on that curve too.
    unsigned char point[65];
    size_t len = EC_POINT_point2oct(EC_KEY_get0_group(key), EC_KEY_get0_public_key(key), POINT_CONVERSION_UNCOMPRESSED,
                                    point, sizeof point, nullptr);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point, len);
    int selection = EVP_PKEY_PUBLIC_KEY;
    if (EC_KEY_get0_private_key(key) != nullptr) {
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, EC_KEY_get0_private_key(key));
        selection = EVP_PKEY_KEYPAIR;
    }
    // The builder refers to the pushed data until this call, so point and the private scalar must
    // stay alive up to here.
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
    EVP_PKEY* pkey = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &pkey, selection, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    EXPECT_NE(pkey, nullptr);
    return PKey(pkey);
}

Bytes openSslEncrypt(EVP_PKEY* key, const Bytes& plain) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    size_t len = 0;
    Bytes out;
    // The first call reports an upper bound for the size; the second writes the ciphertext and its
    // true length.
    if (EVP_PKEY_encrypt_init(ctx) == 1 && EVP_PKEY_encrypt(ctx, nullptr, &len, plain.data(), plain.size()) == 1) {
        out.resize(len);
        if (EVP_PKEY_encrypt(ctx, out.data(), &len, plain.data(), plain.size()) == 1) {
            out.resize(len);
        } else {
            out.clear();
        }
    }
    EVP_PKEY_CTX_free(ctx);
    return out;
}

bool openSslDecrypt(EVP_PKEY* key, const Bytes& der, Bytes& plain) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    size_t len = 0;
    bool ok = EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_decrypt(ctx, nullptr, &len, der.data(), der.size()) == 1;
    if (ok) {
        plain.resize(len);
        ok = EVP_PKEY_decrypt(ctx, plain.data(), &len, der.data(), der.size()) == 1;
        plain.resize(ok ? len : 0);
    }
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

namespace {
EVP_MD_CTX* digestContext(EVP_PKEY* key, const std::string& id, bool sign) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    // The identifier is set before init so that it is in place when Z is hashed ahead of the
    // message.
    EVP_PKEY_CTX_set1_id(pctx, id.data(), id.size());
    EVP_MD_CTX_set_pkey_ctx(md, pctx);
    int ok = sign ? EVP_DigestSignInit(md, nullptr, EVP_sm3(), nullptr, key)
                  : EVP_DigestVerifyInit(md, nullptr, EVP_sm3(), nullptr, key);
    EXPECT_EQ(ok, 1);
    return md;
}
void freeDigestContext(EVP_MD_CTX* md) {
    // A key context attached with EVP_MD_CTX_set_pkey_ctx stays the caller's to free. It must be
    // fetched before md goes away.
    EVP_PKEY_CTX_free(EVP_MD_CTX_get_pkey_ctx(md));
    EVP_MD_CTX_free(md);
}
} // namespace

Bytes openSslSign(EVP_PKEY* key, const std::string& id, const Bytes& message) {
    EVP_MD_CTX* md = digestContext(key, id, true);
    size_t len = 0;
    EVP_DigestSign(md, nullptr, &len, message.data(), message.size());
    Bytes sig(len);
    EXPECT_EQ(EVP_DigestSign(md, sig.data(), &len, message.data(), message.size()), 1);
    sig.resize(len);
    freeDigestContext(md);
    return sig;
}

int openSslVerify(EVP_PKEY* key, const std::string& id, const Bytes& message, const Bytes& sig) {
    EVP_MD_CTX* md = digestContext(key, id, false);
    int result = EVP_DigestVerify(md, sig.data(), sig.size(), message.data(), message.size());
    freeDigestContext(md);
    return result;
}

ScriptedScalars::ScriptedScalars(std::vector<std::string> hexScalars) : scalars_(std::move(hexScalars)) {
    // The hook keeps a raw pointer to this object, so the object must stay in place and be
    // destroyed on the same thread.
    zev::sm2::setScalarSourceForThread(&ScriptedScalars::source, this);
}

ScriptedScalars::~ScriptedScalars() {
    // Clears the hook without restoring an earlier one, so scripts must not be nested. Running in
    // the destructor, it also covers a test that an ASSERT ends early.
    zev::sm2::setScalarSourceForThread(nullptr, nullptr);
}

int ScriptedScalars::source(BIGNUM* k, const BIGNUM*, void* arg) {
    auto* self = static_cast<ScriptedScalars*>(arg);
    // An exhausted script reports failure instead of falling back to random values, so an
    // unexpected extra draw becomes visible. Scalars are handed out as written, without reduction
    // by the order.
    if (self->next_ >= self->scalars_.size()) {
        return 0;
    }
    Bn value = bn(self->scalars_[self->next_++]);
    return BN_copy(k, value.get()) != nullptr;
}

} // namespace sm2test

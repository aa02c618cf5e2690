// The platform-server double opens what the secure field seals with the build's default envelope key,
// the public half of the development key pair, and nothing else.
#include <httplib.h>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <string>

#include "security/crypto/KeySlots.h"
#include "security/crypto/PelkEncrypt.h"
#include "security/field/QuillerUITextField.h"
#include "tests/support/TempDir.h"
#include "tools/zev-devserver/DevServer.h"

namespace {

// The result is false when no reply came at all, so callers assert it before reading the status; a
// refusal with status 400 is still a reply.
httplib::Result post(const zevdev::DevServer& server, const std::string& body) {
    httplib::Client client("127.0.0.1", server.port());
    return client.Post(zevdev::DevServer::kFieldEnvelopePath, body, "text/plain");
}

// A standard envelope of the text under another 1024-bit key made here.
std::string sealedWithAnotherKey(const std::string& text) {
    // Only the modulus of this key is handed on, as hex; the private half is freed unused, so
    // nobody can open the envelope.
    EVP_PKEY* key = EVP_RSA_gen(1024);
    BIGNUM* n = nullptr;
    // With n null on entry, OpenSSL allocates the number and the caller has to free it.
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
    char* hex = BN_bn2hex(n);
    // pelkEncrypt is given no key of its own, so the modulus has to be set before it and
    // finalize() called only after it.
    initializeWithEnvelopPublicKey(hex);
    char* out = nullptr;
    pelkEncrypt(0, &out, text.c_str(), "20240102153000");
    finalize();
    // If sealing left out null, the caller gets an empty string. The text is copied here because
    // out is freed next.
    std::string envelope = out != nullptr ? out : "";
    std::free(out);
    OPENSSL_free(hex);
    BN_free(n);
    EVP_PKEY_free(key);
    return envelope;
}

TEST(FieldEnvelope, TheDoubleOpensTheDevelopmentKeysEnvelopes) {
    zevtest::TempDir root("zev-field-envelope");
    zevdev::DevServer server(root.path());
    ASSERT_TRUE(server.start());

    auto field = QuillerUITextField::init();
    field->setTimestamp(std::string("20240102153000"));
    field->setPlaintext(std::string("host text 1"));
    QuillerUITextField::Text envelope = field->getPlainValue();
    ASSERT_TRUE(envelope.has_value());
    auto opened = post(server, *envelope);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->status, 200);
    EXPECT_EQ(opened->body, "S20240102153000:host text 1");

    for (const std::string& other : {sealedWithAnotherKey("host text 1"), std::string("not an envelope"),
                                     envelope->substr(0, envelope->size() - 4)}) {
        auto refused = post(server, other);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400);
        // The refusal must not carry the plaintext back, even for the cut envelope that came from
        // the right key.
        EXPECT_EQ(refused->body.find("host text"), std::string::npos);
    }
    server.stop();
}

} // namespace

// zev-pack signs an index when its central entry names "salg": the worker's own check accepts the
// packed index and refuses it once a member changes; a missing signing key is a packing fault.
#include <memory>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "tests/support/TempDir.h"
#include "tools/zev-pack/Packer.h"
#include "worker/base/Codec.h"
#include "worker/repo/IndexSignature.h"
#include "worker/runtime/Runtime.h"

namespace {

// The private half goes into the repository's signing_key.pem as PEM; the public half goes into
// "skey" as the base64 of its DER form.
struct KeyPair {
    std::string privatePem;
    std::string spki;
};

KeyPair sm2Key() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, which has no terminator, so the text is copied
    // by length before BIO_free.
    long n = BIO_get_mem_data(bio, &data);
    KeyPair pair{std::string(data, size_t(n)), {}};
    BIO_free(bio);
    unsigned char* der = nullptr;
    // With der null on entry, OpenSSL allocates the buffer, and it has to be released with
    // OPENSSL_free.
    int len = i2d_PUBKEY(key, &der);
    pair.spki = worker::Base64StdEncode(std::string_view(reinterpret_cast<char*>(der), size_t(len)));
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    return pair;
}

TEST(PackSignTest, SignedIndexVerifiesAndAChangeBreaksIt) {
    worker::Runtime::ResetForTest();
    KeyPair key = sm2Key();
    zevtest::TempDir src;
    src.write("registry.json", R"({"central_url":"${server}/central.dat"})");
    src.write("central.json", R"({"app_name":"n","repos":{"x":{"url":"r/x/repo.dat","alg":"none",
        "salg":"sm2-sm3","skey":")" +
                                  key.spki + R"("}}})");
    src.write("repos/x/repo.json", R"({"version":"3","resource_rules":{"fnkey":"k"}})");
    src.write("repos/x/files/a.js", "alert(1)");
    src.write("repos/x/signing_key.pem", key.privatePem);
    zevtest::TempDir out;
    zevpack::PackResult result = zevpack::pack({src.path(), out.path(), "http://127.0.0.1:7"});
    ASSERT_FALSE(result.err) << result.err.Message();

    // The signature covers the index without the signature itself, so the two are separated before
    // the check.
    worker::SplitIndex split = worker::splitIndexSignature(out.read("server/r/x/repo.dat"));
    ASSERT_TRUE(split.hadSignature);
    EXPECT_TRUE(worker::VerifyIndexSignature("sm2-sm3", key.spki, split.body, split.signature).IsNil());
    // Turning "3" into "4" keeps the length and leaves valid JSON, so only the signature can give
    // the change away.
    std::string changed = split.body;
    changed.replace(changed.find("\"3\""), 3, "\"4\"");
    // A returned error converts to true, so this expects a refusal, while IsNil() above expects
    // success.
    EXPECT_TRUE(worker::VerifyIndexSignature("sm2-sm3", key.spki, changed, split.signature));
    // Another key does not verify it either.
    EXPECT_TRUE(worker::VerifyIndexSignature("sm2-sm3", sm2Key().spki, split.body, split.signature));

    // The central entry still names "salg", so packing must fail rather than write an unsigned
    // index. A new output folder keeps the first run's files out of the result.
    std::filesystem::remove(src / "repos/x/signing_key.pem");
    zevtest::TempDir out2;
    EXPECT_TRUE(zevpack::pack({src.path(), out2.path(), "http://127.0.0.1:7"}).err);
    worker::Runtime::ResetForTest();
}

} // namespace

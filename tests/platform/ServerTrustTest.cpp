// Certificates read from DER and PEM, and server-trust evaluation: chain to an anchor, host or IP in the
// leaf, validity at the clock's date, server-auth usage; every failure closes.

#include "platform/security/ServerTrust.h"
#include "platform/security/Certificate.h"
#include "platform/testing/VirtualTime.h"
#include "tests/support/TestCertificates.h"

#include <ctime>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>

namespace platform {
namespace {

constexpr int64_t kVirtualStart = 1767225600; // the virtual clock's 2026-01-01

// The options count their offsets from the real time, while trust is evaluated at the virtual
// clock's date. Subtracting the time passed since the virtual start moves the validity there: from
// one day before it to 30 days after it. If the real date is 100 days past the start, the offsets
// are -101 and -70 days.
zevtest::PkiOptions validAtVirtualStart(zevtest::KeyType serverKey = zevtest::KeyType::Rsa2048) {
    zevtest::PkiOptions options;
    long sinceStart = static_cast<long>(std::time(nullptr) - kVirtualStart);
    options.notBeforeOffsetSeconds = -sinceStart - 24 * 3600;
    options.notAfterOffsetSeconds = -sinceStart + 30L * 24 * 3600;
    options.serverKeyType = serverKey;
    return options;
}

// Goes through PEM text, so the tests use the reader under test to get their certificates; text it
// cannot read gives a null pointer.
std::shared_ptr<Certificate> certificateOf(const zevtest::KeyAndCert& made) {
    return Certificate::fromPEM(made.certPem());
}

// Reads the modulus straight from the key through OpenSSL, as a value to compare that does not
// pass through Certificate. The key must be RSA. OpenSSL allocates both the number and the hex
// text, so the text is copied before the two are freed, each with its own function.
std::string modulusOf(EVP_PKEY* key) {
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
    char* hex = BN_bn2hex(n);
    std::string text(hex);
    OPENSSL_free(hex);
    BN_free(n);
    return text;
}

TEST(CertificateTest, RsaLeafGivesItsCommonNameAndModulus) {
    zevtest::TestPki pki(validAtVirtualStart());
    auto leaf = certificateOf(pki.server());
    ASSERT_TRUE(leaf);
    EXPECT_EQ(leaf->subjectSummary(), "127.0.0.1");
    EXPECT_EQ(leaf->keyType(), Certificate::KeyType::RSA);
    EXPECT_EQ(leaf->keyBits(), 2048);
    std::string modulus = leaf->rsaModulusHex();
    // 2048 bits at four bits a digit make 512 digits; together with the next check this rules out
    // separators, prefixes and lower-case letters.
    EXPECT_EQ(modulus.size(), 512u);
    EXPECT_EQ(modulus.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(modulus, modulusOf(pki.server().key.get()));

    // Default options give the server a 256-bit EC key, for which the RSA accessor answers an
    // empty string.
    auto ec = certificateOf(zevtest::TestPki().server());
    EXPECT_EQ(ec->keyType(), Certificate::KeyType::EC);
    EXPECT_EQ(ec->keyBits(), 256);
    EXPECT_EQ(ec->rsaModulusHex(), "");
}

TEST(CertificateTest, ReadsDerAndPemStrictly) {
    zevtest::TestPki pki;
    auto leaf = certificateOf(pki.server());
    auto der = leaf->derData();
    auto again = Certificate::fromDER(der);
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == *leaf);

    // A single extra byte after a complete certificate is enough for a refusal, so input must be
    // consumed to its end.
    auto trailing = der;
    trailing.push_back(0);
    EXPECT_FALSE(Certificate::fromDER(trailing));
    EXPECT_FALSE(Certificate::fromDER({}));
    EXPECT_FALSE(Certificate::fromDER(std::vector<uint8_t>(der.begin(), der.begin() + der.size() / 2)));
    EXPECT_FALSE(Certificate::fromPEM("not a certificate"));

    std::string chain = pki.server().certPem() + pki.ca().certPem();
    auto both = Certificate::chainFromPEM(chain);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1]->subjectSummary(), "ZEVCore Test CA");
    // The second block has correct PEM markers and valid base64, but its three decoded bytes are
    // no certificate. One bad block empties the whole result; the good leaf before it is not
    // returned alone.
    std::string broken = pki.server().certPem() + "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    EXPECT_TRUE(Certificate::chainFromPEM(broken).empty());
}

class ServerTrustTest : public ::testing::Test {
protected:
    VirtualTime time_;
    zevtest::TestPki pki_{validAtVirtualStart(zevtest::KeyType::EcP256)};
    // A second authority with the same options, so a leaf checked against its CA fails over the
    // issuer and not over dates or key type.
    zevtest::TestPki other_{validAtVirtualStart(zevtest::KeyType::EcP256)};
};

TEST_F(ServerTrustTest, EvaluatesChainHostDateAndUsage) {
    using Certificates = ServerTrust::Certificates;
    struct Case {
        const char* name;
        Certificates chain;
        std::string host;
        // No value means the system store, while an empty list means that no anchor is accepted;
        // the table has a row for each.
        std::optional<Certificates> anchors;
        bool trusted;
    };
    auto leaf = certificateOf(pki_.server());
    auto ca = certificateOf(pki_.ca());
    zevtest::TestPki today; // valid around the real date, not yet at the clock's
    // The refused rows depart from the first row in one respect, such as host, anchors, chain or
    // usage. The last one brings its own CA as anchor, so that its date is what remains to refuse.
    const Case cases[] = {
        {"IP in the leaf", {leaf}, "127.0.0.1", Certificates{ca}, true},
        {"name in the leaf", {leaf}, "localhost", Certificates{ca}, true},
        {"chain sent with its CA", {leaf, ca}, "127.0.0.1", Certificates{ca}, true},
        {"leaf itself as anchor", {leaf}, "127.0.0.1", Certificates{leaf}, true},
        {"another IP", {leaf}, "127.0.0.2", Certificates{ca}, false},
        {"another name", {leaf}, "other.test", Certificates{ca}, false},
        {"another CA", {leaf}, "127.0.0.1", Certificates{certificateOf(other_.ca())}, false},
        {"the system store", {leaf}, "127.0.0.1", std::nullopt, false},
        {"no anchors", {leaf}, "127.0.0.1", Certificates{}, false},
        {"empty chain", {}, "127.0.0.1", Certificates{ca}, false},
        {"no host", {leaf}, "", Certificates{ca}, false},
        {"client certificate as leaf", {certificateOf(pki_.client())}, "127.0.0.1", Certificates{ca}, false},
        {"not yet valid at the clock's date",
         {certificateOf(today.server())},
         "127.0.0.1",
         Certificates{certificateOf(today.ca())},
         false},
    };
    for (const auto& c : cases) {
        auto trust = ServerTrust::make(c.chain, c.host);
        trust->setAnchorCertificates(c.anchors);
        std::string why;
        EXPECT_EQ(trust->evaluate(&why), c.trusted) << c.name << ": " << why;
        // The reason is filled exactly when evaluation fails, so callers can rely on an empty text
        // after success.
        EXPECT_EQ(why.empty(), c.trusted) << c.name;
    }
}

TEST_F(ServerTrustTest, ExpiresWhenTheClockPassesNotAfter) {
    auto trust = ServerTrust::make({certificateOf(pki_.server())}, "127.0.0.1");
    trust->setAnchorCertificates(ServerTrust::Certificates{certificateOf(pki_.ca())});
    EXPECT_TRUE(trust->evaluate());
    // The certificates end 30 days after the virtual start, so 31 days pass that limit. The same
    // trust object is evaluated again: the verdict must follow the clock and not be kept from the
    // first call.
    time_.clock().advanceBy(31.0 * 24 * 3600);
    std::string why;
    EXPECT_FALSE(trust->evaluate(&why));
    EXPECT_NE(why.find("expired"), std::string::npos) << why;
}

TEST_F(ServerTrustTest, DefaultAnchorsApplyToTrustsMadeAfterwards) {
    ServerTrust::setDefaultAnchorCertificates(ServerTrust::Certificates{certificateOf(pki_.ca())});
    auto trust = ServerTrust::make({certificateOf(pki_.server())}, "127.0.0.1");
    // Clearing the defaults before evaluating shows that the trust took its anchors when it was
    // made. It also keeps this static setting from reaching later tests.
    ServerTrust::setDefaultAnchorCertificates(std::nullopt);
    EXPECT_TRUE(trust->evaluate());
    EXPECT_FALSE(ServerTrust::make({certificateOf(pki_.server())}, "127.0.0.1")->evaluate());
}

} // namespace
} // namespace platform

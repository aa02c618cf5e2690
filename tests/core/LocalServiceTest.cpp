// The local-service client without a worker: which URLs are the framework's own local service, the
// pinned check of the loopback TLS service, the image kit's challenge handling and percent decoding.
#include "core/facade/ZEVSingleClass.h"

#include "engine/component/image/kit/VLImageKit.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/URLRequest.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/security/Certificate.h"
#include "platform/security/ServerTrust.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

namespace {

using Disposition = platform::URLAuthenticationChallenge::Disposition;

class LocalServiceTest : public coretest::CoreTest {
protected:
    void SetUp() override {
        coretest::CoreTest::SetUp();
        facade_ = ZEVSingleClass::getInstance();
    }
    void TearDown() override {
        // The pin is set through a static function and outlives the facade pointer, so nullopt
        // puts the build's own pin back for the next test.
        ZEVSingleClass::setPinnedModulusForTesting(std::nullopt);
        coretest::CoreTest::TearDown();
    }
    std::shared_ptr<ZEVSingleClass> facade_;
};

// The host must equal the address as a whole: a longer host that begins with it, or the address in
// a path or query, does not count. The scheme is matched without regard to case and may be http,
// https or their zev forms; "localhost" is not accepted although it usually names the same
// machine.
TEST_F(LocalServiceTest, OnlyTheLoopbackAddressIsTheLocalService) {
    struct Case {
        const char* url;
        bool local;
    } cases[] = {
        {"http://127.0.0.1:8123/x", true},          {"https://127.0.0.1/x", true},
        {"zevhttp://127.0.0.1:8123/x", true},       {"ZEVHTTPS://127.0.0.1/x", true},
        {"http://127.0.0.1.evil.example/", false},  {"https://evil.example/?u=127.0.0.1", false},
        {"http://evil.example/127.0.0.1/x", false}, {"ftp://127.0.0.1/x", false},
        {"http://localhost:8123/x", false},         {"not a url", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZEVSingleClass::isLocalServiceURL(c.url), c.local) << c.url;
    }
}

TEST_F(LocalServiceTest, PercentEscapesDecodeAsUtf8) {
    // Only percent escapes are decoded: %2B becomes a plus, and a literal plus stays one instead
    // of turning into a space. The three bytes E4 B8 AD join into the single character 中.
    EXPECT_EQ(facade_->URLDecodedString("a%20b%2Bc+d%E4%B8%AD"), "a b+c+d中");
    EXPECT_EQ(facade_->URLDecodedString("%22q%22%5C"), "\"q\"\\");
    // FF and FE never occur in UTF-8, so the result is no value at all rather than a partly
    // decoded text.
    EXPECT_FALSE(facade_->URLDecodedString("%FF%FE"));
}

// The header text the worker reads is the platform's pretty JSON of a dictionary of the fields, byte for
// byte, escapes and non-ASCII texts included.
TEST_F(LocalServiceTest, HeaderTextsAreThePrettyJSONOfTheFields) {
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // The values cover the places where two JSON writers tend to differ: no fields, quotes and
    // backslashes, slashes, control characters, text outside the basic plane, the line separators
    // U+2028 and U+2029, and the invalid bytes FF C3. The control text is given its length, 5,
    // explicitly.
    const Fields cases[] = {
        {},
        {{"X-AuthToken-Local", "tok"}},
        {{"Cache-Control", "no-store"}, {"stage-type", "vell"}, {"PostBody", "a%3Db"}},
        {{"X-Quote", "say \"hi\" \\ bye"}, {"X-Path", "a/b"}, {"X-Ctl", std::string("\t\x01\x7F\r\n", 5)}},
        {{"X-Text", "中文 é 😀"}, {"X-Bad", "\xFF\xC3"}, {"X-Lines", "\u2028\u2029 <&>"}},
        {{"X-Empty", ""}},
    };
    for (const Fields& fields : cases) {
        auto request = platform::URLRequest::make(*platform::URL::make("http://127.0.0.1:8123/x"));
        platform::Value dictionary = platform::Value::dictionary();
        // Request and dictionary are filled from the same pairs, so any difference in the two
        // texts comes from the writing.
        for (const auto& [name, value] : fields) {
            request->setValue(value, name);
            dictionary.asDictionary()->setObject(platform::Value(value), name);
        }
        platform::JsonWriteOptions options;
        options.pretty = true;
        options.escapeSlashes = false;
        // A failed platform write turns into "?", which is not a JSON dictionary and so shows up
        // as a mismatch.
        EXPECT_EQ(ZEVSingleClass::headerJson(*request), platform::Json::write(dictionary, options).value_or("?"))
            << fields.size() << " fields";
    }
}

// Builds the challenge a TLS peer would raise, with the leaf certificate first in the chain and
// its issuers after it. An empty chain is allowed and stands for a peer without a certificate. The
// same host goes into the challenge and the trust object.
platform::URLAuthenticationChallenge challenge(const std::vector<const zevtest::KeyAndCert*>& chain,
                                               const std::string& host = "127.0.0.1") {
    platform::ServerTrust::Certificates certificates;
    for (const zevtest::KeyAndCert* cert : chain) {
        certificates.push_back(platform::Certificate::fromPEM(cert->certPem()));
    }
    return platform::URLAuthenticationChallenge(host, 8443, platform::ServerTrust::make(certificates, host));
}

TEST_F(LocalServiceTest, ThePinnedCheckMatchesSubjectAndKeyOnly) {
    zevtest::CertOptions options;
    options.commonName = "127.0.0.1";
    options.ipAddresses = {"127.0.0.1"};
    options.keyType = zevtest::KeyType::Rsa4096;
    zevtest::KeyAndCert pinned = zevtest::makeCertificate(options, nullptr);
    // Made from the same options as pinned, so the subject is equal and only the freshly generated
    // key differs.
    zevtest::KeyAndCert other = zevtest::makeCertificate(options, nullptr);
    zevtest::CertOptions caOptions;
    caOptions.commonName = "Test CA";
    caOptions.isCA = true;
    zevtest::KeyAndCert ca = zevtest::makeCertificate(caOptions, nullptr);
    // A certificate of the pinned key issued by a CA the system does not know.
    zevtest::KeyAndCert issued{nullptr, zevtest::X509Ptr(X509_new())};
    {
        // X.509 versions are stored counting from zero, so 2 means version 3.
        X509_set_version(issued.cert.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(issued.cert.get()), 7);
        // Valid from an hour ago to an hour ahead, so its dates cannot be the reason for a
        // refusal.
        X509_gmtime_adj(X509_getm_notBefore(issued.cert.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(issued.cert.get()), 3600);
        X509_set_pubkey(issued.cert.get(), pinned.key.get());
        X509_NAME* name = X509_get_subject_name(issued.cert.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(issued.cert.get(), X509_get_subject_name(ca.cert.get()));
        // Signing comes last because the signature covers all the fields set above; a later change
        // would make it invalid.
        X509_sign(issued.cert.get(), ca.key.get(), EVP_sha256());
    }

    std::string modulus = platform::Certificate::fromPEM(pinned.certPem())->rsaModulusHex();
    // A 4096-bit modulus is 512 bytes, or 1024 hex digits. The next check fixes upper case, the
    // form in which the pin is written.
    ASSERT_EQ(modulus.size(), 1024u);
    ASSERT_EQ(modulus.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    // An absent pin and an empty one are separate rows: nullopt falls back to the build's pin, an
    // empty string replaces it. Neither may let a certificate through.
    struct Case {
        const char* name;
        std::optional<std::string> pin;
        std::vector<const zevtest::KeyAndCert*> chain;
        bool pass;
    } cases[] = {
        {"the pinned key, self-signed", modulus, {&pinned}, true},
        {"the pinned key from an unknown CA", modulus, {&issued, &ca}, true},
        {"another key with the same subject", modulus, {&other}, false},
        {"the build's empty pin", std::nullopt, {&pinned}, false},
        {"an empty pin", std::string(), {&pinned}, false},
        {"no certificate", modulus, {}, false},
    };
    for (const Case& c : cases) {
        ZEVSingleClass::setPinnedModulusForTesting(c.pin);
        // A new capture for each row, so the pass or fail line of the row before cannot satisfy
        // this one.
        coretest::LogCapture log;
        EXPECT_EQ(facade_->verifyServerCertInfoWithChallenge(challenge(c.chain)), c.pass) << c.name;
        EXPECT_TRUE(log.contains(c.pass ? "verifyServerCertInfoWithChallenge ===>pass!"
                                        : "verifyServerCertInfoWithChallenge ===>fail!"))
            << c.name;
    }
}

TEST_F(LocalServiceTest, TheImageKitAcceptsALoopbackPeerOnlyOnThePin) {
    zevtest::CertOptions options;
    options.commonName = "127.0.0.1";
    options.keyType = zevtest::KeyType::Rsa2048;
    zevtest::KeyAndCert server = zevtest::makeCertificate(options, nullptr);
    ZEVSingleClass::setPinnedModulusForTesting(platform::Certificate::fromPEM(server.certPem())->rsaModulusHex());
    EXPECT_EQ(facade_->imageServerTrustDisposition(challenge({&server})), Disposition::UseCredential);

    // A well-formed hex text that is not this server's modulus. The refusal is not a cancellation:
    // the decision goes back to the system's default handling.
    ZEVSingleClass::setPinnedModulusForTesting(std::string(1024, 'A'));
    EXPECT_EQ(facade_->imageServerTrustDisposition(challenge({&server})), Disposition::PerformDefaultHandling);

    // Other hosts keep the kit's own handling and are never checked against the pin.
    coretest::LogCapture log;
    // The pin matches the certificate again, which leaves the host name as the only reason for the
    // different outcome.
    ZEVSingleClass::setPinnedModulusForTesting(platform::Certificate::fromPEM(server.certPem())->rsaModulusHex());
    EXPECT_EQ(facade_->imageServerTrustDisposition(challenge({&server}, "images.example.test")),
              Disposition::PerformDefaultHandling);
    EXPECT_FALSE(log.contains("verifyServerCertInfoWithChallenge")) << log.all();
}

// The web mark serves one request: prepareImageRequest() on the first takes it and clears the
// flag, so an identical second request is marked "vell". A caller has to set it again before each
// web image.
TEST_F(LocalServiceTest, ImageRequestsTakeTheWebMarkOnce) {
    auto request = [] { return platform::URLRequest::make(*platform::URL::make("https://images.example.test/a.png")); };
    facade_->setIsWebPage(true);
    std::shared_ptr<platform::URLRequest> web = request();
    facade_->prepareImageRequest(*web);
    std::shared_ptr<platform::URLRequest> next = request();
    facade_->prepareImageRequest(*next);
    EXPECT_EQ(web->valueForHTTPHeaderField("stage-type"), "web");
    EXPECT_EQ(next->valueForHTTPHeaderField("stage-type"), "vell");
    EXPECT_FALSE(facade_->isWebPage());
    EXPECT_EQ(web->valueForHTTPHeaderField("Cache-Control"), "no-store");
    EXPECT_FALSE(web->valueForHTTPHeaderField("X-AuthToken-Local"));
}

TEST_F(LocalServiceTest, TheEnginesImageKitIsALocalServiceClient) {
    zevtest::PkiOptions options;
    options.serverKeyType = zevtest::KeyType::Rsa2048;
    zevtest::TestPki pki(options);
    zevtest::TlsLoopbackServer server(pki);
    auto context = platform::BitmapContext::create(platform::Size{3, 2}, 1);
    context->fillRect(platform::Rect(0, 0, 3, 2));
    const std::vector<uint8_t> png = context->image()->pngData();
    server.answer("GET", "/a.png", {200, std::string(png.begin(), png.end()), "image/png"});
    server.start();
    VLImageKit::resetForTesting();
    ZEVSingleClass::installImageKitClient();
    auto load = [&](const std::string& path) {
        // 0 means still loading, 1 an image, -1 none. It is atomic because the completion may run
        // on another thread than the one pumping.
        std::atomic<int> answer{0};
        VLImageKit::sharedManager()->downloadImageWithURL(
            *platform::URL::make(server.url() + path), [&](std::shared_ptr<const platform::Image> image,
                                                           const platform::Error&, bool) { answer = image ? 1 : -1; });
        EXPECT_TRUE(time_.pumpUntil([&] { return answer.load() != 0; }));
        return answer.load();
    };

    // The loopback peer passes only on the pin; the requests carry the local service's headers.
    ZEVSingleClass::setPinnedModulusForTesting(std::string(1024, 'A'));
    EXPECT_EQ(load("/a.png"), -1);
    ZEVSingleClass::setPinnedModulusForTesting(platform::Certificate::fromPEM(pki.server().certPem())->rsaModulusHex());
    // The query gives this load a URL different from the refused one, while the server still
    // answers it as /a.png.
    EXPECT_EQ(load("/a.png?again"), 1);
    // Two loads but one request: the refused peer was dropped during the TLS handshake, before any
    // HTTP was sent.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("stage-type"), "vell");
    EXPECT_EQ(server.requests()[0].header("Cache-Control"), "no-store");
    VLImageKit::resetForTesting();
    server.stop();
}

} // namespace

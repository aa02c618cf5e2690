// QR debug codes on the packed app: stages open only with "x-qrcode-launch", the central switch and
// the log upload only with a valid "__key" (or in a debug build), and the log archive reaches a
// loopback collection server and is removed afterwards.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <mutex>

#include "tests/support/LoopbackServer.h"
#include "tests/support/worker/ZipEntries.h"
#include "tests/tools/VersionedApp.h"
#include "worker/event/Context.h"
#include "worker/qr/QrCode.h"
#include "worker/sw/OEM.h"

namespace apptest {
namespace {

using worker::LogLevel;

// Unpadded URL-safe Base64, so the value can stand in a query string without percent-escaping.
std::string b64(const std::string& text) {
    return worker::Base64RawUrlEncode(text);
}

// The payload with its "__key": the signature of the query under the registry's QR key.
std::string signedCode(const std::string& query, const char* key = kQrKey) {
    // The key is configured as Base64 text, and the HMAC takes the decoded bytes. Using the text
    // itself would give a signature the worker refuses.
    worker::Bytes k = worker::Base64StdDecodePrefix(key);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), k.data(), static_cast<int>(k.size()), reinterpret_cast<const unsigned char*>(query.data()),
         query.size(), mac, &length);
    std::string sig = worker::Base64StdEncode(std::string_view(reinterpret_cast<char*>(mac), length));
    // Standard Base64 may hold "+" and "=", which have meanings of their own in a query, so both
    // are escaped. A 32-byte digest encodes to 44 characters ending in one "=", so a "%3D" is
    // always present.
    return "zev://debug?" + query + "&__key=" + replaced(replaced(sig, "+", "%2B"), "=", "%3D");
}

class QrCodeTest : public VersionedAppTest {
protected:
    worker::WorkerParts parts() override {
        worker::WorkerParts p = VersionedAppTest::parts();
        worker::QrOptions options;
        // The collection servers in these tests speak plain http on loopback. Other http hosts
        // stay refused, as the "upload to plain http" case shows.
        options.allowLoopbackHttp = true;
        // A fixed zero offset keeps the choice of log days independent of the time zone of the
        // machine running the test.
        options.zone = worker::LocalTime::FixedOffset(std::chrono::seconds(0));
        worker::addQrParts(p, options);
        if (withSwitch_) {
            // Records the URL and switches nothing. The lambda holds this fixture's pointer, so it
            // must not run after the fixture is gone.
            p.switchCentral = [this](worker::ServiceWorker&, const std::string& url) {
                std::lock_guard lock(mutex_);
                switched_.push_back(url);
            };
        } else {
            // With no switch step the worker logs that switching is not available, but still
            // restarts.
            p.switchCentral = nullptr;
        }
        return p;
    }

    // The context takes a weak pointer, so sw must be owned by a shared_ptr, as the one from
    // create() is. The result tells whether the code was acted on.
    bool scan(worker::ServiceWorker& sw, const std::string& text) {
        worker::Context ctx(std::map<std::string, std::string>{}, sw.weak_from_this(), "");
        return ctx.HandleQRCode(text);
    }
    std::vector<std::string> switched() {
        std::lock_guard lock(mutex_);
        return switched_;
    }
    // The commands recorded since an earlier count. Clamping skip matters when fewer exist: with 3
    // commands and a skip of 5 the result is empty, where an unclamped iterator would run past the
    // end.
    std::vector<std::string> commandsAfter(size_t skip) {
        std::vector<std::string> all = host_->commands();
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(skip, all.size())), all.end());
    }
    fs::path logs() { return tmp_ / "data" / "logs"; }

    // Read when parts() runs, so a test that wants no switch step clears it before create().
    bool withSwitch_ = true;
    std::mutex mutex_;
    std::vector<std::string> switched_;
};

TEST_F(QrCodeTest, OnlyPermittedStagesAndVerifiedCodesAct) {
    std::shared_ptr<worker::ServiceWorker> sw = create();
    sw->Startup();
    ASSERT_TRUE(host_->waitForEvents(1));
    const std::string central = "__format=QRC&__central=" + b64("https://c.test/app/central.dat");
    // "k" is not a valid signature. It is enough for a code that just opens a permitted stage, as
    // the first case shows.
    const std::string plainKey = "__format=QRC&__key=k";
    struct Case {
        const char* name;
        std::string text;
        bool handled;
        std::string log; // a trace or error record that shows why
    };
    // The second case is correctly signed and also carries a central URL, yet it is refused: a
    // valid key does not replace the stage's own permission, and the refusal also keeps the
    // central switch from running.
    std::vector<Case> cases = {
        {"stage that allows it", "zev://debug?" + plainKey + "&__stage=" + b64("main.debug"), true,
         "QRCODE: Invoking stage main.debug"},
        {"stage without x-qrcode-launch", signedCode(central + "&__stage=" + b64("main.home")), false,
         "QRCODE: Launching stage main.home by QR Code is NOT allowed"},
        {"unknown stage", "zev://debug?" + plainKey + "&__stage=" + b64("main.nosuch"), false,
         "QRCODE: Launching stage main.nosuch by QR Code is NOT allowed"},
        {"format in lower case", "zev://debug?__format=qrc&__key=k&__stage=" + b64("main.debug"), false,
         "QRCODE: LOG Not handled: zev://debug?__format=qrc&__key=***&__stage=" + b64("main.debug")},
        {"central without a valid key", "zev://debug?" + central + "&__key=k", false,
         "QRCODE: CENT central switch refused: the code's __key does not verify"},
        {"central signed with another key", signedCode(central, "b3RoZXIta2V5"), false,
         "QRCODE: CENT central switch refused: the code's __key does not verify"},
        {"logs without a valid key", "zev://debug?__format=QRC&__key=k&__days=1&__logs=" + b64("https://l.test/up"),
         false, "QRCODE: LOG log upload refused: the code's __key does not verify"},
        {"upload to plain http", signedCode("__format=QRC&__days=1&__logs=" + b64("http://logs.example.test/up")),
         false, "QRCODE: LOG log upload refused: logs go only to https URLs, not to http://logs.example.test/up"},
    };
    for (const Case& c : cases) {
        // Counted before the scan, since the launch may reach the host later. With one command
        // already recorded, the wait below is for a second event.
        size_t before = host_->commands().size();
        EXPECT_EQ(scan(*sw, c.text), c.handled) << c.name;
        EXPECT_TRUE(logs_->has(LogLevel::Trace, c.log) || logs_->has(LogLevel::Error, c.log)) << c.name;
        if (c.handled) {
            ASSERT_TRUE(host_->waitForEvents(before + 1)) << c.name;
            EXPECT_EQ(host_->events().back().Tag, "main.debug") << c.name;
        }
    }
    EXPECT_TRUE(switched().empty());
    EXPECT_EQ(secure("__RebuildCache"), "");
}

TEST_F(QrCodeTest, WithoutAConfiguredKeyNoCodeSwitchesOrUploads) {
    // The packed registry again, without "qr_verify_key" (its default is empty).
    worker::OEM oem = worker::NewOEM();
    worker::Bytes key = worker::Base64StdDecodePrefix(oem.RegistryKey);
    fs::path file = app_.bundleDir() / "assets" / oem.RegistryPath;
    worker::Result<worker::Bytes> plain = worker::Decrypt(oem.RegistryAlg, key, worker::StrToByte(readText(file)));
    ASSERT_TRUE(plain.ok()) << plain.err.Message();
    std::string registry = worker::ByteToStr(plain.value);
    // The leading comma is part of the match, so erasing it leaves valid JSON:
    // {"a":1,"qr_verify_key":"K","b":2} becomes {"a":1,"b":2}. This needs the member not to come
    // first and to be written without spaces.
    std::string member = std::string(R"(,"qr_verify_key":")") + kQrKey + "\"";
    ASSERT_NE(registry.find(member), std::string::npos);
    registry.erase(registry.find(member), member.size());
    // Encrypted again with the same algorithm and key, and written before create(), so the worker
    // reads it like the packed registry.
    writeText(file, worker::ByteToStr(worker::Encrypter(oem.RegistryAlg, key, worker::StrToByte(registry))));

    zevtest::LoopbackServer collector;
    collector.start();
    std::shared_ptr<worker::ServiceWorker> sw = create();
    // The signature is correct for kQrKey, so the refusal comes from the missing configured key
    // and not from a mismatch.
    EXPECT_FALSE(scan(*sw, signedCode("__format=QRC&__central=" + b64("https://c.test/app/central.dat"))));
    EXPECT_TRUE(
        logs_->has(LogLevel::Error, "QRCODE: CENT central switch refused: no QR verification key is configured"));
    EXPECT_FALSE(scan(*sw, signedCode("__format=QRC&__days=1&__logs=" + b64(collector.url() + "/up"))));
    EXPECT_TRUE(logs_->has(LogLevel::Error, "QRCODE: LOG log upload refused: no QR verification key is configured"));
    EXPECT_TRUE(switched().empty());
    EXPECT_TRUE(collector.requests().empty());
}

TEST_F(QrCodeTest, AVerifiedCentralCodeSwitchesAndRestarts) {
    std::shared_ptr<worker::ServiceWorker> sw = create();
    // The start-up's first prefetch pass ends before the code empties the cache under it.
    worker::WaitForTasks();
    sw->Startup();
    ASSERT_TRUE(host_->waitForEvents(1));
    // A file planted in the cache. Its absence afterwards, with the directory still there, shows
    // that the restart emptied the cache.
    writeText(tmp_ / "cache" / "marker", "old");
    size_t before = host_->commands().size();
    EXPECT_TRUE(scan(*sw, signedCode("__format=QRC&__central=" + b64("https://c.test/app/central.dat"))));
    EXPECT_EQ(switched(), std::vector<std::string>{"https://c.test/app/central.dat"});
    ASSERT_TRUE(host_->waitForEvents(before + 2));
    EXPECT_EQ(commandsAfter(before), (std::vector<std::string>{"RestartApp", "LaunchStage"}));
    EXPECT_EQ(secure("__RebuildCache"), "yes");
    EXPECT_EQ(sw->EnvGet("__IgnoreBundle"), "yes");
    EXPECT_FALSE(fs::exists(tmp_ / "cache" / "marker"));
    EXPECT_TRUE(fs::is_directory(tmp_ / "cache"));
    // The log server's URL keeps the scheme and host of the central URL and replaces its whole
    // path: /app/central.dat gives way to /logSubmit.
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "QRCODE: CENT Log server URL: https://c.test/logSubmit"));
}

TEST_F(QrCodeTest, ADebugBuildTakesAnyKeyAndRestartsWithoutASwitchStep) {
    withSwitch_ = false;
    worker::Runtime::Get().setBuildTypeForTest("debug");
    std::shared_ptr<worker::ServiceWorker> sw = create();
    // The start-up's first prefetch pass ends before the restart empties the cache under it.
    worker::WaitForTasks();
    sw->Startup();
    ASSERT_TRUE(host_->waitForEvents(1));
    size_t before = host_->commands().size();
    // The text is no URL, so no log server address can be derived from it and that trace stays
    // absent, while the restart goes ahead.
    EXPECT_TRUE(scan(*sw, "zev://debug?__format=QRC&__key=k&__central=" + b64("::not a url::")));
    ASSERT_TRUE(host_->waitForEvents(before + 2));
    EXPECT_EQ(commandsAfter(before).front(), "RestartApp");
    EXPECT_TRUE(logs_->hasPart(LogLevel::Error, "switching the central configuration is not available"));
    EXPECT_FALSE(logs_->hasPart(LogLevel::Trace, "QRCODE: CENT Log server URL"));
}

TEST_F(QrCodeTest, TheLogsOfTheLastDaysReachTheServerAndTheArchiveIsRemoved) {
    // Three daily logs and one unrelated file. With "__days=2" the archive must hold the two
    // newest .dat files, leaving out the oldest and notes.txt.
    for (const char* name : {"20240429.dat", "20240430.dat", "20240501.dat", "notes.txt"}) {
        writeText(logs() / name, std::string("encrypted lines of ") + name);
    }
    zevtest::LoopbackServer collector;
    // The handler runs on the server's thread, so the captured strings are shared under this lock.
    std::mutex got;
    std::string fileName;
    std::string archive;
    collector.handle("POST", "/up", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(got);
        httplib::MultipartFormData file = req.get_file_value("uploadfile");
        fileName = file.filename;
        archive = file.content;
        res.set_content("received", "text/plain");
    });
    collector.start();
    std::shared_ptr<worker::ServiceWorker> sw = create();
    // The checks below follow without a wait, so they rely on the upload being finished when the
    // scan returns.
    EXPECT_TRUE(scan(*sw, signedCode("__format=QRC&__days=2&__logs=" + b64(collector.url() + "/up"))));
    {
        std::lock_guard lock(got);
        EXPECT_EQ(fileName.rfind("Pixel7_", 0), 0u) << fileName;
        // Compares the length alone, as the digits depend on the time: 7 for "Pixel7_", 6 digits
        // and 4 for ".zip" make 17.
        EXPECT_EQ(fileName.size(), std::string("Pixel7_120000.zip").size()) << fileName;
        std::vector<zevtest::ZipEntry> entries = zevtest::zipEntries(archive);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].name, "20240430.dat");
        EXPECT_EQ(entries[0].bytes, "encrypted lines of 20240430.dat");
        EXPECT_EQ(entries[1].name, "20240501.dat");
        EXPECT_EQ(entries[1].bytes, "encrypted lines of 20240501.dat");
    }
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "received"));
    for (const auto& entry : fs::directory_iterator(logs())) {
        EXPECT_NE(entry.path().extension(), ".zip") << entry.path();
    }

    // A server that is gone: the action still counts as started, and the archive is removed too.
    collector.stop();
    // Nothing listens at this address any more, so the post fails. The failure shows up in the
    // trace and not in the returned flag.
    EXPECT_TRUE(scan(*sw, signedCode("__format=QRC&__days=1&__logs=" + b64(collector.url() + "/up"))));
    EXPECT_TRUE(logs_->hasPart(LogLevel::Trace, "error post buffer"));
    for (const auto& entry : fs::directory_iterator(logs())) {
        EXPECT_NE(entry.path().extension(), ".zip") << entry.path();
    }
}

} // namespace
} // namespace apptest

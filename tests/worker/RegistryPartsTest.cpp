// The service worker created with the real log file, registry and client steps.
#include "worker/registry/RegistryParts.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/support/worker/RecordingHost.h"
#include "tests/worker/WorkerFakes.h"
#include "worker/base/Codec.h"
#include "worker/base/Task.h"
#include "worker/crypto/FileCipher.h"
#include "worker/crypto/WorkerKey.h"
#include "worker/http/Clients.h"
#include "worker/registry/Registry.h"
#include "worker/runtime/Runtime.h"
#include "worker/store/StoreCipher.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {
namespace {

namespace fs = std::filesystem;

// Builds a service worker from real registry, log and client parts, with just the secure store and
// the central configuration faked. A test prepares secure_, central_ and the shipped registry
// first, because create() starts the loading and the background tasks.
class RegistryPartsTest : public zevtest::TempDirTest {
protected:
    void SetUp() override {
        Runtime::ResetForTest();
        Clients::ResetForTest();
        host_ = std::make_shared<zevtest::RecordingHost>();
        host_->startDraining();
        env_ = NewEnviron(host_);
        // The folder names are glued on as plain text, so tmp_.str() has to end with a separator;
        // logRecords() looks for the same folder as tmp_ / "data".
        env_->SetEnv("DataDir", tmp_.str() + "data");
        env_->SetEnv("CacheDir", tmp_.str() + "cache");
        env_->SetEnv("BundleDir", tmp_.str() + "bundle");
        addRegistryAndClientParts(parts_);
        // Assigned after addRegistryAndClientParts so that the fakes stand whatever that call put
        // there. The lambdas capture the fixture, so a worker made from these parts must not ask
        // for them after the test has ended.
        parts_.newSecureStore = [this](ServiceWorker&) { return secure_; };
        parts_.newCentral = [this](ServiceWorker&) { return central_; };
    }
    void TearDown() override {
        host_->stopDraining();
        // Creation leaves tasks running. They have to end before the process-wide clients and
        // runtime they may use are reset.
        WaitForTasks();
        Clients::ResetForTest();
        Runtime::ResetForTest();
    }

    std::shared_ptr<ServiceWorker> create() {
        Runtime::Get().setParts(parts_);
        return NewServiceWorker(env_);
    }
    // Every record of the encrypted log files, decrypted.
    std::string logRecords() {
        // Each line of a log file is one record, encrypted on its own and written as hex, so the
        // lines are decoded one by one rather than as a whole file. Directory order is
        // unspecified, so the text is in time order just when the folder holds a single file.
        std::string all;
        for (const auto& file : fs::directory_iterator(tmp_ / "data" / "logs")) {
            std::ifstream in(file.path());
            for (std::string line; std::getline(in, line);) {
                all += ByteToStr(Decrypt("aes256cfb", WorkerDefaultKey(), HexDecode(line).value).value);
            }
        }
        return all;
    }
    // Goes below the folder set as BundleDir, encrypted with the worker's default key. Call it
    // before create(), which reads the registry.
    void shipRegistry(const std::string& json) {
        tmp_.write("bundle/assets/registry.dat", AsText(Encrypter("aes256cfb", WorkerDefaultKey(), StrToByte(json))));
    }

    std::shared_ptr<zevtest::RecordingHost> host_;
    std::shared_ptr<Environ> env_;
    std::shared_ptr<workertest::MemorySecure> secure_ = std::make_shared<workertest::MemorySecure>();
    std::shared_ptr<workertest::FakeCentral> central_ = std::make_shared<workertest::FakeCentral>();
    WorkerParts parts_;
};

TEST_F(RegistryPartsTest, CreationLoadsTheRegistryTwiceWithTheChosenEnvironment) {
    secure_->SetKeyString("__Env", "uat", AES_CFB);
    central_->strings["logdays"] = "7"; // the retention task keeps today's file
    // The rule needs both the environment value and the secure string to be "uat". While either is
    // missing, the top-level prod address holds; once both are there, the rule's central_url
    // replaces it.
    shipRegistry(R"({"central_url":"https://127.0.0.1:1/prod.dat","securestore_alg":"sm4",)"
                 R"("securestore_key":"MDEyMzQ1Njc4OWFiY2RlZg==","time_out":30,)"
                 R"("rule_uat":{"rule":"envString('env') == 'uat' && secureString('__Env') == 'uat'",)"
                 R"("env":"uat","central_url":"https://127.0.0.1:1/uat.dat"}})");
    auto sw = create();
    ASSERT_TRUE(sw->registry());
    // The first load saw no environment and no secure store; the second sees both.
    EXPECT_EQ(sw->registry()->central_url, "https://127.0.0.1:1/uat.dat");
    EXPECT_EQ(env_->GetEnv("central_url"), "https://127.0.0.1:1/uat.dat");
    EXPECT_EQ(sw->registry()->getEnvKeys(), "uat");
    StoreCipher cipher = CurrentStoreCipher(*sw);
    EXPECT_EQ(cipher.alg, "sm4");
    EXPECT_EQ(cipher.key, StrToByte("0123456789abcdef"));
    EXPECT_EQ(Clients::Get().RSAClient.timeout(), std::chrono::seconds(30));
    // time_out reaches RSAClient as 30 seconds, while netClient1 has 16 seconds, so the two must
    // not be set from one value. The log line checked next carries both numbers.
    EXPECT_EQ(Clients::Get().netClient1.timeout(), std::chrono::seconds(16));
    EXPECT_NE(logRecords().find(" NetClient Timeout 30s 16s\n"), std::string::npos);
    EXPECT_TRUE(Clients::Get().transactionRSA() && Clients::Get().transactionGM() && Clients::Get().resourceNet());
}

TEST_F(RegistryPartsTest, MissingRegistryReachesTheHostAsFatalErrors) {
    auto sw = create();
    // The events reach the host asynchronously, so the test waits for two before it looks. More
    // may follow, because the registry is read repeatedly; the loop therefore searches by content
    // and not by position.
    ASSERT_TRUE(host_->waitForEvents(2));
    WaitForTasks();
    bool noRegistry = false;
    bool noCentral = false;
    for (const Event& e : host_->events()) {
        EXPECT_EQ(e.Command, "FatalError");
        noRegistry = noRegistry || (e.ID == "NO_REGISTRY" && e.Name == "注册表文件未找到，应用可能已损坏");
        noCentral = noCentral || (e.ID == "No centralUrl found in registry. Check your registry.dat." &&
                                  e.Name == "找不到中心服务器地址，请检查注册表！");
    }
    EXPECT_TRUE(noRegistry);
    EXPECT_TRUE(noCentral);
}

TEST_F(RegistryPartsTest, LogFileOpensFirstAndRetentionFollowsTheCentralConfiguration) {
    shipRegistry(R"({"central_url":"https://127.0.0.1:1/c.dat"})");
    central_->strings["logdays"] = "0";
    fs::path logs = tmp_ / "data" / "logs";
    // A file from an earlier day, there before the worker starts. With logdays 0 it goes together
    // with the file that creation opens, since the folder itself is removed.
    tmp_.write("data/logs/20000101.dat", "old");
    auto sw = create();
    WaitForTasks(); // the retention task: logdays 0 removes the folder
    EXPECT_FALSE(fs::exists(logs));
}

TEST_F(RegistryPartsTest, RecordsGoToTheEncryptedFileUntilRetentionRuns) {
    shipRegistry(R"({"central_url":"https://127.0.0.1:1/c.dat"})");
    central_->document = false; // retention waits for the central document
    auto sw = create();
    fs::path logs = tmp_ / "data" / "logs";
    ASSERT_TRUE(fs::exists(logs));
    auto files = std::vector<fs::path>(fs::directory_iterator(logs), fs::directory_iterator());
    ASSERT_EQ(files.size(), 1u);
    std::string records = logRecords();
    // rfind with position 0 matches just at the start, so this checks that the first record begins
    // with "SW ".
    EXPECT_EQ(records.rfind("SW ", 0), 0u) << records;
    EXPECT_NE(records.find(" Starting Service Worker...\n"), std::string::npos);
    // logdays is set before document, so a retention task that was waiting for the document finds
    // the number already in place.
    central_->strings["logdays"] = "7";
    central_->document = true;
    WaitForTasks();
    EXPECT_TRUE(fs::exists(files[0])); // today's file stays
}

} // namespace
} // namespace worker

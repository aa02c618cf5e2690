/*
 * Checks how a Registry finds, decrypts and reads its document, passes values on to the
 * environment and has the transports built. The tests run in a temporary working directory, write
 * encrypted documents with writeRegistry, and mostly load them through NewRegistry with a
 * FakeOwner. That owner supplies the defaults, the environment and the rule context, and keeps the
 * fatal errors and transport calls for comparison. One owner serves a whole test, so environment
 * values, errors and calls pile up when several registries are made from it.
 */
#include "worker/registry/Registry.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/support/worker/LogCapture.h"
#include "worker/base/Codec.h"
#include "worker/crypto/FileCipher.h"
#include "worker/crypto/WorkerKey.h"
#include "worker/env/Environ.h"
#include "worker/runtime/Runtime.h"

namespace worker {
namespace {

namespace fs = std::filesystem;
using zevtest::LogCapture;

// Counts the environment lookups made by rules, which shows how often the rules were evaluated.
// The counter is atomic because one test reads the registry from many threads.
class CountingRules : public RuleContext {
public:
    std::string envValue(const std::string& key) override {
        ++envReads;
        return env ? env->GetEnv(key) : std::string();
    }
    std::shared_ptr<Environ> env;
    std::atomic<int> envReads{0};
};

// Stands in for the network set-up and writes down the order of the calls. The list has no lock,
// so the calls must not overlap.
class RecordingTransports : public RegistryTransports {
public:
    void newResourceTransport() override { calls.push_back("resource"); }
    void newTransactionTransport(const std::string& kind, const Bytes& data) override {
        // The suffix makes empty transport data visible: a test that expects "transaction RSA"
        // also proves that some data came along.
        calls.push_back("transaction " + kind + (data.empty() ? " without data" : ""));
    }
    void setClientTransport() override { calls.push_back("bind clients"); }
    void initNetClient1(const Bytes&, const std::string& server, const std::string& client) override {
        calls.push_back("central fetch " + server + " " + client);
    }
    std::vector<std::string> calls;
};

class FakeOwner : public RegistryOwner {
public:
    // The rules share the owner's Environ, so a value a test sets through env_ is what envString()
    // sees.
    FakeOwner() : env_(NewEnviron(nullptr)) { rules_.env = env_; }
    std::shared_ptr<Environ> environ() override { return env_; }
    RegistryDefaults defaults() override { return oem; }
    void FatalError(const std::string& code, const std::string& message) override {
        // Guards the list against fatal errors raised from several threads. count() reads it
        // without the lock, so threads that may raise errors have to be joined first.
        std::lock_guard lock(mutex_);
        fatals.emplace_back(code, message);
    }
    RuleContext& ruleContext() override { return rules_; }
    std::shared_ptr<RegistryTransports> transports() override { return transports_; }

    // The values are positional and must follow the member order of RegistryDefaults. Tests change
    // single members before they call NewRegistry. The cloud address ends in a slash, which
    // explains the double slash in the timesync_url expected further down.
    RegistryDefaults oem{"",
                         "https://cloud.example.invalid/v1/",
                         "aes256cfb",
                         std::string(WorkerDefaultKeyText()),
                         "registry.dat",
                         "aes256cfb",
                         std::string(WorkerDefaultKeyText()),
                         "",
                         ""};
    std::vector<std::pair<std::string, std::string>> fatals;
    std::shared_ptr<Environ> env_;
    CountingRules rules_;
    std::shared_ptr<RecordingTransports> transports_ = std::make_shared<RecordingTransports>();
    std::mutex mutex_;
};

// The code and the message are compared together, so a change to either text makes count() return
// 0.
const std::pair<std::string, std::string> kNoRegistry = {"NO_REGISTRY", "注册表文件未找到，应用可能已损坏"};
const std::pair<std::string, std::string> kNoCentral = {"No centralUrl found in registry. Check your registry.dat.",
                                                        "找不到中心服务器地址，请检查注册表！"};

class RegistryTest : public zevtest::TempDirTest {
protected:
    void SetUp() override {
        Runtime::Get().loggers().SetAllOutputs(nullptr);
        // Relative asset names are opened below the working directory: use the test's own folder.
        oldCwd_ = fs::current_path();
        fs::create_directories(tmp_ / "cwd");
        fs::current_path(tmp_ / "cwd");
        owner_ = std::make_shared<FakeOwner>();
    }
    void TearDown() override {
        // The working directory belongs to the whole process; without this the next test would
        // start inside this test's folder.
        fs::current_path(oldCwd_);
        Runtime::ResetForTest();
    }

    // Writes the registry document, encrypted as shipped, below the test folder.
    fs::path writeRegistry(const std::string& relative, const std::string& json) {
        // The returned path lets a test delete the file again. With "cwd/assets/registry.dat" the
        // file lands where the relative name "assets/registry.dat" resolves, because SetUp made
        // "cwd" the working directory.
        return tmp_.write(relative, AsText(Encrypter("aes256cfb", WorkerDefaultKey(), StrToByte(json))));
    }
    size_t count(const std::pair<std::string, std::string>& fatal) {
        return static_cast<size_t>(std::count(owner_->fatals.begin(), owner_->fatals.end(), fatal));
    }

    fs::path oldCwd_;
    std::shared_ptr<FakeOwner> owner_;
};

// All three copies exist at first and are deleted in order of precedence, so each new registry has
// to fall through to the next folder.
TEST_F(RegistryTest, SearchesWorkingDirectoryThenBundleThenFramework) {
    owner_->env_->SetEnv("BundleDir", (tmp_ / "bundle").string());
    owner_->env_->SetEnv("FrameworkDir", (tmp_ / "framework").string());
    auto cwd = writeRegistry("cwd/assets/registry.dat", R"({"central_url":"from cwd"})");
    auto bundle = writeRegistry("bundle/assets/registry.dat", R"({"central_url":"from bundle"})");
    writeRegistry("framework/assets/registry.dat", R"({"central_url":"from framework"})");
    EXPECT_EQ(NewRegistry(owner_)->central_url, "from cwd");
    fs::remove(cwd);
    EXPECT_EQ(NewRegistry(owner_)->central_url, "from bundle");
    fs::remove(bundle);
    auto r = NewRegistry(owner_);
    EXPECT_EQ(r->central_url, "from framework");
    EXPECT_EQ(owner_->env_->GetEnv("central_url"), "from framework");
    EXPECT_TRUE(owner_->fatals.empty());
}

TEST_F(RegistryTest, RegistryUrlNamesTheFileAndIsARelativePartOfTheFallbacks) {
    fs::path absolute = tmp_ / "elsewhere" / "reg.dat";
    owner_->env_->SetEnv("registry_url", absolute.string());
    owner_->env_->SetEnv("BundleDir", (tmp_ / "bundle").string());
    // An absolute registry_url loses its root for the fallback: "/x/elsewhere/reg.dat" is looked
    // for as "bundle/assets/x/elsewhere/reg.dat".
    writeRegistry("bundle/assets/" + absolute.relative_path().string(), R"({"central_url":"bundle copy"})");
    auto r = NewRegistry(owner_);
    // path keeps the name that was asked for, even though the content came from the bundle copy.
    EXPECT_EQ(r->path, absolute.string());
    EXPECT_EQ(r->central_url, "bundle copy");
    // Once the absolute file exists it wins over the bundle copy, which is still in place.
    writeRegistry("elsewhere/reg.dat", R"({"central_url":"absolute"})");
    EXPECT_EQ(NewRegistry(owner_)->central_url, "absolute");
}

TEST_F(RegistryTest, FieldsFollowTheDocumentAndTheDefaults) {
    writeRegistry("cwd/assets/registry.dat", R"({
        "env": "uat", "central_url": "https://127.0.0.1:1/central.dat", "central_backup": "https://127.0.0.1:2/c.dat",
        "central_alg": "sm4", "central_key": "MDEyMzQ1Njc4OWFiY2RlZg==", "securestore_alg": "sm4",
        "securestore_key": "c2VjcmV0c2VjcmV0c2VjcmU=", "usecloud": "yes", "isHmacClosed": "True",
        "gmhmac_version": "3.0", "time_out": 30, "free": "text \u4e2d"})");
    auto r = NewRegistry(owner_);
    EXPECT_EQ(r->env, "uat");
    EXPECT_EQ(r->central_url, "https://127.0.0.1:1/central.dat");
    EXPECT_EQ(r->centralAlg, "sm4");
    EXPECT_EQ(r->centralKey, StrToByte("0123456789abcdef"));
    EXPECT_EQ(r->ssalg, "sm4");
    // The decoded key has 17 bytes, which is no SM4 key length. It is still taken as it is, so
    // loading does not check key lengths.
    EXPECT_EQ(r->sskey, StrToByte("secretsecretsecre"));
    EXPECT_TRUE(r->usecloud);
    EXPECT_EQ(r->timesync_url, "https://cloud.example.invalid/v1//timesync");
    EXPECT_TRUE(r->isHmacClosed);
    EXPECT_EQ(r->gmhmac_version, "3.0");
    EXPECT_EQ(r->timeout, 30);
    // The document does not name this algorithm. It comes from the owner's defaults, since it has
    // to be known before the document can be decrypted.
    EXPECT_EQ(r->regalg, "aes256cfb");
    EXPECT_EQ(r->getString("free"), "text 中");
    EXPECT_EQ(owner_->env_->GetEnv("env"), "uat");
    EXPECT_EQ(owner_->env_->GetEnv("central_backup"), "https://127.0.0.1:2/c.dat");
    // The order matters here: the clients are bound after the resource transport and both
    // transaction transports have been made.
    EXPECT_EQ(owner_->transports_->calls,
              (std::vector<std::string>{"resource", "transaction RSA", "transaction GM", "bind clients"}));

    struct Case {
        std::string json;
        int64_t timeout;
        bool hmacClosed;
        std::string timesync;
    };
    // time_out counts just as a positive whole number: "30" as text, 0, -5 and 12.5 all give 60,
    // as does a missing value. isHmacClosed accepts "True" and "1" but not "yes", while usecloud
    // wants exactly "yes", so "Yes" derives no address. A timesync_url in the document wins over
    // the derived one.
    const std::vector<Case> cases = {
        {R"({"central_url":"c","time_out":"30","isHmacClosed":"yes"})", 60, false, ""},
        {R"({"central_url":"c","time_out":0,"isHmacClosed":"1"})", 60, true, ""},
        {R"({"central_url":"c","time_out":-5,"isHmacClosed":"false"})", 60, false, ""},
        {R"({"central_url":"c","time_out":12.5,"usecloud":"Yes"})", 60, false, ""},
        {R"({"central_url":"c","usecloud":"yes","timesync_url":"https://t/ts"})", 60, false, "https://t/ts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        writeRegistry("cwd/assets/registry.dat", c.json);
        auto reg = NewRegistry(owner_);
        EXPECT_EQ(reg->timeout, c.timeout);
        EXPECT_EQ(reg->isHmacClosed, c.hmacClosed);
        EXPECT_EQ(reg->timesync_url, c.timesync);
        // Defaults when the document names no keys.
        EXPECT_EQ(reg->ssalg, "aes256cfb");
        EXPECT_EQ(reg->sskey, WorkerDefaultKey());
        // The secure store key falls back to the worker's default key, but a missing central key
        // stays empty.
        EXPECT_TRUE(reg->centralKey.empty());
    }
}

TEST_F(RegistryTest, MissingFileQueuesFatalErrorOnEveryReadUntilItAppears) {
    LogCapture logs;
    auto r = NewRegistry(owner_);
    EXPECT_EQ(r->central_url, "");
    EXPECT_EQ(count(kNoCentral), 1u);
    // Construction may look for the file more than once, so the number of errors has just a lower
    // bound. The later checks count on from it: one more failed read adds exactly one.
    size_t first = count(kNoRegistry);
    EXPECT_GE(first, 1u);
    EXPECT_TRUE(logs.has(LogLevel::Trace, "No registry file found."));
    EXPECT_EQ(r->getString("central_url"), "");
    EXPECT_EQ(count(kNoRegistry), first + 1);
    // A file that appears later is found by the next read.
    writeRegistry("cwd/assets/registry.dat", R"({"central_url":"late"})");
    EXPECT_EQ(r->getString("central_url"), "late");
    EXPECT_EQ(r->getString("central_url"), "late");
    // The two successful reads added no further error.
    EXPECT_EQ(count(kNoRegistry), first + 1);
}

// An empty central_url in the document counts like a missing one. The default also reaches the
// environment, and no fatal error is raised.
TEST_F(RegistryTest, OemCentralUrlStandsInForAnEmptyOne) {
    owner_->oem.CentralURL = "https://127.0.0.1/oem.dat";
    writeRegistry("cwd/assets/registry.dat", R"({"central_url":""})");
    auto r = NewRegistry(owner_);
    EXPECT_EQ(r->central_url, "https://127.0.0.1/oem.dat");
    EXPECT_EQ(owner_->env_->GetEnv("central_url"), "https://127.0.0.1/oem.dat");
    EXPECT_TRUE(owner_->fatals.empty());
}

TEST_F(RegistryTest, DecryptionFailuresAreRetriedWrongKeysAreNot) {
    LogCapture logs;
    tmp_.write("cwd/assets/registry.dat", "short");
    auto r = NewRegistry(owner_);
    EXPECT_EQ(r->central_url, "");
    EXPECT_TRUE(logs.has(LogLevel::Error, "Registry: decrypt failed, ERROR: ciphertext too short"));
    writeRegistry("cwd/assets/registry.dat", R"({"central_url":"fixed"})");
    // The same registry object recovers, because a failed decryption leaves the document unloaded
    // and the next read tries the file again.
    EXPECT_EQ(r->getString("central_url"), "fixed");

    // A wrong key of the right length decrypts to bytes that are not JSON: keys read empty, and
    // the load counts as done.
    owner_->oem.RegistryKey = Base64StdEncode(std::string_view("fedcba9876543210"));
    auto wrong = NewRegistry(owner_);
    EXPECT_EQ(wrong->central_url, "");
    // The undecodable bytes are kept as the loaded data, which is what stops further attempts.
    EXPECT_FALSE(wrong->getData().value.empty());
    // A file that cannot be decrypted or parsed is not reported as a missing one.
    EXPECT_EQ(count(kNoRegistry), 0u);
}

TEST_F(RegistryTest, RulesApplyOnLoadAndConcurrentFirstReadsDecryptOnce) {
    writeRegistry("cwd/assets/registry.dat",
                  R"({"central_url":"prod","rule_uat":{"rule":"envString('env') == 'uat'","central_url":"uat"}})");
    owner_->env_->SetEnv("env", "uat");
    // Built directly and not through NewRegistry, which would already read the document while
    // constructing. The algorithm, key and path must then be set by hand, and the first read is
    // left to the threads.
    Registry r(owner_);
    r.regalg = "aes256cfb";
    r.regkey = std::string(WorkerDefaultKeyText());
    r.path = "registry.dat";
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element and nothing moves. The
    // index is captured by value because the loop goes on changing it.
    std::vector<std::string> seen(16);
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] { seen[i] = r.getString("central_url"); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const auto& s : seen) {
        EXPECT_EQ(s, "uat");
    }
    // The rule calls envString() once per evaluation, so a count of 1 after 16 reads means that
    // the document was loaded and its rules applied a single time.
    EXPECT_EQ(owner_->rules_.envReads.load(), 1);
}

TEST_F(RegistryTest, EnvKeysListTheRuleEnvironmentsInOrder) {
    LogCapture logs;
    // Every rule here is "false", so the list does not depend on which rules apply. An empty env
    // is skipped, and a missing or numeric one is logged as an error and skipped. "rules" lacks
    // the underscore and adds nothing to the list.
    writeRegistry("cwd/assets/registry.dat", R"({"central_url":"c",
        "rule_sit":{"rule":"false","env":"sit"}, "rule_blank":{"rule":"false","env":""},
        "rule_none":{"rule":"false"}, "rule_num":{"rule":"false","env":7}, "rules":"text",
        "rule_uat":{"rule":"false","env":"uat"}})");
    auto r = NewRegistry(owner_);
    EXPECT_EQ(r->getEnvKeys(), "sit,uat");
    EXPECT_TRUE(logs.has(LogLevel::Trace, "ENV: Checking env rule rule_blank"));
    EXPECT_TRUE(logs.has(LogLevel::Error, "ENV: Error in parsing node rule_none: Key path not found"));
    EXPECT_TRUE(logs.has(LogLevel::Error, "ENV: Error in parsing node rule_num: Value is not a string: 7"));

    writeRegistry("cwd/assets/registry.dat", R"({"central_url":"c"})");
    EXPECT_EQ(NewRegistry(owner_)->getEnvKeys(), "");
}

TEST_F(RegistryTest, CentralFetchClientTakesTheKeysOfTheResourceKind) {
    writeRegistry("cwd/assets/registry.dat", R"({"central_url":"c","resource":"GM"})");
    auto r = NewRegistry(owner_);
    // Construction has already recorded transport calls. Clearing them makes the central fetch of
    // the GM registry the first entry.
    owner_->transports_->calls.clear();
    r->initNetClient1();
    writeRegistry("cwd/assets/registry.dat", R"({"central_url":"c","resource":"RSA"})");
    NewRegistry(owner_)->initNetClient1();
    EXPECT_EQ(owner_->transports_->calls[0], "central fetch GM_tls_server GM_tls_client");
    // The second registry records its construction calls before its own fetch, so that fetch is
    // the last entry and not the second.
    EXPECT_EQ(owner_->transports_->calls.back(), "central fetch tls_server tls_client");
}

} // namespace
} // namespace worker

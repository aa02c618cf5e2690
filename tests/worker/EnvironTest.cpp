// The environment: "Dir" suffix, the OpenLog and ApplicationID side effects, lazy identifiers.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "tests/support/worker/LogCapture.h"
#include "worker/env/EnvDirs.h"
#include "worker/env/Environ.h"
#include "worker/runtime/Runtime.h"

namespace {

// A host that answers from a table and counts how often each key was asked. A key without an entry
// answers with the empty string, because operator[] creates one.
class ScriptedOption : public worker::EnvOption {
public:
    std::string Get(const std::string& key) override {
        std::lock_guard lock(mutex);
        ++asked[key];
        return answers[key];
    }
    std::mutex mutex;
    std::map<std::string, std::string> answers;
    std::map<std::string, int> asked;
};

class EnvironTest : public ::testing::Test {
protected:
    void SetUp() override { worker::Runtime::ResetForTest(); }
    void TearDown() override { worker::Runtime::ResetForTest(); }
};

// A key that ends in "Dir", or is just "Dir", gets a final slash unless the value has one. The
// empty value therefore becomes "/", which WritableEnvDir later refuses.
TEST_F(EnvironTest, SetEnvStoresDirWithFinalSlash) {
    auto env = worker::NewEnviron(nullptr);
    struct Case {
        const char* key;
        const char* value;
        const char* stored;
    };
    const Case cases[] = {
        {"CacheDir", "/data/cache", "/data/cache/"},
        {"DataDir", "/data/", "/data/"},
        {"TmpDir", "", "/"},
        {"Bundledir", "/b", "/b"}, // only the exact suffix "Dir" counts
        {"Dir", "x", "x/"},
        {"versionName", "", ""}, // a stored empty value is present
    };
    for (const Case& c : cases) {
        env->SetEnv(c.key, c.value);
        EXPECT_EQ(env->GetEnv(c.key), c.stored) << c.key;
    }
    EXPECT_EQ(env->GetEnv("absent"), "");
}

// Six spellings switch the log on and other words switch it off. The first "off" row follows six
// "on" rows, so it shows that an unknown word changes the setting instead of leaving it alone.
TEST_F(EnvironTest, OpenLogWordsAndApplicationID) {
    auto env = worker::NewEnviron(nullptr);
    struct Case {
        const char* word;
        bool on;
    };
    const Case cases[] = {{"1", true},      {"t", true},     {"T", true},    {"TRUE", true},
                          {"true", true},   {"True", true},  {"yes", false}, {"0", false},
                          {"false", false}, {"tRUE", false}, {"", false},    {"on", false}};
    for (const Case& c : cases) {
        env->SetEnv("OpenLog", c.word);
        EXPECT_EQ(worker::Runtime::Get().openLog(), c.on) << c.word;
    }
    env->SetEnv("ApplicationID", "com.bank.app");
    EXPECT_EQ(worker::Runtime::Get().appID(), "com.bank.app");
}

// An empty answer is not kept, so the two reads ask twice. The third ask gets a value, which is
// stored, and the fourth read takes it from there: the count stays at 3.
TEST_F(EnvironTest, LazyIdentifiersAskedUntilNonEmpty) {
    auto option = std::make_shared<ScriptedOption>();
    auto env = worker::NewEnviron(option);
    for (const char* key : {"DeviceID", "IDFA", "UniqueID"}) {
        option->answers[key] = "";
        EXPECT_EQ(env->GetEnv(key), "");
        EXPECT_EQ(env->GetEnv(key), "");
        EXPECT_EQ(option->asked[key], 2) << key;
        option->answers[key] = std::string("v-") + key;
        EXPECT_EQ(env->GetEnv(key), std::string("v-") + key);
        EXPECT_EQ(env->GetEnv(key), std::string("v-") + key);
        EXPECT_EQ(option->asked[key], 3) << key;
    }
    // Other absent keys are never asked of the host; an identifier set to empty is present.
    EXPECT_EQ(env->GetEnv("OSType"), "");
    EXPECT_EQ(option->asked.count("OSType"), 0u);
    auto env2 = worker::NewEnviron(option);
    env2->SetEnv("DeviceID", "");
    EXPECT_EQ(env2->GetEnv("DeviceID"), "");
    // The second environment shares the option, so an unchanged count of 3 shows that the host was
    // not asked for the empty but present value.
    EXPECT_EQ(option->asked["DeviceID"], 3);
}

TEST_F(EnvironTest, HostAnswerMayReadTheEnvironmentBack) {
    // The host is called without the lock held, so it may use the environment itself.
    struct Reentrant : worker::EnvOption {
        std::shared_ptr<worker::Environ> env;
        // Enters the same environment again from within GetEnv("UniqueID"). With a non-recursive
        // lock held across this call, the test would hang.
        std::string Get(const std::string&) override { return env->GetEnv("OSType") + "-id"; }
    };
    auto option = std::make_shared<Reentrant>();
    auto env = worker::NewEnviron(option);
    option->env = env;
    env->SetEnv("OSType", "iOS");
    EXPECT_EQ(env->GetEnv("UniqueID"), "iOS-id");
    // Drops the option's reference to the environment, as two objects that hold shared pointers to
    // each other are not freed.
    option->env.reset();
}

TEST_F(EnvironTest, RootOrEmptyFolderIsNeverUsedForWriting) {
    zevtest::LogCapture logs;
    auto env = worker::NewEnviron(nullptr);
    env->SetEnv("CacheDir", "");
    env->SetEnv("DataDir", "/tmp/x");
    EXPECT_EQ(env->GetEnv("CacheDir"), "/");
    // The empty setting was stored as "/", so without this check clearing the cache would start at
    // the root folder. The caller gets "" and must treat it as no folder.
    EXPECT_EQ(worker::WritableEnvDir(*env, "CacheDir", "clearing the cache"), "");
    EXPECT_TRUE(logs.hasPart(worker::LogLevel::Error, "CacheDir"));
    EXPECT_EQ(worker::WritableEnvDir(*env, "DataDir", "writing stores"), "/tmp/x/");
    // A key that was not set gives the same empty result as an unusable one.
    EXPECT_EQ(worker::WritableEnvDir(*env, "TmpDir", "uploads"), "");
    // Paths are judged by where they lead, not by their text: "/a/.." and "/./" both come out at
    // the root.
    for (const char* root : {"/", "//", "/a/..", "/./", ""}) {
        EXPECT_FALSE(worker::IsUsableDir(root)) << root;
    }
    // Relative folders are accepted, even "./", the current one.
    for (const char* dir : {"/a/", "a/", "./"}) {
        EXPECT_TRUE(worker::IsUsableDir(dir)) << dir;
    }
}

} // namespace

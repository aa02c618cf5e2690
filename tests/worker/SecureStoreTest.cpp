// The secure store files "ss.dat" and "sm.dat": values by key family, concurrency, restarts,
// unreadable files kept aside, and the write rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <sys/stat.h>

#include "tests/support/TempDir.h"
#include "tests/support/worker/LogCapture.h"
#include "worker/base/Task.h"
#include "worker/crypto/WorkerKey.h"
#include "worker/runtime/Runtime.h"
#include "worker/store/SecureStore.h"
#include "worker/sw/DefaultParts.h"
#include "worker/sw/ServiceWorker.h"

namespace {

using worker::AES_CFB;
using worker::LogLevel;
using worker::SM4;

// Runs the real secure store on real files in a temporary folder. Tests go through sw for the
// worker's own store, or through StoreWithKey() to choose the key.
class SecureStoreTest : public ::testing::Test {
protected:
    void SetUp() override { Restart(); }
    // Tasks finish first because they may still use the worker, which is released before the
    // runtime is reset. Restart() follows the same order.
    void TearDown() override {
        worker::WaitForTasks();
        logs.reset();
        sw.reset();
        worker::Runtime::ResetForTest();
    }

    // A fresh worker runtime over the same data folder, as after a process restart.
    void Restart() {
        worker::WaitForTasks();
        logs.reset();
        sw.reset();
        worker::Runtime::ResetForTest();
        // The capture is renewed with the runtime, so after Restart() logs holds nothing from
        // before it.
        logs = std::make_unique<zevtest::LogCapture>();
        auto env = worker::NewEnviron(nullptr);
        // Has to name the same folder as StoreWithKey(), which adds the closing "/"; the tests
        // read it as "data/...".
        env->SetEnv("DataDir", tmp.str() + "data");
        // Only the real secure store; the other steps are not under test here.
        worker::WorkerParts parts;
        parts.newSecureStore = worker::DefaultWorkerParts().newSecureStore;
        worker::Runtime::Get().setParts(parts);
        sw = worker::NewServiceWorker(env);
    }

    // A second store beside the one inside sw, over the same files. With another key it finds
    // those files unreadable.
    std::shared_ptr<worker::SecureStore> StoreWithKey(const worker::Bytes& key) {
        return std::make_shared<worker::SecureStore>(sw, key, tmp.str() + "data/");
    }

    // Declared first, so it is destroyed last, after the log capture and the worker that use the
    // folder. It outlives Restart(), which is what carries the files over.
    zevtest::TempDir tmp;
    std::unique_ptr<zevtest::LogCapture> logs;
    std::shared_ptr<worker::ServiceWorker> sw;
};

// The keys of one family share one file, so each write has to keep what other threads stored. A
// write based on an old state of the file would drop a key.
TEST_F(SecureStoreTest, ConcurrentWritersLoseNothing) {
    constexpr int kThreads = 8;
    constexpr int kKeys = 4;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads run. The values are
        // unique: thread 3 with k = 2 writes "v302" and "s302" under "t3.k2", and 8 x 4 gives 32
        // keys per file.
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k) {
                std::string key = "t" + std::to_string(t) + ".k" + std::to_string(k);
                sw->SecureSetString(key, "v" + std::to_string(t * 100 + k));
                sw->SecureSetSm4(key, "s" + std::to_string(t * 100 + k));
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k) {
            std::string key = "t" + std::to_string(t) + ".k" + std::to_string(k);
            EXPECT_EQ(sw->SecureGetString(key), "v" + std::to_string(t * 100 + k)) << key;
            EXPECT_EQ(sw->SecureGetSm4(key), "s" + std::to_string(t * 100 + k)) << key;
        }
    }
}

TEST_F(SecureStoreTest, TwoFilesPerKeyFamilySurvivingARestart) {
    // The same key goes to both families on purpose: neither write may overwrite the other.
    sw->SecureSetString("token", "aes-value");
    sw->SecureSetSm4("token", "sm4-value");
    for (const char* name : {"data/ss.dat", "data/sm.dat"}) {
        std::string bytes = tmp.read(name);
        // Without this check an empty file would pass the two searches below.
        ASSERT_FALSE(bytes.empty()) << name;
        // Encrypted whole: neither the key nor a value appears in the file.
        EXPECT_EQ(bytes.find("token"), std::string::npos);
        // "value" is part of both stored values, so one search serves both files.
        EXPECT_EQ(bytes.find("value"), std::string::npos);
        struct stat st {};
        ASSERT_EQ(::stat((tmp / name).c_str(), &st), 0);
        // The mask leaves the permission bits: read and write for the owner, nothing for group or
        // others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    // The new worker has only the files to read from, so the values below come from disk.
    Restart();
    EXPECT_EQ(sw->SecureGetString("token"), "aes-value");
    EXPECT_EQ(sw->SecureGetSm4("token"), "sm4-value");
    // The values themselves never reach the log.
    EXPECT_EQ(logs->all().find("aes-value"), std::string::npos);
    // The key name is logged on a read. This capture began with the restart, so it covers the
    // reads and not the two writes.
    EXPECT_TRUE(logs->has(LogLevel::Info, "Secure Store Get: token"));
}

TEST_F(SecureStoreTest, ValueAndKeyRules) {
    auto store = StoreWithKey(worker::WorkerDefaultKey());
    struct Case {
        const char* key;
        const char* value;
        const char* readBack;
    };
    const Case cases[] = {
        {"quote", R"(say \"hi\")", R"(say "hi")"},
        {"a.b", "dotted", "dotted"},
        {"json", R"({"x":[1,"\u4e2d"]})", R"({"x":[1,"\u4e2d"]})"},
        {"中文", "值，全角", "值，全角"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        for (const char* alg : {AES_CFB, SM4}) {
            // A returned error tests true when it is set, so EXPECT_FALSE means the write
            // succeeded.
            EXPECT_FALSE(store->SetKeyString(c.key, c.value, alg)) << c.key;
            EXPECT_EQ(store->GetKeyString(c.key, alg), c.readBack) << c.key << " " << alg;
        }
    }
    EXPECT_EQ(store->GetKeyString("missing", AES_CFB), "");
    // An unknown algorithm writes nothing and reads nothing.
    EXPECT_TRUE(store->SetKeyString("k", "v", "rc4"));
    EXPECT_EQ(store->GetKeyString("k", "rc4"), "");
}

TEST_F(SecureStoreTest, NonTextMemberReadsEmpty) {
    auto store = StoreWithKey(worker::WorkerDefaultKey());
    auto enc = store->getEncryptor(AES_CFB);
    ASSERT_TRUE(enc);
    // Sealed with the store's own encryptor so that the store can open it; SetKeyString takes only
    // text and could not produce the number.
    auto sealed = enc->encrypt(worker::StrToByte(R"({"n":3,"t":"x"})"));
    tmp.write("data/ss.dat", worker::ByteToStr(sealed.value));
    EXPECT_EQ(store->GetKeyString("n", AES_CFB), "");
    // Shows that the file was opened, so the empty answer for "n" comes from its type.
    EXPECT_EQ(store->GetKeyString("t", AES_CFB), "x");
}

TEST_F(SecureStoreTest, UnreadableFileIsKeptAsideBeforeItIsReplaced) {
    // A valid length with other content: this store can encrypt, but cannot read what the default
    // key wrote.
    worker::Bytes otherKey(16, 0x42);
    for (const char* alg : {AES_CFB, SM4}) {
        auto original = StoreWithKey(worker::WorkerDefaultKey());
        ASSERT_FALSE(original->SetKeyString("keep", "precious", alg));
        const char* file = std::string(alg) == AES_CFB ? "data/ss.dat" : "data/sm.dat";
        std::string before = tmp.read(file);

        auto wrong = StoreWithKey(otherKey);
        // A read of an unreadable file gives an empty value, not a failure. The write that follows
        // is what sets the file aside.
        EXPECT_EQ(wrong->GetKeyString("keep", alg), "");
        ASSERT_FALSE(wrong->SetKeyString("new", "v", alg));
        // The copy is byte for byte the old file, so the right key could still open it.
        EXPECT_EQ(tmp.read(std::string(file) + ".bad"), before) << alg;
        EXPECT_EQ(wrong->GetKeyString("new", alg), "v");
        // The new file starts empty; nothing is carried over from the unreadable one.
        EXPECT_EQ(wrong->GetKeyString("keep", alg), "");
        EXPECT_TRUE(logs->hasPart(LogLevel::Error, "Secure Store Error: "));
    }
    // A missing file is simply started afresh: nothing to keep.
    std::filesystem::remove_all(tmp / "data");
    auto fresh = StoreWithKey(worker::WorkerDefaultKey());
    ASSERT_FALSE(fresh->SetKeyString("a", "b", AES_CFB));
    EXPECT_FALSE(std::filesystem::exists(tmp / "data/ss.dat.bad"));
    EXPECT_TRUE(logs->has(LogLevel::Trace, "Secure Store Re-initializing..."));
}

TEST_F(SecureStoreTest, LaterUnreadableFilesKeepTheEarlierCopies) {
    // Four damages in a row, each under another key: the three latest copies are kept, newest first.
    std::vector<std::string> damaged;
    // Round 0 finds no file. Rounds 1 to 3 each find the file of the round before under another
    // key and set it aside, so damaged[3] is still the live file and damaged[2] the newest copy.
    for (int round = 0; round < 4; ++round) {
        auto store = StoreWithKey(worker::Bytes(16, static_cast<unsigned char>(0x10 + round)));
        ASSERT_FALSE(store->SetKeyString("round", std::to_string(round), AES_CFB));
        if (round > 0) {
            EXPECT_TRUE(std::filesystem::exists(tmp / "data/ss.dat.bad")) << round;
        }
        damaged.push_back(tmp.read("data/ss.dat"));
    }
    EXPECT_EQ(tmp.read("data/ss.dat.bad"), damaged[2]);
    EXPECT_EQ(tmp.read("data/ss.dat.bad.1"), damaged[1]);
    EXPECT_EQ(tmp.read("data/ss.dat.bad.2"), damaged[0]);
    EXPECT_FALSE(std::filesystem::exists(tmp / "data/ss.dat.bad.3"));

    // Clearing the store takes the copies too.
    auto store = StoreWithKey(worker::WorkerDefaultKey());
    // None of these files was written with this store's key, so clearing must not depend on
    // reading them.
    store->ClearData();
    for (const char* name : {"ss.dat", "ss.dat.bad", "ss.dat.bad.1", "ss.dat.bad.2"}) {
        EXPECT_FALSE(std::filesystem::exists(tmp / "data" / name)) << name;
    }
}

TEST_F(SecureStoreTest, FailedEncryptionWritesNothing) {
    auto good = StoreWithKey(worker::WorkerDefaultKey());
    ASSERT_FALSE(good->SetKeyString("keep", "v", AES_CFB));
    // The bytes are compared, not the value, so even a rewrite with the same content would
    // probably show.
    std::string before = tmp.read("data/ss.dat");
    // A key of a length no cipher takes: the write is skipped and reported.
    auto broken = StoreWithKey(worker::Bytes(5, 1));
    EXPECT_TRUE(broken->SetKeyString("k", "v", AES_CFB));
    EXPECT_TRUE(broken->SetKeyString("k", "v", SM4));
    EXPECT_EQ(tmp.read("data/ss.dat"), before);
    EXPECT_FALSE(std::filesystem::exists(tmp / "data/sm.dat"));
    // A failed encryption must not count as an unreadable file, or the good one would be moved
    // away.
    EXPECT_FALSE(std::filesystem::exists(tmp / "data/ss.dat.bad"));
}

TEST_F(SecureStoreTest, ClearDataDeletesBothFiles) {
    // Drops what start-up logged, so the check below sees the clearing alone. No store file has
    // been written by this test yet, and clearing must not report that as an error.
    logs->clear();
    sw->ClearData();
    EXPECT_TRUE(logs->messages(LogLevel::Error).empty());
    sw->SecureSetString("a", "1");
    sw->SecureSetSm4("a", "2");
    sw->ClearData();
    EXPECT_FALSE(std::filesystem::exists(tmp / "data/ss.dat"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "data/sm.dat"));
    // The values must be gone for the running worker too, not just from disk.
    EXPECT_EQ(sw->SecureGetString("a"), "");
    EXPECT_EQ(sw->SecureGetSm4("a"), "");
}

} // namespace

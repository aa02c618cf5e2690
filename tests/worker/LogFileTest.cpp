#include "worker/logfile/LogFiles.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/support/worker/VirtualClock.h"
#include "worker/base/Codec.h"
#include "worker/crypto/FileCipher.h"
#include "worker/crypto/WorkerKey.h"
#include "worker/env/Environ.h"
#include "worker/log/Log.h"
#include "worker/runtime/Runtime.h"

namespace worker {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

std::string openLine(const std::string& hexLine) {
    Result<Bytes> env = HexDecode(hexLine);
    EXPECT_TRUE(env.ok()) << hexLine;
    Result<Bytes> plain = Decrypt("aes256cfb", WorkerDefaultKey(), env.value);
    EXPECT_TRUE(plain.ok());
    return ByteToStr(plain.value);
}

std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

class LogFileTest : public zevtest::TempDirTest {
protected:
    void SetUp() override {
        // Record heads use the process's local zone; pin it so the expected texts are exact.
        setenv("TZ", "UTC", 1);
        tzset();
        clock_ = std::make_shared<zevtest::VirtualClock>(); // 2024-05-01 12:00:00 UTC
        Runtime::Get().setClock(clock_);
        env_ = NewEnviron(nullptr);
        env_->SetEnv("DataDir", tmp_.path().string());
    }
    void TearDown() override { Runtime::ResetForTest(); }

    fs::path logs() const { return tmp_ / "logs"; }

    std::shared_ptr<zevtest::VirtualClock> clock_;
    std::shared_ptr<Environ> env_;
};

TEST_F(LogFileTest, EachRecordIsOneEncryptedLineOfTheExactRecord) {
    auto writer = storageLogger(*env_, LocalTime::FixedOffset(std::chrono::hours(0)));
    ASSERT_TRUE(writer && writer->isOpen());
    EXPECT_EQ(writer->path(), (logs() / "20240501.dat").string());
    clock_->Advance(std::chrono::microseconds(123));
    SW_INFO("two", "lines\nin one record");
    int traceLine = __LINE__ + 1;
    SW_TRACEF("trace %d", 7);
    SW_LOG("same");
    SW_LOG("same");

    auto file = lines(logs() / "20240501.dat");
    ASSERT_EQ(file.size(), 4u);
    EXPECT_EQ(openLine(file[0]), "SW Info: 2024/05/01 12:00:00.000123 two lines\nin one record\n");
    EXPECT_EQ(openLine(file[1]),
              "SW Trace: 2024/05/01 12:00:00.000123 LogFileTest.cpp:" + std::to_string(traceLine) + ": trace 7\n");
    EXPECT_EQ(openLine(file[2]), "SW Log: 2024/05/01 12:00:00.000123 same\n");
    EXPECT_EQ(file[2], file[3]); // same record, same moment: the same line
    for (const auto& line : file) {
        EXPECT_EQ(line.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST_F(LogFileTest, FileIsNamedByTheLocalDateWhenOpened) {
    clock_->Advance(std::chrono::hours(11) + std::chrono::minutes(30)); // 23:30 UTC, 07:30 next day at UTC+8
    auto writer = storageLogger(*env_, LocalTime::FixedOffset(std::chrono::hours(8)));
    ASSERT_TRUE(writer);
    EXPECT_EQ(fs::path(writer->path()).filename(), "20240502.dat");
    // The traces are the app user's alone.
    EXPECT_EQ(fs::status(writer->path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(logs()).permissions() & fs::perms::all, fs::perms::owner_all);
    clock_->Advance(std::chrono::hours(24)); // past midnight: still the same file
    SW_ERROR("late");
    EXPECT_EQ(entries(logs()), (std::set<std::string>{"20240502.dat"}));
}

TEST_F(LogFileTest, OpenLogCopiesPlainRecordsToStandardOutput) {
    auto writer = storageLogger(*env_, LocalTime::FixedOffset(std::chrono::hours(0)));
    testing::internal::CaptureStdout();
    SW_WARNING("quiet");
    env_->SetEnv("OpenLog", "True");
    SW_WARNING("loud");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("quiet"), std::string::npos);
    EXPECT_NE(out.find("SW Warning: 2024/05/01 12:00:00.000000 LogFileTest.cpp:"), std::string::npos);
    EXPECT_NE(out.find(": loud\n"), std::string::npos);
    EXPECT_EQ(lines(writer->path()).size(), 2u);
}

TEST_F(LogFileTest, ConcurrentRecordsNeverInterleave) {
    auto writer = storageLogger(*env_, LocalTime::FixedOffset(std::chrono::hours(0)));
    constexpr int kThreads = 8;
    constexpr int kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                SW_INFOF("thread %d record %d %s", t, i, std::string(static_cast<size_t>(i % 50), 'x'));
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    auto file = lines(writer->path());
    ASSERT_EQ(file.size(), static_cast<size_t>(kThreads * kEach));
    std::set<std::string> seen;
    for (const auto& line : file) {
        std::string record = openLine(line);
        ASSERT_EQ(record.rfind("SW Info: ", 0), 0u) << record;
        seen.insert(record);
    }
    EXPECT_EQ(seen.size(), file.size());
}

TEST_F(LogFileTest, UnsetDataDirOpensNoFile) {
    for (const char* dir : {"", "/"}) {
        auto env = NewEnviron(nullptr);
        env->SetEnv("DataDir", dir);
        EXPECT_EQ(storageLogger(*env), nullptr) << dir;
    }
    EXPECT_FALSE(fs::exists("logs"));
}

TEST_F(LogFileTest, RetentionKeepsTheLastLogDaysFiles) {
    fs::create_directories(logs());
    for (const char* name : {"20240501.dat", "20240430.dat", "20240429.dat", "20240428.dat", "20240401.dat",
                             "20240428.zip", "notes.txt", "0.dat"}) {
        tmp_.write("logs/" + std::string(name), "x");
    }
    int polls = 0;
    clock_->SetAutoAdvance(true);
    LogRetention r;
    r.centralLoaded = [&] { return ++polls >= 3; };
    r.logDays = [] { return 3; };
    r.dataDir = env_->GetEnv("DataDir");
    r.zone = LocalTime::FixedOffset(std::chrono::hours(0));
    handleLog(r);
    EXPECT_EQ(polls, 3);
    // The cut-off is 20240428.dat: it and every name sorting before it go.
    EXPECT_EQ(entries(logs()),
              (std::set<std::string>{"20240501.dat", "20240430.dat", "20240429.dat", "20240428.zip", "notes.txt"}));
}

TEST_F(LogFileTest, RetentionWithoutCentralConfigurationEndsAtItsBoundAndKeepsTheFiles) {
    tmp_.write("logs/20240401.dat", "x");
    clock_->SetAutoAdvance(true);
    LogRetention r;
    r.centralLoaded = [] { return false; };
    r.logDays = [] { return 0; };
    r.dataDir = env_->GetEnv("DataDir");
    const auto before = clock_->Now();
    handleLog(r);
    EXPECT_GE(clock_->Now() - before, kRetentionWait);
    EXPECT_TRUE(fs::exists(logs() / "20240401.dat"));
}

TEST_F(LogFileTest, RetentionBelowOneDayRemovesTheFolderAndStopsFileOutput) {
    for (bool openLog : {false, true}) {
        SCOPED_TRACE(openLog);
        env_->SetEnv("OpenLog", openLog ? "true" : "false");
        auto writer = storageLogger(*env_, LocalTime::FixedOffset(std::chrono::hours(0)));
        SW_LOG("before");
        LogRetention r;
        r.centralLoaded = [] { return true; };
        r.logDays = [] { return 0; };
        r.dataDir = env_->GetEnv("DataDir");
        handleLog(r);
        EXPECT_FALSE(fs::exists(logs()));
        testing::internal::CaptureStdout();
        SW_LOG("after");
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(fs::exists(logs()));
        EXPECT_EQ(out.find("after") != std::string::npos, openLog);
    }
}

} // namespace
} // namespace worker

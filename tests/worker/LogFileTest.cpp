#include "worker/logfile/LogFiles.h"

#include <atomic>
#include <cstdio>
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

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TempDir.h"
#include "tests/support/worker/VirtualClock.h"
#include "tests/support/worker/WaitUntil.h"
#include "worker/base/Codec.h"
#include "worker/crypto/Envelope.h"
#include "worker/crypto/FileCipher.h"
#include "worker/crypto/WorkerKey.h"
#include "worker/env/Environ.h"
#include "worker/log/Log.h"
#include "worker/logfile/LogTurn.h"
#include "worker/logfile/localLogWriter.h"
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

// The line of a record as each record was once written on its own: the hex of its envelope and a
// newline.
std::string referenceLine(std::string_view record) {
    return HexEncode(encrypterAESCFB(WorkerDefaultKey(), Bytes(record.begin(), record.end())).value) + "\n";
}

std::string fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// "t<thread> r<index> " and filler: the record a test thread hands over as its index-th.
std::string numberedRecord(int thread, int index, size_t filler) {
    return "t" + std::to_string(thread) + " r" + std::to_string(index) + " " + std::string(filler, 'x') + "\n";
}

// The thread and index of a numbered record; {-1, -1} for any other text.
std::pair<int, int> numberOf(const std::string& record) {
    int thread = -1;
    int index = -1;
    if (std::sscanf(record.c_str(), "t%d r%d ", &thread, &index) != 2) {
        return {-1, -1};
    }
    return {thread, index};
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

TEST_F(LogFileTest, LinesAreTheEnvelopesOfTheirRecordsByteForByte) {
    std::string binary;
    for (int c = 0; c < 256; ++c) {
        binary.push_back(static_cast<char>(c));
    }
    const std::vector<std::string> records = {"",
                                              "\n",
                                              "SW Info: 2024/05/01 12:00:00.000000 x\n",
                                              std::string(15, 'a'),
                                              std::string(16, 'b'),
                                              std::string(17, 'c'),
                                              std::string(4096, 'd'),
                                              "two\nlines\n",
                                              binary};
    for (int round = 0; round < 2; ++round) { // the second round runs on the thread's kept state
        for (const auto& record : records) {
            EXPECT_EQ(localLogWriter::encryptLine(record), referenceLine(record)) << record.size();
        }
    }
    // Other key lengths and a key change on the same thread give the envelopes of their keys.
    for (size_t length : {16u, 24u, 32u, 16u}) {
        Bytes key(length, static_cast<uint8_t>(length));
        std::string hex;
        ASSERT_TRUE(appendAESCFBHex(key, "record\n", hex));
        EXPECT_EQ(hex, HexEncode(encrypterAESCFB(key, StrToByte("record\n")).value)) << length;
    }
    std::string untouched = "kept";
    EXPECT_FALSE(appendAESCFBHex(Bytes(15, 1), "record", untouched));
    EXPECT_EQ(untouched, "kept");
}

TEST_F(LogFileTest, ConcurrentRecordsKeepEachThreadsOrderAndTheirOwnBytes) {
    auto writer = storageLogger(*env_, LocalTime::FixedOffset(std::chrono::hours(0)));
    ASSERT_TRUE(writer);
    constexpr int kThreads = 8;
    constexpr int kEach = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&writer, t] {
            for (int i = 0; i < kEach; ++i) {
                writer->Write(numberedRecord(t, i, 2000 + static_cast<size_t>(i % 97)));
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    // Every line is the line the record alone would have had, and each thread's records are in
    // the order it handed them over, all of them.
    std::string expected;
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines(writer->path())) {
        std::string record = openLine(line);
        expected += referenceLine(record);
        auto [thread, index] = numberOf(record);
        ASSERT_GE(thread, 0) << record;
        ASSERT_EQ(index, next[static_cast<size_t>(thread)]) << record;
        ++next[static_cast<size_t>(thread)];
    }
    EXPECT_EQ(fileBytes(writer->path()), expected);
    EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
}

TEST_F(LogFileTest, MovingToAnotherFileFirstWritesEverythingHandedToTheOld) {
    auto first = storageLogger(*env_, LocalTime::FixedOffset(std::chrono::hours(0)));
    ASSERT_TRUE(first);
    constexpr int kThreads = 6;
    // Each thread's records at most, so that the files stay small (under 100 MB in all) however
    // long the test is held up.
    constexpr int kMostEach = 20000;
    std::atomic<bool> stop{false};
    std::vector<std::atomic<int>> returned(kThreads);
    std::vector<std::thread> threads;
    // Stops and joins the threads on every way out, a failed assertion's early return included.
    struct Joiner {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~Joiner() {
            stop = true;
            for (auto& th : threads) {
                if (th.joinable()) {
                    th.join();
                }
            }
        }
    } joiner{stop, threads};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Through the loggers, as the worker's code logs: each record goes to whichever file
            // the loggers point at.
            for (int i = 0; !stop.load() && i < kMostEach; ++i) {
                SW_LOG(numberedRecord(t, i, 300));
                returned[static_cast<size_t>(t)].store(i + 1);
            }
        });
    }
    ASSERT_TRUE(zevtest::WaitUntil([&] {
        for (const auto& r : returned) {
            if (r.load() < 50) {
                return false;
            }
        }
        return true;
    }));
    std::vector<int> before;
    for (const auto& r : returned) {
        before.push_back(r.load());
    }
    clock_->Advance(std::chrono::hours(24)); // the next day's file
    auto second = storageLogger(*env_, LocalTime::FixedOffset(std::chrono::hours(0)));
    ASSERT_TRUE(second);
    ASSERT_NE(second->path(), first->path());
    // Read before the threads stop: what had returned before the move is in the first file now.
    std::vector<int> found(kThreads, 0);
    for (const auto& line : lines(first->path())) {
        auto [thread, index] =
            numberOf(openLine(line).substr(std::string("SW Log: 2024/05/01 12:00:00.000000 ").size()));
        ASSERT_GE(thread, 0);
        found[static_cast<size_t>(thread)] = std::max(found[static_cast<size_t>(thread)], index + 1);
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_GE(found[static_cast<size_t>(t)], before[static_cast<size_t>(t)]) << t;
    }
}

// Shared with a child process: how many records each of its threads had back from Write, and the
// same counts taken as the child began to end.
constexpr int kEndingThreads = 8;
int* gReturned = nullptr;
int* gReturnedAtEnd = nullptr;

void noteReturnedAtEnd() {
    for (int t = 0; t < kEndingThreads; ++t) {
        gReturnedAtEnd[t] = std::atomic_ref<int>(gReturned[t]).load();
    }
}

int returnedInAll() {
    int sum = 0;
    for (int t = 0; t < kEndingThreads; ++t) {
        sum += std::atomic_ref<int>(gReturned[t]).load();
    }
    return sum;
}

TEST_F(LogFileTest, LinesHandedOverAreInTheFileWhenTheProcessEnds) {
    // The log file is a pipe with a one-page buffer that this process reads only once the child
    // has begun to end: the appending thread is held in its write, so the records that returned
    // meanwhile are certainly still waiting for it when the child ends.
    const fs::path file = tmp_ / "log.fifo";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    int ending[2];
    ASSERT_EQ(::pipe(ending), 0);
    const size_t bytes = 2 * sizeof(int) * kEndingThreads;
    void* shared = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    gReturned = static_cast<int*>(shared); // zero-filled by the system
    gReturnedAtEnd = gReturned + kEndingThreads;
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(reader);
        ::close(ending[0]);
        auto writer = std::make_shared<localLogWriter>(file.string());
        int sizer = ::open(file.c_str(), O_WRONLY);
        ::fcntl(sizer, F_SETPIPE_SZ, 4096);
        ::close(sizer);
        Runtime::Get().loggers().SetAllOutputs(writer);
        // The cipher library sets its own clean-up hook when first used, after which lines come
        // out garbled: used once now, it cleans up after the counts below are taken.
        localLogWriter::encryptLine("first use");
        // Set after the writer's own hook, this one runs before it.
        std::atexit(noteReturnedAtEnd);
        for (int t = 0; t < kEndingThreads; ++t) {
            std::thread([writer, t] {
                for (int i = 0;; ++i) {
                    writer->Write(numberedRecord(t, i, 100));
                    std::atomic_ref<int>(gReturned[t]).store(i + 1);
                }
            }).detach();
        }
        // Far more than the pipe holds.
        while (returnedInAll() < 200) {
            std::this_thread::yield();
        }
        // The process ends the usual way while its threads are still writing.
        [[maybe_unused]] ssize_t n = ::write(ending[1], "e", 1);
        std::exit(0);
    }
    ::close(ending[1]);
    char signal = 0;
    ASSERT_EQ(::read(ending[0], &signal, 1), 1);
    ::close(ending[0]);
    ::fcntl(reader, F_SETFL, 0);
    std::string got;
    char buf[65536];
    for (ssize_t n; (n = ::read(reader, buf, sizeof(buf))) != 0;) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<size_t>(n));
    }
    ::close(reader);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Records that returned before the end began are all there. Later ones may be cut off, or
    // made while the process's libraries were already being torn down, and are not looked at.
    std::vector<std::set<int>> found(kEndingThreads);
    std::istringstream in(got);
    for (std::string line; std::getline(in, line);) {
        Result<Bytes> envelope = HexDecode(line);
        if (!envelope.ok()) {
            continue;
        }
        Result<Bytes> plain = Decrypt("aes256cfb", WorkerDefaultKey(), envelope.value);
        auto [thread, index] = numberOf(ByteToStr(plain.value));
        if (plain.ok() && thread >= 0 && thread < kEndingThreads) {
            found[static_cast<size_t>(thread)].insert(index);
        }
    }
    int required = 0;
    for (int t = 0; t < kEndingThreads; ++t) {
        required += gReturnedAtEnd[t];
        for (int i = 0; i < gReturnedAtEnd[t]; ++i) {
            ASSERT_EQ(found[static_cast<size_t>(t)].count(i), 1u) << "thread " << t << " record " << i;
        }
    }
    EXPECT_GE(required, 200);
    ::munmap(shared, bytes);
}

// The lines of records written within turns reach the file at the latest when the outermost turn
// ends, and the file always holds the records' own lines in the order they were handed over.
TEST_F(LogFileTest, LinesOfATurnReachTheFileByItsEndInTheOrderHandedOver) {
    const fs::path file = tmp_ / "turns.dat";
    auto writer = std::make_shared<localLogWriter>(file.string());
    std::string want;
    auto write = [&](const std::string& record) {
        writer->Write(record);
        want += referenceLine(record);
    };
    write("a\n");
    EXPECT_EQ(fileBytes(file), want);
    std::string atTurnStart;
    {
        LogTurn turn;
        atTurnStart = want;
        write("b\n");
        write("c\n");
        EXPECT_EQ(fileBytes(file), atTurnStart);
        // A record from outside any turn takes the waiting lines with it, ahead of its own.
        std::thread([&] { write("d\n"); }).join();
        EXPECT_EQ(fileBytes(file), want);
        atTurnStart = want;
        write("e\n");
        {
            LogTurn inner;
            write("f\n");
        }
        EXPECT_EQ(fileBytes(file), atTurnStart);
    }
    EXPECT_EQ(fileBytes(file), want);

    // A turn held up: the lines it left waiting are appended without waiting for its end.
    {
        LogTurn turn;
        write("g\n");
        localLogWriter::AppendWaitingLines();
        EXPECT_EQ(fileBytes(file), want);
    }
    // A writer only this thread holds, let go within a turn, appends what waits as it goes.
    {
        LogTurn turn;
        write("h\n");
        writer.reset();
        EXPECT_EQ(fileBytes(file), want);
    }
    // A writer that no shared owner holds cannot be found at a turn's end: it appends at once.
    {
        LogTurn turn;
        localLogWriter own(file.string());
        own.Write("i\n");
        want += referenceLine("i\n");
        EXPECT_EQ(fileBytes(file), want);
    }
    // Draining appends what waits, and from then on records are in the file as their calls return.
    writer = std::make_shared<localLogWriter>(file.string());
    {
        LogTurn turn;
        write("j\n");
        writer->Drain();
        EXPECT_EQ(fileBytes(file), want);
        write("k\n");
        EXPECT_EQ(fileBytes(file), want);
    }
    for (const auto& line : lines(file)) {
        EXPECT_EQ(referenceLine(openLine(line)), line + "\n");
    }
}

// Many threads, each writing its records in turns of a few, as serving threads do: every line is
// its record's own and each thread's records keep their order.
TEST_F(LogFileTest, TurnsOnManyThreadsKeepEachThreadsOrderAndTheirOwnBytes) {
    const fs::path file = tmp_ / "turns.dat";
    auto writer = std::make_shared<localLogWriter>(file.string());
    constexpr int kThreads = 8;
    constexpr int kEach = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&writer, t] {
            for (int i = 0; i < kEach;) {
                LogTurn turn;
                for (int k = 0; k < 1 + t % 3 && i < kEach; ++k, ++i) {
                    writer->Write(numberedRecord(t, i, 100 + static_cast<size_t>(i % 89)));
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    std::string expected;
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines(file)) {
        std::string record = openLine(line);
        expected += referenceLine(record);
        auto [thread, index] = numberOf(record);
        ASSERT_GE(thread, 0) << record;
        ASSERT_EQ(index, next[static_cast<size_t>(thread)]) << record;
        ++next[static_cast<size_t>(thread)];
    }
    EXPECT_EQ(fileBytes(file), expected);
    EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
}

// Within one turn, writers made and let go one after another (the allocator hands a new writer the
// address of the one just freed): each writer's lines reach its own file by the turn's end at the
// latest, never held back as if the turn had noted the new writer already. The one record larger
// than the queue's bound, and the small ones around it, keep their bytes.
TEST_F(LogFileTest, WritersReplacedWithinATurnEachGetTheirLinesAndLargeRecordsKeepTheirBytes) {
    constexpr int kWriters = 6;
    std::vector<std::string> want(kWriters);
    const std::string large = "large " + std::string(300 * 1024, 'y') + "\n";
    // The last writer outlives the turn: its lines are in by the turn's end.
    std::shared_ptr<localLogWriter> kept;
    {
        LogTurn turn;
        for (int i = 0; i < kWriters; ++i) {
            // Owned apart from its count, so that its memory goes as soon as its owner lets go.
            std::shared_ptr<localLogWriter> writer =
                std::make_unique<localLogWriter>((tmp_ / ("w" + std::to_string(i) + ".dat")).string());
            for (const std::string& record :
                 {std::string("first of ") + std::to_string(i) + "\n", i == 2 ? large : std::string("mid\n"),
                  std::string("last of ") + std::to_string(i) + "\n"}) {
                writer->Write(record);
                want[static_cast<size_t>(i)] += referenceLine(record);
            }
            if (i == kWriters - 1) {
                writer->Write("kept\n");
                want[static_cast<size_t>(i)] += referenceLine("kept\n");
                kept = writer;
            }
        }
    }
    for (int i = 0; i < kWriters; ++i) {
        EXPECT_EQ(fileBytes(tmp_ / ("w" + std::to_string(i) + ".dat")), want[static_cast<size_t>(i)]) << i;
    }
    kept.reset();
    // Turns after the large record: the writer's queue, grown past its bound, still gives exact lines.
    const fs::path file = tmp_ / "after.dat";
    auto writer = std::make_shared<localLogWriter>(file.string());
    std::string expected;
    for (int round = 0; round < 3; ++round) {
        LogTurn turn;
        for (const std::string& record : {large, std::string("small\n"), numberedRecord(0, round, 50)}) {
            writer->Write(record);
            expected += referenceLine(record);
        }
    }
    EXPECT_EQ(fileBytes(file), expected);
}

} // namespace
} // namespace worker

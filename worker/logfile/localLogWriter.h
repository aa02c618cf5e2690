// The encrypted daily log file: every record becomes one line, the lower-case hex of its AES-CFB
// envelope under the worker default key. All five loggers share one writer. A record's line is in
// the file when its logging call returns, unless another thread is appending at that moment: then
// the line joins that thread's next append, which takes every line handed over meanwhile in the
// order they came, so concurrent records cost one write between them and never interleave. Within a
// LogTurn (a request being served) a line waits in that queue instead, and the turn's end appends
// it with the turn's other lines, unless an append takes it first. Lines handed over are written
// before the process ends and before the loggers move to another writer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "worker/base/Error.h"
#include "worker/log/LogSink.h"

namespace worker {

class localLogWriter : public LogSink, public std::enable_shared_from_this<localLogWriter> {
public:
    // Opens path for appending, creating it when missing. A file that cannot be opened leaves a
    // writer that drops its records (there is no other place to report that).
    explicit localLogWriter(std::string path);
    ~localLogWriter() override;
    localLogWriter(const localLogWriter&) = delete;
    localLogWriter& operator=(const localLogWriter&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // Writes one record: its plain copy to standard output while OpenLog is on, then its encrypted
    // line to the file. Returns the record's length, or the write error.
    Result<size_t> Write(std::string_view record);
    void Write(LogLevel level, std::string_view record) override;
    // Returns once every line handed over is in the file; from then on every Write returns only
    // once its own line is.
    void Drain() override;

    // The encrypted line of one record, newline included.
    static std::string encryptLine(std::string_view record);

    // Appends the lines that turns still in progress left waiting, in every open writer: a turn held
    // up (a handler waiting on a remote server) does not keep its lines out of the file meanwhile.
    static void AppendWaitingLines();

private:
    friend class LogTurn;

    // Appends the lines waiting in the queue, unless a thread is appending (it takes them).
    void appendWaiting();
    // The appending loop, entered with the lock held and appending_ set: batch, then whatever is
    // handed over meanwhile, until nothing waits. Returns the first write error.
    Error appendAll(std::unique_lock<std::mutex>& lock, std::string batch, std::uint64_t last);
    // Appends bytes whole, continuing short writes.
    Error append(const std::string& bytes);

    std::string path_;
    int fd_ = -1;

    // Lines waiting for the appending thread's next append, at most (a line may go past it).
    static constexpr size_t kPendingBytes = 256 * 1024;

    std::mutex mutex_;
    std::condition_variable written_;
    std::condition_variable room_;
    // Set while a thread appends; lines handed over meanwhile wait in pending_ for its next append,
    // as do the lines of turns in progress.
    bool appending_ = false;
    bool draining_ = false;
    std::string pending_;
    // Lines handed over, and of those the ones in the file, counted from the writer's start.
    std::uint64_t handedOver_ = 0;
    std::uint64_t inFile_ = 0;
};

} // namespace worker

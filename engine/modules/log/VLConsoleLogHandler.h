#pragma once
// The external log handler the "sdk-console-log" module installs, one per process: it writes each engine
// line to the system log at notice level, on the main queue, and hands the line on to the handler it took
// the place of (so that a host's own log keeps working while the console switch is on).
//
// The system-log write sits behind a replaceable sink (tests record it); the default is syslog.

#include "engine/runtime/log/VLLogProtocol.h"
#include "engine/runtime/module/VLObject.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VLConsoleLogHandler : public VLObject, public VLLogProtocol {
public:
    // One written line with its syslog priority (LOG_NOTICE).
    using SystemLogSink = std::function<void(int priority, const std::string& line)>;

    static std::shared_ptr<VLConsoleLogHandler> sharedInstance();

    unsigned logLevel() override { return logLevel_.load(std::memory_order_relaxed); }
    void setLogLevel(unsigned mask) { logLevel_.store(mask, std::memory_order_relaxed); }
    // The flag is not looked at: the engine log filtered by this handler's mask already.
    void log(unsigned flag, const std::string& message) override;
    // Queues the line by taking its text, handing back a text of an earlier batch for reuse. Lines that
    // go on to an earlier handler as well are not taken: they go through log().
    bool takeLine(unsigned flag, std::string& line) override;

    // The handler each line is handed on to as well (none: only the system log).
    void setPreviousHandler(std::shared_ptr<VLLogProtocol> handler);

    // Null puts back the syslog sink.
    static void setSystemLogSink(SystemLogSink sink);

private:
    std::atomic<unsigned> logLevel_{~0u};
    void writePending();
    void scheduleWrite();

    // Lines waiting for the main queue, in order. One queued block writes all that gathered meanwhile, so
    // that a burst of lines costs one main-queue hop rather than one per line. The texts are kept between
    // batches and assigned over, so that once they have grown a line costs no allocation.
    struct Pending {
        std::vector<std::string> lines;
        size_t count = 0;
        bool empty() const { return count == 0; }
        void add(const std::string& line);
        // Swaps the line into the next slot: the caller gets that slot's old text for reuse.
        void take(std::string& line);
        // Empties the batch, letting go of the room a rare burst left behind (each long line's room is let
        // go as it is written).
        void trim();
    };

    std::mutex mutex_;
    std::shared_ptr<VLLogProtocol> previous_;
    Pending pending_;
    // The batch being written, kept between batches for its room.
    Pending spare_;
};

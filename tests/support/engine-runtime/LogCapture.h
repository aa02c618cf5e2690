#pragma once
// Captures what VLLog writes to the system log, and an external log handler with a settable mask, for
// runtime tests. The capture installs itself as the system-log sink for its lifetime.

#include "engine/runtime/log/VLLog.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace vltest {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // Whether a captured line contains the text.
    bool contains(const std::string& text) const;
    void clear();

private:
    struct Shared {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Shared> shared_;
};

class RecordingLogHandler : public VLLogProtocol {
public:
    explicit RecordingLogHandler(unsigned mask) : mask_(mask) {}
    unsigned logLevel() override { return mask_.load(); }
    void log(unsigned flag, const std::string& message) override;
    void setMask(unsigned mask) { mask_.store(mask); }

    struct Entry {
        unsigned flag;
        std::string line;
    };
    std::vector<Entry> entries() const;

private:
    std::atomic<unsigned> mask_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace vltest

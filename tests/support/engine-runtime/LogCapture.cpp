/*
 * Collects system log lines through a sink, and external handler messages with their flags, for
 * tests to inspect.
 */
#include "tests/support/engine-runtime/LogCapture.h"

namespace vltest {

LogCapture::LogCapture() : shared_(std::make_shared<Shared>()) {
    // The sink owns a reference to the shared state, not to this object, so a line arriving during
    // destruction still has a live mutex and list.
    VLLog::setSystemLogSink([shared = shared_](const std::string& line) {
        std::lock_guard<std::mutex> guard(shared->mutex);
        shared->lines.push_back(line);
    });
}

LogCapture::~LogCapture() {
    // Clears the sink instead of restoring an earlier one, so captures should not overlap.
    VLLog::setSystemLogSink(nullptr);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    return shared_->lines;
}

bool LogCapture::contains(const std::string& text) const {
    // Walks a copy, so the lock is not held while searching.
    for (const std::string& line : lines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    shared_->lines.clear();
}

void RecordingLogHandler::log(unsigned flag, const std::string& message) {
    std::lock_guard<std::mutex> guard(mutex_);
    entries_.push_back({flag, message});
}

std::vector<RecordingLogHandler::Entry> RecordingLogHandler::entries() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return entries_;
}

} // namespace vltest

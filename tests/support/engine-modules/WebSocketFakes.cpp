/*
 * Writes down both sides of a web-socket connection as text lines that tests can compare. The
 * handler notes what it is asked and keeps the delegate given at open, so a test can fetch that
 * delegate by identifier and play the transport's reports itself. The recording delegate notes the
 * reports it gets and wakes a test that is pumping the main loop. Each object guards its records
 * with its own mutex and hands out copies of them.
 */
#include "tests/support/engine-modules/WebSocketFakes.h"

#include "platform/foundation/ThreadActivity.h"

#include <algorithm>
#include <cstdio>

namespace emtest {

namespace {

// Two lowercase digits per byte, with a leading zero: the bytes 10 and 255 give "0aff". The third
// place in the buffer is for snprintf's terminating null.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char digits[3];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// A transport reports on its own thread: once a record is written (the poke goes out of scope after the
// lock), a test pumping the main loop is told that something changed.
struct Poke {
    ~Poke() { platform::ThreadActivity::shared().poke(); }
};

} // namespace

void RecordingWebSocketHandler::open(const std::string& url, const std::string& protocol, const std::string& identifier,
                                     std::shared_ptr<VLWebSocketDelegate> delegate) {
    std::lock_guard<std::mutex> guard(mutex_);
    records_.push_back("open " + url + " " + protocol + " " + identifier);
    opened_.push_back(identifier);
    // Opening an identifier again replaces its delegate, while records_ and opened_ gain another
    // entry. close() and clear() leave the entry here, so a test can still play reports after
    // them.
    delegates_[identifier] = std::move(delegate);
}

void RecordingWebSocketHandler::send(const std::string& identifier, const platform::Value& data) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A value that is not a string is read as bytes: the text "hi" is noted as "text:hi", the
    // bytes 1 and 255 as "bytes:01ff".
    records_.push_back("send " + identifier + " " +
                       (data.isString() ? "text:" + data.string() : "bytes:" + hex(data.bytes())));
}

void RecordingWebSocketHandler::close(const std::string& identifier) {
    std::lock_guard<std::mutex> guard(mutex_);
    records_.push_back("close " + identifier);
}

void RecordingWebSocketHandler::close(const std::string& identifier, int64_t code, const std::string& reason) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The space before the reason is written even when the reason is empty: identifier "s1" with
    // code 1000 gives "close s1 1000 ", with a space at the end.
    records_.push_back("close " + identifier + " " + std::to_string(code) + " " + reason);
}

void RecordingWebSocketHandler::clear(const std::string& identifier) {
    std::lock_guard<std::mutex> guard(mutex_);
    records_.push_back("clear " + identifier);
}

std::vector<std::string> RecordingWebSocketHandler::records() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return records_;
}

void RecordingWebSocketHandler::clearRecords() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Only the lines go. opened_ and delegates_ stay, so openedIdentifier() still counts from the
    // very first open.
    records_.clear();
}

std::shared_ptr<VLWebSocketDelegate> RecordingWebSocketHandler::delegate(const std::string& identifier) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = delegates_.find(identifier);
    return found == delegates_.end() ? nullptr : found->second;
}

std::string RecordingWebSocketHandler::openedIdentifier(std::size_t index) const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Counts from 0; an index past the last open gives an empty string.
    return index < opened_.size() ? opened_[index] : std::string();
}

void RecordingWebSocketDelegate::didOpen() {
    // Declared before the guard because locals are destroyed in reverse order: the mutex is
    // released first and the test is woken after, when it can read the new event. The other
    // reports keep the same order.
    Poke poke;
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back("open");
}

void RecordingWebSocketDelegate::didFailWithError(const platform::Error& error) {
    Poke poke;
    std::lock_guard<std::mutex> guard(mutex_);
    // The event line carries only the code, so a test can match it without knowing the wording,
    // which is kept in descriptions_.
    events_.push_back("error " + std::to_string(error.code()));
    descriptions_.push_back(error.localizedDescription());
    // A failure counts as an end just as a close does, so waiting for ended() covers both
    // outcomes.
    ended_ = true;
}

void RecordingWebSocketDelegate::didReceiveMessage(const platform::Value& message) {
    Poke poke;
    std::lock_guard<std::mutex> guard(mutex_);
    if (message.isString()) {
        events_.push_back("message text:" + message.string());
    } else {
        // The event tells only the size, such as "message bytes:3"; the content is kept here until
        // the next byte message overwrites it. Text messages leave it alone.
        lastBytes_ = message.bytes();
        events_.push_back("message bytes:" + std::to_string(message.bytes().size()));
    }
}

void RecordingWebSocketDelegate::didCloseWithCode(int64_t code, const std::string& reason, bool wasClean) {
    Poke poke;
    std::lock_guard<std::mutex> guard(mutex_);
    // Code 1000 with the reason "bye" and wasClean true gives "close 1000 bye clean".
    events_.push_back("close " + std::to_string(code) + " " + reason + (wasClean ? " clean" : " unclean"));
    ended_ = true;
}

std::vector<std::string> RecordingWebSocketDelegate::events() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
}

bool RecordingWebSocketDelegate::has(const std::string& event) const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Compares whole lines: "message text:a" is found only by that full text, not by "message".
    return std::find(events_.begin(), events_.end(), event) != events_.end();
}

bool RecordingWebSocketDelegate::ended() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return ended_;
}

std::vector<std::string> RecordingWebSocketDelegate::errorDescriptions() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return descriptions_;
}

std::vector<uint8_t> RecordingWebSocketDelegate::lastBytes() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return lastBytes_;
}

} // namespace emtest

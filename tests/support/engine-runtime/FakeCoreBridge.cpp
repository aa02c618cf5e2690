/*
 * Keeps a text log of bridge calls and serves preset answers to the queries. Overrides with
 * numbers format them first and hand the finished line to record(), which appends it together with
 * the thread it came from. The log and the answers share one mutex, so tests may read or change
 * them while other threads call in.
 */
#include "tests/support/engine-runtime/FakeCoreBridge.h"

#include "platform/foundation/Thread.h"

#include <algorithm>

namespace vltest {

namespace {

// std::to_string prints six decimals, which are trimmed here: 375 goes from "375.000000" to "375."
// to "375", and 0.5 ends as "0.5". The point stops the trimming, so 100 keeps its zeros.
std::string number(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

} // namespace

void FakeCoreBridge::record(std::string line) {
    bool main = platform::Thread::isMainThread();
    std::lock_guard<std::mutex> guard(mutex_);
    // Both lists grow under the same lock, which keeps entry i of one describing entry i of the
    // other.
    calls_.push_back(std::move(line));
    onMain_.push_back(main);
}

std::vector<std::string> FakeCoreBridge::calls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
}

std::vector<bool> FakeCoreBridge::callsOnMainThread() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return onMain_;
}

bool FakeCoreBridge::called(const std::string& line) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return std::find(calls_.begin(), calls_.end(), line) != calls_.end();
}

void FakeCoreBridge::setDeviceSizeAnswer(platform::Size size) {
    std::lock_guard<std::mutex> guard(mutex_);
    deviceSize_ = size;
}

void FakeCoreBridge::setLayoutTimeAnswer(double milliseconds) {
    std::lock_guard<std::mutex> guard(mutex_);
    layoutTime_ = milliseconds;
}

void FakeCoreBridge::setKeepsRawCssStyles(bool keeps) {
    std::lock_guard<std::mutex> guard(mutex_);
    keepsRawCssStyles_ = keeps;
}

bool FakeCoreBridge::isKeepingRawCssStyles(const std::string& pageId) {
    // Must come before the lock below: record() takes the same non-recursive mutex and would
    // deadlock if it were already held.
    record("isKeepingRawCssStyles " + pageId);
    std::lock_guard<std::mutex> guard(mutex_);
    return keepsRawCssStyles_;
}

void FakeCoreBridge::setViewportWidth(const std::string& pageId, double width) {
    record("setViewportWidth " + pageId + " " + number(width));
}

void FakeCoreBridge::setPageRequired(const std::string& pageId, double width, double height) {
    record("setPageRequired " + pageId + " " + number(width) + " " + number(height));
}

void FakeCoreBridge::setDeviceSize(const platform::Size& size) {
    record("setDeviceSize " + number(size.width) + " " + number(size.height));
    std::lock_guard<std::mutex> guard(mutex_);
    // Overwrites the preset answer too, so getDeviceSize() returns whichever size was set last, by
    // the test or by the runtime.
    deviceSize_ = size;
}

platform::Size FakeCoreBridge::getDeviceSize() {
    std::lock_guard<std::mutex> guard(mutex_);
    return deviceSize_;
}

double FakeCoreBridge::getLayoutTime(const std::string&) {
    std::lock_guard<std::mutex> guard(mutex_);
    return layoutTime_;
}

void FakeCoreBridge::convertSwitches(bool is13, bool invalid, bool always) {
    // The flags become three adjacent digits, so true, false, true reads "convertSwitches 101".
    record(std::string("convertSwitches ") + (is13 ? "1" : "0") + (invalid ? "1" : "0") + (always ? "1" : "0"));
}

} // namespace vltest

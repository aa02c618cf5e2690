/*
 * Holds the state an embedded page reads from its host and logs the navigation styles it sends
 * back. The frame, styles and attributes pass through one mutex, so a test may change them while
 * another thread reads.
 */
#include "tests/support/engine-runtime/FakeEmbedHost.h"

#include "platform/ui/View.h"

namespace vltest {

// The view frame goes to the view alone; calculatedFrame() keeps its default until
// setCalculatedFrame() is called, so a test can make the two differ.
FakeEmbedHost::FakeEmbedHost(std::shared_ptr<VLSDKInstance> page, const platform::Rect& viewFrame)
    : page_(std::move(page)), view_(platform::View::create(viewFrame)) {}

platform::Rect FakeEmbedHost::calculatedFrame() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return calculatedFrame_;
}

void FakeEmbedHost::setCalculatedFrame(const platform::Rect& frame) {
    std::lock_guard<std::mutex> guard(mutex_);
    calculatedFrame_ = frame;
}

void FakeEmbedHost::setNavigationWithStyles(const platform::Value& styles) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Nil is logged as the text "nil", which keeps a call without styles visible in the list.
    navigationStyles_.push_back(styles.isNil() ? "nil" : styles.description());
}

std::vector<std::string> FakeEmbedHost::navigationStyles() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return navigationStyles_;
}

platform::Value FakeEmbedHost::styles() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return styles_;
}

void FakeEmbedHost::setStyles(const platform::Value& styles) {
    std::lock_guard<std::mutex> guard(mutex_);
    styles_ = styles;
}

platform::Value FakeEmbedHost::attributes() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return attributes_;
}

void FakeEmbedHost::setAttributes(const platform::Value& attributes) {
    std::lock_guard<std::mutex> guard(mutex_);
    attributes_ = attributes;
}

} // namespace vltest

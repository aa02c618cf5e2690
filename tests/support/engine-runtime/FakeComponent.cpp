#include "tests/support/engine-runtime/FakeComponent.h"

#include "platform/foundation/Thread.h"

namespace vltest {

std::shared_ptr<platform::View> FakeComponent::view() {
    std::lock_guard<std::mutex> guard(mutex_);
    return view_;
}

bool FakeComponent::isViewLoaded() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return view_ != nullptr;
}

platform::Rect FakeComponent::calculatedFrame() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return frame_;
}

std::shared_ptr<VLSDKInstance> FakeComponent::vellInstance() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return instance_.lock();
}

// Only the name is kept; the parameters are dropped.
void FakeComponent::fireEvent(const std::string& eventName, const platform::Value&) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(eventName);
}

void FakeComponent::schemeDidChange(const std::string& schemeName) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The thread is noted at the time of the call: scheme "dark" received on the main thread
    // becomes "scheme dark on main".
    events_.push_back("scheme " + schemeName + (platform::Thread::isMainThread() ? " on main" : " off main"));
}

void FakeComponent::setView(std::shared_ptr<platform::View> view) {
    std::lock_guard<std::mutex> guard(mutex_);
    view_ = std::move(view);
}

void FakeComponent::setFrame(platform::Rect frame) {
    std::lock_guard<std::mutex> guard(mutex_);
    frame_ = frame;
}

void FakeComponent::setInstance(const std::shared_ptr<VLSDKInstance>& instance) {
    std::lock_guard<std::mutex> guard(mutex_);
    instance_ = instance;
}

std::vector<std::string> FakeComponent::events() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
}

} // namespace vltest

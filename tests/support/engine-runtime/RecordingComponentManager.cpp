/*
 * Stands in for the component manager of a page, logging calls and holding components the test
 * adds. installFactory() makes the runtime create these managers, after which calls come in
 * through the overrides. The log and the component table share one mutex, while validity is a
 * separate atomic that isValid() reads without locking.
 */
#include "tests/support/engine-runtime/RecordingComponentManager.h"

#include "engine/runtime/component/VLComponentInterface.h"

namespace vltest {

std::shared_ptr<std::atomic<int>> RecordingComponentManager::installFactory() {
    // Shared with the factory by value, so the counter outlives this function and the test sees it
    // rise as managers are made.
    auto made = std::make_shared<std::atomic<int>>(0);
    VLComponentManagerInterface::setFactory([made](const std::shared_ptr<VLSDKInstance>&) {
        made->fetch_add(1);
        return std::make_shared<RecordingComponentManager>();
    });
    return made;
}

void RecordingComponentManager::record(std::string line) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back(std::move(line));
}

std::vector<std::string> RecordingComponentManager::calls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
}

void RecordingComponentManager::renderFailed(const platform::Error& error) {
    record("renderFailed " + std::to_string(error.code()));
}

void RecordingComponentManager::rootViewFrameDidChange(const platform::Rect& frame) {
    // The casts drop fractions, so a width of 320.9 is logged as 320.
    record("rootViewFrameDidChange " + std::to_string(static_cast<int>(frame.origin.x)) + " " +
           std::to_string(static_cast<int>(frame.origin.y)) + " " + std::to_string(static_cast<int>(frame.size.width)) +
           " " + std::to_string(static_cast<int>(frame.size.height)));
}

void RecordingComponentManager::unload() {
    record("unload");
    // Validity never returns once cleared, but the components stay in the table and can still be
    // looked up.
    valid_.store(false);
}

void RecordingComponentManager::enumerateComponentsUsingBlock(const ComponentVisitor& visitor) {
    // The table is copied so the visitor runs without the lock and may call back into this
    // manager. Components added during the walk are not visited, and the copied pointers keep the
    // others alive.
    std::map<std::string, std::shared_ptr<VLComponentInterface>> components;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        components = components_;
    }
    // Goes in text order of the refs, so "10" comes before "9".
    for (const auto& [ref, component] : components) {
        bool stop = false;
        visitor(component, &stop);
        if (stop) {
            break;
        }
    }
}

std::shared_ptr<VLComponentInterface> RecordingComponentManager::componentForRef(const std::string& ref) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = components_.find(ref);
    return found == components_.end() ? nullptr : found->second;
}

size_t RecordingComponentManager::numberOfComponents() {
    std::lock_guard<std::mutex> guard(mutex_);
    return components_.size();
}

void RecordingComponentManager::addComponent(const std::shared_ptr<VLComponentInterface>& component) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The component must not be null, and one with a ref already present replaces the earlier
    // entry.
    components_[component->ref()] = component;
}

} // namespace vltest

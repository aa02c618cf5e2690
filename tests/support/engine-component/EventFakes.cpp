/*
 * Implements a scroller and a recycle list that tests drive by hand. The scroller keeps weak
 * references to its listeners and turns a scrolled() call into appear and disappear events. The
 * recycle list maps points to rows, and its data manager stores the ids and records it is given.
 * The scroller and the data manager each guard their state with their own mutex.
 */
#include "tests/support/engine-component/EventFakes.h"

#include "engine/component/events/VLRecycleListIndexPath.h"

#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace vltest {

// The class names given to registerComponent() must match those registered just above, since they
// link each tag to its class.
void registerEventFakes() {
    VLClassObject::registerClass<FakeEventScroller>("FakeEventScroller", "VLComponent");
    VLClassObject::registerClass<FakeRecycleList>("FakeRecycleList", "VLComponent");
    VLComponentFactory::registerComponent("fake-scroller", "FakeEventScroller", platform::Value::dictionary());
    VLComponentFactory::registerComponent("fake-recycle-list", "FakeRecycleList", platform::Value::dictionary());
}

void FakeEventScroller::addScrollToListener(const std::shared_ptr<VLComponent>& component) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& weak : listeners_) {
        // Adding a listener twice keeps one entry, so it gets each event once.
        if (weak.lock() == component) {
            return;
        }
    }
    listeners_.push_back(component);
}

void FakeEventScroller::removeScrollToListener(const std::shared_ptr<VLComponent>& component) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Also sweeps out entries whose component is already gone.
    std::erase_if(listeners_, [&](const auto& weak) {
        auto strong = weak.lock();
        return !strong || strong == component;
    });
}

std::vector<std::string> FakeEventScroller::listenerRefs() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> refs;
    for (const auto& weak : listeners_) {
        if (auto strong = weak.lock()) {
            refs.push_back(strong->ref());
        }
    }
    return refs;
}

void FakeEventScroller::scrolled(const std::vector<std::string>& appeared, const std::vector<std::string>& disappeared,
                                 const std::string& direction) {
    // Strong references are collected under the lock and the events fired after it is released. A
    // handler can then add or remove listeners without deadlocking on mutex_, and no listener is
    // destroyed halfway.
    std::vector<std::shared_ptr<VLComponent>> listeners;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& weak : listeners_) {
            if (auto strong = weak.lock()) {
                listeners.push_back(std::move(strong));
            }
        }
    }
    const platform::Value params =
        direction.empty() ? platform::Value() : platform::Value::dictionary({{"direction", direction}});
    // Goes through listeners in the order they were added, not in the order of refs: with "a"
    // added before "b", refs {"b", "a"} still serve "a" first. A listener that does not listen for
    // the event is passed over.
    auto serve = [&](const std::vector<std::string>& refs, const char* event, bool (VLComponent::*listening)() const) {
        for (const auto& listener : listeners) {
            if (std::find(refs.begin(), refs.end(), listener->ref()) != refs.end() && ((*listener).*listening)()) {
                listener->fireEvent(event, params);
            }
        }
    };
    // All appear events go out before the first disappear event; a ref in both lists gets both.
    serve(appeared, "appear", &VLComponent::appearEvent);
    serve(disappeared, "disappear", &VLComponent::disappearEvent);
}

std::optional<std::string> FakeRecycleDataManager::virtualComponentIdWithIndexPath(const platform::IndexPath& indexPath,
                                                                                   const std::string& templateId) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = ids_.find({indexPath, templateId});
    if (it == ids_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void FakeRecycleDataManager::setVirtualComponentId(const platform::IndexPath& indexPath, const std::string& templateId,
                                                   const std::string& componentId) {
    std::lock_guard<std::mutex> guard(mutex_);
    ids_[{indexPath, templateId}] = componentId;
}

platform::Value FakeRecycleDataManager::virtualComponentDataWithIndexPath(const platform::IndexPath& indexPath,
                                                                          const std::string& templateId) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A linear search in id order, so the first of several matching records wins.
    for (const auto& [id, data] : records_) {
        // The last "*" counts: "a*b*cell" belongs to template "cell". An id without one never
        // matches.
        const size_t star = id.rfind('*');
        const auto path = VLRecycleListIndexPathFromValue(data["indexPath"]);
        if (star != std::string::npos && id.substr(star + 1) == templateId && path && *path == indexPath) {
            return data;
        }
    }
    return platform::Value();
}

void FakeRecycleDataManager::updateVirtualComponentData(const std::string& componentId, const platform::Value& data) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Replaces the whole record; old fields are not merged in.
    records_[componentId] = data;
}

std::map<std::string, platform::Value> FakeRecycleDataManager::records() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return records_;
}

std::optional<platform::IndexPath> FakeRecycleList::indexPathForItemAtPoint(platform::Point point) {
    auto listView = isViewLoaded() ? view() : nullptr;
    // The height test also keeps the division below from dividing by zero.
    if (!listView || itemHeight_ <= 0 || !listView->pointInside(point, nullptr)) {
        return std::nullopt;
    }
    // With a height of 50, y = 120 gives 2.4 and so item 2, while y = 50 is already item 1. The
    // result is not checked against a number of items.
    return platform::IndexPath{0, static_cast<size_t>(std::floor(point.y / itemHeight_))};
}

} // namespace vltest

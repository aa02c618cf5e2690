#include "tests/support/engine-modules/DomFakes.h"

#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"

namespace emtest {

namespace {

std::mutex gUpdatesMutex;
std::vector<DataHolderComponent::Update> gUpdates;

} // namespace

void DataHolderComponent::updateComponentData(const std::string& componentId, const platform::Value& data,
                                              const platform::Value& callbackId) {
    std::lock_guard lock(gUpdatesMutex);
    gUpdates.push_back({componentId, data, callbackId});
}

std::vector<DataHolderComponent::Update> DataHolderComponent::updates() {
    std::lock_guard lock(gUpdatesMutex);
    return gUpdates;
}

void DataHolderComponent::clearUpdates() {
    std::lock_guard lock(gUpdatesMutex);
    gUpdates.clear();
}

void ShelfComponent::insertSubview(const std::shared_ptr<VLComponent>&, size_t) {}

void installDomFakeComponents() {
    // The class is registered only when its name is not yet known, so the installer can run again
    // in the same process; the factory entries below are written on each call.
    if (!VLClassObject::named("DataHolderComponent")) {
        VLClassObject::registerClass<DataHolderComponent>("DataHolderComponent", "VLComponent");
    }
    if (!VLClassObject::named("ShelfComponent")) {
        VLClassObject::registerClass<ShelfComponent>("ShelfComponent", "VLComponent");
    }
    VLComponentFactory::registerComponent("data-holder", "DataHolderComponent", platform::Value::dictionary());
    VLComponentFactory::registerComponent("shelf", "ShelfComponent", platform::Value::dictionary());
}

void RecordingCustomPageBridge::callCreateFinish(const std::string& pageId) {
    std::lock_guard lock(mutex_);
    // Both lists grow under one lock, so entry i of threads() belongs to entry i of
    // createFinishes().
    createFinishes_.push_back(pageId);
    threads_.push_back(std::this_thread::get_id());
}

std::vector<std::string> RecordingCustomPageBridge::createFinishes() const {
    std::lock_guard lock(mutex_);
    return createFinishes_;
}

std::vector<std::thread::id> RecordingCustomPageBridge::threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

} // namespace emtest

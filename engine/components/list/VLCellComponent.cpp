/*
 * Turns what happens to a row's component into reports for the container that shows it. Layout
 * flows through three steps: the new frame is compared with the stored one, stored in a reduced
 * form, and reported if it changed. Removal and moves change the component tree and tell the
 * container, in an order that differs between the two. The container is reached through a weak
 * pointer under a mutex, and without a container the reports are skipped. Attributes go through
 * one reader, shared by creation and update.
 */
#include "engine/components/list/VLCellComponent.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/components/list/VLCellRenderDelegate.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/monitor/VLApmForInstance.h"

#include <cmath>
#include <functional>

namespace {

// At creation an absent key arrives here as an empty value, so the default animation is the one
// VLConvert gives for it.
platform::TableViewRowAnimation rowAnimation(const platform::Value& value) {
    return static_cast<platform::TableViewRowAnimation>(
        static_cast<int64_t>(VLConvert::UITableViewRowAnimation(value)));
}

} // namespace

std::shared_ptr<VLCellComponent> VLCellComponent::self() {
    return std::static_pointer_cast<VLCellComponent>(shared_from_this());
}

void VLCellComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                  const platform::Value& attributes, const platform::Value& events,
                                  const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    setAsync(true);
    // The container asks for the view when the row first shows.
    setLazyCreateView(true);
    readAttributes(attributes, false);
    if (const platform::Value value = attributes["zIndex"]) {
        zIndex_ = VLConvert::NSString(value);
    }
    // Must follow readAttributes, which sets isRecycle_. The counting happens at creation, so a
    // later update of "recycle" does not change the record.
    if (!isRecycle_ && instance && instance->apmInstance()) {
        instance->apmInstance()->updateDiffStats("vlCellUnReUseCount", 1);
        instance->apmInstance()->updateDiffStats("vlCellDataUnRecycleCount", 1);
    }
}

void VLCellComponent::readAttributes(const platform::Value& attributes, bool isUpdate) {
    // At creation an absent key takes the default; on update it keeps the current value.
    auto present = [&](const char* key) { return !isUpdate || static_cast<bool>(attributes[key]); };
    if (present("async")) {
        const platform::Value value = attributes["async"];
        setAsync(value ? VLConvert::BOOL(value) : true);
    }
    if (present("recycle")) {
        const platform::Value value = attributes["recycle"];
        // The fallback to true can apply at creation only, since on update present() has already
        // found the key. An update with just "async" therefore leaves a false "recycle" false.
        isRecycle_ = value ? VLConvert::BOOL(value) : true;
    }
    if (present("insertAnimation")) {
        insertAnimation_ = rowAnimation(attributes["insertAnimation"]);
    }
    if (present("deleteAnimation")) {
        deleteAnimation_ = rowAnimation(attributes["deleteAnimation"]);
    }
    if (present("keepScrollPosition")) {
        const platform::Value value = attributes["keepScrollPosition"];
        keepScrollPosition_ = value ? VLConvert::BOOL(value) : false;
    }
    if (present("scrollSnapIgnore")) {
        const platform::Value value = attributes["scrollSnapIgnore"];
        ignoreScrollSnap_ = value ? VLConvert::BOOL(value) : false;
    }
}

void VLCellComponent::updateAttributes(const platform::Value& attributes) {
    VLComponent::updateAttributes(attributes);
    readAttributes(attributes, true);
}

bool VLCellComponent::isInRecycler() const {
    // A cell without a parent counts as outside a recycler.
    auto parent = supercomponent();
    return parent && parent->_isAffineTypeAs("waterfall");
}

bool VLCellComponent::_isCalculatedFrameChanged(const platform::Rect& frame) {
    const platform::Rect stored = calculatedFrame();
    const bool sizeChanged = frame.size.width != stored.size.width || frame.size.height != stored.size.height;
    // Inside a recycler x is stored as 0, so comparing it would take a laid-out x of 20 for a
    // change at every layout. In a list, a cell that moves from y 100 to y 150 with the same x and
    // size is unchanged.
    if (isInRecycler()) {
        return sizeChanged;
    }
    return sizeChanged || frame.origin.x != stored.origin.x;
}

void VLCellComponent::_assignCalculatedFrame(const platform::Rect& frame) {
    // NaN needs its own test because NaN < 0 is false. In a list, a frame at (16, 300) of 343 by
    // -1 is stored as (16, 0) with size 343 by 0.
    const double height = std::isnan(frame.size.height) || frame.size.height < 0 ? 0 : frame.size.height;
    // The container stacks the rows itself: the vertical place is never the cell's.
    const double x = isInRecycler() ? 0 : frame.origin.x;
    VLComponent::_assignCalculatedFrame(platform::Rect(x, 0, frame.size.width, height));
}

void VLCellComponent::_frameDidCalculated(bool changed) {
    VLComponent::_frameDidCalculated(changed);
    if (changed) {
        if (auto container = delegate()) {
            container->cellDidLayout(self());
        }
    }
}

void VLCellComponent::_removeFromSupercomponent() {
    VLComponent::_removeFromSupercomponent();
    // The delegate is held apart from the parent link, so the container can still be reached once
    // the cell has left the tree.
    if (auto container = delegate()) {
        container->cellDidRemove(self());
    }
}

void VLCellComponent::_moveToSupercomponent(const std::shared_ptr<VLComponent>& newSupercomponent, size_t index) {
    auto container = delegate();
    auto asDelegate = std::dynamic_pointer_cast<VLCellRenderDelegate>(newSupercomponent);
    // A new parent that is null or no render delegate makes asDelegate null and takes the base's
    // path, as does a cell without a container.
    if (!container || !asDelegate || asDelegate != container) {
        VLComponent::_moveToSupercomponent(newSupercomponent, index);
        return;
    }
    // This strong reference keeps the cell alive between leaving its old place and being inserted
    // again.
    auto me = self();
    container->cellDidMoveToIndex(me, index);
    // The layout node stays (the core moves it); no removal is reported.
    VLComponent::_removeFromSupercomponent(false);
    newSupercomponent->_insertSubcomponent(me, index);
}

void VLCellComponent::removeFromSuperview() {}

void VLCellComponent::didFinishDrawingLayer(bool) {
    // The finished flag is ignored: a drawing that ended with false is reported as well.
    if (auto container = delegate()) {
        container->cellDidRendered(self());
    }
}

bool VLCellComponent::vell_isEqualTo(const VLDiffable& other) const {
    return &other == static_cast<const VLDiffable*>(this);
}

size_t VLCellComponent::vell_hash() const {
    // Hashes the same VLDiffable address that vell_isEqualTo compares, so equality and hash agree.
    // The address of the whole cell may differ from it under multiple inheritance.
    return std::hash<const void*>()(static_cast<const VLDiffable*>(this));
}

std::shared_ptr<VLCellRenderDelegate> VLCellComponent::delegate() const {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    // The lock covers only the making of the strong pointer. Callers use it after the mutex is
    // released, so a container may call setDelegate from within a report.
    return delegate_.lock();
}

void VLCellComponent::setDelegate(std::weak_ptr<VLCellRenderDelegate> delegate) {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

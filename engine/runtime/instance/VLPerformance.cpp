/*
 * Collects a page's creation costs and works out when its first screen and its last
 * interaction-relevant view appeared. onViewLoad queues each newly loaded view with its load time,
 * and one main-queue block drains the batch through handleLoadedViews into interactionHandler,
 * which updates the atomics and the APM record. The first-screen time has two sources:
 * onInstanceRenderSuccess gives one until a leaf reaching below the root view fixes it by
 * position.
 */
#include "engine/runtime/instance/VLPerformance.h"

#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/bridge/VLCoreBridgeInterface.h"
#include "engine/runtime/component/VLComponentInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/monitor/VLAnalyzerCenter.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/monitor/VLApmKeys.h"
#include "engine/runtime/view/VLRootView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressBar.h"

#include <algorithm>

void VLPerformance::recordComponentCreatePerformance(double milliseconds,
                                                     const std::shared_ptr<VLComponentInterface>& component) {
    (void)component;
    componentCount_.fetch_add(1);
    componentCreateTime_.fetch_add(milliseconds);
}

void VLPerformance::recordViewCreatePerformance(double milliseconds) {
    viewCreateTime_.fetch_add(milliseconds);
}

void VLPerformance::onInstanceRenderSuccess(const std::shared_ptr<VLSDKInstance>& instance) {
    if (hasRecordFsRenderTimeByPosition_.load()) {
        return;
    }
    double now = platform::Clock::current()->mediaTime() * 1000;
    // With a render start of 1000 ms and a media time of 1.8 s this stores 800. The position flag
    // stays unset, so interactionHandler may still replace the value.
    newFsRenderTime_.store(now - renderTimeOrigin_.load());
    if (instance && instance->apmInstance()) {
        instance->apmInstance()->onStage(KEY_PAGE_STAGES_NEW_FSRENDER);
    }
}

namespace {

// Counted from the render start: a view loaded after exactly 8000 ms still counts, one after 8001
// ms does not.
constexpr double kInteractionWindowMillis = 8000;

// Leaves are the text components and the views of the platform's controls; every other component counts
// as a view group.
bool isLeaf(const std::shared_ptr<VLComponentInterface>& component, const std::shared_ptr<platform::View>& view) {
    if (component->className() == "VLTextComponent") {
        return true;
    }
    const platform::View* plain = view.get();
    return dynamic_cast<const platform::Label*>(plain) != nullptr ||
           dynamic_cast<const platform::Button*>(plain) != nullptr ||
           dynamic_cast<const platform::ImageView*>(plain) != nullptr ||
           dynamic_cast<const platform::ProgressBar*>(plain) != nullptr;
}

bool liesInside(const std::shared_ptr<platform::View>& view, const std::shared_ptr<platform::View>& root) {
    // The walk starts at the view itself, so the root lies inside itself, and a null view gives
    // false. interactionHandler relies on that when it uses component->view() untested.
    for (auto current = view; current; current = current->superview()) {
        if (current == root) {
            return true;
        }
    }
    return false;
}

} // namespace

void VLPerformance::onViewLoad(const std::shared_ptr<VLComponentInterface>& component) {
    if (!component || component->hasAdd() || component->ignoreInteraction()) {
        return;
    }
    component->setHasAdd(true);
    const double loadTime = platform::Clock::current()->mediaTime() * 1000;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(loadedMutex_);
        // Only the view that finds the list empty posts a block; those that follow join its batch.
        first = loadedViews_.empty();
        loadedViews_.push_back({component, loadTime});
    }
    if (!first) {
        return;
    }
    std::weak_ptr<VLPerformance> weakSelf = weak_from_this();
    platform::DispatchQueue::main()->async([weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->handleLoadedViews();
        }
    });
}

void VLPerformance::handleLoadedViews() {
    std::vector<LoadedView> loaded;
    {
        std::lock_guard<std::mutex> lock(loadedMutex_);
        // The swap empties the list under the lock, so the next loaded view posts a new block, and
        // the batch is then handled without holding the mutex.
        loaded.swap(loadedViews_);
    }
    for (const LoadedView& entry : loaded) {
        auto held = entry.component.lock();
        if (!held) {
            continue;
        }
        auto instance = held->vellInstance();
        if (!instance || !held->isViewLoaded()) {
            continue;
        }
        auto root = instance->rootView();
        if (!root || !liesInside(held->view(), root)) {
            continue;
        }
        // Counts each loaded view found under the root, including those that interactionHandler
        // then turns away.
        interactionAddCountRecord_.fetch_add(1);
        interactionHandler(held, instance, entry.loadTime);
    }
}

void VLPerformance::interactionHandler(const std::shared_ptr<VLComponentInterface>& component,
                                       const std::shared_ptr<VLSDKInstance>& instance, double loadTime) {
    const double elapsed = loadTime - renderTimeOrigin_.load();
    // The interaction time only moves forward: once it is 1200, a view loaded at 900 is skipped.
    if (elapsed > kInteractionWindowMillis || component->type() == "_root" || elapsed < interactionTime_.load()) {
        return;
    }
    auto view = component->view();
    auto root = instance->rootView();
    auto superview = view->superview();
    // The frame is in the superview's coordinates and must be converted before it is compared with
    // the root's size. Without a superview it is taken as it is.
    const platform::Rect inRoot = superview ? superview->convertRectTo(view->frame(), root.get()) : view->frame();
    const platform::Rect rootFrame = root->frame();
    auto apm = instance->apmInstance();

    // The first leaf whose bottom edge passes the root's height by more than one point shows that
    // the screen is filled. For a root 800 high, a bottom at 801 does not count and one at 801.5
    // does. The flag then keeps later views and onInstanceRenderSuccess from changing the time.
    if (!hasRecordFsRenderTimeByPosition_.load() && inRoot.maxY() > rootFrame.size.height + 1 &&
        isLeaf(component, view)) {
        newFsRenderTime_.store(elapsed);
        hasRecordFsRenderTimeByPosition_.store(true);
        apm->onStage(KEY_PAGE_STAGES_NEW_FSRENDER);
    }

    auto vlRoot = std::dynamic_pointer_cast<VLRootView>(root);
    if ((vlRoot && vlRoot->isHasEvent()) || component->type() == "videoplus" || !inRoot.intersects(rootFrame)) {
        return;
    }
    if (!apm->hasRecordFirstInterationView()) {
        apm->setHasRecordFirstInterationView(true);
        apm->onStage(KEY_PAGE_STAGES_FIRST_INTERACTION_VIEW);
    }
    VLAnalyzerCenter::transferInteractionInfo(component);
    apm->onStage(KEY_PAGE_STAGES_INTERACTION);
    interactionLimitAddOpCount_.fetch_add(1);
    // Takes over the running count of views under the root, rejected ones included. If the fifth
    // such view is the third accepted, this becomes 5 while interactionLimitAddOpCount_ is 3.
    interactionAddCount_.store(interactionAddCountRecord_.load());
    apm->updateMaxStats("vlInteractionScreenViewCount", interactionLimitAddOpCount_.load());
    apm->updateMaxStats("vlInteractionAllViewCount", interactionAddCount_.load());
    apm->updateMaxStats("vlExecJsCallBack", callJsTime_.load());
    apm->updateMaxStats("vlComponentCost", componentCreateTime_.load());
    apm->updateMaxStats("vlViewCost", viewCreateTime_.load());
    std::string id = instance->instanceId();
    std::weak_ptr<VLApmForInstance> weakApm = apm;
    // The layout time is asked for on the component thread. The block holds the APM record weakly,
    // so a page that ends first is not kept alive for it.
    VLPerformBlockOnComponentThread([weakApm, id] {
        if (auto record = weakApm.lock()) {
            record->updateMaxStats("vlLayoutTime", VLCoreBridgeInterface::shared()->getLayoutTime(id));
        }
    });
    interactionTime_.store(std::max(interactionTime_.load(), elapsed));
}

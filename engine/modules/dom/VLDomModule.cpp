/*
 * Carries the page's "dom" calls to the native side. Tree changes go by instance id straight to
 * VLCoreBridge on the component thread; work on live components goes through
 * performBlockOnComponentManager, which needs a valid manager. Queries look the component up on
 * the component thread, then go to the main thread to read views and answer. Queued blocks hold
 * the page or module weakly, or just its id, so waiting work does not keep a closed page alive.
 */
#include "engine/modules/dom/VLDomModule.h"

#include "engine/component/base/VLComponent.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/events/VLComponentDataUpdating.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/component/rules/VLRuleManager.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/bridge/VLCustomPageBridgeInterface.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/View.h"

namespace {

// Monitor tags and points the create-finish of a plug-in page ends and reports.
constexpr int kScreenRenderTime = 6;
constexpr int kTotalTime = 7;
constexpr int kPointJSBridge = 2;
constexpr int kPointDomModule = 3;

// Runs the block at once on the component thread (where "dom" calls arrive), else queues it there; the
// first case makes no block object of its own.
template <typename Block> void onComponentThread(Block&& block) {
    // Callers build the block first, so captures such as `id = instanceId()` are evaluated on the
    // calling thread, even when the body runs later on the component thread.
    if (VLIsComponentThread()) {
        block();
    } else {
        VLPerformBlockOnComponentThread(std::forward<Block>(block));
    }
}

// An empty callback is allowed and simply gets no answer; calling an empty std::function would
// throw.
void answer(const VLModuleCallback& callback, const platform::Value& value) {
    if (callback) {
        callback(value, false);
    }
}

} // namespace

// The strings are the method names under which calls are matched, with one colon for each
// argument. destroyInstance has no entry, so it is not offered through this table.
void VLDomModule::vl_exports(VLExportTable& table) {
    table.async("createBody:", &VLDomModule::createBody)
        .async("addElement:element:atIndex:", &VLDomModule::addElement)
        .async("removeElement:", &VLDomModule::removeElement)
        .async("moveElement:parentRef:index:", &VLDomModule::moveElement)
        .async("addEvent:event:", &VLDomModule::addEvent)
        .async("removeEvent:event:", &VLDomModule::removeEvent)
        .async("createFinish", &VLDomModule::createFinish)
        .async("updateFinish", &VLDomModule::updateFinish)
        .async("refreshFinish", &VLDomModule::refreshFinish)
        .async("scrollToElement:options:", &VLDomModule::scrollToElement)
        .async("updateStyle:styles:", &VLDomModule::updateStyle)
        .async("updateAttrs:attrs:", &VLDomModule::updateAttrs)
        .async("addRule:rule:", &VLDomModule::addRule)
        .async("getComponentRect:callback:", &VLDomModule::getComponentRect)
        .async("getLayoutDirection:callback:", &VLDomModule::getLayoutDirection)
        .async("updateComponentData:componentData:callback:", &VLDomModule::updateComponentData)
        .async("beginBatchMark", &VLDomModule::beginBatchMark)
        .async("endBatchMark", &VLDomModule::endBatchMark);
}

// Asks for the component thread, which is why onComponentThread can usually run its block at once.
std::shared_ptr<platform::Thread> VLDomModule::targetExecuteThread() {
    return VLComponentManager::componentThread();
}

// Gives an empty string once the instance is gone, so callers need no null test of their own.
std::string VLDomModule::instanceId() const {
    auto instance = vellInstance();
    return instance ? instance->instanceId() : std::string();
}

// ---- Tree operations ----

void VLDomModule::createBody(platform::Value body) {
    onComponentThread([id = instanceId(), body = std::move(body)] { VLCoreBridge::callCreateBody(id, body); });
}

void VLDomModule::addElement(std::string parentRef, platform::Value element, long long index) {
    onComponentThread([id = instanceId(), parentRef = std::move(parentRef), element = std::move(element), index] {
        // The index arrives as long long and is cast down, so it must fit into 32 bits. -1 comes
        // through unchanged.
        VLCoreBridge::callAddElement(id, parentRef, element, static_cast<int32_t>(index));
    });
}

void VLDomModule::removeElement(std::string ref) {
    onComponentThread([id = instanceId(), ref = std::move(ref)] { VLCoreBridge::callRemoveElement(id, ref); });
}

void VLDomModule::moveElement(std::string ref, std::string parentRef, long long index) {
    onComponentThread([id = instanceId(), ref = std::move(ref), parentRef = std::move(parentRef), index] {
        VLCoreBridge::callMoveElement(id, ref, parentRef, static_cast<int32_t>(index));
    });
}

void VLDomModule::addEvent(std::string ref, std::string event) {
    onComponentThread([id = instanceId(), ref = std::move(ref), event = std::move(event)] {
        VLCoreBridge::callAddEvent(id, ref, event);
    });
}

void VLDomModule::removeEvent(std::string ref, std::string event) {
    onComponentThread([id = instanceId(), ref = std::move(ref), event = std::move(event)] {
        VLCoreBridge::callRemoveEvent(id, ref, event);
    });
}

void VLDomModule::updateFinish() {
    onComponentThread([id = instanceId()] { VLCoreBridge::callUpdateFinish(id); });
}

void VLDomModule::refreshFinish() {
    onComponentThread([id = instanceId()] { VLCoreBridge::callRefreshFinish(id); });
}

void VLDomModule::updateStyle(std::string ref, platform::Value styles) {
    onComponentThread([id = instanceId(), ref = std::move(ref), styles = std::move(styles)] {
        VLCoreBridge::callUpdateStyle(id, ref, styles);
    });
}

void VLDomModule::updateAttrs(std::string ref, platform::Value attrs) {
    onComponentThread([id = instanceId(), ref = std::move(ref), attrs = std::move(attrs)] {
        VLCoreBridge::callUpdateAttrs(id, ref, attrs);
    });
}

// Ends page creation on one of three routes, tested in this order: a plug-in page finishes on the
// main thread, a custom page through its own bridge, and any other page through VLCoreBridge on
// the component thread. The first two return early, so only one route is taken.
void VLDomModule::createFinish() {
    const std::string id = instanceId();
    auto instance = vellInstance();
    if (instance && instance->ferrulRender()) {
        // A page drawn by the render plug-in finishes on the native side alone.
        std::weak_ptr<VLDomModule> weakSelf = weak_from_this();
        std::weak_ptr<VLSDKInstance> weakInstance = instance;
        VLPerformBlockOnMainThread([weakSelf, weakInstance] {
            auto page = weakInstance.lock();
            // The module is not used below; the lock only tests that it still exists. `page` keeps
            // the instance alive until the block ends.
            if (!weakSelf.lock() || !page) {
                return;
            }
            // The timings are ended before the performance data is updated and the success
            // reported, and the page's own finish handler comes last.
            VLMonitor::performancePointDidEndWithInstance(kScreenRenderTime, page);
            VLMonitor::performancePointDidEndWithInstance(kTotalTime, page);
            VLMonitor::monitoringPointDidSuccess(kPointJSBridge, std::nullopt);
            VLMonitor::monitoringPointDidSuccess(kPointDomModule, std::nullopt);
            page->updatePerDicAfterCreateFinish();
            page->performance()->onInstanceRenderSuccess(page);
            // The handler is optional, so it is fetched once and tested before the call.
            if (auto finish = page->renderFinish()) {
                finish(page->rootView());
            }
        });
        return;
    }
    if (VLCustomPageBridgeInterface::isCustomPage(id)) {
        VLCustomPageBridgeInterface::shared()->callCreateFinish(id);
        return;
    }
    VLPerformBlockOnComponentThread([id] { VLCoreBridge::callCreateFinish(id); });
}

// ---- Component-manager operations ----

void VLDomModule::performBlockOnComponentManager(
    std::function<void(const std::shared_ptr<VLComponentManager>&)> block) {
    // Runs `block` on the component thread with the page's manager. Module, instance and manager
    // are looked up when the block runs, not when it is queued, because the page may close in
    // between.
    if (!block) {
        return;
    }
    std::weak_ptr<VLDomModule> weakSelf = weak_from_this();
    VLPerformBlockOnComponentThread([weakSelf, block] {
        auto self = weakSelf.lock();
        auto instance = self ? self->vellInstance() : nullptr;
        auto manager = instance ? std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager()) : nullptr;
        // The block is dropped without notice if there is no valid manager. For the queries built
        // on this method that means their callback gets no answer.
        if (!manager || !manager->isValid()) {
            return;
        }
        manager->startComponentTasks();
        block(manager);
    });
}

// Needs no component manager, unlike performBlockOnComponentManager, so the block runs even if the
// page has none.
void VLDomModule::performSelectorOnRuleManager(std::function<void()> block) {
    if (block) {
        VLPerformBlockOnComponentThread(std::move(block));
    }
}

// Queues two steps: the manager is invalidated and unloaded, then the core page is closed. The
// second has its own block, so the page is closed even when no valid manager is found for the
// first.
void VLDomModule::destroyInstance() {
    performBlockOnComponentManager([](const std::shared_ptr<VLComponentManager>& manager) {
        // After invalidate(), blocks queued through performBlockOnComponentManager that see
        // isValid() false are dropped, so they do not touch components being unloaded.
        manager->invalidate();
        manager->unload();
    });
    // The id is taken now, on the calling thread, because the instance may be gone when the block
    // runs.
    VLPerformBlockOnComponentThread([id = instanceId()] { VLCoreBridge::closePage(id); });
}

void VLDomModule::scrollToElement(std::string ref, platform::Value options) {
    performBlockOnComponentManager([ref, options](const std::shared_ptr<VLComponentManager>& manager) {
        manager->scrollToComponent(ref, options);
    });
}

// Both batch marks take the same route through the manager, so a page without a valid one gets
// neither the begin nor the end.
void VLDomModule::beginBatchMark() {
    performBlockOnComponentManager(
        [](const std::shared_ptr<VLComponentManager>& manager) { manager->performBatchBegin(); });
}

void VLDomModule::endBatchMark() {
    performBlockOnComponentManager(
        [](const std::shared_ptr<VLComponentManager>& manager) { manager->performBatchEnd(); });
}

void VLDomModule::addRule(platform::Value type, platform::Value rule) {
    // A blank type or a rule without entries is dropped here, before anything is queued.
    if (VLUtility::isBlankString(type) || rule.count() == 0) {
        return;
    }
    std::weak_ptr<VLDomModule> weakSelf = weak_from_this();
    performSelectorOnRuleManager([weakSelf, type, rule] {
        auto self = weakSelf.lock();
        auto rules = VLRuleManager::sharedInstance();
        // The rule manager is shared between pages, so the page is set right before its rule is
        // added. Both calls stay in one block so that no other block on the component thread comes
        // between them.
        rules->setInstance(self ? self->vellInstance() : nullptr);
        rules->addRule(type.string(), rule);
    });
}

// Turns a frame into page units by dividing by the scale. With origin (20, 40), size 200 by 100
// and scale 2 the answer is width 100, height 50, left 10, top 20, right 110 and bottom 70.
platform::Value VLDomModule::_componentRectInfoWithViewFrame(const platform::Rect& frame, double scale) {
    // A scale of 0 or below counts as 1, which avoids a division by zero.
    const double s = scale > 0 ? scale : 1;
    return platform::Value::dictionary({{"size", platform::Value::dictionary({
                                                     {"width", frame.size.width / s},
                                                     {"height", frame.size.height / s},
                                                     {"bottom", frame.maxY() / s},
                                                     {"left", frame.origin.x / s},
                                                     {"right", frame.maxX() / s},
                                                     {"top", frame.origin.y / s},
                                                 })}});
}

// A ref that is no string is refused at once on the calling thread. Otherwise the answer comes
// later from the main thread, either for the page's root view ("viewport") or for the component
// with that ref. If the page has gone by then, the callback is not called.
void VLDomModule::getComponentRect(platform::Value ref, VLModuleCallback callback) {
    if (!ref.isString()) {
        answer(callback, platform::Value::dictionary(
                             {{"result", false}, {"errMsg", "Illegal parameter, ref must be a string."}}));
        return;
    }
    std::weak_ptr<VLSDKInstance> weakInstance = vellInstance();
    const std::string name = ref.string();
    performBlockOnComponentManager([weakInstance, name, callback](const std::shared_ptr<VLComponentManager>&) {
        auto instance = weakInstance.lock();
        if (!instance) {
            return;
        }
        if (name == "viewport") {
            // Views belong to the main thread, so the rectangle is read there. The page is held
            // weakly across the hop and tested again.
            platform::DispatchQueue::main()->async([weakInstance, callback] {
                auto page = weakInstance.lock();
                if (!page) {
                    return;
                }
                platform::Rect rect;
                if (auto root = page->rootView()) {
                    // The root's frame is given in its superview's coordinates and is converted
                    // into the root's own. A root placed at (0, 64) with size 375 by 600 then
                    // starts at (0, 0), as long as its bounds are not scrolled. Without a root
                    // view `rect` keeps its default value.
                    rect = root->convertRectFrom(root->frame(), root->superview().get());
                }
                platform::Value info = _componentRectInfoWithViewFrame(rect, page->pixelScaleFactor());
                // "result" is put beside "size" at the top level, not inside it.
                info.asDictionary()->setObject(platform::Value(1), "result");
                answer(callback, info);
            });
            return;
        }
        // The look-up stays on the component thread and only the result travels on. The block
        // holds the component strongly, so it still exists when its view is read. A missing
        // component is carried along as null and answered with an error on the main thread.
        auto component = instance->componentForRef(name);
        platform::DispatchQueue::main()->async([weakInstance, component, name, callback] {
            auto page = weakInstance.lock();
            if (!page) {
                return;
            }
            if (!component) {
                answer(callback, platform::Value::dictionary(
                                     {{"result", 0},
                                      {"errMsg", "Illegal parameter, no ref about \"" + name + "\" can be found"}}));
                return;
            }
            // The layout's own frame is the fallback for a component whose view is not loaded or
            // has no superview.
            platform::Rect rect = component->calculatedFrame();
            // Tested before view() is called, so a query asks for the view only when it has been
            // loaded.
            if (component->isViewLoaded()) {
                auto view = component->view();
                if (auto superview = view ? view->superview() : nullptr) {
                    // The view's frame is in its superview's coordinates, so the superview does
                    // the conversion to the root view.
                    rect = superview->convertRectTo(view->frame(), page->rootView().get());
                }
            }
            platform::Value info = _componentRectInfoWithViewFrame(rect, page->pixelScaleFactor());
            info.asDictionary()->setObject(platform::Value(1), "result");
            answer(callback, info);
        });
    });
}

// Works like getComponentRect but answers with a plain string. The ref's type is not tested: its
// stringValue() is used for the look-up, and a ref that matches nothing still gets an answer.
void VLDomModule::getLayoutDirection(platform::Value ref, VLModuleCallback callback) {
    std::weak_ptr<VLSDKInstance> weakInstance = vellInstance();
    const std::string name = ref.stringValue();
    performBlockOnComponentManager([weakInstance, name, callback](const std::shared_ptr<VLComponentManager>&) {
        auto instance = weakInstance.lock();
        if (!instance) {
            return;
        }
        // "viewport" has no component to ask, so the direction of the environment is answered.
        if (name == "viewport") {
            platform::DispatchQueue::main()->async(
                [callback] { answer(callback, platform::Value(VLUtility::getEnvLayoutDirection() ? "rtl" : "ltr")); });
            return;
        }
        // isDirectionRTL is asked of a VLComponent, so a component of another class becomes null
        // in the cast and is answered like a missing one.
        auto component = std::dynamic_pointer_cast<VLComponent>(instance->componentForRef(name));
        platform::DispatchQueue::main()->async([component, callback] {
            if (!component) {
                answer(callback, platform::Value("unknow"));
                return;
            }
            answer(callback, platform::Value(component->isDirectionRTL() ? "rtl" : "ltr"));
        });
    });
}

// Hands new data to the component that keeps the data of virtual components. An id that is no
// string is dropped, and `callback` is only passed on, so nothing is answered here if no component
// takes the update.
void VLDomModule::updateComponentData(platform::Value componentId, platform::Value componentData,
                                      platform::Value callback) {
    if (!componentId.isString()) {
        return;
    }
    const std::string id = componentId.string();
    // The part before '@' is the ref of the real component: "12@3" gives "12". Without '@' find
    // returns npos and substr keeps the whole id. The full id is still handed to the component.
    const std::string ref = id.substr(0, id.find('@'));
    std::weak_ptr<VLSDKInstance> weakInstance = vellInstance();
    performBlockOnComponentManager(
        [weakInstance, id, ref, componentData, callback](const std::shared_ptr<VLComponentManager>&) {
            auto instance = weakInstance.lock();
            // A missing component needs no test of its own, as the cast below turns a null pointer
            // into null.
            auto component = instance ? instance->componentForRef(ref) : nullptr;
            // Only a component that keeps data of virtual components takes the update.
            if (auto updating = std::dynamic_pointer_cast<VLComponentDataUpdating>(component)) {
                updating->updateComponentData(id, componentData, callback);
            }
        });
}

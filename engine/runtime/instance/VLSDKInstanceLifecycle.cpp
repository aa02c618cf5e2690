// VLSDKInstance: sizes, state broadcasts, destruction, global events, the scheme, visibility of
// custom-render pages and the alternative render object.

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLPrerenderManagerInterface.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/bridge/VLCoreBridgeInterface.h"
#include "engine/runtime/bridge/VLCustomPageBridgeInterface.h"
#include "engine/runtime/component/VLComponentInterface.h"
#include "engine/runtime/component/VLComponentManagerInterface.h"
#include "engine/runtime/handler/VLDarkSchemeProtocol.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLNamedProtocols.h"
#include "engine/runtime/handler/VLPageEventNotifyEventProtocol.h"
#include "engine/runtime/instance/VLFerrulRender.h"
#include "engine/runtime/instance/VLModuleEvents.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLDarkSchemeModuleInterface.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "engine/runtime/plugin/VLRenderPluginProtocol.h"
#include "engine/runtime/utility/VLUtility.h"
#include "engine/runtime/view/VLPageSafeArea.h"
#include "engine/runtime/view/VLRootView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"

#include <algorithm>

namespace {

// Passes size, state, scheme and visibility changes on to whatever depends on the page, and takes
// the page apart at the end. The setters store the new value first, then queue work for the main
// or component thread, and most finish with a script event or a notification. Resize and scheme
// work holds weak references, so it lapses if the instance goes away. destroyInstance holds strong
// ones instead, because its teardown passes through the component, script and main threads before
// the instance is removed from VLSDKManager.
constexpr const char* kFindFailed = "Fail to find instance！";

platform::Value instanceHandle(const std::shared_ptr<VLSDKInstance>& instance) {
    return platform::Value::handle(instance, "VLSDKInstance");
}

// A value that does not hold a Color gives a null handle and so counts as not clear.
bool isClearColor(const platform::Value& color) {
    auto value = color.asHandle<platform::Color>();
    return value && *value == platform::Color::clear();
}

} // namespace

// The instance must already be owned by a shared_ptr, or the weak reference would be empty and the
// events would never fire. Each call adds another pair of observers, so a second call would make
// every event fire twice.
void VLSDKInstance::observeApplication() {
    std::weak_ptr<VLSDKInstance> weak = weak_from_this();
    auto& center = platform::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(
        platform::Application::kWillResignActiveNotification, platform::Value(), [weak](const platform::Notification&) {
            if (auto self = weak.lock()) {
                self->fireGlobalEvent("VLApplicationWillResignActiveEvent", platform::Value());
            }
        }));
    observers_.push_back(center.addObserver(
        platform::Application::kDidBecomeActiveNotification, platform::Value(), [weak](const platform::Notification&) {
            if (auto self = weak.lock()) {
                self->fireGlobalEvent("VLApplicationDidBecomeActiveEvent", platform::Value());
            }
        }));
}

// Sizes.

void VLSDKInstance::setFrame(const platform::Rect& frame) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // An unchanged frame ends here, which spares the page a needless viewportchange event.
        if (frame_ == frame) {
            return;
        }
        frame_ = frame;
    }
    double screenHeight = platform::Screen::main().bounds().height;
    // Guards the division. A frame 400 high on a screen of 800 gives 50, and one 1000 high would
    // give 125 but is capped at 100.
    if (screenHeight > 0) {
        apmInstance_->setPageRatio(std::min(frame.size.height / screenHeight * 100, 100.0));
    }
    std::weak_ptr<VLSDKInstance> weak = weak_from_this();
    VLPerformBlockOnMainThread([weak, frame] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        auto root = self->rootView();
        // Without a root view the new frame stays stored, but neither the component manager nor
        // the scripts are told.
        if (!root) {
            return;
        }
        if (auto vlRoot = std::dynamic_pointer_cast<VLRootView>(root)) {
            vlRoot->setFrame(frame);
        } else {
            root->setFrame(frame);
        }
        // Queued from inside the main-thread block, so the root view already has its new frame
        // when the component manager hears of it. The scripts get their event after the manager.
        VLPerformBlockOnComponentThread([weak, frame] {
            auto page = weak.lock();
            if (!page) {
                return;
            }
            page->componentManager()->rootViewFrameDidChange(frame);
            VLBridgeManagerInterface::shared()->fireEvent(page->instanceId(), "_root", "viewportchange",
                                                          platform::Value(), platform::Value());
        });
    });
}

void VLSDKInstance::setViewportWidth(double width) {
    storeViewportWidth(width);
    // The closure carries a copy of the id instead of the instance, so it neither prolongs the
    // instance's life nor needs it alive.
    std::string id = instanceId_;
    VLPerformBlockOnComponentThread([id, width] { VLCoreBridgeInterface::shared()->setViewportWidth(id, width); });
}

// Returns true when the size differs from the stored one and an update has been handed over, not
// when the core has applied it. After 375 by 667, a call with 375 by 700 returns true, and
// repeating that call returns false.
bool VLSDKInstance::setPageRequiredWidth(double width, double height) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (screenSize_.width == width && screenSize_.height == height) {
            return false;
        }
        screenSize_ = platform::Size(width, height);
    }
    std::string id = instanceId_;
    VLPerformBlockOnComponentThread(
        [id, width, height] { VLCoreBridgeInterface::shared()->setPageRequired(id, width, height); });
    return true;
}

// State.

void VLSDKInstance::setState(int64_t state) {
    // Stored before the broadcast, so that observers who read the state see the new value.
    state_.store(state);
    updateState(state);
    // State 106 ends the instance, but only after its observers have been notified.
    if (state == 106) {
        destroyInstance();
    }
}

void VLSDKInstance::updateState(int64_t state) {
    if (instanceId_.empty()) {
        VL_LOG_ERROR(kFindFailed);
        return;
    }
    auto self = shared_from_this();
    // exchange returns the previous value, so only the first 101 sees false and commits the
    // performance record. Other states stop at the first condition and leave the flag alone.
    if (state == 101 && !performanceCommit_.exchange(true)) {
        updatePerDicBeforExit();
        VLMonitor::performanceFinish(self);
    }
    // The state travels as text, so observers receive "101" and not a number. The internal
    // notification goes out before the general one.
    platform::Value userInfo = platform::Value::dictionary({{"state", std::to_string(state)}});
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post("VLInstUpdateStateInternal", instanceHandle(self), userInfo);
    center.post("VLInstUpdateState", instanceHandle(self), userInfo);
}

// Destruction.

void VLSDKInstance::destroyInstance() {
    VL_LOG_INFO("Destroy instance: %@", instanceId_);
    apmInstance_->endRecord();

    auto prerender = VLPrerenderManagerInterface::shared();
    auto url = scriptURL();
    std::optional<std::string> prerenderURL;
    // This has to be asked before removePrerenderTaskforUrl below, which would erase the answer.
    // The URL is kept so that the task can be added again at the end.
    if (url && prerender->isTaskExist(url->absoluteString())) {
        prerenderURL = url->absoluteString();
    }
    // The steps below are keyed by the id, so without one only the monitor record has been closed.
    if (instanceId_.empty()) {
        VL_LOG_ERROR(kFindFailed);
        return;
    }
    const std::string id = instanceId_;
    auto pageEvents = VLHandlerFactory::handlerForProtocol<VLPageEventNotifyEventProtocol>();
    // The handler and the notification's observers hear of the end before any teardown starts.
    if (pageEvents && pageEvents->answers(VLPageEventNotifyEventProtocol::Operation::PageDestroy)) {
        pageEvents->pageDestroy(id);
    }
    platform::NotificationCenter::defaultCenter().post("VLSDKInstanceWillDestroyNotification", platform::Value(),
                                                       platform::Value::dictionary({{"instanceId", id}}));
    if (url) {
        prerender->removePrerenderTaskforUrl(url->absoluteString());
    }
    prerender->destroyTask(id);

    auto plugin = renderPlugin();
    // The script side is ended in one of several places. A plain page is destroyed here, a page
    // whose plugin runs scripts on the component thread after closePage, and a reactor page has
    // its context unregistered in the final main-thread step.
    if (!plugin && !useReactor()) {
        VLBridgeManagerInterface::shared()->destroyInstance(id);
    }
    const bool custom = VLCustomPageBridgeInterface::isCustomPage(id);
    // A custom page is only invalidated now. Its removal waits on the component thread until the
    // core page is closed.
    if (custom) {
        VLCustomPageBridgeInterface::shared()->invalidatePage(id);
    }

    // Strong references to the instance and its component manager travel with the closures, so
    // both outlive the queued teardown even if the host drops the instance right away.
    auto self = shared_from_this();
    auto manager = componentManager();
    const bool pluginRunsScripts = plugin && plugin->isSupportExecScript();
    VLPerformBlockOnComponentThread([self, manager, id, custom, pluginRunsScripts] {
        // The components are unloaded before the core page they belong to is closed.
        manager->unload();
        VLCoreBridgeInterface::shared()->closePage(id);
        if (pluginRunsScripts) {
            VLBridgeManagerInterface::shared()->destroyInstance(id);
        }
        if (custom) {
            VLCustomPageBridgeInterface::shared()->removePage(id);
        }
        // The last step, run on the main queue. Up to this point VLSDKManager can still find the
        // instance by its id.
        auto remove = [self, manager, id] {
            if (self->useReactor()) {
                auto reactor = VLHandlerFactory::handlerForProtocol<VLReactorHandler>();
                if (reactor) {
                    reactor->unregisterJSContext(id);
                } else {
                    VL_LOG_ERROR("There is no reactor handler");
                }
            }
            VLSDKManager::removeInstanceforID(id);
            VLPageSafeArea::forget(id);
            VL_LOG_INFO("Finally remove instance: %@", id);
        };
        // The page stays registered until its script thread has run what was queued for it before its end
        // (its last disappear event among them), so that those calls still find it.
        VLBridgeManagerInterface::shared()->performBlockOnBridgeThreadForInstance(
            [remove] { platform::DispatchQueue::main()->async(remove); }, id);
    });

    // Puts back a prerender task for a URL that had one when destruction began, since the earlier
    // task was removed above.
    if (prerenderURL) {
        prerender->addGlobalTask(*prerenderURL, nullptr);
    }
}

// Events.

void VLSDKInstance::fireGlobalEvent(const std::string& eventName, const platform::Value& params) {
    // Anything other than a dictionary, nil included, becomes an empty one, so observers can read
    // "param" as a dictionary. The application events above rely on this.
    platform::Value param = params.isDictionary() ? params : platform::Value::dictionary();
    platform::NotificationCenter::defaultCenter().post(
        eventName, instanceHandle(shared_from_this()),
        platform::Value::dictionary({{"vellInstance", instanceId_}, {"param", param}}));
}

// Scheme.

std::shared_ptr<VLDarkSchemeProtocol> VLSDKInstance::darkSchemeColorHandler() {
    return VLHandlerFactory::handlerForProtocol<VLDarkSchemeProtocol>();
}

// Stores the scheme, then informs the scheme module, the components and the scripts in turn. The
// stored name is updated first, so code called from here already reads the new one.
void VLSDKInstance::setCurrentSchemeName(const std::optional<std::string>& name) {
    // With dark scheme support off, the name is pinned to "light" whatever was passed, and nobody
    // is notified.
    if (!VLUtility::isDarkSchemeSupportEnabled()) {
        storeSchemeName("light");
        return;
    }
    // A missing or unchanged name has no effect, so setting "dark" twice sends one schemechange
    // event.
    if (!name || *name == schemeName()) {
        return;
    }
    storeSchemeName(*name);
    // For custom-render pages only the name is stored; no module, component or script is told from
    // here.
    if (isCustomRenderType()) {
        return;
    }
    if (auto moduleClass = VLClassObject::named(VLDarkSchemeModuleInterface::kClassName)) {
        auto module = std::dynamic_pointer_cast<VLDarkSchemeModuleInterface>(moduleForClass(moduleClass));
        if (module) {
            module->onInstanceSchemeChanged();
        }
    }
    std::weak_ptr<VLSDKInstance> weak = weak_from_this();
    const std::string scheme = *name;
    VLPerformBlockOnComponentThread([weak, scheme] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        auto manager = self->componentManager();
        // The page may have been torn down between queuing and running, so the manager is checked
        // before its components are walked.
        if (!manager->isValid()) {
            return;
        }
        manager->enumerateComponentsUsingBlock([scheme](const std::shared_ptr<VLComponentInterface>& component, bool*) {
            // Components are walked on the component thread but updated on the main thread. The
            // weak reference skips a component that is released in between.
            std::weak_ptr<VLComponentInterface> held = component;
            VLPerformBlockOnMainThread([held, scheme] {
                if (auto live = held.lock()) {
                    live->schemeDidChange(scheme);
                }
            });
        });
    });
    // The event does not wait for the component updates queued above, so scripts may hear of the
    // change before every component has been updated.
    std::string current = schemeName();
    VLBridgeManagerInterface::shared()->fireEvent(
        instanceId_, "_root", "schemechange", platform::Value::dictionary({{"scheme", current}}), platform::Value());
}

// Picks a colour by priority. With support off it is the plain colour. In the light scheme it is
// the light colour, falling back to the plain one. In the dark scheme it is the dark colour, then
// an inverted one if allowed, then the plain one. For example, a dark page with white, no dark
// colour and invert set gets the handler's inversion, or white if there is no handler or it
// returns nil.
platform::Value VLSDKInstance::chooseColor(const platform::Value& color, const platform::Value& lightSchemeColor,
                                           const platform::Value& darkSchemeColor, bool invert, uint64_t scene) const {
    if (!VLUtility::isDarkSchemeSupportEnabled()) {
        return color;
    }
    if (!isDarkScheme()) {
        return lightSchemeColor.isNil() ? color : lightSchemeColor;
    }
    if (!darkSchemeColor.isNil()) {
        return darkSchemeColor;
    }
    // A clear colour is not inverted, so transparent areas stay transparent.
    if (invert && !isClearColor(color)) {
        if (auto handler = darkSchemeColorHandler()) {
            platform::Value inverted = handler->getInvertedColorFor(color, static_cast<int64_t>(scene), color);
            return inverted.isNil() ? color : inverted;
        }
    }
    return color;
}

// Visibility of custom-render pages.

void VLSDKInstance::willAppear() {
    // appearState_ makes the notices alternate: a second call without didDisappear in between
    // posts nothing.
    if (!isCustomRenderType() || appearState_.load()) {
        return;
    }
    platform::NotificationCenter::defaultCenter().post("VLInstChangeVisibilityInternal",
                                                       instanceHandle(shared_from_this()),
                                                       platform::Value::dictionary({{"visible", true}}));
    // The flag changes after the post, so an observer called during it still sees the old value.
    appearState_.store(true);
}

void VLSDKInstance::didDisappear() {
    // The mirror of willAppear: a page not marked as visible posts nothing.
    if (!isCustomRenderType() || !appearState_.load()) {
        return;
    }
    platform::NotificationCenter::defaultCenter().post("VLInstChangeVisibilityInternal",
                                                       instanceHandle(shared_from_this()),
                                                       platform::Value::dictionary({{"visible", false}}));
    appearState_.store(false);
}

// The alternative render object.

std::shared_ptr<VLFerrulRender> VLSDKInstance::ferrulRender() const {
    // Returns a shared reference taken under the lock, so the caller's object stays alive even if
    // the field changes later.
    std::lock_guard<std::mutex> guard(mutex_);
    return ferrulRender_;
}

void VLSDKInstance::initFerrulRender() {
    // Once a render object has been stored, further calls do nothing.
    if (ferrulRender()) {
        return;
    }
    auto render = VLFerrulRenderRegistry::shared().create(VLFerrulRender::kClassName);
    // The field stays null when the registry cannot supply an object, so a later call tries again.
    if (!render) {
        VL_LOG_ERROR("There is no FerrulRender");
        return;
    }
    apmInstance_->onStage("vlFerrulEngineInitStart");
    // The id and the frame are handed over before the engine starts.
    render->initWithInstanceId(instanceId_);
    render->setFrame(frame());
    render->startEngine(viewController());
    apmInstance_->onStage("vlFerrulEngineInitEnd");
    // Stored only after startEngine has returned, so ferrulRender() gives callers either null or
    // an object whose start has been called. The lock is taken this late because frame() and
    // viewController() are called above, and a lock already held could block an accessor that
    // needs the same mutex.
    std::lock_guard<std::mutex> guard(mutex_);
    ferrulRender_ = std::move(render);
}

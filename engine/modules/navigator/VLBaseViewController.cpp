/*
 * Hosts one rendered page and keeps its instance informed of the controller's and the
 * application's state. initWithSourceURL must come first, because viewDidLoad renders the URL it
 * stored. _renderWithURL replaces the instance, or adopts a prerendered one, and installs the
 * callbacks that put the root view on screen, report failures and mark the page as appeared. View
 * events, notifications and the end of a render all meet in _updateInstanceState, which drops
 * repeated states.
 */
#include "engine/modules/navigator/VLBaseViewController.h"

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/monitor/VLExceptionUtils.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "engine/runtime/prerender/VLPrerenderManager.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenEdgePanGestureRecognizer.h"
#include "platform/ui/View.h"

namespace {

// Monitor points of a page shown from the prerender cache.
constexpr int kNetworkTimePoint = 3;
constexpr int kScreenRenderTimePoint = 6;
constexpr int kTotalTimePoint = 7;

// Cuts at the first "?" or "#": "a/b.js?x=1#top" becomes "a/b.js". Text with neither is returned
// whole, since find_first_of then gives npos.
std::string withoutQuery(const std::string& text) {
    return text.substr(0, text.find_first_of("?#"));
}

} // namespace

VLBaseViewController::~VLBaseViewController() {
    if (instance_) {
        instance_->destroyInstance();
    }
    _removeObservers();
}

void VLBaseViewController::initWithSourceURL(const platform::URL& url) {
    sourceURL_ = url;
    setHidesBottomBarWhenPushed(true);
    _addObservers();
}

void VLBaseViewController::_addObservers() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // The object must already be owned by a shared_ptr here. In a constructor weak_from_this would
    // be empty and the handler would drop each notification.
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    auto handler = [weak](const platform::Notification& notification) {
        if (auto self = std::static_pointer_cast<VLBaseViewController>(weak.lock())) {
            self->_appStateDidChange(notification);
        }
    };
    // The last argument, this, is the key by which _removeObservers finds both registrations.
    observers_.push_back(center.addObserver(platform::Application::kDidBecomeActiveNotification, platform::Value(),
                                            handler, nullptr, this));
    observers_.push_back(center.addObserver(platform::Application::kDidEnterBackgroundNotification, platform::Value(),
                                            handler, nullptr, this));
}

void VLBaseViewController::_removeObservers() {
    platform::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
    observers_.clear();
}

void VLBaseViewController::_appStateDidChange(const platform::Notification& notification) {
    if (notification.name == platform::Application::kDidBecomeActiveNotification) {
        _updateInstanceState(kStateForeground);
    } else if (notification.name == platform::Application::kDidEnterBackgroundNotification) {
        _updateInstanceState(kStateBackground);
    }
}

void VLBaseViewController::viewWillLayoutSubviews() {
    ViewController::viewWillLayoutSubviews();
    // Under the engine's root controller the page takes the full screen height from y = 0 and
    // keeps its own x and width; under other navigation controllers the frame is left alone.
    if (std::dynamic_pointer_cast<VLRootViewController>(navigationController())) {
        const platform::Rect frame = view()->frame();
        view()->setFrame(platform::Rect(frame.origin.x, 0, frame.size.width, platform::Screen::main().bounds().height));
    }
}

void VLBaseViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setBackgroundColor(platform::Color::white());
    // Rendering waits until the view is loaded because _renderWithURL sizes the instance from the
    // view's bounds.
    _renderWithURL(sourceURL_);
    if (auto root = std::dynamic_pointer_cast<VLRootViewController>(navigationController())) {
        root->setNavigationBarHidden(true, true);
    }
}

void VLBaseViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    _updateInstanceState(kStateAppear);
}

void VLBaseViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    _updateInstanceState(kStateDisappear);
}

void VLBaseViewController::didReceiveMemoryWarning() {
    ViewController::didReceiveMemoryWarning();
    _updateInstanceState(kStateMemoryWarning);
}

void VLBaseViewController::refreshVell() {
    _renderWithURL(sourceURL_);
}

void VLBaseViewController::addEdgePop() {
    if (auto navigation = navigationController()) {
        // The controller and delegate types are separate bases of this class, so getting from one
        // to the other needs a dynamic cast.
        auto self = std::dynamic_pointer_cast<platform::GestureRecognizerDelegate>(shared_from_this());
        navigation->interactivePopGestureRecognizer()->setDelegate(self);
    }
}

void VLBaseViewController::_updateInstanceState(int64_t state) {
    // Setting the current state again does nothing, so an appearance reported by both
    // viewDidAppear and the render callback fires "viewappear" once if no other state came
    // between.
    if (!instance_ || instance_->state() == state) {
        return;
    }
    instance_->setState(state);
    // Foreground, background and memory states have no event name here: they change the instance's
    // state and send nothing to "_root".
    const char* event = state == kStateAppear ? "viewappear" : state == kStateDisappear ? "viewdisappear" : nullptr;
    if (event) {
        VLBridgeManagerInterface::shared()->fireEvent(instance_->instanceId(), "_root", event, platform::Value(),
                                                      platform::Value());
    }
}

void VLBaseViewController::_renderWithURL(const std::optional<platform::URL>& url) {
    if (!url) {
        return;
    }
    if (instance_) {
        // On a refresh the previous instance is destroyed before its replacement is made; its root
        // view stays until the new root arrives in the create callback.
        instance_->destroyInstance();
    }
    instance_ = VLSDKInstance::create();
    const std::string text = url->absoluteString();
    // The prerender cache is looked up by the controller's own source URL, with the given URL used
    // only when there is none.
    const std::string sourceText = sourceURL_ ? sourceURL_->absoluteString() : text;
    if (VLPrerenderManager::isTaskReadyStatic(sourceText)) {
        // A ready task may still yield no instance; the fresh one made above then stays in use.
        if (auto prerendered = VLPrerenderManager::instanceFromUrlStatic(sourceText)) {
            instance_ = prerendered;
        }
    }
    const platform::Rect bounds = view()->bounds();
    instance_->setFrame(platform::Rect(0, 0, bounds.size.width, bounds.size.height));
    instance_->setPageObject(shared_from_this());
    instance_->setPageName(text);
    instance_->setViewController(shared_from_this());

    // The controller owns the instance and the instance holds these callbacks, so they capture
    // weak references to avoid keeping each other alive.
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    std::weak_ptr<VLSDKInstance> weakInstance = instance_;
    instance_->setOnCreate([weak](const std::shared_ptr<platform::View>& root) {
        auto self = std::static_pointer_cast<VLBaseViewController>(weak.lock());
        if (!self) {
            return;
        }
        // After a refresh this is the root of the destroyed instance. It goes even when the new
        // root is null.
        if (self->vellView_) {
            self->vellView_->removeFromSuperview();
        }
        self->vellView_ = root;
        if (root) {
            self->view()->addSubview(root);
        }
    });
    // A page that fails to render would otherwise leave an empty screen without a trace.
    instance_->setOnFailed([weakInstance, text](const platform::Error& error) {
        const std::string shown = withoutQuery(text);
        // The error's own text may carry the whole URL: only its domain and code are kept.
        const std::string reason = error.domain() + " " + std::to_string(error.code());
        VL_LOG_ERROR("Render failed for %@: %@", shown, reason);
        auto failed = weakInstance.lock();
        // The failure is still reported when the instance is already gone, with an empty instance
        // id.
        VLExceptionUtils::commitCriticalExceptionRT(failed ? failed->instanceId() : std::string(),
                                                    std::to_string(error.code()), "_renderWithURL",
                                                    "Render failed for " + shown + ": " + reason, platform::Value());
    });
    // A refresh brings no new viewDidAppear, so the end of the render gives the fresh instance its
    // appeared state.
    instance_->setRenderFinish([weak](const std::shared_ptr<platform::View>&) {
        if (auto self = std::static_pointer_cast<VLBaseViewController>(weak.lock())) {
            self->_updateInstanceState(kStateAppear);
        }
    });

    // The frame, the controller and all callbacks are set before this call, so that a result
    // arriving early finds them in place.
    instance_->renderWithURL(*url, platform::Value::dictionary({{"bundleUrl", text}}), platform::Value());

    if (VLPrerenderManager::isTaskReadyStatic(sourceText)) {
        // The network point is started and ended back to back, so it covers next to no time. The
        // other two are only started here, ahead of renderFromCache, so that the cached render
        // falls after their start.
        VLMonitor::performancePointWillStartWithInstance(kNetworkTimePoint, instance_);
        VLMonitor::performancePointDidEndWithInstance(kNetworkTimePoint, instance_);
        VLMonitor::performancePointWillStartWithInstance(kScreenRenderTimePoint, instance_);
        VLMonitor::performancePointWillStartWithInstance(kTotalTimePoint, instance_);
        VLPrerenderManager::sharedInstance()->renderFromCache(sourceText);
    }
}

/*
 * Hosts one page-engine instance in a view controller, from choosing its bundle URL to showing,
 * refreshing and tearing down the page. viewDidLoad lays down the skeleton and the splash or
 * loading view, then calls render, which obtains an instance, sizes it, installs the callbacks and
 * starts it. From there the callbacks drive the screen: creation puts the page view in, while
 * finish, update and failure tell the host that loading ended and take the placeholder and loading
 * view away. Callbacks, timer and observer hold the controller weakly, so it may go away while
 * they are pending. Appearance codes pass through updateInstanceState, which turns state changes
 * into page events.
 */
#include "core/page/VellViewController.h"

#include "core/context/ZEVContext.h"
#include "core/extension/UIColorHex.h"
#include "core/facade/ZEVSingleClass.h"
#include "core/page/ZEVPageChrome.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Screen.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenEdgePanGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace {

platform::Size mainScreenSize() {
    const auto size = platform::Screen::main().bounds();
    return platform::Size{size.width, size.height};
}

} // namespace

// The instance is destroyed explicitly because the engine keeps its own table of instances, so
// dropping the pointer is not enough. The observer is removed by the same key, this, that
// viewDidLoad registered it with.
VellViewController::~VellViewController() {
    if (instance_) {
        instance_->destroyInstance();
    }
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Needs a controller already owned by a shared_ptr, so it cannot be used in a constructor or in
// the destructor.
std::shared_ptr<VellViewController> VellViewController::self() {
    return std::static_pointer_cast<VellViewController>(shared_from_this());
}

void VellViewController::viewDidLoad() {
    ZEVBaseViewController::viewDidLoad();
    skeletonImgs();
    if (param("x-splash") == "yes") {
        addsplashView();
    } else {
        addLoadingView();
    }
    view()->setClipsToBounds(true);
    // render sizes the instance from this height, so it has to be set before the call below.
    vellHeight_ = view()->bounds().size.height;
    std::weak_ptr<VellViewController> weakSelf = self();
    platform::NotificationCenter::defaultCenter().addObserver(
        kRefreshInstanceNotification, platform::Value(),
        [weakSelf](const platform::Notification& note) {
            if (auto self = weakSelf.lock()) {
                self->notificationRefreshInstance(note);
            }
        },
        nullptr, this);
    render();
    auto tap = std::make_shared<platform::TapGestureRecognizer>();
    tap->addTarget(std::weak_ptr<void>(weakSelf.lock()), [weakSelf](platform::GestureRecognizer&) {
        if (auto self = weakSelf.lock()) {
            self->tapHandler();
        }
    });
    view()->addGestureRecognizer(tap);
}

void VellViewController::viewWillAppear(bool animated) {
    ZEVBaseViewController::viewWillAppear(animated);
}

void VellViewController::viewWillDisappear(bool animated) {
    ZEVBaseViewController::viewWillDisappear(animated);
    // Leaving the page ends any editing, as a tap on it does.
    tapHandler();
}

// Starts a new watchdog at each appearance. It acts only if no loadingEndStatus call has set
// endStatus_ by the time it fires, so a page that ended loading normally is not reported again.
void VellViewController::viewDidAppear(bool animated) {
    ZEVBaseViewController::viewDidAppear(animated);
    if (param("x-vellBackGestures") == "yes") {
        if (auto navigation = navigationController()) {
            // Makes gestureRecognizerShouldBegin below decide whether the back swipe may start.
            navigation->interactivePopGestureRecognizer()->setDelegate(
                std::static_pointer_cast<platform::GestureRecognizerDelegate>(self()));
        }
    }
    std::weak_ptr<VellViewController> weakSelf = self();
    platform::DispatchQueue::main()->after(kRenderWatchdogSeconds, [weakSelf] {
        auto self = weakSelf.lock();
        if (!self || self->endStatus_) {
            return;
        }
        // No end of loading arrived: the host hears that loading is over (the flag) and why (the error);
        // its hook tells this from a finished load by the error.
        self->loadingEndStatus(
            true, platform::Error(
                      "NSCocoaErrorDomain", 204,
                      platform::Value::dictionary({{"errorInfo", platform::Value("renderFinish is no trigger")}})));
    });
}

void VellViewController::tapHandler() {
    // Can be reached while no view exists; the check keeps the call from touching one.
    if (isViewLoaded()) {
        view()->endEditing(true);
    }
}

void VellViewController::viewDidLayoutSubviews() {
    ZEVBaseViewController::viewDidLayoutSubviews();
    // Only the next render uses the new height; the frame of the current instance is not changed
    // here.
    vellHeight_ = view()->bounds().size.height;
}

void VellViewController::didReceiveMemoryWarning() {
    ZEVBaseViewController::didReceiveMemoryWarning();
}

double VellViewController::topOffset() {
    return ZEVPageChrome::statusBarOffset();
}

// Starts the page over with a different instance. The order matters: the callbacks must be
// installed before renderWithURL, because a prerendered instance plays its creation and its finish
// to them during that very call.
void VellViewController::render() {
    const double width = view()->bounds().size.width;
    if (instance_) {
        instance_->destroyInstance();
        instance_.reset();
    }
    auto factory = VellInstanceFactory::shared();
    const std::string urlText = url() ? url()->absoluteString() : std::string();
    // A task may exist and still give no instance, for example while it is rendering; the null
    // result then falls through to makeInstance.
    if (url() && factory->isTaskExist(urlText)) {
        instance_ = factory->instanceFromUrl(urlText);
    }
    // A new instance only when no prerendered page is taken: one made and dropped would stay in the
    // engine's instance table.
    if (!instance_) {
        instance_ = factory->makeInstance();
    }
    instance_->setViewController(shared_from_this());
    instance_->setFrame(platform::Rect{{0, 0}, {width, vellHeight_}});
    const std::string fullscreen = param("x-fullscreen");
    // Only a missing value or "no" leaves room for the status bar; any other value keeps the full
    // frame set above. With a height of 800 and an offset of 44 the page starts at 44 and is 756
    // high.
    if (fullscreen.empty() || fullscreen == "no") {
        const double top = topOffset();
        instance_->setFrame(platform::Rect{{0, top}, {width, vellHeight_ - top}});
    }
    VL_LOG_INFO("页面 %@,x-fullscreen--->%@", urlText, fullscreen);
    const std::string plugin = param("x-pluginmodule");
    // Set last, so a plugin page's frame wins over the fullscreen choice. With a height of 800,
    // "top" covers 0 to 480 and "bottom" covers 320 to 800.
    if (plugin == "top") {
        instance_->setFrame(platform::Rect{{0, 0}, {width, 0.6 * vellHeight_}});
        instance_->setIsRootViewFrozen(true);
    } else if (plugin == "bottom") {
        instance_->setFrame(platform::Rect{{0, vellHeight_ - 0.6 * vellHeight_}, {width, 0.6 * vellHeight_}});
        instance_->setIsRootViewFrozen(true);
    }
    installCallbacks();
    // The instance and its callbacks are in place by now, but without a URL nothing is rendered.
    if (!url()) {
        VL_LOG_ERROR("error: render url is nil");
        return;
    }
    std::optional<platform::URL> bundle = testURL(urlText);
    if (!bundle) {
        VL_LOG_ERROR("error: render url is nil");
        return;
    }
    // The option names the resolved bundle, which differs from the stage's URL when testURL
    // accepted a template.
    instance_->renderWithURL(*bundle,
                             platform::Value::dictionary({{"bundleUrl", platform::Value(bundle->absoluteString())}}));
}

// The controller owns the instance and the instance owns these blocks, so a strong capture would
// form a cycle and neither would be freed. Each block therefore locks the weak pointer first and
// does nothing once the controller is gone.
void VellViewController::installCallbacks() {
    std::weak_ptr<VellViewController> weakSelf = self();
    instance_->setOnJSDownloadedFinish([weakSelf] {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        VL_LOG_INFO("vell onJSDownloadedFinish...");
        // Appear codes reach the page only once its bundle has arrived.
        self->setAppearCallback([weakSelf](int code) {
            if (auto self = weakSelf.lock()) {
                self->relayAppearCode(code);
            }
        });
    });
    instance_->setOnCreate([weakSelf](const std::shared_ptr<platform::View>& rootView) {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        VL_LOG_INFO("vell onCreate...");
        if (auto error = self->errorView_.lock()) {
            error->removeFromSuperview();
        }
        self->errorView_.reset();
        // After a refresh this is still the root view of the previous instance; it has to leave
        // before the new one goes in.
        if (self->vellView_) {
            self->vellView_->removeFromSuperview();
        }
        self->vellView_ = rootView;
        if (rootView) {
            self->view()->addSubview(rootView);
        }
        // The page view was just added on top of everything, so the overlays are raised again and
        // stay visible until rendering ends. The superview checks skip an overlay that has already
        // been taken away.
        if (auto placeholder = self->placeholderImageView(); placeholder && placeholder->superview()) {
            placeholder->superview()->bringSubviewToFront(placeholder);
            VL_LOG_DEBUG("---1111");
        }
        if (self->loadingView_ && self->loadingView_->superview()) {
            self->loadingView_->superview()->bringSubviewToFront(self->loadingView_);
            VL_LOG_DEBUG("---2222");
        }
        // The splash goes directly above the page view and not to the front, which is why this
        // step needs a root view.
        if (self->splashView_ && self->splashView_->superview() && rootView) {
            self->splashView_->superview()->insertSubviewAbove(self->splashView_, rootView);
            VL_LOG_DEBUG("---3333");
        }
        platform::Accessibility::post(platform::Accessibility::Notification::ScreenChanged);
    });
    instance_->setOnFailed([weakSelf](const platform::Error& error) {
        VL_LOG_ERROR("vell render failed:%@", error.description());
        // The reaction changes views, so it is posted to the main queue. The controller is locked
        // there and not before, as it may be gone by the time the block runs.
        platform::DispatchQueue::main()->async([weakSelf, error] {
            auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            self->loadingEndStatus(false, error);
            self->removePlaceholderAndLoading();
            self->addErrorView();
        });
    });
    instance_->setRenderFinish([weakSelf](const std::shared_ptr<platform::View>& rootView) {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        VL_LOG_DEBUG("vell Render Finish...");
        if (rootView) {
            rootView->setClipsToBounds(true);
        }
        // A finished render counts as an appearance, so the page gets its "viewappear" event even
        // if the controller's own appear code came before the bundle arrived.
        self->updateInstanceState(kStateAppeared);
        self->loadingEndStatus(true, std::nullopt);
        self->removePlaceholderAndLoading();
        if (self->skeletonImg_) {
            self->skeletonImg_->removeFromSuperview();
        }
    });
    instance_->setUpdateFinish([weakSelf](const std::shared_ptr<platform::View>&) {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        VL_LOG_DEBUG("vell Update Finish...");
        // Updates report the end of loading as well, so the host's hook can be called several
        // times for one page.
        self->loadingEndStatus(true, std::nullopt);
        self->removePlaceholderAndLoading();
    });
    instance_->setOnJSRuntimeException([weakSelf](const std::string& exception) {
        platform::DispatchQueue::main()->async([weakSelf, exception] {
            auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            self->removePlaceholderAndLoading();
            if (self->skeletonImg_) {
                self->skeletonImg_->removeFromSuperview();
            }
            VL_LOG_INFO("JSRuntimeException, %@", exception);
            // Only an exception whose text shows that creating the instance failed puts up the
            // error view; after others the page stays on screen.
            if (exception.find("createInstance@") != std::string::npos) {
                self->addErrorView();
            }
        });
    });
}

// loadingView_ is detached but its pointer is kept, so its superview tells whether it is still
// showing.
void VellViewController::removePlaceholderAndLoading() {
    if (auto placeholder = placeholderImageView()) {
        placeholder->removeFromSuperview();
    }
    if (loadingView_) {
        loadingView_->removeFromSuperview();
    }
}

// Translates the base controller's codes into page states. Codes not listed change nothing.
void VellViewController::relayAppearCode(int code) {
    switch (code) {
    case kWillAppear:
        if (auto navigation = navigationController()) {
            navigation->setNavigationBarHidden(true, false);
        }
        updateInstanceState(kStateAppeared);
        break;
    case kDidDisappear:
        updateInstanceState(kStateDisappeared);
        break;
    case kDidEnterBackground:
        updateInstanceState(kStateBackground);
        break;
    case kWillEnterForeground:
        updateInstanceState(kStateForeground);
        break;
    default:
        break;
    }
}

// A state the instance already has is dropped, so a finished render followed by an appear code
// fires "viewappear" once. The new state is stored before the event goes out. Appearing and
// disappearing are sent to the "_root" element, foreground and background changes as global
// events.
void VellViewController::updateInstanceState(int64_t state) {
    if (!instance_ || instance_->state() == state) {
        return;
    }
    instance_->setState(state);
    switch (state) {
    case kStateAppeared:
        VL_LOG_INFO("触发viewappear事件");
        instance_->fireEvent("_root", "viewappear");
        break;
    case kStateDisappeared:
        VL_LOG_INFO("触发viewdisappear事件");
        instance_->fireEvent("_root", "viewdisappear");
        break;
    case kStateForeground:
        VL_LOG_INFO("触发enterforeground事件");
        instance_->fireGlobalEvent("enterforeground", platform::Value::dictionary({{"key", platform::Value("value")}}));
        break;
    case kStateBackground:
        VL_LOG_INFO("触发enterbackground事件");
        instance_->fireGlobalEvent("enterbackground", platform::Value::dictionary({{"key", platform::Value("value")}}));
        break;
    default:
        break;
    }
}

// Keeps at most one error view on screen. errorView_ is a weak pointer and the view tree holds the
// view itself, so after a removal either the lock or the superview check lets a new one in.
void VellViewController::addErrorView() {
    if (auto shown = errorView_.lock(); shown && shown->superview()) {
        return;
    }
    std::shared_ptr<platform::View> error;
    if (auto hook = ZEVSingleClass::getInstance()->customerErrorView()) {
        error = hook("");
    }
    // Reached with null both when no hook is installed and when the hook returns nothing; the
    // built-in page then covers the whole view.
    if (!error) {
        const platform::Rect bounds = view()->bounds();
        auto page = ZEVErrorView::initErrorViewWithFrame(platform::Rect{{0, 0}, bounds.size});
        page->setDelegate(std::static_pointer_cast<ZEVErrorViewDelegate>(self()));
        error = page;
    } else if (auto page = std::dynamic_pointer_cast<ZEVErrorView>(error)) {
        page->setDelegate(std::static_pointer_cast<ZEVErrorViewDelegate>(self()));
    }
    view()->addSubview(error);
    errorView_ = error;
}

void VellViewController::onclick_back() {
    if (ctx()) {
        ctx()->finish();
    }
}

void VellViewController::onclick_refresh() {
    if (auto error = errorView_.lock()) {
        error->removeFromSuperview();
    }
    errorView_.reset();
    if (auto hook = ZEVSingleClass::getInstance()->customerLoadingStart()) {
        hook(ctx(), "vell");
    }
    auto placeholder = placeholderImageView();
    // A placeholder still on screen is reused, so repeated refreshes do not stack them.
    if (!placeholder || !placeholder->superview()) {
        ZEVBaseViewController::addPlaceholderView();
    }
    // False: the worker found the repository "main" and refreshes it; true: there is none to refresh.
    if (ctx() && ctx()->refreshRepo("main") == 0) {
        refreshVell();
    }
}

void VellViewController::cancelAction() {
    auto navigation = navigationController();
    if (!navigation) {
        return;
    }
    auto top = navigation->topViewController();
    // Child controllers on the top page mean a page laid over it. That one may be closed even when
    // the stack holds a single page, so this case comes before the count check.
    if (top && !top->children().empty()) {
        VL_LOG_INFO("vell容器- loadingview 关闭当前场景(vell透明页)");
        if (ctx()) {
            ctx()->finish();
        }
        return;
    }
    // The last page of the stack is not closed, since nothing would be left beneath it.
    if (navigation->viewControllers().size() < 2) {
        return;
    }
    VL_LOG_INFO("vell容器- loadingview 关闭当前场景");
    if (ctx()) {
        ctx()->finish();
    }
}

// The swipe needs a page to go back to, so it is refused on the first page of the stack and
// without a navigation controller.
bool VellViewController::gestureRecognizerShouldBegin(platform::GestureRecognizer&) {
    auto navigation = navigationController();
    return navigation && navigation->viewControllers().size() > 1;
}

// Lays a screen-sized layer over the page while it loads. With "x-rightButton" set to "yes" it
// also carries the host's top view or, if the host gives none, a close button.
void VellViewController::addLoadingView() {
    VL_LOG_INFO("addLoadingView");
    const platform::Size screen = mainScreenSize();
    loadingView_ = platform::View::create(platform::Rect{{0, 0}, screen});
    // Clear, so the background colour and the skeleton image show through while the page loads.
    loadingView_->setBackgroundColor(platform::Color::clear());
    view()->addSubview(loadingView_);
    if (param("x-rightButton") != "yes") {
        return;
    }
    if (auto hook = ZEVSingleClass::getInstance()->customerLoadingTop()) {
        if (auto top = hook(ctx())) {
            loadingView_->addSubview(top);
            return;
        }
    }
    const double y = ZEVPageChrome::isNotchedScreen() ? 44 : 20;
    // On a screen 390 wide the button starts at 335 and is 40 wide, which leaves 15 to the right
    // edge.
    cancelBtn_ = platform::Button::create(platform::Rect{{screen.width - 40 - 15, y}, {40, 40}});
    ZEVPageChrome::setCloseImage(*this, cancelBtn_, param("x-closeImageBackgroundResourceName"));
    std::weak_ptr<VellViewController> weakSelf = self();
    cancelBtn_->addTarget(
        weakSelf,
        [weakSelf](platform::Button&) {
            if (auto self = weakSelf.lock()) {
                self->cancelAction();
            }
        },
        platform::Button::TouchUpInside);
    loadingView_->addSubview(cancelBtn_);
}

void VellViewController::addsplashView() {
    VL_LOG_INFO("addsplashView");
    if (param("x-splash") != "yes") {
        return;
    }
    splashView_ = ZEVPageChrome::addSplashView(*this, param("x-splashSeconds"), param("x-splashImgUrl"),
                                               param("x-splashStageUrl"));
}

// Shows the loading state and renders again. An error view still on screen is not touched here;
// the new page's onCreate removes it.
void VellViewController::refreshVell() {
    if (auto hook = ZEVSingleClass::getInstance()->customerLoadingStart()) {
        hook(ctx(), "vell");
    }
    auto placeholder = placeholderImageView();
    if (!placeholder || !placeholder->superview()) {
        ZEVBaseViewController::addPlaceholderView();
    }
    render();
}

// Picks the URL to render: the value of "_vl_tpl" in the stage's URL if it is present and
// permitted, otherwise the stage's URL itself. For the tail "_vl_tpl=a.js&x=1" the equals sign is
// at 7 and the ampersand at 12, so four characters from 8 are taken, "a.js". The result is empty
// only when the chosen text does not form a URL.
std::optional<platform::URL> VellViewController::testURL(const std::string& text) const {
    const size_t mark = text.find("_vl_tpl");
    if (mark == std::string::npos) {
        return platform::URL::make(text);
    }
    const std::string rest = text.substr(mark);
    const size_t equals = rest.find('=');
    if (equals == std::string::npos) {
        return platform::URL::make(text);
    }
    size_t amp = rest.find('&');
    // With no further parameter the value runs to the end of the text.
    if (amp == std::string::npos) {
        amp = rest.size();
    }
    // In "_vl_tpl&x=1" the equals sign belongs to the next parameter, so the template has no
    // value.
    if (amp < equals) {
        return platform::URL::make(text);
    }
    const std::string candidate = rest.substr(equals + 1, amp - equals - 1);
    std::optional<platform::URL> bundle = platform::URL::make(candidate);
    std::optional<platform::URL> stage = platform::URL::make(text);
    // A template runs with the page's native access: only the local service or the stage's own origin
    // may name one.
    const bool sameOrigin = bundle && stage && bundle->scheme() == stage->scheme() && bundle->host() == stage->host() &&
                            bundle->port() == stage->port();
    // A refused template does not fail the page; the stage's own URL is rendered in its place.
    if (!bundle || !(ZEVSingleClass::isLocalServiceURL(*bundle) || sameOrigin)) {
        VL_LOG_ERROR("refused the page template %@: not the local service nor the stage's origin", candidate);
        return stage;
    }
    return bundle;
}

// The notification's content is not looked at, so one post refreshes each of these controllers
// that is alive with its view loaded.
void VellViewController::notificationRefreshInstance(const platform::Notification&) {
    refreshVell();
}

bool VellViewController::prefersStatusBarHidden() const {
    return param("x-horizontalScreen") == "yes";
}

void VellViewController::skeletonImgs() {
    const std::string background = param("x-backgroundColor");
    const std::string skeleton = param("x-skeletonImage");
    VL_LOG_INFO("backgroundColor - %@", background);
    VL_LOG_INFO("skeletonImage - %@", skeleton);
    view()->setBackgroundColor(UIColorHex::colorWithHexString(background.empty() ? "#F3F3F3" : background));
    // A page meant to let others show through gets no skeleton. skeletonImg_ then stays null,
    // which is why the callbacks test it before removing it.
    if (param("x-pluginmodule") == "transparent" || param("x-transparent") == "yes" || skeleton.empty()) {
        return;
    }
    skeletonImg_ = platform::ImageView::create();
    skeletonImg_->setFrame(view()->bounds());
    // Index 0 keeps the image beneath whatever is added to the view later.
    view()->insertSubview(skeletonImg_, 0);
    ZEVPageChrome::setSkeletonImage(*this, skeletonImg_, skeleton);
}

// The one place where the end of loading is told to the host. endStatus_ is set even without a
// hook, and that is what silences the watchdog from viewDidAppear.
void VellViewController::loadingEndStatus(bool status, const std::optional<platform::Error>& error) {
    if (auto hook = ZEVSingleClass::getInstance()->customerLoadingEnd()) {
        hook(ctx(), "vell", status, error);
    }
    endStatus_ = true;
}

// The web container: view loading in the container's fixed order, the appear relay to the page's
// `context` events, the navigation and panel delegates, retry, and the white-screen detector, whose tick
// reads `loadFinish` on its own queue and checks a snapshot on the main queue.
#include "core/web/WebViewController.h"

#include "core/context/ZEVContext.h"
#include "core/extension/UIColorHex.h"
#include "core/facade/ZEVSingleClass.h"
#include "core/page/ZEVPageChrome.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Screen.h"
#include "platform/network/URLCredential.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/KeyboardService.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewAnimation.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

// Given to the page's own request in viewDidLoad.
constexpr double kRequestTimeout = 420;
// How long viewDidAppear waits for an end of loading before it reports one itself.
constexpr double kWatchdogSeconds = 10;
// The progress bar's fade once the load is complete.
constexpr double kProgressFadeDelay = 0.3;
constexpr double kProgressFadeSeconds = 0.5;

// A whole number of at least 1 from a stage parameter, else the default.
int64_t positiveOr(const std::string& text, int64_t fallback) {
    if (text.empty()) {
        return fallback;
    }
    // Zero and negative numbers count as unusable: with a default of 6, "3" gives 3, while "0" and
    // "-2" both give 6.
    int64_t value = platform::Value(text).integerValue();
    return value >= 1 ? value : fallback;
}

// A rectangle as the platform's logs print one.
std::string rectText(const platform::Rect& rect) {
    char text[128];
    // %g drops trailing zeros, so a 375 by 647 rectangle at height 20 prints as {{0, 20}, {375,
    // 647}}. A longer text would be cut at the buffer's end, not overrun it.
    std::snprintf(text, sizeof text, "{{%g, %g}, {%g, %g}}", rect.origin.x, rect.origin.y, rect.size.width,
                  rect.size.height);
    return text;
}

std::string upper(std::string text) {
    for (char& c : text) {
        // std::toupper is undefined for negative values other than EOF, and a plain char can be
        // negative for non-ASCII bytes, hence the cast to unsigned char first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

// Both kinds of observer are registered with callbacks that hold the page weakly, so they do not
// stop this destructor from running; here the registrations themselves are taken back.
WebViewController::~WebViewController() {
    if (webview_ && progressObserver_) {
        webview_->removeEstimatedProgressObserver(progressObserver_);
    }
    for (const auto& token : keyboardTokens_) {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    // A suspended source must be resumed before its release on the platform; ours is simply cancelled.
    if (gcdTimer_) {
        gcdTimer_->cancel();
    }
}

// The page as its own type, for weak captures and delegates. It needs a shared_ptr that already
// owns the page, so it cannot be used in the constructor or the destructor.
std::shared_ptr<WebViewController> WebViewController::self() {
    return std::static_pointer_cast<WebViewController>(shared_from_this());
}

// The script that turns a page grey by setting a filter on its html element. viewDidLoad injects
// it at document end, when that element exists.
std::string WebViewController::getJsStr() {
    return "var filter = '-webkit-filter:grayscale(100%);-moz-filter:grayscale(100%); -ms-filter:grayscale(100%); "
           "-o-filter:grayscale(100%) filter:grayscale(100%);';document.getElementsByTagName('html')[0].style."
           "filter = 'grayscale(100%)';";
}

// Builds the page in an order that later steps rely on: the configuration is complete before the
// web view is made from it, the web view exists before the loading view observes its progress, and
// the white-screen timer comes last.
void WebViewController::viewDidLoad() {
    ZEVBaseViewController::viewDidLoad();
    std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
    const std::shared_ptr<platform::View>& root = view();
    std::string background = param("x-backgroundColor");
    VL_LOG_INFO("backgroundColor - %@", background);
    root->setBackgroundColor(UIColorHex::colorWithHexString(background.empty() ? "#F3F3F3" : background));
    std::string pageUrl = url() ? url()->absoluteString() : std::string();

    std::shared_ptr<platform::WebViewConfiguration> config =
        webConfig_ ? webConfig_ : platform::WebViewConfiguration::create();
    // The user agent is set in one of two places, chosen by the same facade flag: here on the
    // configuration, or further down on the finished web view.
    if (!facade->isUserAgent()) {
        facade->setCustomUserAgentForWKWebViewConfig(*config, pageUrl);
    }
    config->setMinimumFontSize(9);
    config->setUserContentController(platform::UserContentController::create());
    platform::UserScript gray(getJsStr(), platform::UserScriptInjectionTime::AtDocumentEnd, true);
    // The grey script can be asked for by the facade, with a value of at least two characters, or
    // by the page's own parameter below. If both ask, it is added twice, which sets the same style
    // again and changes nothing.
    if (facade->isCustomGray().size() > 1) {
        config->userContentController()->addUserScript(gray);
    }
    if (param("x-grayScreen") == "yes") {
        // The flag lives on the shared facade, so it follows the page that loaded last; that is
        // why the other branch writes false instead of leaving it alone.
        facade->setIsMonochromatic(true);
        config->userContentController()->addUserScript(gray);
    } else {
        facade->setIsMonochromatic(false);
    }
    // The handlers serve the pages only when the worker's port service is off. Each scheme gets
    // its own handler and so its own task list. They must be registered now, since a web view
    // takes its scheme handlers from the configuration it is created with.
    if (platform::Device::current().isSystemVersionAtLeast("13") && !facade->isUsePortService_web()) {
        schemeHandler_ = std::make_shared<WebCustomSchemeHandler>();
        secureSchemeHandler_ = std::make_shared<WebCustomSchemeHandler>();
        config->setURLSchemeHandler(schemeHandler_, "zevhttp", {true, false});
        config->setURLSchemeHandler(secureSchemeHandler_, "zevhttps", {true, true});
    }
    // Media play inline and start without waiting for a user action.
    config->setAllowsInlineMediaPlayback(true);
    config->setMediaTypesRequiringUserActionForPlayback(platform::WebViewConfiguration::kMediaTypeNone);
    webConfig_ = config;

    std::string fullscreen = param("x-fullscreen");
    // A missing x-fullscreen counts as "no" and leaves room for the status bar. With an offset of
    // 44 and a root 800 high, the web view starts at 44 and is 756 high; in full screen it starts
    // at 0 and takes all 800.
    double top = fullscreen.empty() || fullscreen == "no" ? ZEVPageChrome::statusBarOffset() : 0;
    platform::Rect bounds = root->bounds();
    webview_ = platform::WebView::create(platform::Rect(0, top, bounds.size.width, bounds.size.height - top), config);
    VL_LOG_INFO("self.view.frame=%@,  webview.frame=%@", rectText(root->frame()), rectText(webview_->frame()));
    VL_LOG_INFO("页面 %@,x-fullscreen--->%@", pageUrl, fullscreen);
    if (param("x-horizontalScreen") == "yes") {
        auto screen = platform::Screen::main().bounds();
        // Width and height are swapped before the quarter turn, so that the turned view covers the
        // upright screen: on a 375 by 812 screen the bounds become 812 by 375. The bounds are set,
        // not the frame, because a frame is not meaningful under a rotation.
        webview_->setBounds(platform::Rect(0, 0, screen.height, screen.width));
        webview_->setTransform(root->transform().rotated(M_PI / 2));
    }
    if (facade->isUserAgent()) {
        facade->setCustomUserAgentForWKWebView(*webview_, pageUrl);
    }
    std::shared_ptr<WebViewController> me = self();
    if (param("x-backGestures") == "yes") {
        webview_->setAllowsBackForwardNavigationGestures(true);
        if (std::shared_ptr<platform::NavigationController> navigation = navigationController()) {
            // As the delegate, the page lets the pop gesture begin and run beside others, through
            // the two gesture methods below. didFinishNavigation takes the delegate away again.
            navigation->interactivePopGestureRecognizer()->setDelegate(
                std::static_pointer_cast<platform::GestureRecognizerDelegate>(me));
        }
    }
    // The container's background shows through until the page draws.
    webview_->setOpaque(false);
    webview_->setBackgroundColor(platform::Color::clear());
    webview_->scrollView().setOpaque(false);
    webview_->scrollView().setBackgroundColor(platform::Color::clear());
    // The frame above already leaves out the status bar, so an automatic inset would move the
    // content down a second time.
    webview_->scrollView().setContentInsetAdjustmentBehavior(
        platform::WebScrollView::ContentInsetAdjustmentBehavior::Never);
    // Set before loadRequest, so that the first navigation's calls already reach this page.
    webview_->setNavigationDelegate(me);
    webview_->setUIDelegate(me);

    root->addSubview(webview_);
    // The web view was just added on top of everything else; the placeholder must go back above it
    // to cover the page while it loads.
    if (std::shared_ptr<platform::ImageView> placeholder = placeholderImageView();
        placeholder && placeholder->superview()) {
        placeholder->superview()->bringSubviewToFront(placeholder);
    }
    // Without a URL nothing is loaded, but the rest of the container is still built. The local
    // cache is skipped for the page itself.
    if (url()) {
        platform::URLRequest request(*url(), platform::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData,
                                     kRequestTimeout);
        // Both calls change the request's header fields and so must come before it is handed to
        // the web view.
        facade->setAuthTokenForHTTPHeaderField(request);
        facade->setStageTypeForHTTPHeaderField(request, "web");
        webview_->loadRequest(request);
    }

    std::string skeleton = param("x-skeletonImage");
    if (!skeleton.empty()) {
        skeletonImg_ = platform::ImageView::create();
        // The skeleton lies over the web view alone and stays until removeLoadingMarks takes it
        // down, after a finish or a failure.
        skeletonImg_->setFrame(webview_->bounds());
        root->insertSubviewAbove(skeletonImg_, webview_);
        ZEVPageChrome::setSkeletonImage(*this, skeletonImg_, skeleton);
    }
    // A splash replaces the whole loading view: no progress observer, progress bar or close button
    // is made then.
    if (param("x-splash") == "yes") {
        addsplashView();
    } else {
        addLoadingView();
    }

    // This reference is shared by the appear callback and the keyboard observers. The page stores
    // the callback itself, so a strong capture would keep the page alive for good.
    std::weak_ptr<WebViewController> weak = me;
    setAppearCallback([weak](int code) {
        if (std::shared_ptr<WebViewController> page = weak.lock()) {
            page->relayAppear(code);
        }
    });

    if (param("x-canShowNavigation") == "yes") {
        VL_LOG_INFO("web容器- 场景参数 x-canShowNavigation value yes");
        showNavigationBar();
    }
    for (const char* name :
         {platform::KeyboardService::kWillShowNotification, platform::KeyboardService::kDidShowNotification,
          platform::KeyboardService::kWillHideNotification, platform::KeyboardService::kDidHideNotification}) {
        // The tokens are kept because the destructor needs them to remove the observers.
        keyboardTokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            name, platform::Value(), [weak](const platform::Notification& note) {
                if (std::shared_ptr<WebViewController> page = weak.lock()) {
                    page->keyboarkShowEvent(note);
                }
            }));
    }
    std::string check = param("x-checkWhitePixel");
    VL_LOG_INFO("web容器白屏检测-->x-checkWhitePixel:%@", check);
    // The check is on unless refused: a missing parameter starts the timer, while "no", "No" and
    // "NO" all prevent it.
    if (upper(check) != "NO") {
        createGCDTimer();
    }
}

// Styles the bar and fills in the page's back button and title. It does not unhide the bar;
// keyboarkShowEvent does that as the keyboard comes and goes. Without a navigation controller only
// the item is prepared.
void WebViewController::showNavigationBar() {
    if (std::shared_ptr<platform::NavigationController> navigation = navigationController()) {
        std::shared_ptr<platform::NavigationBar> bar = navigation->navigationBar();
        // Plain calls: the framework's bar setters stand behind them on every system version.
        bar->setBarTintColor(platform::Color::white());
        bar->setBackgroundColor(platform::Color::black());
        platform::TextAttributes title;
        title.foregroundColor = platform::Color::black();
        bar->setTitleTextAttributes(title);
        bar->setTranslucent(false);
    }
    std::weak_ptr<WebViewController> weak = self();
    auto back =
        platform::BarButtonItem::withImage(imageNamed("navback", "ZEVCoreSource.bundle"),
                                           platform::BarButtonItem::Style::Plain, [weak](platform::BarButtonItem&) {
                                               if (std::shared_ptr<WebViewController> page = weak.lock()) {
                                                   page->navbackClick();
                                               }
                                           });
    back->tintColor = platform::Color::black();
    navigationItem().setLeftBarButtonItem(back);
    titleLabel_ = platform::Label::create(platform::Rect(0, 0, 250, 44));
    titleLabel_->setBackgroundColor(platform::Color::clear());
    // The system font may have no variant with the bold trait; the bold weight of the same size
    // stands in then.
    std::optional<platform::Font> bold = platform::Font::systemFont(17).withTraits(platform::Font::kTraitBold);
    titleLabel_->setFont(bold ? *bold : platform::Font::systemFont(17, platform::Font::kWeightBold));
    titleLabel_->setTextColor(platform::Color::black());
    titleLabel_->setTextAlignment(platform::ParagraphStyle::Alignment::Center);
    // The page leaves its title in the session under this key. It may be written later than this,
    // so keyboarkShowEvent reads it again.
    titleLabel_->setText(ctx() ? ctx()->sessionGetString("iosPageTitle") : std::string());
    navigationItem().titleView = titleLabel_;
}

// Turns the container's life-cycle codes into events the page can listen for, and pauses the
// white-screen timer while the app is in the background. The scripts rely on a `context` object in
// the page that holds the event objects.
void WebViewController::relayAppear(int code) {
    switch (code) {
    case kDidAppear:
        runScript("window.dispatchEvent(context.eventAppear);");
        break;
    case kDidDisappear:
        runScript("window.dispatchEvent(context.eventDisappear);");
        break;
    case kDidEnterBackground:
        runScript("window.dispatchEvent(context.enterbackground);");
        // A dispatch source counts its suspensions, and resuming one that is not suspended is a
        // crash. The flag keeps the calls in pairs: two background codes in a row suspend once,
        // and a first activation without a background resumes nothing.
        if (gcdTimer_ && !timerSuspend_.load()) {
            timerSuspend_.store(true);
            gcdTimer_->suspend();
        }
        break;
    case kWillEnterForeground:
        runScript("window.dispatchEvent(context.enterforeground);");
        break;
    case kDidBecomeActive:
        // The timer resumes when the app is active, not already on entering the foreground.
        if (gcdTimer_ && timerSuspend_.load()) {
            timerSuspend_.store(false);
            gcdTimer_->resume();
        }
        break;
    default:
        break;
    }
}

// Sends a script without waiting for its result; a script error goes unnoticed. Before the web
// view exists it does nothing.
void WebViewController::runScript(const std::string& script) {
    if (webview_) {
        webview_->evaluateJavaScript(script, nullptr);
    }
}

void WebViewController::viewDidAppear(bool animated) {
    ZEVBaseViewController::viewDidAppear(animated);
    std::weak_ptr<WebViewController> weak = self();
    // Each appearance arms one of these waits. It does nothing if the page is gone or an end was
    // already reported by then, so a page that loads in 3 seconds is not reported again at 10.
    platform::DispatchQueue::main()->after(kWatchdogSeconds, [weak] {
        std::shared_ptr<WebViewController> page = weak.lock();
        if (page && !page->endStatus_) {
            // The finish never came: as the page container does, the host hears that loading is over
            // (the flag) and why (the error).
            page->loadingEndStatus(
                true, platform::Error(platform::Error::kCocoaErrorDomain, 204,
                                      platform::Value::dictionary({{"errorInfo", "renderFinish is no trigger"}})));
        }
    });
}

// Reports the end of loading to the host: first the loading hook with the outcome, then the timing
// point with the time since the facade's show time. The callers test endStatus_ first, so the
// first outcome wins, whether it is a finish, a failure or the wait in viewDidAppear.
void WebViewController::loadingEndStatus(bool status, const std::optional<platform::Error>& error) {
    std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
    if (auto hook = facade->customerLoadingEnd()) {
        hook(ctx(), "web", status, error);
    }
    // Set even when the host gave no hook, because it marks the end as dealt with, not as heard.
    endStatus_ = true;
    if (auto point = facade->loadingPoint()) {
        point(stageId(), title(), facade->getTimeDifferenceWithStartTime(facade->pointShowTime()));
    }
}

// Starts the repeated white-screen check. Each tick goes from the timer's queue to
// whiteCheckOnMain, which adds to the facade's count until the limit brings up the error view.
void WebViewController::createGCDTimer() {
    std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
    facade->setWhiteScreensCount(0);
    gcdTimer_ = platform::DispatchSourceTimer::create(platform::DispatchQueue::concurrent("gcdTimer"));
    std::string period = param("x-checkWhitePixelTime");
    VL_LOG_INFO("x-checkWhitePixelTime:%@", period);
    // With neither parameter given, a check runs every 6 seconds and the second white result shows
    // the error view.
    checkPeriod_ = static_cast<double>(positiveOr(period, 6));
    std::string count = param("x-checkWhitePixelCount");
    VL_LOG_INFO("x-checkWhitePixelCount:%@", count);
    checkLimit_ = positiveOr(count, 2);
    std::string scale = param("x-checkWhitePixelScale");
    // The text must have at least two characters to count: "95" gives 95, while "9" falls back to
    // 99.9 like a missing value.
    checkScale_ = scale.size() >= 2 ? static_cast<float>(platform::Value(scale).doubleValue()) : 99.9f;
    std::weak_ptr<WebViewController> weak = self();
    // The first tick is due at once, but it passes without a check as long as no load has
    // finished.
    gcdTimer_->setTimer(0, checkPeriod_, 0);
    gcdTimer_->setEventHandler([weak] {
        std::shared_ptr<WebViewController> page = weak.lock();
        if (!page || !page->loadFinish_.load()) {
            return;
        }
        // Web view and views may be touched on the main thread only. The block captures the weak
        // reference again, so a page closed in the meantime is not kept alive by a waiting check.
        platform::DispatchQueue::main()->async([weak] {
            if (std::shared_ptr<WebViewController> page = weak.lock()) {
                page->whiteCheckOnMain();
            }
        });
    });
    // Dispatch timers are created suspended, so without this call no tick would come.
    // timerSuspend_ tracks only the later pauses made by relayAppear.
    gcdTimer_->resume();
}

// One check, made in one of two ways. From system version 11 on a snapshot is compared by the
// facade; before that the page is asked for its title. Both answer later, so the page is looked up
// again through the weak reference.
void WebViewController::whiteCheckOnMain() {
    std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
    std::weak_ptr<WebViewController> weak = self();
    if (!platform::Device::current().isSystemVersionAtLeast("11")) {
        // No snapshots to compare: a page that answers no title is taken for a white screen.
        webview_->evaluateJavaScript(
            "document.title", [weak](const platform::Value& result, const platform::Error& error) {
                VL_LOG_INFO("document.title:%@;%@", result.isNil() ? std::string("(null)") : result.stringValue(),
                            error ? error.localizedDescription() : std::string("(null)"));
                std::shared_ptr<WebViewController> page = weak.lock();
                // An empty title is still an answer; only nil or an error counts as white. This
                // road shows the error view at the first such answer, without the count or the
                // limit.
                if (page && (result.isNil() || error)) {
                    page->addErrorView();
                }
            });
        return;
    }
    // The result is 0 for a page that has drawn, 1 for a white one, and another value when it
    // cannot be told yet. Only 1 adds to the count.
    facade->contrastScreenshotOnWebview(webview_, checkScale_, [weak, facade](int64_t result) {
        std::shared_ptr<WebViewController> page = weak.lock();
        if (!page) {
            return;
        }
        if (result == 0) {
            VL_LOG_INFO("页面加载完成");
        } else if (result == 1) {
            VL_LOG_INFO("页面加载失败");
            facade->setWhiteScreensCount(facade->whiteScreensCount() + 1);
            // With a limit of 2, the first white result makes the count 1 and changes nothing on
            // screen; the second makes it 2 and shows the error view.
            if (facade->whiteScreensCount() >= page->checkLimit_) {
                page->addErrorView();
            }
        } else {
            VL_LOG_INFO("页面加载未完成");
        }
    });
}

// Looks for the image as a png inside a resource bundle of the app: "navback" is read as
// navback.png in the folder ZEVCoreSource.bundle.
std::shared_ptr<const platform::Image> WebViewController::imageNamed(const std::string& name,
                                                                     const std::string& bundle) {
    return platform::Image::named(name + ".png", platform::Bundle::main()->bundlePath() + "/" + bundle);
}

// The container does not leave the page by itself. It closes the keyboard and sends an event, and
// the page decides what going back means.
void WebViewController::navbackClick() {
    view()->endEditing(true);
    runScript("window.dispatchEvent(context.eventBack);");
}

// Ties the navigation bar to the keyboard on pages with x-canShowNavigation: it slides in when the
// keyboard is about to show and out when it is about to hide. The two "did" notifications only set
// the dismiss mode again, which makes a drag close the keyboard.
void WebViewController::keyboarkShowEvent(const platform::Notification& notification) {
    if (webview_) {
        webview_->scrollView().setKeyboardDismissMode(platform::WebScrollView::KeyboardDismissMode::OnDrag);
    }
    bool canShow = param("x-canShowNavigation") == "yes";
    std::shared_ptr<platform::NavigationController> navigation = navigationController();
    if (notification.name == platform::KeyboardService::kWillShowNotification && canShow) {
        if (titleLabel_) {
            // Read anew each time, since the page may have changed its title in the session since
            // the bar was built.
            titleLabel_->setText(ctx() ? ctx()->sessionGetString("iosPageTitle") : std::string());
        }
        if (navigation) {
            navigation->setNavigationBarHidden(false, true);
        }
    } else if (notification.name == platform::KeyboardService::kWillHideNotification && canShow) {
        if (navigation) {
            navigation->setNavigationBarHidden(true, true);
        }
    }
}

// Ends the white-screen checks when the page leaves the screen. Cancelling is final for a dispatch
// source, unlike the pause made in relayAppear.
void WebViewController::viewWillDisappear(bool animated) {
    ZEVBaseViewController::viewWillDisappear(animated);
    if (gcdTimer_) {
        gcdTimer_->cancel();
    }
    // Asking for the view of a controller that has not loaded it would load it; the check avoids
    // building the page just to close a keyboard.
    if (isViewLoaded()) {
        view()->endEditing(true);
    }
}

// Puts the scroll view back to its origin, from whatever offset it had while the keyboard was up.
void WebViewController::keyboardWillHide() {
    if (webview_) {
        webview_->scrollView().setContentOffset(platform::Point(0, 0));
    }
}

// The close button's action. It finishes the stage only if another controller lies below this one;
// the first page of a stack has nothing to return to and stays.
void WebViewController::cancelAction() {
    std::shared_ptr<platform::NavigationController> navigation = navigationController();
    if (navigation && navigation->viewControllers().size() > 1) {
        VL_LOG_INFO("web容器- loadingview 关闭当前场景");
        if (ctx()) {
            ctx()->finish();
        }
    }
}

bool WebViewController::gestureRecognizerShouldBegin(platform::GestureRecognizer&) {
    return true;
}

// Lets the navigation controller's pop gesture work together with the web view's own gestures,
// which would otherwise compete for the same swipe.
bool WebViewController::shouldRecognizeSimultaneously(platform::GestureRecognizer&, platform::GestureRecognizer&) {
    return true;
}

void WebViewController::addsplashView() {
    VL_LOG_INFO("addsplashView");
    splashView_ = ZEVPageChrome::addSplashView(*this, param("x-splashSeconds"), param("x-splashImgUrl"),
                                               param("x-splashStageUrl"));
}

// Builds what is shown while the page loads: a close button or the host's own top view, and a
// progress bar, each only when its parameter is "yes". Must run after the web view is created,
// since it observes its progress.
void WebViewController::addLoadingView() {
    VL_LOG_INFO("x-progressBar=%@, x-progressBarHeight=%@, x-progressBarPgColor=%@, x-progressBarBgColor=%@, "
                "x-rightButton=%@,  x-closeImageBackgroundResourceName=%@",
                param("x-progressBar"), param("x-progressBarHeight"), param("x-progressBarPgColor"),
                param("x-progressBarBgColor"), param("x-rightButton"), param("x-closeImageBackgroundResourceName"));
    std::weak_ptr<WebViewController> weak = self();
    // Registered whether or not there is a bar; progressChanged ignores the values without one.
    // The destructor removes it through the kept token.
    progressObserver_ = webview_->addEstimatedProgressObserver([weak](double value) {
        if (std::shared_ptr<WebViewController> page = weak.lock()) {
            page->progressChanged(value);
        }
    });
    double width = platform::Screen::main().bounds().width;
    if (param("x-rightButton") == "yes") {
        VL_LOG_INFO("loadingView-rightButton show");
        std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
        // The host's view is used if there is a hook and it returns one. If either is missing, the
        // condition fails and the built-in button is made, so at most one of the two exists.
        if (auto hook = facade->customerLoadingTop(); hook && (loadingViewTop_ = hook(ctx()))) {
            view()->addSubview(loadingViewTop_);
        } else {
            // The button is 40 wide and keeps 15 to the right edge: on a screen 375 wide it starts
            // at 320. The top is lower on screens with a notch.
            cancelBtn_ = platform::Button::create(
                platform::Rect(width - 40 - 15, ZEVPageChrome::isNotchedScreen() ? 44 : 20, 40, 40));
            ZEVPageChrome::setCloseImage(*this, cancelBtn_, param("x-closeImageBackgroundResourceName"));
            cancelBtn_->addAction(
                [weak](platform::Button&) {
                    if (std::shared_ptr<WebViewController> page = weak.lock()) {
                        page->cancelAction();
                    }
                },
                platform::Button::TouchUpInside);
            view()->addSubview(cancelBtn_);
        }
    }
    if (param("x-progressBar") == "yes") {
        VL_LOG_INFO("loadingView-progressBar show");
        double y = platform::Value(param("x-progressBarY")).doubleValue();
        // A missing, zero or negative position falls back to the same height as the close button's
        // top.
        if (y <= 0) {
            y = ZEVPageChrome::isNotchedScreen() ? 44 : 20;
        }
        int64_t height = platform::Value(param("x-progressBarHeight")).integerValue();
        // A bar less than one unit high could not be seen, so "0" gives the default of 2.
        if (height < 1) {
            height = 2;
        }
        progress_ = ZEVProgressView::initWithFrame(platform::Rect(0, y, width, static_cast<double>(height)));
        // Only a parameter that is not there at all takes the default; an empty one reads as clear.
        auto colour = [this](const char* key, const char* fallback) {
            bool present = ctx() && ctx()->rawContext() && ctx()->rawContext()->Params.count(key) > 0;
            std::string value = present ? param(key) : std::string(fallback);
            return UIColorHex::colorWithHexString(value);
        };
        progress_->setProgressTintColor(colour("x-progressBarPgColor", "#87CEFA"));
        platform::Color track = colour("x-progressBarBgColor", "#FFFFFF");
        progress_->setTrackTintColor(track);
        progress_->setBackgroundColor(track);
        view()->addSubview(progress_);
    }
}

// Moves the bar with the load. At 1 the bar fades out, and the completion then removes it along
// with the host's top view or the close button.
void WebViewController::progressChanged(double value) {
    if (!progress_) {
        return;
    }
    progress_->setAlpha(1);
    progress_->setProgress(static_cast<float>(value), true);
    VL_LOG_INFO("webview progress = %f", value);
    // Values below 1 only move the bar; from here on the load counts as complete.
    if (value < 1) {
        return;
    }
    std::weak_ptr<WebViewController> weak = self();
    // The animation blocks hold the bar itself, so the fade can end properly even if the page is
    // closed meanwhile. The page is held weakly and only needed for the other loading views.
    std::shared_ptr<ZEVProgressView> bar = progress_;
    platform::View::animate(
        kProgressFadeSeconds, kProgressFadeDelay, platform::ViewAnimationOptions::kCurveEaseOut,
        [bar] { bar->setAlpha(0); },
        [weak, bar](bool) {
            // Set back without animation, as the bar is invisible by now.
            bar->setProgress(0, false);
            bar->removeFromSuperview();
            std::shared_ptr<WebViewController> page = weak.lock();
            if (!page) {
                return;
            }
            if (page->loadingViewTop_) {
                page->loadingViewTop_->setHidden(true);
                page->loadingViewTop_->removeFromSuperview();
            } else if (page->cancelBtn_) {
                page->cancelBtn_->setHidden(true);
                page->cancelBtn_->removeFromSuperview();
            }
            VL_LOG_INFO("loadingView hidden and remove");
        });
}

// The single place where the error view is put up, used by the navigation failures and by the
// white-screen check. The host may supply the view; otherwise the built-in one is shown with this
// page as its delegate.
void WebViewController::addErrorView() {
    // Stops the timer's ticks from checking the page behind the error view. The next
    // didFinishNavigation turns them on again.
    loadFinish_.store(false);
    // Repeated failures show one error view.
    if (std::shared_ptr<platform::View> shown = errorView_.lock(); shown && shown->superview()) {
        return;
    }
    std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
    std::shared_ptr<platform::View> shown;
    // A hook that returns no view is treated like no hook at all.
    if (auto hook = facade->customerErrorView()) {
        shown = hook("");
    }
    if (!shown) {
        ownErrorView_ = ZEVErrorView::initErrorViewWithFrame(view()->bounds());
        ownErrorView_->setDelegate(std::static_pointer_cast<ZEVErrorViewDelegate>(self()));
        shown = ownErrorView_;
    }
    // Added before it is remembered: the parent view keeps the host's view alive, as errorView_
    // alone would not.
    view()->addSubview(shown);
    errorView_ = shown;
}

void WebViewController::onclick_back() {
    if (ctx()) {
        ctx()->finish();
    }
}

// Retry. The error view goes first, so that a new failure can show one again; then the host hears
// that loading starts, the placeholder returns to cover the page, and only then is the page loaded
// again.
void WebViewController::onclick_refresh() {
    if (std::shared_ptr<platform::View> shown = errorView_.lock()) {
        shown->removeFromSuperview();
    }
    errorView_.reset();
    ownErrorView_.reset();
    if (auto hook = ZEVSingleClass::getInstance()->customerLoadingStart()) {
        hook(ctx(), "web");
    }
    std::shared_ptr<platform::ImageView> placeholder = placeholderImageView();
    // The placeholder is added only if it is not on screen, so that repeated retries do not stack
    // several of them.
    if (!placeholder || !placeholder->superview()) {
        addPlaceholderView();
    }
    if (ctx()) {
        VL_LOG_INFO(" >>>>>> self.ctx 存在 self.stageId :%@", stageId());
        ctx()->replaceStage(stageId());
    }
    if (webview_) {
        // Loads the page from its server again instead of taking what the cache holds.
        webview_->reloadFromOrigin();
    }
}

// A turned page is laid out over the whole screen, where an upright status bar would lie across
// its side.
bool WebViewController::prefersStatusBarHidden() const {
    return param("x-horizontalScreen") == "yes";
}

// Takes down what covers the web view during loading. Each finish and failure calls it, and
// removing a view that is already off the screen does nothing.
void WebViewController::removeLoadingMarks() {
    if (std::shared_ptr<platform::ImageView> placeholder = placeholderImageView()) {
        placeholder->removeFromSuperview();
    }
    if (skeletonImg_) {
        skeletonImg_->removeFromSuperview();
    }
}

void WebViewController::didStartProvisionalNavigation(platform::WebView&,
                                                      const std::shared_ptr<platform::Navigation>&) {
    VL_LOG_INFO("%s", "webView:didStartProvisionalNavigation:");
}

void WebViewController::didReceiveServerRedirectForProvisionalNavigation(platform::WebView&,
                                                                         const std::shared_ptr<platform::Navigation>&) {
    VL_LOG_INFO("%s", "webView:didReceiveServerRedirectForProvisionalNavigation:");
}

void WebViewController::didCommitNavigation(platform::WebView&, const std::shared_ptr<platform::Navigation>&) {
    VL_LOG_INFO("%s", "webView:didCommitNavigation:");
}

void WebViewController::didFinishNavigation(platform::WebView&, const std::shared_ptr<platform::Navigation>&) {
    VL_LOG_INFO("%s", "webView:didFinishNavigation:");
    // If the wait in viewDidAppear already reported an end, a late finish does not report a second
    // one, but still does everything below.
    if (!endStatus_) {
        loadingEndStatus(true, std::nullopt);
    }
    removeLoadingMarks();
    if (param("x-backGestures") == "yes") {
        if (std::shared_ptr<platform::NavigationController> navigation = navigationController()) {
            // An empty weak pointer clears the delegate, so the page's two gesture methods are no
            // longer asked once the load is finished.
            navigation->interactivePopGestureRecognizer()->setDelegate(
                std::weak_ptr<platform::GestureRecognizerDelegate>());
        }
    }
    // These two switch off the long-press menu and text selection. They are styles on the current
    // document, so they must be set again after each load.
    runScript("document.documentElement.style.webkitTouchCallout='none';");
    runScript("document.documentElement.style.webkitUserSelect='none';");
    // Opens the gate for the white-screen timer. It comes last, so no tick checks a page whose
    // loading marks are still up.
    loadFinish_.store(true);
}

// The load failed before any content arrived, for example because the server could not be reached.
void WebViewController::didFailProvisionalNavigation(platform::WebView&, const std::shared_ptr<platform::Navigation>&,
                                                     const platform::Error& error) {
    VL_LOG_INFO("%s, error:%@", "webView:didFailProvisionalNavigation:withError:", error.localizedDescription());
    if (!endStatus_) {
        loadingEndStatus(false, error);
    }
    // The marks come off before the error view is added, otherwise the placeholder could stay over
    // or under it.
    removeLoadingMarks();
    addErrorView();
}

// The load failed after content had begun to arrive, so part of the page may already be drawn. The
// error view then covers it.
void WebViewController::didFailNavigation(platform::WebView&, const std::shared_ptr<platform::Navigation>&,
                                          const platform::Error& error) {
    VL_LOG_INFO("%s, error:%@", "webView:didFailNavigation:withError:", error.localizedDescription());
    if (!endStatus_) {
        loadingEndStatus(false, error);
    }
    removeLoadingMarks();
    addErrorView();
}

// Decides on certificate questions. Only a server trust question from the local host goes to the
// facade's check; all others get the system's default handling. Each path calls the handler
// exactly once, as WebKit requires.
void WebViewController::didReceiveAuthenticationChallenge(platform::WebView&,
                                                          const platform::URLAuthenticationChallenge& challenge,
                                                          ChallengeHandler completionHandler) {
    using Disposition = platform::URLAuthenticationChallenge::Disposition;
    VL_LOG_INFO("WKWebView didReceiveAuthenticationChallenge: %@", challenge.host());
    if (challenge.authenticationMethod() == platform::URLAuthenticationChallenge::kServerTrustMethod &&
        challenge.host() == "127.0.0.1") {
        if (ZEVSingleClass::getInstance()->verifyServerCertInfoWithChallenge(challenge)) {
            std::shared_ptr<platform::URLCredential> credential =
                platform::URLCredential::forTrust(challenge.serverTrust());
            // Without a credential to hand over, the system decides in the usual way.
            completionHandler(credential ? Disposition::UseCredential : Disposition::PerformDefaultHandling,
                              credential);
        } else {
            // A certificate the facade does not accept ends the connection instead of falling back
            // to the system's judgement.
            completionHandler(Disposition::CancelAuthenticationChallenge, nullptr);
        }
        return;
    }
    completionHandler(Disposition::PerformDefaultHandling, nullptr);
}

void WebViewController::runJavaScriptAlertPanel(platform::WebView&, const std::string& message,
                                                const platform::SecurityOrigin&,
                                                std::function<void()> completionHandler) {
    auto alert = platform::AlertController::create("提示", message);
    // The page's script stands still until the handler is called, so the call is tied to the
    // alert's only button.
    alert->addAction(
        platform::AlertAction::create("确定", platform::AlertAction::Style::Default,
                                      [completionHandler](platform::AlertAction&) { completionHandler(); }));
    present(alert, true);
}

void WebViewController::runJavaScriptConfirmPanel(platform::WebView&, const std::string& message,
                                                  const platform::SecurityOrigin&,
                                                  std::function<void(bool)> completionHandler) {
    auto alert = platform::AlertController::create("提示", message);
    // The script's confirm() returns what is passed here: false for the cancel button, true for
    // the other. One press closes the panel, so the handler is called once.
    alert->addAction(
        platform::AlertAction::create("取消", platform::AlertAction::Style::Cancel,
                                      [completionHandler](platform::AlertAction&) { completionHandler(false); }));
    alert->addAction(
        platform::AlertAction::create("确定", platform::AlertAction::Style::Default,
                                      [completionHandler](platform::AlertAction&) { completionHandler(true); }));
    present(alert, true);
}

void WebViewController::runJavaScriptTextInputPanel(platform::WebView&, const std::string& prompt,
                                                    const std::string& defaultText, const platform::SecurityOrigin&,
                                                    std::function<void(std::optional<std::string>)> completionHandler) {
    auto alert = platform::AlertController::create(prompt, "");
    alert->addTextField([defaultText](platform::AlertTextField& field) { field.placeholder = defaultText; });
    // The alert holds its action, and the action holds this lambda. A strong reference to the
    // alert would close a circle and keep it alive after it was dismissed.
    std::weak_ptr<platform::AlertController> weakAlert = alert;
    alert->addAction(platform::AlertAction::create(
        "确定", platform::AlertAction::Style::Default, [completionHandler, weakAlert](platform::AlertAction&) {
            std::shared_ptr<platform::AlertController> shown = weakAlert.lock();
            // If the alert or its field is gone, the script receives an empty string and not the
            // missing value that stands for a cancelled prompt.
            completionHandler(shown && !shown->textFields().empty()
                                  ? std::optional<std::string>(shown->textFields()[0]->text)
                                  : std::optional<std::string>(std::string()));
        }));
    present(alert, true);
}

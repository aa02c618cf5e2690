/*
 * Gives pages opened through the router their shared behaviour: appearance reporting, a
 * placeholder image, screenshot and recording warnings, status bar style and image loading. Each
 * of the four appearance methods does its own work and then calls relay, which runs the first
 * matching row of kRelay; a row may send a code to the appear callback and call an appearance
 * method on the page under a transparent child page. That pair of pages is found through weak
 * copies in each page, backed by the shared facade, while two file-level flags carry state between
 * events. Options read through param count only once a context is set.
 */
#include "core/page/ZEVBaseViewController.h"

#include "core/context/ZEVContext.h"
#include "core/facade/ZEVSingleClass.h"
#include "core/kits/ZEVImageKit.h"
#include "core/router/ZEVCoreObjects.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Set when the parent's did-appear arrives while it still has children. The transparent page's
// next did-appear then reports only itself, without sending the parent another did-disappear.
// Shared by all pages, so an ordinary page's did-appear clears it too.
bool relayParentStillCovered = false;
// Set when the parent's will-appear arrives after its hand-back was already used up (manual flag
// 2). The child's next will-appear then reports only itself and leaves the parent alone.
bool relayParentRevisited = false;

// The platform's integer reading of a text: the leading number, 0 without one.
long long integerValue(const std::string& text) {
    // Trailing text is ignored, so "120px" gives 120 and "12.9" gives 12. A number too large for
    // the type is clamped to its limit instead of wrapping.
    return std::strtoll(text.c_str(), nullptr, 10);
}

// A placeholder name is joined under the main bundle's "assets" folder: only a plain file name may be.
bool isPlainFileName(const std::string& name) {
    // "splash.png" passes, while "../splash.png" fails on the slash. An embedded null is refused
    // because a C file call would end the path there and open a different name from the one
    // tested.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

} // namespace

// One row of the transparent-page relay: the event, the condition on the page, and what it does (its
// codes included). Rows are tried in order; the first whose condition holds applies.
struct ZEVBaseViewController::RelayRow {
    // The functions are plain pointers, so row lambdas can't capture; state has to come from the
    // page, the facade or the two file-level flags.
    Event event;
    bool (*condition)(ZEVBaseViewController& page);
    void (*action)(ZEVBaseViewController& page);
};

// Row order is part of the logic: within an event, narrow conditions come before wider ones, and
// an unconditional row ends the group. Opening child T over page P runs: T will-appear, P
// will-disappear, T did-appear, P did-disappear. Removing T runs the mirror image: T
// will-disappear, P will-appear, T did-disappear, P did-appear. The calls on P are made by T's
// rows. They run P's whole virtual method, so its observers, entry and exit hooks and brightness
// handling run again as well.
const ZEVBaseViewController::RelayRow ZEVBaseViewController::kRelay[] = {
    // Will appear.
    {Event::WillAppear,
     [](ZEVBaseViewController& x) {
         // Flag 1 means the transparent page has just handed the screen back from its
         // will-disappear row. The action moves it to 2, so one hand-back gives the parent one
         // will-appear code.
         auto t = x.transparentVC();
         return x.isParentPage() && t && t->manualFlag() == 1;
     },
     [](ZEVBaseViewController& x) {
         x.logRelay("透明页父页viewWillAppear->%@");
         if (auto t = x.transparentVC()) {
             t->setManualFlag(2);
         }
         x.giveCode(kWillAppear);
     }},
    {Event::WillAppear,
     [](ZEVBaseViewController& x) {
         // With flag 2 the parent sends no code and only notes the revisit for its child's
         // will-appear. With any other flag value the next row keeps the parent silent, since the
         // child on top reports instead.
         auto t = x.transparentVC();
         return x.isParentPage() && t && t->manualFlag() == 2;
     },
     [](ZEVBaseViewController&) { relayParentRevisited = true; }},
    {Event::WillAppear, [](ZEVBaseViewController& x) { return x.isParentPage(); }, [](ZEVBaseViewController&) {}},
    {Event::WillAppear, [](ZEVBaseViewController& x) { return x.isChildOfTopPage() && relayParentRevisited; },
     [](ZEVBaseViewController& x) {
         x.logRelay("透明页viewWillAppear->%@");
         x.giveCode(kWillAppear);
         // Used once: left set, it would make a later child skip recording its pair and telling
         // its parent.
         relayParentRevisited = false;
     }},
    {Event::WillAppear, [](ZEVBaseViewController& x) { return x.isChildOfTopPage(); },
     [](ZEVBaseViewController& x) {
         auto parent = std::dynamic_pointer_cast<ZEVBaseViewController>(x.parent());
         // The pair must be stored before the parent is called below. The parent recognises itself
         // by looking the pair up, through the facade when it has no live copy of its own;
         // otherwise it could take the ordinary page's row.
         x.setTrsParentVC(parent);
         x.setTransparentVC(std::static_pointer_cast<ZEVBaseViewController>(x.shared_from_this()));
         x.logRelay("透明页viewWillAppear->%@");
         x.giveCode(kWillAppear);
         if (parent) {
             parent->viewWillDisappear(false);
         }
     }},
    {Event::WillAppear, [](ZEVBaseViewController&) { return true; },
     [](ZEVBaseViewController& x) {
         x.giveCode(kWillAppear);
         // An ordinary page ends any pending revisit, so the flag can't reach an unrelated
         // transparent page.
         relayParentRevisited = false;
     }},
    // Will disappear.
    {Event::WillDisappear,
     [](ZEVBaseViewController& x) {
         // The parent reports only while it is itself in front, as when a child opens over it.
         // When another page is already on top of the stack, the next row keeps it silent, and the
         // transparent page reports its own leaving.
         return x.isParentPage() && inFront(std::static_pointer_cast<ZEVBaseViewController>(x.shared_from_this()));
     },
     [](ZEVBaseViewController& x) {
         x.logRelay("透明页父页viewWillDisappear->%@");
         x.giveCode(kWillDisappear);
     }},
    {Event::WillDisappear, [](ZEVBaseViewController& x) { return x.isParentPage(); }, [](ZEVBaseViewController&) {}},
    {Event::WillDisappear, [](ZEVBaseViewController& x) { return x.isTransparentPage() && inFront(x.trsParentVC()); },
     [](ZEVBaseViewController& x) {
         x.logRelay("透明页viewWillDisappear->%@");
         x.giveCode(kWillDisappear);
         // Must come before the parent's will-appear, whose first row tests for 1. Without it the
         // parent would not report that it is showing again.
         x.setManualFlag(1);
         if (auto parent = x.trsParentVC()) {
             parent->viewWillAppear(false);
         }
     }},
    {Event::WillDisappear, [](ZEVBaseViewController& x) { return x.isTransparentPage(); },
     [](ZEVBaseViewController& x) {
         // The parent is not in front, so the whole stack entry is leaving or covered. The parent
         // is not told to appear.
         x.logRelay("透明页viewWillDisappear->%@");
         x.giveCode(kWillDisappear);
     }},
    {Event::WillDisappear, [](ZEVBaseViewController&) { return true; },
     [](ZEVBaseViewController& x) { x.giveCode(kWillDisappear); }},
    // Did appear.
    {Event::DidAppear, [](ZEVBaseViewController& x) { return x.isParentPage() && !x.children().empty(); },
     [](ZEVBaseViewController&) { relayParentStillCovered = true; }},
    {Event::DidAppear, [](ZEVBaseViewController& x) { return x.isParentPage(); },
     [](ZEVBaseViewController& x) {
         x.logRelay("透明页父页viewDidAppear->%@");
         x.giveCode(kDidAppear);
         // The transparent page is gone, so the pair is dropped and later events on this page take
         // the ordinary rows. This happens only once the parent has no children; until then its
         // did-appear just sets the covered flag.
         x.setTrsParentVC(nullptr);
         x.setTransparentVC(nullptr);
     }},
    {Event::DidAppear, [](ZEVBaseViewController& x) { return x.isTransparentPage() && relayParentStillCovered; },
     [](ZEVBaseViewController& x) {
         // The parent came back with this page still on it and has sent no did-appear code, so it
         // is not sent a did-disappear either. This relies on the parent's did-appear coming
         // first.
         x.logRelay("透明页viewDidAppear->%@");
         x.giveCode(kDidAppear);
         relayParentStillCovered = false;
     }},
    {Event::DidAppear, [](ZEVBaseViewController& x) { return x.isTransparentPage(); },
     [](ZEVBaseViewController& x) {
         x.logRelay("透明页viewDidAppear->%@");
         x.giveCode(kDidAppear);
         // First showing over the parent: completes the will-disappear that this page's
         // will-appear row sent to it.
         if (auto parent = x.trsParentVC()) {
             parent->viewDidDisappear(false);
         }
         relayParentStillCovered = false;
     }},
    {Event::DidAppear, [](ZEVBaseViewController&) { return true; },
     [](ZEVBaseViewController& x) {
         x.giveCode(kDidAppear);
         relayParentStillCovered = false;
     }},
    // Did disappear.
    {Event::DidDisappear,
     [](ZEVBaseViewController& x) {
         return x.isParentPage() && inFront(std::static_pointer_cast<ZEVBaseViewController>(x.shared_from_this()));
     },
     [](ZEVBaseViewController& x) {
         x.logRelay("透明页父页viewDidDisappear->%@");
         x.giveCode(kDidDisappear);
     }},
    {Event::DidDisappear, [](ZEVBaseViewController& x) { return x.isParentPage(); }, [](ZEVBaseViewController&) {}},
    {Event::DidDisappear, [](ZEVBaseViewController& x) { return x.isTransparentPage() && inFront(x.trsParentVC()); },
     [](ZEVBaseViewController& x) {
         x.logRelay("透明页viewDidDisappear->%@");
         x.giveCode(kDidDisappear);
         // Completes the hand-back begun in the will-disappear row. If this page is still among
         // the parent's children at this point, the parent sends no code and keeps the pair.
         if (auto parent = x.trsParentVC()) {
             parent->viewDidAppear(false);
         }
     }},
    {Event::DidDisappear, [](ZEVBaseViewController& x) { return x.isTransparentPage(); },
     [](ZEVBaseViewController& x) {
         x.logRelay("透明页viewDidDisappear->%@");
         x.giveCode(kDidDisappear);
     }},
    {Event::DidDisappear, [](ZEVBaseViewController&) { return true; },
     [](ZEVBaseViewController& x) { x.giveCode(kDidDisappear); }},
};

ZEVBaseViewController::~ZEVBaseViewController() {
    // Observers are registered with this page as their owner token, so one call drops them all if
    // the page is destroyed while still observing.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Values of the wrong type are tolerated: a name that isn't a string leaves the title as it was,
// such a path leaves the page without a URL, and such a stage id becomes empty.
void ZEVBaseViewController::initWithRouterParams(const platform::Value& params) {
    platform::Value name = ZEVCoreObjects::objectForName(params);
    if (name.isString()) {
        setTitle(name.string());
    }
    ctx_ = ZEVCoreObjects::objectForContext(params);
    platform::Value path = ZEVCoreObjects::objectForPath(params);
    url_ = path.isString() ? platform::URL::make(path.string()) : std::nullopt;
    platform::Value stageId = ZEVCoreObjects::objectForStageId(params);
    stageId_ = stageId.isString() ? stageId.string() : std::string();
}

std::string ZEVBaseViewController::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    // className is virtual, so a derived page appears in the relay log under its own name.
    return "<" + className() + ": " + address + ">";
}

std::string ZEVBaseViewController::param(const std::string& key) const {
    // Without a context every option reads as empty, so "yes" tests fail and defaults apply.
    return ctx_ ? ctx_->getParam(key) : "";
}

void ZEVBaseViewController::giveCode(int code) {
    if (appearCallback_) {
        // The copy keeps the running function alive if the callback replaces or clears the page's
        // appear callback.
        auto callback = appearCallback_;
        callback(code);
    }
}

bool ZEVBaseViewController::parentStillCovered() {
    return relayParentStillCovered;
}
bool ZEVBaseViewController::parentRevisited() {
    return relayParentRevisited;
}
// The flags outlive individual pages, so one run's leftovers would steer the next. The facade's
// stored pair is not reset here.
void ZEVBaseViewController::resetRelayForTesting() {
    relayParentStillCovered = false;
    relayParentRevisited = false;
}

void ZEVBaseViewController::viewDidLoad() {
    platform::ViewController::viewDidLoad();
    addPlaceholderView();
}

void ZEVBaseViewController::observeNotifications() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // Observed from each will-appear to the next will-disappear; a relayed will-appear while observing
    // must not observe twice.
    center.removeObserver(this);
    // Needs the page to be owned by a shared pointer already, so this can't run from a
    // constructor. Callbacks hold the page weakly, so the notification center does not keep it
    // alive; the lock keeps it alive while a handler runs.
    std::weak_ptr<ZEVBaseViewController> weakSelf = std::static_pointer_cast<ZEVBaseViewController>(shared_from_this());
    auto observe = [&](const char* name, void (*handler)(ZEVBaseViewController&, const platform::Notification&)) {
        center.addObserver(
            name, platform::Value(),
            [weakSelf, handler](const platform::Notification& note) {
                if (auto self = weakSelf.lock()) {
                    handler(*self, note);
                }
            },
            nullptr, this);
    };
    observe(platform::Screen::kUserDidTakeScreenshotNotification,
            [](ZEVBaseViewController& self, const platform::Notification& note) { self.screenshots(note); });
    if (platform::Device::current().isSystemVersionAtLeast("11.0")) {
        observe(platform::Screen::kCapturedDidChangeNotification,
                [](ZEVBaseViewController& self, const platform::Notification& note) { self.recordingScreen(&note); });
    }
    for (const char* name : {platform::Application::kDidEnterBackgroundNotification,
                             platform::Application::kWillEnterForegroundNotification,
                             platform::Application::kDidBecomeActiveNotification}) {
        observe(name,
                [](ZEVBaseViewController& self, const platform::Notification& note) { self.appStateDidChange(note); });
    }
}

void ZEVBaseViewController::viewWillAppear(bool animated) {
    platform::ViewController::viewWillAppear(animated);
    auto facade = ZEVSingleClass::getInstance();
    // One start time is shared by all pages through the facade and is overwritten at each
    // will-appear.
    facade->setPointShowTime(facade->getCurrentHourAndMinuteTime());
    if (auto hook = facade->enterfuncPoint()) {
        hook(stageId_, title(), param("x-funcType"));
    }
    observeNotifications();
    // Any value but "yes" switches the setting off, so one page's choice does not carry over to
    // the next.
    facade->setIsMonochromatic(param("x-grayScreen") == "yes");
    if (platform::Device::current().isSystemVersionAtLeast("11.0") && platform::Screen::main().isCaptured()) {
        VL_LOG_INFO("屏幕正在录制");
        // A recording begun before this page appeared sends no change of its own, so one is
        // posted. The observers must be registered first, or this page would miss it.
        platform::NotificationCenter::defaultCenter().post(platform::Screen::kCapturedDidChangeNotification);
    }
    if (param("x-bright") == "yes") {
        currentBright_ = platform::Screen::main().brightness();
        platform::Screen::main().setBrightness(1.0);
    }
    relay(Event::WillAppear);
}

void ZEVBaseViewController::viewWillDisappear(bool animated) {
    platform::ViewController::viewWillDisappear(animated);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    auto facade = ZEVSingleClass::getInstance();
    // Read before relay, because a relayed will-appear on the parent overwrites the shared start
    // time.
    const std::string shown = facade->getTimeDifferenceWithStartTime(facade->pointShowTime());
    if (auto hook = facade->quitfuncPoint()) {
        hook(stageId_, title(), shown);
    }
    if (param("x-bright") == "yes") {
        // Restored before relay for the same reason. If this page raised 0.4 to 1.0, a parent that
        // also uses x-bright must save 0.4 in its relayed will-appear, not 1.0.
        platform::Screen::main().setBrightness(currentBright_);
    }
    relay(Event::WillDisappear);
}

void ZEVBaseViewController::viewDidAppear(bool animated) {
    platform::ViewController::viewDidAppear(animated);
    relay(Event::DidAppear);
}

void ZEVBaseViewController::viewDidDisappear(bool animated) {
    platform::ViewController::viewDidDisappear(animated);
    relay(Event::DidDisappear);
}

void ZEVBaseViewController::relay(Event event) {
    // The page stays alive through the row, whose relayed events may change the stack.
    auto keep = shared_from_this();
    // Stops at the first match. An action can call relay on another page and change the flags or
    // the pair, so testing further rows afterwards would judge a different state.
    for (const RelayRow& row : kRelay) {
        if (row.event == event && row.condition(*this)) {
            row.action(*this);
            return;
        }
    }
}

// False when no pair is stored. The lookup may fill this page's weak copy from the facade, which
// is why the test is not const.
bool ZEVBaseViewController::isParentPage() {
    return trsParentVC().get() == this;
}

bool ZEVBaseViewController::isTransparentPage() {
    return transparentVC().get() == this;
}

// Recognises a page added directly to the page on top of a navigation stack, which is what makes
// it a transparent page. It uses only the hierarchy, so it works before the pair has been stored.
bool ZEVBaseViewController::isChildOfTopPage() const {
    auto parent = this->parent();
    if (!parent) {
        return false;
    }
    auto navigation = parent->navigationController();
    return navigation && navigation->topViewController() == parent;
}

// Being on top of the stack is not enough: the page must also be the navigation controller's
// visible one. A null page is never in front.
bool ZEVBaseViewController::inFront(const std::shared_ptr<ZEVBaseViewController>& page) {
    if (!page) {
        return false;
    }
    auto navigation = page->navigationController();
    return navigation && navigation->topViewController() == page && navigation->visibleViewController() == page;
}

void ZEVBaseViewController::logRelay(const char* format) {
    VL_LOG_INFO(format, description());
}

// A live copy in the page wins over the facade's value. Otherwise the facade's value is cached
// here, which lets a parent learn of a pair its child stored. A controller of another class counts
// as none.
std::shared_ptr<ZEVBaseViewController> ZEVBaseViewController::trsParentVC() {
    if (auto own = trsParentVC_.lock()) {
        return own;
    }
    auto shared = std::dynamic_pointer_cast<ZEVBaseViewController>(ZEVSingleClass::getInstance()->trsParentVC());
    trsParentVC_ = shared;
    return shared;
}

// Writes this page's copy and the facade's; copies cached by other pages are not changed.
// transparentVC and its setter follow the same scheme.
void ZEVBaseViewController::setTrsParentVC(const std::shared_ptr<ZEVBaseViewController>& controller) {
    trsParentVC_ = controller;
    ZEVSingleClass::getInstance()->setTrsParentVC(controller);
}

std::shared_ptr<ZEVBaseViewController> ZEVBaseViewController::transparentVC() {
    if (auto own = transparentVC_.lock()) {
        return own;
    }
    auto shared = std::dynamic_pointer_cast<ZEVBaseViewController>(ZEVSingleClass::getInstance()->transparentVC());
    transparentVC_ = shared;
    return shared;
}

void ZEVBaseViewController::setTransparentVC(const std::shared_ptr<ZEVBaseViewController>& controller) {
    transparentVC_ = controller;
    ZEVSingleClass::getInstance()->setTransparentVC(controller);
}

void ZEVBaseViewController::appStateDidChange(const platform::Notification& notification) {
    if (notification.name == platform::Application::kWillEnterForegroundNotification) {
        giveCode(kWillEnterForeground);
        // Capture may have started while the application was in the background, so the state is
        // checked again on return. The argument is unused, hence the null.
        recordingScreen(nullptr);
    } else if (notification.name == platform::Application::kDidEnterBackgroundNotification) {
        giveCode(kDidEnterBackground);
    } else if (notification.name == platform::Application::kDidBecomeActiveNotification) {
        giveCode(kDidBecomeActive);
    }
}

void ZEVBaseViewController::recordingScreen(const platform::Notification*) {
    if (param("x-secure") != "yes") {
        return;
    }
    if (platform::Device::current().isSystemVersionAtLeast("11.0")) {
        // The change notification arrives when capture starts and when it ends, so the current
        // state decides and only an active capture goes on to warn.
        if (platform::Screen::main().isCaptured()) {
            VL_LOG_INFO("屏幕正在录制");
        } else {
            VL_LOG_INFO("屏幕结束录制");
            return;
        }
    }
    std::string message = param("x-securemsg");
    if (message.empty()) {
        message = kDefaultSecureMessage;
    }
    if (auto hook = ZEVSingleClass::getInstance()->customerScreenshots()) {
        VL_LOG_INFO("自定义:防止录屏页面");
        // A host hook replaces the built-in alert. The second argument tells the cases apart: true
        // for recording, false from screenshots.
        hook(message, true);
        return;
    }
    showSecureWarning(message);
}

void ZEVBaseViewController::screenshots(const platform::Notification&) {
    if (param("x-secure") != "yes") {
        return;
    }
    std::string message = param("x-securemsg");
    if (message.empty()) {
        message = kDefaultSecureMessage;
    }
    if (auto hook = ZEVSingleClass::getInstance()->customerScreenshots()) {
        VL_LOG_INFO("自定义:防止截屏页面");
        hook(message, false);
        return;
    }
    showSecureWarning(message);
}

void ZEVBaseViewController::showSecureWarning(const std::string& message) {
    auto alert = platform::AlertController::create("提示", message);
    alert->addAction(platform::AlertAction::create("确定"));
    present(alert, true);
}

void ZEVBaseViewController::addPlaceholderView() {
    // A host that supplies its own loading display takes over completely, and neither placeholder
    // option is read.
    if (auto hook = ZEVSingleClass::getInstance()->customerLoadingStart()) {
        hook(ctx_, isWebPage() ? "web" : "vell");
        return;
    }
    const std::string name = param("x-placeholderImageName");
    const std::string resource = param("x-placeholderImage");
    if (name.empty() && resource.empty()) {
        return;
    }
    auto page = view();
    // The page's view hierarchy owns the image view and this class keeps a weak reference. A
    // repeated call therefore raises or re-attaches a living placeholder, and builds a new one
    // once the old has been released.
    if (auto existing = placeholderImageView_.lock()) {
        if (existing->superview()) {
            existing->superview()->bringSubviewToFront(existing);
        } else {
            page->addSubview(existing);
        }
        return;
    }
    if (!name.empty()) {
        // The name is joined under the app's own folder: a path that leaves it is refused.
        if (!isPlainFileName(name)) {
            VL_LOG_ERROR("x-placeholderImageName is not a plain file name: %@", name);
            // A refused name ends here, without falling back to x-placeholderImage. That option is
            // used only when no name is given.
            return;
        }
        auto imageView = platform::ImageView::create();
        setWidthAndHeightWithImageView(imageView);
        imageView->setImage(platform::Image::fromFile(platform::Bundle::main()->bundlePath() + "/assets/" + name));
        page->addSubview(imageView);
        placeholderImageView_ = imageView;
        return;
    }
    auto imageView = platform::ImageView::create();
    setWidthAndHeightWithImageView(imageView);
    setImagWithUrl(ctx_ ? ctx_->getMappedUrl(resource) : std::string(), imageView);
    page->addSubview(imageView);
    placeholderImageView_ = imageView;
}

void ZEVBaseViewController::setWidthAndHeightWithImageView(const std::shared_ptr<platform::ImageView>& imageView) {
    const platform::Rect bounds = view()->bounds();
    const std::string width = param("x-placeholderImageWidth");
    const std::string height = param("x-placeholderImageHeight");
    // Both sizes are needed; with either missing the image fills the page.
    if (width.empty() || height.empty()) {
        imageView->setFrame(bounds);
        return;
    }
    // Sizes are given in pixels and divided by the screen scale to get points. "300" by "150" at
    // scale 3 becomes 100 by 50, and in a 390 by 844 view at the origin it is centred at x 145, y
    // 397. Text without a leading number gives 0.
    const double scale = platform::Screen::main().scale();
    const double w = static_cast<double>(integerValue(width)) / scale;
    const double h = static_cast<double>(integerValue(height)) / scale;
    imageView->setFrame(platform::Rect{
        {bounds.origin.x + (bounds.size.width - w) / 2, bounds.origin.y + (bounds.size.height - h) / 2}, {w, h}});
}

platform::ViewController::StatusBarStyle ZEVBaseViewController::preferredStatusBarStyle() const {
    // A value set on the page takes precedence over the router parameter. In both, only "no"
    // chooses light text.
    if (statusBarDarkFont_) {
        return *statusBarDarkFont_ == "no" ? StatusBarStyle::LightContent : StatusBarStyle::Default;
    }
    const std::string flag = param("x-statusBarDarkFont");
    if (flag == "yes") {
        // The explicit dark style exists from 13.0, where the default style follows the system
        // appearance and may turn light.
        return platform::Device::current().isSystemVersionAtLeast("13.0") ? StatusBarStyle::DarkContent
                                                                          : StatusBarStyle::Default;
    }
    return flag == "no" ? StatusBarStyle::LightContent : StatusBarStyle::Default;
}

void ZEVBaseViewController::setImagWithUrl(const std::string& url,
                                           const std::shared_ptr<platform::ImageView>& imageView) {
    auto facade = ZEVSingleClass::getInstance();
    if (isWebPage()) {
        // Only ever switched on here: a page that is not a web page leaves the facade's flag as it
        // finds it.
        facade->setIsWebPage(true);
    }
    if (facade->isUsePortService()) {
        ZEVImageKit::setImageView(imageView, url);
        return;
    }
    // A download may outlast the page, so it holds the view weakly and does nothing once the view
    // is gone. Any status but 200 leaves the current image in place.
    std::weak_ptr<platform::ImageView> weakView = imageView;
    facade->downLoadImg(url, isWebPage() ? "web" : "vell",
                        [weakView](std::shared_ptr<const platform::Image> image, int64_t status) {
                            if (auto view = weakView.lock(); view && status == 200) {
                                view->setImage(std::move(image));
                            }
                        });
}

// Works like the image view overload; a downloaded image is set for the button's normal state.
void ZEVBaseViewController::setImagWithUrl(const std::string& url, const std::shared_ptr<platform::Button>& button) {
    auto facade = ZEVSingleClass::getInstance();
    if (isWebPage()) {
        facade->setIsWebPage(true);
    }
    if (facade->isUsePortService()) {
        ZEVImageKit::setButtonImage(button, url);
        return;
    }
    std::weak_ptr<platform::Button> weakButton = button;
    facade->downLoadImg(url, isWebPage() ? "web" : "vell",
                        [weakButton](std::shared_ptr<const platform::Image> image, int64_t status) {
                            if (auto button = weakButton.lock(); button && status == 200) {
                                button->setImage(std::move(image), platform::Button::Normal);
                            }
                        });
}

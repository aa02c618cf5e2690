/*
 * Takes one process-wide application through launch, active, inactive and background, telling the
 * delegate first and posting the notification after it at each transition. Incoming URLs and
 * activities go to the registered handlers and then to the delegate, whose answer is returned.
 * Outgoing URLs are only looked up in a scheme table and recorded. The delegate and the windows
 * are held weakly, so they are locked anew at each use and may be gone between two steps.
 */
#include "platform/ui/Application.h"

#include "platform/foundation/Cache.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Screen.h"
#include "platform/ui/KeyboardService.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace platform {

bool ApplicationDelegate::willFinishLaunching(Application& app, const Value& options) {
    (void)app;
    (void)options;
    return true;
}

bool ApplicationDelegate::didFinishLaunching(Application& app, const Value& options) {
    (void)app;
    (void)options;
    return true;
}

bool ApplicationDelegate::openURL(Application& app, const URL& url, const Value& options) {
    (void)app;
    (void)url;
    (void)options;
    return false;
}

bool ApplicationDelegate::handleOpenURL(Application& app, const URL& url) {
    (void)app;
    (void)url;
    return false;
}

bool ApplicationDelegate::continueUserActivity(Application& app, const UserActivity& activity,
                                               RestorationHandler restoration) {
    (void)app;
    (void)activity;
    (void)restoration;
    return false;
}

Application& Application::shared() {
    static Immortal<Application> app;
    return app.get();
}

Application::Application() {
    reset();
}

// Also runs from the constructor, while shared() is still initialising its static, so nothing
// called from here may come back through Application::shared().
void Application::reset() {
    delegate_.reset();
    state_ = State::Inactive;
    openURLHandlers_.clear();
    handleOpenURLHandlers_.clear();
    activityHandlers_.clear();
    windows_.clear();
    keyWindow_.reset();
    statusBarHidden_ = false;
    statusBarOrientation_ = 1;
    statusBarStyle_ = ViewController::StatusBarStyle::Default;
    // Assigning the whole map also drops the schemes that setSchemeOpenable added. Keys are lower
    // case because lookups go through lowered().
    schemes_ = {{"http", true}, {"https", true}, {"app-settings", true}};
    canOpenQueries_.clear();
    openedURLs_.clear();
    exitHandler_ = nullptr;
    KeyboardService::shared().reset();
    MenuController::shared().reset();
}

void Application::post(const char* name, const Value& userInfo) {
    NotificationCenter::defaultCenter().post(name, Value(), userInfo);
}

// Life cycle.

void Application::finishLaunching(const Value& options) {
    assertMainThread();
    state_ = State::Inactive;
    if (auto d = delegate()) {
        d->willFinishLaunching(*this, options);
    }
    // The delegate is locked again for the second hook, since the first one may have replaced or
    // released it. Neither hook's answer is used, so false does not stop the launch.
    if (auto d = delegate()) {
        d->didFinishLaunching(*this, options);
    }
    post(kDidFinishLaunchingNotification, options);
    becomeActive();
}

void Application::becomeActive() {
    // The state changes before the callbacks, so the delegate and observers already read Active
    // here. resignActive changes it after them, so they still read Active there.
    state_ = State::Active;
    if (auto d = delegate()) {
        d->didBecomeActive(*this);
    }
    post(kDidBecomeActiveNotification);
}

void Application::resignActive() {
    if (auto d = delegate()) {
        d->willResignActive(*this);
    }
    post(kWillResignActiveNotification);
    state_ = State::Inactive;
}

void Application::enterBackground() {
    assertMainThread();
    // A second call in the background does nothing, so the hooks are not repeated. From Inactive,
    // the resign step is skipped and only the background step runs.
    if (state_ == State::Background) {
        return;
    }
    if (state_ == State::Active) {
        resignActive();
    }
    state_ = State::Background;
    if (auto d = delegate()) {
        d->didEnterBackground(*this);
    }
    post(kDidEnterBackgroundNotification);
}

void Application::enterForeground() {
    assertMainThread();
    if (state_ != State::Background) {
        return;
    }
    state_ = State::Inactive;
    if (auto d = delegate()) {
        d->willEnterForeground(*this);
    }
    post(kWillEnterForegroundNotification);
    becomeActive();
}

void Application::terminate() {
    assertMainThread();
    if (state_ == State::Active) {
        resignActive();
    }
    if (auto d = delegate()) {
        d->willTerminate(*this);
    }
    post(kWillTerminateNotification);
    // This is the member exit, not std::exit: with an exit handler that returns, terminate returns
    // as well.
    exit(0);
}

void Application::receiveMemoryWarning() {
    assertMainThread();
    if (auto d = delegate()) {
        d->didReceiveMemoryWarning(*this);
    }
    // Strong references to the controllers are gathered before the first is warned, so one that
    // drops a child or closes a window in response cannot upset the loop or free a controller
    // still waiting its turn.
    std::vector<std::shared_ptr<ViewController>> controllers;
    for (const auto& window : windows()) {
        if (auto root = window->rootViewController()) {
            root->collectControllers(controllers);
        }
    }
    for (const auto& controller : controllers) {
        controller->didReceiveMemoryWarning();
    }
    post(Cache::kMemoryWarningNotification);
}

// Incoming URLs.

bool Application::openURLFromSystem(const URL& url, const Value& options) {
    assertMainThread();
    // The loop runs over a copy because a handler may add another one, which could reallocate the
    // vector being walked; the new handler sees the next URL.
    std::vector<OpenURLHandler> handlers = openURLHandlers_;
    for (const auto& handler : handlers) {
        handler(url, options);
    }
    auto d = delegate();
    return d ? d->openURL(*this, url, options) : false;
}

bool Application::handleOpenURLFromSystem(const URL& url) {
    assertMainThread();
    std::vector<HandleOpenURLHandler> handlers = handleOpenURLHandlers_;
    for (const auto& handler : handlers) {
        handler(url);
    }
    auto d = delegate();
    return d ? d->handleOpenURL(*this, url) : false;
}

bool Application::continueUserActivity(const UserActivity& activity) {
    assertMainThread();
    std::vector<UserActivityHandler> handlers = activityHandlers_;
    for (const auto& handler : handlers) {
        handler(activity);
    }
    auto d = delegate();
    // The delegate gets an empty restoration handler and must test it first, since calling an
    // empty std::function throws.
    return d ? d->continueUserActivity(*this, activity, {}) : false;
}

// Windows and the status bar.

void Application::registerWindow(const std::shared_ptr<Window>& window) {
    // Expired entries are swept out only when another window registers, so windows() has to skip
    // the ones that die in between.
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [](const auto& w) { return w.expired(); }),
                   windows_.end());
    windows_.push_back(window);
}

void Application::setKeyWindow(const std::shared_ptr<Window>& window) {
    keyWindow_ = window;
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
    std::vector<std::shared_ptr<Window>> result;
    for (const auto& weak : windows_) {
        if (auto window = weak.lock()) {
            result.push_back(std::move(window));
        }
    }
    return result;
}

Rect Application::statusBarFrame() const {
    if (statusBarHidden_) {
        return Rect();
    }
    Screen::Size size = Screen::main().bounds();
    double height = 20;
    // A top inset of 44 gives a bar 44 high; no key window or an inset of 0 leaves 20.
    if (auto window = keyWindow(); window && window->windowSafeAreaInsets().top > 0) {
        height = window->windowSafeAreaInsets().top;
    }
    return Rect(0, 0, size.width, height);
}

void Application::updateStatusBarAppearance() {
    std::shared_ptr<Window> window = keyWindow();
    if (!window || !window->rootViewController()) {
        return;
    }
    std::shared_ptr<ViewController> front = window->rootViewController()->frontmostController();
    // Follows the style children down to the last one, which answers for the hidden flag as well
    // as the style.
    for (auto child = front->childForStatusBarStyle(); child; child = child->childForStatusBarStyle()) {
        front = child;
    }
    statusBarStyle_ = front->preferredStatusBarStyle();
    statusBarHidden_ = front->prefersStatusBarHidden();
}

// Opening URLs.

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

bool Application::canOpenURL(const URL& url) {
    assertMainThread();
    canOpenQueries_.push_back(url.absoluteString());
    auto it = schemes_.find(lowered(url.scheme()));
    return it != schemes_.end() && it->second;
}

void Application::openURL(const URL& url, const Value& options, OpenCompletion completion) {
    assertMainThread();
    (void)options;
    auto it = schemes_.find(lowered(url.scheme()));
    bool success = it != schemes_.end() && it->second;
    // Only successful openings are recorded, while completion runs for either result, before
    // openURL returns.
    if (success) {
        openedURLs_.push_back(url.absoluteString());
    }
    if (completion) {
        completion(success);
    }
}

void Application::setSchemeOpenable(const std::string& scheme, bool openable) {
    schemes_[lowered(scheme)] = openable;
}

void Application::exit(int status) {
    if (exitHandler_) {
        // Runs a copy, since a handler that calls reset() or setExitHandler() would otherwise
        // destroy the function while it executes.
        ExitHandler handler = exitHandler_;
        handler(status);
        return;
    }
    std::exit(status);
}

} // namespace platform

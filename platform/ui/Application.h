#pragma once
// The application: its life-cycle states and their notifications in the platform's order, the delegate's
// hooks, hand-off handlers that see incoming URLs and user activities before the delegate does, the key
// window, the status bar, and opening URLs against a scripted registry that records what was asked.
//
// The drivers (finishLaunching, enterBackground, enterForeground, terminate, receiveMemoryWarning, and the
// incoming URL and activity entries) stand for the system: the host app or a test calls them.
// Main thread only.

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Rect.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform {

class Application;
class Window;

// A user activity handed to the app (a universal link, for instance).
struct UserActivity {
    std::string activityType;
    std::optional<URL> webpageURL;
    Value userInfo;
};

// The delegate's hooks; every default does nothing and answers false (or true for launching).
class ApplicationDelegate {
public:
    using RestorationHandler = std::function<void(const std::vector<std::shared_ptr<void>>&)>;
    virtual ~ApplicationDelegate() = default;
    virtual bool willFinishLaunching(Application& app, const Value& options);
    virtual bool didFinishLaunching(Application& app, const Value& options);
    virtual void didBecomeActive(Application& app) { (void)app; }
    virtual void willResignActive(Application& app) { (void)app; }
    virtual void didEnterBackground(Application& app) { (void)app; }
    virtual void willEnterForeground(Application& app) { (void)app; }
    virtual void willTerminate(Application& app) { (void)app; }
    virtual void didReceiveMemoryWarning(Application& app) { (void)app; }
    virtual bool openURL(Application& app, const URL& url, const Value& options);
    virtual bool handleOpenURL(Application& app, const URL& url);
    virtual bool continueUserActivity(Application& app, const UserActivity& activity, RestorationHandler restoration);
};

class Application {
public:
    enum class State {
        Active = 0,
        Inactive = 1,
        Background = 2,
    };
    static constexpr const char* kDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
    static constexpr const char* kDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
    static constexpr const char* kWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
    static constexpr const char* kDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
    static constexpr const char* kWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
    static constexpr const char* kWillTerminateNotification = "UIApplicationWillTerminateNotification";
    // The URL that opens the app's own page in the system settings; openable unless a test says otherwise.
    static constexpr const char* kOpenSettingsURLString = "app-settings:";

    // Hand-off handlers: each incoming URL or activity reaches every handler, in the order added, before
    // the delegate; the handlers' answers are not used.
    using OpenURLHandler = std::function<void(const URL& url, const Value& options)>;
    using HandleOpenURLHandler = std::function<void(const URL& url)>;
    using UserActivityHandler = std::function<void(const UserActivity& activity)>;
    using ExitHandler = std::function<void(int status)>;
    using OpenCompletion = std::function<void(bool success)>;

    static Application& shared();

    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
    State state() const { return state_; }

    // Drivers. finishLaunching: the delegate's will- and did-finish-launching, the did-finish-launching
    // notification, then active (delegate, notification). enterBackground: resign active (delegate,
    // notification), then background (delegate, notification). enterForeground: will-enter-foreground
    // (delegate, notification), then active. terminate: resign active when active, will-terminate
    // (delegate, notification), then the exit handler with 0. receiveMemoryWarning: the delegate, every
    // controller of every window, then the memory-warning notification.
    void finishLaunching(const Value& options = Value());
    void enterBackground();
    void enterForeground();
    void terminate();
    void receiveMemoryWarning();

    // Incoming URLs and activities (the system hands them over): the hand-off handlers, then the delegate,
    // whose answer is returned (false without a delegate).
    bool openURLFromSystem(const URL& url, const Value& options = Value());
    bool handleOpenURLFromSystem(const URL& url);
    bool continueUserActivity(const UserActivity& activity);
    void addOpenURLHandler(OpenURLHandler handler) { openURLHandlers_.push_back(std::move(handler)); }
    void addHandleOpenURLHandler(HandleOpenURLHandler handler) { handleOpenURLHandlers_.push_back(std::move(handler)); }
    void addUserActivityHandler(UserActivityHandler handler) { activityHandlers_.push_back(std::move(handler)); }

    // Windows: every window made registers itself; the key window is the last made key.
    std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
    std::vector<std::shared_ptr<Window>> windows() const;

    // The status bar: its frame (zero while hidden; the key window's top inset high, 20 without one), the
    // style and hidden flag last asked of the controller in front (recorded, not drawn).
    Rect statusBarFrame() const;
    bool isStatusBarHidden() const { return statusBarHidden_; }
    ViewController::StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }
    // The interface orientation the status bar follows (recorded): 1 portrait (at start), 2 upside down,
    // 3 landscape right, 4 landscape left; 0 unknown.
    int statusBarOrientation() const { return statusBarOrientation_; }
    void setStatusBarOrientation(int orientation) { statusBarOrientation_ = orientation; }
    // Asks the controller in front of the key window for its status-bar answers and records them.
    void updateStatusBarAppearance();

    // The URL registry: which schemes open (http, https and the settings URL's until set), every question
    // and every opening.
    bool canOpenURL(const URL& url);
    void openURL(const URL& url, const Value& options = Value(), OpenCompletion completion = {});
    void setSchemeOpenable(const std::string& scheme, bool openable);
    const std::vector<std::string>& canOpenQueries() const { return canOpenQueries_; }
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }

    // Ends the process: the exit handler (std::exit until replaced) with the status.
    void exit(int status);
    void setExitHandler(ExitHandler handler) { exitHandler_ = std::move(handler); }

    // Back to the state at start (tests): no delegate, handlers, windows or records; inactive; the keyboard
    // and the edit menu hidden.
    void reset();

private:
    friend class Window;
    Application();
    void registerWindow(const std::shared_ptr<Window>& window);
    void setKeyWindow(const std::shared_ptr<Window>& window);
    void becomeActive();
    void resignActive();
    void post(const char* name, const Value& userInfo = Value());

    std::weak_ptr<ApplicationDelegate> delegate_;
    State state_ = State::Inactive;
    std::vector<OpenURLHandler> openURLHandlers_;
    std::vector<HandleOpenURLHandler> handleOpenURLHandlers_;
    std::vector<UserActivityHandler> activityHandlers_;
    std::vector<std::weak_ptr<Window>> windows_;
    std::weak_ptr<Window> keyWindow_;
    bool statusBarHidden_ = false;
    int statusBarOrientation_ = 1;
    ViewController::StatusBarStyle statusBarStyle_ = ViewController::StatusBarStyle::Default;
    std::map<std::string, bool> schemes_;
    std::vector<std::string> canOpenQueries_;
    std::vector<std::string> openedURLs_;
    ExitHandler exitHandler_;

    template <typename T> friend class Immortal;
};

} // namespace platform

// The host simulator: a headless host app. It packs an app, serves it from the platform-server
// double, lays out the platform's folders and main bundle under its work folder, sets the facade's
// hooks and starts the framework through the start-up entry as a host app does (the main form, then
// `startup`) on a 375x812-point screen at scale 2. It walks the app's start-up chain: a page-engine
// stage is drawn by the page-engine container, a web stage by the web container on WebKitGTK, and, once
// quiescent, the window is composited to stages/NN-<id>.png (the web view's layer showing a snapshot of
// its page). Without a display, a web stage opens the host's stand-in page, which only fetches it. Then
// the page's context goes on to the next stage, until the chain ends. With a steps file, the first stage
// is walked step by step before the chain goes on (HostAppSteps.cpp), each step pictured.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "apps/zev-host/EchoServer.h"
#include "apps/zev-host/EventLog.h"
#include "apps/zev-host/HostNetworkWatch.h"
#include "apps/zev-host/HostOptions.h"
#include "apps/zev-host/HostStagePage.h"
#include "apps/zev-host/HostSteps.h"
#include "apps/zev-host/PageFetch.h"
#include "apps/zev-host/StagePlan.h"
#include "apps/zev-host/StartProgress.h"
#include "apps/zev-host/WorkFolder.h"
#include "platform/foundation/Value.h"
#include "platform/testing/DeviceScript.h"
#include "tools/zev-devserver/DevServer.h"
#include "worker/Worker.h"

namespace platform {
class TouchInjector;
class ViewController;
class VirtualTime;
class Window;
} // namespace platform

class Keyboard;
class ZEVContext;
class ZEVBaseViewController;
class WebViewController;

namespace zevhost {

class HostApp : public std::enable_shared_from_this<HostApp> {
public:
    // The longest the host waits, from its start to the end of its stage plan.
    static constexpr std::chrono::seconds kOverallWait{60};
    // The longest a loaded page-engine stage is given to become quiescent and settled before it is
    // composited.
    static constexpr std::chrono::seconds kQuiescenceWait{5};
    // UpdateError questions answered "retry" before the host goes on with the files it has.
    static constexpr int kUpdateRetries = 2;
    // The host app's own version, written as "versionName" and "versionCode".
    static constexpr const char* kVersion = "1.0.0";
    static constexpr const char* kApplicationID = "org.zevcore.zev-host";

    explicit HostApp(HostOptions options);

    // Runs until the first stage's page was served (0) or something failed (1). The worker's
    // threads still run when it returns: the caller ends the process.
    int run();

private:
    // How the run ends, decided on the main thread.
    struct Outcome {
        bool decided = false;
        int status = 1;
    };

    std::string serveApp();
    // The platform's home folder, keychain and main bundle under the work folder.
    std::string preparePlatform();
    // The facade's hooks in place of the host's own interfaces: tracking points and update notices
    // are printed; bodies are left out, as they may carry the exchanges' secrets. Questions of the
    // worker and gray prompts are answered here too.
    void setHooks();
    void startFramework();
    // The engine's log lines at the chosen level go to the event log's problems (standard error), and
    // the script errors of pages are kept for their stages.
    void watchPageErrors();
    // The route word "web": the web container when web stages can be drawn, else the stand-in page.
    void routeWebStages();
    // Whether web stages are drawn, deciding it the first time it is asked (main thread).
    bool drawsWebStages();
    // The host event loop's thread: an UpdateError or FatalError the host took over.
    void answerSourceError();
    // The main thread: a gray-release prompt newly shown is declined by its cancel button.
    void answerShownPrompt();
    // The main thread: the stand-in page of a web stage has fetched its page.
    void stageFetched(const HostStagePage& page, const PageFetch& fetch);
    // The main thread: a container's end of loading.
    void loadingEnded(const std::shared_ptr<ZEVContext>& context, bool status);
    // The main thread, between turns of the loop: composites the current stage once its
    // page is on top, has loaded and is quiescent.
    void checkPageStage();
    // Makes the web view's layer show its page, turning the main loop at most until limit; false when no
    // snapshot came.
    bool paintWebStage(WebViewController& page, std::chrono::steady_clock::time_point limit);
    // Brings the window's web views and videos into their layers (MediaLayers) on the main loop, up to
    // `limit`; false when it gave up.
    bool readyMediaLayers(std::chrono::steady_clock::time_point limit);
    // The page engine's instance id of a stage's page; empty for other pages.
    static std::string instanceIdOf(const ZEVBaseViewController& page);
    // Turns the main loop until the page is quiescent and settled (see waitPageSettled); false when limit
    // came first.
    bool waitSettled(const ZEVBaseViewController& page, std::chrono::steady_clock::time_point limit);
    // Ends the current stage of the plan: on to the next through the page's context, or the run decided.
    void stageDone(const std::shared_ptr<ZEVContext>& context, bool ok);
    void decide(int status);
    // The main thread, once the first stage was composited: runs the steps file on the stage shown, each
    // step followed by the settle wait and a picture, on the platform's clock stepped by virtual time.
    // False when a step's target was missing or its stage failed (the step is named).
    bool runSteps();
    // One step; an error text when its target is missing or it could not be done.
    std::string runStep(const HostStep& step, platform::VirtualTime& time, platform::TouchInjector& touches);
    // After a step: the page on top has loaded (or failed) and is quiescent and settled, on virtual time;
    // false when it is still busy at the end of the wait.
    // A touch's page handler may open or close a stage: when the worker's current stage is no longer
    // `stageBefore`, a stage event after `eventsBefore` and a page other than `shownBefore` on top are
    // waited for first.
    bool settleStep(platform::VirtualTime& time, bool mayNavigate, const std::string& stageBefore, int eventsBefore,
                    const std::shared_ptr<platform::ViewController>& shownBefore);
    // The name of the worker's current stage, asked through the top page's context.
    std::string currentStageName() const;
    // Types text on a keyboard of the secure field by tapping, for each character, the key that shows it.
    std::string typeOnSecureKeyboard(const std::shared_ptr<Keyboard>& keyboard, const std::string& text,
                                     platform::TouchInjector& touches);
    // The page-engine page on top of the stages, if any.
    std::shared_ptr<ZEVBaseViewController> topPage() const;
    // The stage id a picture is named after: the shown page's, or for a pushed page the stage's under it.
    std::string shownStageId() const;
    // Whether a page's loading ended, and how; none while it is still loading.
    std::optional<bool> loadStatus(const ZEVBaseViewController& page) const;
    // Composites the window to the work folder's stages/<name>; an error text when it could not.
    std::string picture(const std::string& name, std::string* size = nullptr);
    // The main thread pumps the main run loop until the run is decided, at most until deadline.
    int mainLoop(std::chrono::steady_clock::time_point deadline);
    std::string whereStartStands();
    // Logs that the start-up chain ran out of its bound, naming the step that holds it.
    void reportTimeOut();
    int finish(int status);

    HostOptions options_;
    WorkFolder folder_;
    EventLog log_;
    std::unique_ptr<zevdev::DevServer> server_;
    // The web socket peer of the pages ("${echo}" in the app's sources).
    EchoServer echo_;
    // What the pages still wait for from the network; the steps' settle rule waits for it.
    std::shared_ptr<HostNetworkWatch> network_ = std::make_shared<HostNetworkWatch>();
    std::chrono::steady_clock::time_point deadline_;
    StartProgress progress_;
    std::shared_ptr<platform::Window> window_;
    // The prompt answered last, so that one left up is logged once.
    std::weak_ptr<platform::ViewController> lastPrompt_;

    // Read and written on the event loop's thread only.
    int retriesLeft_ = kUpdateRetries;

    // Read and written on the main thread only.
    Outcome outcome_;
    // Web stages are drawn by the web container (the web view's module opened and a display is there), not
    // fetched by the stand-in page; decided when the first web stage opens.
    std::optional<bool> drawsWebStages_;
    // What the scripted devices answer; "scripted" steps change it.
    platform::DeviceScript devices_;
    StagePlan plan_;
    // The steps of --steps, run on the first stage once it is composited.
    HostStepList steps_;
    bool stepsDue_ = false;
    // The walk's clock while the steps run (null otherwise): pictures wait on it without moving it.
    platform::VirtualTime* walkTime_ = nullptr;
    // The stage events the host event loop took (HostEventLog counts them on its thread).
    std::shared_ptr<std::atomic<int>> stageEvents_ = std::make_shared<std::atomic<int>>(0);
    // The first stage's context, whose "next" goes on with the chain once the steps are done.
    std::shared_ptr<ZEVContext> afterSteps_;
    // The plan's stage being waited for.
    size_t current_ = 0;
    bool anyFailed_ = false;
    // The page contexts whose loading ended, with the status.
    std::vector<std::pair<std::weak_ptr<ZEVContext>, bool>> loaded_;
    // The first error the engine reported for each page that had one, by the page's instance id.
    struct PageError {
        std::string message;
        // An exception of the page's script, not another report of the engine.
        bool script = false;
    };
    std::map<std::string, PageError> pageErrors_;
    std::chrono::steady_clock::time_point formStart_;
};

} // namespace zevhost

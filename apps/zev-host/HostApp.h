// The host simulator: a headless host app. It packs an app, serves it from the platform-server
// double, lays out the platform's folders and main bundle under its work folder, sets the facade's
// hooks and starts the framework through the start-up entry as a host app does (the main form with the
// port service on, then `startup`). The container's host event loop and router open each stage in the
// host's stand-in page, which fetches its page through the local proxy; the run ends once the first
// stage's page was served.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "apps/zev-host/EventLog.h"
#include "apps/zev-host/HostOptions.h"
#include "apps/zev-host/PageFetch.h"
#include "apps/zev-host/WorkFolder.h"
#include "platform/foundation/Value.h"
#include "tools/zev-devserver/DevServer.h"
#include "worker/Worker.h"

namespace platform {
class ViewController;
class Window;
} // namespace platform

namespace zevhost {

class HostApp : public std::enable_shared_from_this<HostApp> {
public:
    // The longest the host waits, from its start to the first stage's page.
    static constexpr std::chrono::seconds kOverallWait{60};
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
    // The host event loop's thread: an UpdateError or FatalError the host took over.
    void answerSourceError();
    // The main thread: a gray-release prompt newly shown is declined by its cancel button.
    void answerShownPrompt();
    // The main thread: the stand-in page of a stage has fetched its page.
    void stageFetched(const std::string& stage, const PageFetch& fetch);
    void decide(int status);
    // The main thread pumps the main run loop until the run is decided, at most until deadline.
    int mainLoop(std::chrono::steady_clock::time_point deadline);
    std::string whereStartStands();
    int finish(int status);

    HostOptions options_;
    WorkFolder folder_;
    EventLog log_;
    std::unique_ptr<zevdev::DevServer> server_;
    std::chrono::steady_clock::time_point deadline_;
    std::shared_ptr<platform::Window> window_;
    // The prompt answered last, so that one left up is logged once.
    std::weak_ptr<platform::ViewController> lastPrompt_;

    // Read and written on the event loop's thread only.
    int retriesLeft_ = kUpdateRetries;

    // Read and written on the main thread only.
    Outcome outcome_;
};

} // namespace zevhost

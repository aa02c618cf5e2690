// The host simulator: a headless host app. It packs an app, serves it from the platform-server
// double, lays out the platform's folders and main bundle under its work folder, sets the facade's
// hooks and starts the framework through the start-up entry as a host app does (the main form with the
// port service on, then `startup`), and fetches the page of each stage it is asked to show through its
// local proxy, ending once the first stage's page was served. Until the container's own event loop is
// there, its event handling is the start-up's host event loop.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "apps/zev-host/EventLog.h"
#include "apps/zev-host/HostOptions.h"
#include "apps/zev-host/WorkFolder.h"
#include "tools/zev-devserver/DevServer.h"
#include "worker/Worker.h"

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
    // Work the event thread hands to the main thread, in event order.
    struct MainWork {
        enum class Kind { Stage, Fatal, Shutdown } kind = Kind::Stage;
        worker::Event event;
    };

    std::string serveApp();
    // The platform's home folder, keychain and main bundle under the work folder.
    std::string preparePlatform();
    // The facade's hooks in place of the host's own interfaces: tracking points and update notices
    // are printed; bodies are left out, as they may carry the exchanges' secrets.
    void setHooks();
    void startFramework();
    void eventLoop(std::shared_ptr<worker::Environ> environ);
    void answerUpdateError(worker::Event& event);
    void answerGrayPrompt(const worker::Event& event);
    void post(MainWork work);
    // The main thread: waits for the first stage, a fatal error or a shutdown, at most until deadline.
    int mainLoop(std::chrono::steady_clock::time_point deadline);
    // Fetches the first stage's page: 0 when it was served, else 1.
    int showStage(const worker::Event& event, std::chrono::steady_clock::time_point deadline);
    std::string whereStartStands();
    int finish(int status);

    HostOptions options_;
    WorkFolder folder_;
    EventLog log_;
    std::unique_ptr<zevdev::DevServer> server_;

    // Read and written on the event thread only.
    std::shared_ptr<worker::Environ> env_;
    int events_ = 0;
    int retriesLeft_ = kUpdateRetries;

    // Work for the main thread, handed over through the main queue; read on the main thread only.
    std::deque<MainWork> main_;
};

} // namespace zevhost

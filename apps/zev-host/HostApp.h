// The host simulator: a headless host app. It packs an app, serves it from the platform-server
// double, then starts the worker in a host's calling order — the environment with itself as the
// EnvOption and the start-up keys, its host interfaces, an event thread blocking in EventGet for the
// life of the process, NewServiceWorker on a background thread, a poll that calls Startup once the
// worker exists — and fetches the page of each stage it is asked to show through its local proxy,
// ending once the first stage's page was served.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "apps/zev-host/EventLog.h"
#include "apps/zev-host/HostOptions.h"
#include "apps/zev-host/WorkFolder.h"
#include "tools/zev-devserver/DevServer.h"
#include "worker/Worker.h"

namespace zevhost {

class HostApp : public worker::EnvOption,
                public worker::PointData,
                public worker::IsRepoStatus,
                public worker::IsResourceStatus,
                public std::enable_shared_from_this<HostApp> {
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

    // EnvOption: "DeviceID" and "UniqueID" are made on first use and kept for the process (every
    // run is a fresh install); "IDFA" is empty, as for a user who did not allow tracking.
    std::string Get(const std::string& key) override;
    // Tracking points and update notices are printed; bodies are left out, as they may carry
    // the exchanges' secrets.
    void GetPoint(const std::string& host, const std::string& url, const std::string& reqBody,
                  const std::string& respBody, const std::string& code, const std::string& reqTime,
                  const std::string& respTime) override;
    void IsRepo(bool status) override;
    void IsResource(bool status) override;

private:
    // Work the event thread hands to the main thread, in event order.
    struct MainWork {
        enum class Kind { Stage, Fatal, Shutdown } kind = Kind::Stage;
        worker::Event event;
    };

    std::string serveApp();
    void writeEnvironment(worker::Environ& env);
    void startWorker();
    void eventLoop();
    void answerUpdateError(worker::Event& event);
    void answerGrayPrompt(const worker::Event& event);
    void post(MainWork work);
    // The main thread: waits for the first stage, a fatal error or a shutdown, at most until deadline.
    int mainLoop(std::chrono::steady_clock::time_point deadline);
    // Fetches the first stage's page: 0 when it was served, else 1.
    int showStage(const worker::Event& event, std::chrono::steady_clock::time_point deadline);
    std::string whereStartStands();
    std::shared_ptr<worker::ServiceWorker> serviceWorker();
    int finish(int status);

    HostOptions options_;
    WorkFolder folder_;
    EventLog log_;
    std::unique_ptr<zevdev::DevServer> server_;
    std::shared_ptr<worker::Environ> env_;

    std::mutex workerMutex_;
    std::shared_ptr<worker::ServiceWorker> worker_;
    std::atomic<bool> startupReturned_{false};
    // Read and written on the event thread only.
    int events_ = 0;
    int retriesLeft_ = kUpdateRetries;

    std::mutex idsMutex_;
    std::map<std::string, std::string> ids_;

    std::mutex mainMutex_;
    std::condition_variable mainCv_;
    std::deque<MainWork> main_;
};

} // namespace zevhost

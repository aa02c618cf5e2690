#pragma once
// The host event loop, the main loop of the native side: it takes the worker's events one by one and
// turns each into work on the main queue (stages opened, replaced and finished, errors shown, restart
// and exit), on the "GRAY" queue (gray-release prompts) or on its own thread (the host's hooks). It is
// the only reader of its event source and runs until the source ends, which the worker's never does.

#include "core/loop/ZEVEventSource.h"
#include "platform/foundation/Value.h"
#include "worker/Worker.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
class DispatchQueue;
class ViewController;
} // namespace platform

class ZEVHostEventLoop : public std::enable_shared_from_this<ZEVHostEventLoop> {
public:
    // The gray-release prompts: the command ("GrayRelease", "GrayDownloadFinish", "GrayDownloadError"),
    // the parsed event text ({command: {...}}) and the worker environment. Runs on the "GRAY" queue.
    using GrayHandler = std::function<void(const std::string& command, const platform::Value& map,
                                           const std::shared_ptr<WorkerEnviron>& environ)>;
    // The customer tracking bridge: the top page of the root navigation controller and a "RecordEvent"
    // event. Runs on the main queue.
    using TrackingHandler = std::function<void(const std::shared_ptr<platform::ViewController>& topPage,
                                               const std::shared_ptr<WorkerEvent>& event)>;

    ZEVHostEventLoop(std::shared_ptr<ZEVEventSource> source, std::shared_ptr<platform::DispatchQueue> gray,
                     std::shared_ptr<WorkerEnviron> environ);

    // Reads and handles events until the source ends; on the calling thread (the loop thread).
    void run();
    // Handles one event as run does (on the loop thread).
    void handle(const std::shared_ptr<WorkerEvent>& event);

    // ZEVEngine's event-loop task: the loop over the worker's event channel. The channel has one reader
    // per process, so a later start-up hands its queue and environment to the loop already running.
    static void runOnWorkerEvents(std::shared_ptr<platform::DispatchQueue> gray,
                                  std::shared_ptr<WorkerEnviron> environ);

    // The path a stage event opens with: a web stage on a loopback http(s) URL (host exactly 127.0.0.1)
    // takes the worker-served "zevhttp"/"zevhttps" schemes from system version 13.0 on while the web
    // port service is off; every other path is unchanged.
    static std::string webRewrite(const std::string& module, const std::string& path);

    // The seams of the pieces that come later; an empty one drops its work.
    static void setGrayHandler(GrayHandler handler);
    static GrayHandler grayHandler();
    static void setTrackingHandler(TrackingHandler handler);
    static TrackingHandler trackingHandler();
    // Tests: both seams emptied.
    static void resetSeamsForTesting();

private:
    void question(const std::shared_ptr<WorkerEvent>& event, bool canRetry);
    void stage(const std::shared_ptr<WorkerEvent>& event, const std::string& path);
    void gray(const std::shared_ptr<WorkerEvent>& event);
    void adopt(std::shared_ptr<platform::DispatchQueue> gray, std::shared_ptr<WorkerEnviron> environ);

    std::shared_ptr<ZEVEventSource> source_;
    // Replaced by a later start-up while the loop runs: read under the lock.
    mutable std::mutex mutex_;
    std::shared_ptr<platform::DispatchQueue> gray_;
    std::shared_ptr<WorkerEnviron> environ_;
};

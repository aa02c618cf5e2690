/*
 * Pulls worker events from a source one at a time and dispatches each by its command string. run
 * feeds handle, which posts stage changes, tracking and exits to the main queue, passes errors to
 * question and gives gray-release events to gray for a queue of their own. The installed handlers
 * and the one loop over the worker's channel sit in a process-wide record with its own mutex,
 * while a loop's queue and environment are guarded by the loop's mutex_. A second
 * runOnWorkerEvents call therefore only swaps those two in the running loop and returns.
 */
#include "core/loop/ZEVHostEventLoop.h"

#include "core/context/ZEVContext.h"
#include "core/facade/ZEVSingleClass.h"
#include "core/loop/ZEVWorkerEventSource.h"
#include "core/router/ZEVCoreObjects.h"
#include "core/router/ZEVRouter.h"
#include "core/startup/ZEVEngine.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/URL.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"

#include <algorithm>
#include <cctype>

namespace {

// The mutex guards the three fields below it. The getters copy a handler out under the lock and
// the call happens after it is released, so a handler may install another one without deadlock.
struct Seams {
    std::mutex mutex;
    ZEVHostEventLoop::GrayHandler gray;
    ZEVHostEventLoop::TrackingHandler tracking;
    // The loop over the worker's channel, once one runs.
    std::shared_ptr<ZEVHostEventLoop> workerLoop;
};

Seams& seams() {
    // The loop thread reads these for the life of the process, past main's statics.
    static platform::Immortal<Seams> s;
    return s.get();
}

bool isCommand(const WorkerEvent& event, std::string_view command) {
    return event.Command == command;
}

std::string lowercase(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold in non-ASCII text.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// What the user presses in an alert, on the main thread.
void presentAlert(const std::shared_ptr<platform::AlertController>& alert) {
    std::shared_ptr<platform::ViewController> presenter = ZEVEngine::getRootViewController();
    if (!presenter) {
        VL_LOG_ERROR("EVENT: no root navigation controller to show %@", alert->message());
        return;
    }
    // Over whatever the root already presents: a second presentation on the same page is refused, and
    // the worker would then wait for an answer that never comes.
    while (std::shared_ptr<platform::ViewController> presented = presenter->presentedViewController()) {
        // A controller that names itself as the one it presents would keep this walk going
        // forever.
        if (presented == presenter) {
            break;
        }
        presenter = presented;
    }
    presenter->present(alert, false);
}

void exitApp() {
    platform::Application::shared().exit(0);
}

} // namespace

ZEVHostEventLoop::ZEVHostEventLoop(std::shared_ptr<ZEVEventSource> source,
                                   std::shared_ptr<platform::DispatchQueue> gray,
                                   std::shared_ptr<WorkerEnviron> environ)
    : source_(std::move(source)), gray_(std::move(gray)), environ_(std::move(environ)) {}

// Both are replaced under one lock, so gray never pairs the queue of one start-up with the
// environment of another. The event source stays as it was.
void ZEVHostEventLoop::adopt(std::shared_ptr<platform::DispatchQueue> gray, std::shared_ptr<WorkerEnviron> environ) {
    std::lock_guard lock(mutex_);
    gray_ = std::move(gray);
    environ_ = std::move(environ);
}

void ZEVHostEventLoop::runOnWorkerEvents(std::shared_ptr<platform::DispatchQueue> gray,
                                         std::shared_ptr<WorkerEnviron> environ) {
    std::shared_ptr<ZEVHostEventLoop> running;
    std::shared_ptr<ZEVHostEventLoop> created;
    {
        // Looking for a loop and registering a new one happen under the same lock; otherwise two
        // start-ups at once could each create a reader for the channel.
        std::lock_guard lock(seams().mutex);
        running = seams().workerLoop;
        if (!running) {
            created = std::make_shared<ZEVHostEventLoop>(std::make_shared<ZEVWorkerEventSource>(), gray, environ);
            seams().workerLoop = created;
        }
    }
    if (running) {
        running->adopt(std::move(gray), std::move(environ));
        return;
    }
    // Runs after the lock is released: run holds this thread until the source ends, and the
    // handler getters need the same mutex.
    created->run();
}

void ZEVHostEventLoop::run() {
    std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
    // A dictionary must be in place before the first event is handled; one that was set earlier is
    // kept.
    if (facade->seedDic().isNil()) {
        facade->setSeedDic(platform::Value::dictionary());
    }
    // Each event is released when the next one is taken.
    while (std::shared_ptr<WorkerEvent> event = source_->nextEvent()) {
        handle(event);
    }
}

void ZEVHostEventLoop::handle(const std::shared_ptr<WorkerEvent>& event) {
    VL_LOG_INFO("EVENT: Command: %@, Module: %@ ,  Name: %@ , Path: %@,tag:%@", event->Command, event->Module,
                event->Name, event->Path, event->Tag);
    std::shared_ptr<platform::DispatchQueue> main = platform::DispatchQueue::main();
    // The two error commands differ in the flag alone: an update error can be retried, a fatal one
    // cannot.
    if (isCommand(*event, worker::command::UpdateError)) {
        question(event, true);
    } else if (isCommand(*event, worker::command::FatalError)) {
        question(event, false);
    } else if (isCommand(*event, worker::command::LaunchStage) || isCommand(*event, worker::command::ReplaceStage)) {
        // The path is settled here on the loop thread. The posted block holds the loop, the event
        // and the path by value, so all three outlive this call.
        std::string path = webRewrite(event->Module, event->Path);
        auto self = shared_from_this();
        main->async([self, event, path] { self->stage(event, path); });
    } else if (isCommand(*event, worker::command::RecordEvent)) {
        main->async([event] {
            // The handler is looked up when the block runs, so one installed after the event was
            // read still receives it. Without a root controller it gets a null page.
            if (TrackingHandler tracking = trackingHandler()) {
                std::shared_ptr<platform::NavigationController> root = ZEVEngine::getRootViewController();
                tracking(root ? root->topViewController() : nullptr, event);
            }
        });
        // On this thread, without waiting for the main queue's part.
        if (ZEVSingleClass::TwoTextHook hook = ZEVSingleClass::getInstance()->recordEventPoint()) {
            hook(event->EventID, event->EventData);
        }
    } else if (isCommand(*event, worker::command::FinishStage)) {
        main->async([event] {
            if (event->IsStageDelete) {
                ZEVEngine::finishStage(true);
            } else {
                ZEVEngine::finishTo(event->Tag, true);
            }
        });
    } else if (isCommand(*event, worker::command::RestartApp)) {
        main->async([] {
            ZEVEngine::finishStage(true);
            if (std::shared_ptr<platform::NavigationController> navigation = ZEVEngine::getNavigationController()) {
                navigation->popToRootViewController(false);
            }
        });
    } else if (isCommand(*event, worker::command::Shutdown)) {
        main->async(exitApp);
    } else if (isCommand(*event, worker::command::GrayRelease) ||
               isCommand(*event, worker::command::GrayDownloadFinish) ||
               isCommand(*event, worker::command::GrayDownloadError)) {
        gray(event);
    }
    // Any other command ("Reload", "GetChangeList") is only logged.
}

// Asks what to do about an error in one of two ways: through the host's hook if there is one,
// otherwise through an alert on the main queue. The loop thread does not wait for the answer in
// either case.
void ZEVHostEventLoop::question(const std::shared_ptr<WorkerEvent>& event, bool canRetry) {
    std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
    if (ZEVSingleClass::TextHook hook = facade->norbit_statue_get_source_error()) {
        // The host takes the question over and answers later through reloadSource or workerContinue.
        facade->setEvent(event);
        hook(event->Name.empty() ? std::string("source_error") : event->Name);
        return;
    }
    std::string message = event->Name;
    // Only a retryable error gets this default text; a fatal one without a name shows an empty
    // message.
    if (canRetry && message.empty()) {
        message = "更新失败";
    }
    platform::DispatchQueue::main()->async([event, message, canRetry] {
        auto alert = platform::AlertController::create("错误", message, platform::AlertController::Style::Alert);
        // A fatal error is left with the exit button alone.
        if (canRetry) {
            alert->addAction(platform::AlertAction::create(
                "重试", platform::AlertAction::Style::Default, [event](platform::AlertAction&) {
                    // The answer waits until the worker takes it:
                    // never on the main thread.
                    platform::DispatchQueue::global()->async([event] { event->UpdateChoice(worker::UpdateRetry); });
                }));
        }
        alert->addAction(platform::AlertAction::create("退出", platform::AlertAction::Style::Default,
                                                       [](platform::AlertAction&) { exitApp(); }));
        presentAlert(alert);
    });
}

// The prefix goes in front of the untouched text, so port, path and query survive: a path starting
// with "http:" then starts with "zevhttp:". Anything that fails one of the checks comes back as it
// was.
std::string ZEVHostEventLoop::webRewrite(const std::string& module, const std::string& path) {
    if (module != "web" || ZEVSingleClass::getInstance()->isUsePortService_web() ||
        !platform::Device::current().isSystemVersionAtLeast("13.0")) {
        return path;
    }
    // Only a URL whose host is the loopback address itself: "127.0.0.1" elsewhere in a URL (a query, a
    // longer host name) must not send a page of another host to the worker's schemes.
    std::optional<platform::URL> url = platform::URL::make(path);
    // A URL without a host compares unequal here and is left alone too.
    if (!url || url->host() != std::optional<std::string>("127.0.0.1")) {
        return path;
    }
    // Lowercased for the comparison only; the returned path keeps the scheme's own spelling.
    std::string scheme = lowercase(url->scheme());
    if (scheme != "http" && scheme != "https") {
        return path;
    }
    return "zev" + path;
}

// Runs on the main queue. An "openext" event leaves at once, so it neither creates a context nor
// ends the start-up measurement below.
void ZEVHostEventLoop::stage(const std::shared_ptr<WorkerEvent>& event, const std::string& path) {
    const std::shared_ptr<ZEVRouter>& router = ZEVRouter::sharedRouter();
    if (event->Module == "openext") {
        router->openExternal(path);
        return;
    }
    std::shared_ptr<ZEVContext> context = ZEVContext::initWithWorkerContext(event->ContextGet());
    platform::Value extraParams = ZEVCoreObjects::extraParams(context, event->Name, path, event->Tag);

    if (isCommand(*event, worker::command::LaunchStage)) {
        router->open(event->Module, true, extraParams);
    } else {
        // Such a page lies over another one, so the stack must not be rearranged for it.
        bool layered = !context->getParam("x-pluginmodule").empty() || context->getParam("x-transparent") == "yes";
        std::shared_ptr<platform::NavigationController> root = ZEVEngine::getRootViewController();
        std::shared_ptr<platform::ViewController> top = root ? root->topViewController() : nullptr;
        // Swapping pages in the stack works only for a plain page on top of a plain stack. With no
        // root, something presented, child controllers on the top page or a layered stage, the
        // current stage is finished first and the new one opened after.
        if (!root || root->presentedViewController() || (top && !top->children().empty()) || layered) {
            ZEVEngine::finishStage(false);
            router->open(event->Module, false, extraParams);
        } else {
            // Counted before opening, to tell whether the router really pushed a page. With pages
            // A and B the count is 2; opening C gives three, and erasing the second from the end
            // leaves A and C.
            size_t count = root->viewControllers().size();
            router->open(event->Module, false, extraParams);
            std::vector<std::shared_ptr<platform::ViewController>> pages = root->viewControllers();
            // An empty stack grows from 0 to 1 and is left alone, since there is no second page
            // from the end to erase.
            if (pages.size() == count + 1 && pages.size() >= 2) {
                // The new stage takes the place of the one below it.
                pages.erase(pages.end() - 2);
                root->setViewControllers(std::move(pages), false);
            }
        }
    }

    // Runs for the first opened stage only. The flag is set even when no hook is installed, so a
    // hook added later does not get a misleading time.
    if (!ZEVEngine::isStartupTime()) {
        std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
        std::string elapsed = facade->getTimeDifferenceWithStartTime(facade->pointStartTime());
        if (ZEVSingleClass::TextHook hook = facade->startupTimePoint()) {
            hook(elapsed);
        }
        ZEVEngine::setIsStartupTime(true);
    }
}

// The event's name carries JSON text keyed by the command: a "GrayRelease" event needs a
// "GrayRelease" entry in it. Events with empty text, text that gives no dictionary, or no such
// entry are dropped.
void ZEVHostEventLoop::gray(const std::shared_ptr<WorkerEvent>& event) {
    if (event->Name.empty()) {
        return;
    }
    platform::Value parsed = ZEVSingleClass::getInstance()->parseJSONStringToNSDictionary(platform::Value(event->Name));
    if (!parsed.isDictionary() || parsed[event->Command].isNil()) {
        return;
    }
    std::shared_ptr<platform::DispatchQueue> queue;
    std::shared_ptr<WorkerEnviron> environ;
    {
        // Copied out together, because adopt may replace both while this event is being handled.
        std::lock_guard lock(mutex_);
        queue = gray_;
        environ = environ_;
    }
    if (!queue) {
        return;
    }
    std::string command = event->Command;
    // Captures values and not the loop, and looks the handler up only when the block runs on the
    // queue.
    queue->async([command, parsed, environ] {
        if (GrayHandler handler = grayHandler()) {
            handler(command, parsed, environ);
        }
    });
}

void ZEVHostEventLoop::setGrayHandler(GrayHandler handler) {
    std::lock_guard lock(seams().mutex);
    seams().gray = std::move(handler);
}

ZEVHostEventLoop::GrayHandler ZEVHostEventLoop::grayHandler() {
    std::lock_guard lock(seams().mutex);
    return seams().gray;
}

void ZEVHostEventLoop::setTrackingHandler(TrackingHandler handler) {
    std::lock_guard lock(seams().mutex);
    seams().tracking = std::move(handler);
}

ZEVHostEventLoop::TrackingHandler ZEVHostEventLoop::trackingHandler() {
    std::lock_guard lock(seams().mutex);
    return seams().tracking;
}

// The registered worker loop stays, so a later start-up still finds the running reader.
void ZEVHostEventLoop::resetSeamsForTesting() {
    std::lock_guard lock(seams().mutex);
    seams().gray = nullptr;
    seams().tracking = nullptr;
}

#pragma once
// The fixtures of the stage context, device-info and keychain module tests. Pages are Vue pages run by
// the real engine (bridge thread with JavaScriptCore and the framework script, the core and the component
// manager, the modules installed as start-up installs them and registered by the container's
// registration list). The page answers "_root" events: "call" runs a module method with the given
// arguments (and a callback last when asked) and tells the "probe" module what came back, with its
// script type; every run of the page script tells the probe "ready" with the page's name.
//
// - ModulePageTest: a page in an instance of the test's own, hosted by the controller the test picks
//   (none, a plain controller, a stage page); the stage page's context is a ScriptedContext around a
//   worker context with a worker record, under virtual time, with the scripted devices, a 375 × 812
//   screen at scale 3 and a keychain in a temp folder.
// - StageRoadTest: the real worker on a packed app served by the platform-server double on loopback,
//   started as a host starts the framework; the app's first stage is the page above, shown by the
//   page-engine container through the router.

#include "core/context/ZEVContext.h"
#include "core/page/VellViewController.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "platform/foundation/Value.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TempDir.h"
#include "tests/support/devserver/PackedApp.h"
#include "tests/support/engine-runtime/LogCapture.h"
#include "tests/support/worker/VirtualClock.h"
#include "worker/Worker.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class VLBridgeManager;

namespace platform {
inline void PrintTo(const Value& value, std::ostream* out) {
    *out << value.description();
}
} // namespace platform

namespace stagetest {

// A stage context that records every message a page module sends it and answers those the test scripted;
// any other message goes on to the worker context as the stage's own context sends it.
class ScriptedContext : public ZEVContext {
public:
    struct Sent {
        std::string selector;
        std::vector<platform::Value> arguments;
    };

    static std::shared_ptr<ScriptedContext> around(const WorkerContext& context);
    explicit ScriptedContext(std::shared_ptr<WorkerContext> context) : ZEVContext(Key(), std::move(context)) {}

    platform::Value forward(std::string_view selector, const std::vector<platform::Value>& arguments) override;

    void answer(const std::string& selector, platform::Value value);
    void clearAnswers();
    std::vector<Sent> sent() const;
    // The selectors sent, in order.
    std::vector<std::string> selectorsSent() const;
    void clearSent();

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, platform::Value>> answers_;
    std::vector<Sent> sent_;
};

// What a page script got from a module method: its script type ("string", "number", "boolean", "object",
// "undefined") and its value as JSON brings it back (nil for undefined).
struct Answer {
    std::string type;
    platform::Value value;
};
inline bool operator==(const Answer& a, const Answer& b) {
    return a.type == b.type && a.value == b.value;
}
inline void PrintTo(const Answer& answer, std::ostream* out) {
    *out << answer.type << " " << answer.value.description();
}

// The test page (ready note "page"), and one that holds an "embed" element showing `nestedUrl` (ready
// note "outer"); the nested page (ready note "nested") reloads once per stage, on its first run.
std::string pageScript(const std::string& name = "page");
std::string embeddingPageScript(const std::string& nestedUrl);
std::string nestedReloadingPageScript();

// What the probe module was told, process-wide, in order: (tag, text).
std::vector<std::pair<std::string, std::string>> probeNotes();
std::vector<std::string> probeNotesTagged(const std::string& tag);
void clearProbeNotes();
// Registers the probe module's class and the module "probe" (after the engine started).
void registerProbe();

// Drives a page of pageScript() in the instance with the id: a module method called from the page script.
class PageDriver {
public:
    using Pump = std::function<bool(const std::function<bool()>& condition)>;
    PageDriver(std::string instanceId, Pump pump) : instanceId_(std::move(instanceId)), pump_(std::move(pump)) {}

    // Calls the method with the arguments (and a callback last when `callback`) and waits for what the
    // page got: the method's return value, or the callback's answer.
    Answer call(const std::string& module, const std::string& method, std::vector<platform::Value> args = {},
                bool callback = false);

private:
    std::string instanceId_;
    Pump pump_;
};

class ModulePageTest : public platform::MainLoopTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Renders pageScript() in a new instance hosted by `host` (none: no controller) and waits for it.
    void openPage(const std::shared_ptr<platform::ViewController>& host);
    // A container page of the class for `url` (none when empty) whose stage context is context_, shown as
    // the window's root; a page-engine container renders the page itself.
    template <typename Page = VellViewController> std::shared_ptr<Page> showContainer(const std::string& url) {
        auto page = std::make_shared<Page>();
        prepareContainer(page, url);
        return page;
    }
    // A page file in the test's page folder (an allowed file root of the engine), as a file URL.
    std::string writePage(const std::string& name, const std::string& script);

    Answer call(const std::string& module, const std::string& method, std::vector<platform::Value> args = {},
                bool callback = false);
    // Drives the page of a container shown with showContainer.
    PageDriver driverFor(const std::string& instanceId);
    // Runs what the page and the main thread have queued.
    void flush();

    std::vector<std::string> logLines() const { return log_->lines(); }
    bool logged(const std::string& text) const { return log_->contains(text); }

    zevtest::TempDir home_{"zev-modules"};
    std::shared_ptr<platform::Window> window_;
    std::unique_ptr<vltest::LogCapture> log_;
    std::shared_ptr<worker::ServiceWorker> worker_;
    std::shared_ptr<ScriptedContext> context_;
    std::shared_ptr<VLSDKInstance> instance_;
    std::shared_ptr<platform::ViewController> host_;

private:
    void prepareContainer(const std::shared_ptr<ZEVBaseViewController>& page, const std::string& url);

    std::shared_ptr<VLBridgeManager> bridge_;
    std::unique_ptr<PageDriver> driver_;
    int pages_ = 0;
};

class StageRoadTest : public platform::MainLoopTest {
protected:
    static constexpr const char* kGrayRulesPath = "/gray/rules.dat";

    void SetUp() override;
    void TearDown() override;

    // Runs the main loop and virtual time while the worker and the server work outside them, until the
    // condition holds (a real-time guard for a stalled test, not a timing check).
    bool waitFor(const std::function<bool()>& condition, double guardSeconds = 60);
    // The page-engine container on top of the router's stack, when that is one.
    std::shared_ptr<VellViewController> topPage() const;
    // The router's stage stack.
    std::vector<std::string> stageStack() const;
    // Waits until the top container's page exists and the stage pages have run their script `runs` times
    // in all, and answers a driver for the top one.
    PageDriver driveTopPage(size_t runs);
    std::shared_ptr<WorkerServiceWorker> worker() const;
    // Requests the server was asked for the path.
    size_t requestsOf(const std::string& path) const;

    zevtest::TempDir home_{"zev-modules-stage"};
    zevtest::TempDir source_{"zev-modules-source"};
    std::shared_ptr<zevtest::VirtualClock> workerClock_ = std::make_shared<zevtest::VirtualClock>();
    std::unique_ptr<zevtest::PackedApp> app_;
    std::shared_ptr<platform::NavigationController> root_;
    std::shared_ptr<platform::Window> window_;
    std::unique_ptr<vltest::LogCapture> log_;
};

} // namespace stagetest

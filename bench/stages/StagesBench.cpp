// A stage's push/pop round trip on the real worker: launchStage of a configured stage, LaunchStage on
// the worker's channel, the host event loop, the main queue, the push and the page's did-appear; then
// the stage context's finish, FinishStage, the pop and did-disappear. The peer in the same run pushes
// and pops the same page straight on the navigation controller. Both run on the virtual clock, stepped
// to each due time, so the transitions cost no wall time; the figures are wall time, medians of 200
// round trips. The packed sample app is served by the platform-server double on loopback.
#include "core/context/ZEVContext.h"
#include "core/loop/ZEVHostEventLoop.h"
#include "core/page/ZEVBaseViewController.h"
#include "core/router/ZEVPageClass.h"
#include "core/router/ZEVRouter.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tools/zev-devserver/DevServer.h"
#include "tools/zev-pack/Packer.h"
#include "worker/Worker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using WallClock = std::chrono::steady_clock;

constexpr int kRoundTrips = 200;
constexpr int kWarmUp = 10;

// The minimal page under the route word: it only counts its appearance.
class BenchPage : public ZEVBaseViewController {
public:
    void viewDidAppear(bool animated) override {
        ZEVBaseViewController::viewDidAppear(animated);
        ++appeared;
    }
    void viewDidDisappear(bool animated) override {
        ZEVBaseViewController::viewDidDisappear(animated);
        ++disappeared;
    }
    int appeared = 0;
    int disappeared = 0;
};

class Ids : public WorkerEnvOption {
public:
    std::string Get(const std::string& key) override {
        return key == "IDFA" ? std::string() : "00000000-0000-4000-8000-000000000001";
    }
};

// Steps virtual time through every due time and waits for work done outside it (the worker's events),
// until the condition holds; false after 30 s of wall time.
bool waitFor(platform::VirtualTime& time, const std::function<bool()>& condition) {
    auto deadline = WallClock::now() + std::chrono::seconds(30);
    while (WallClock::now() < deadline) {
        time.settle();
        if (condition()) {
            return true;
        }
        if (time.advanceToNextDue(5)) {
            continue;
        }
        time.pumpUntil([&] { return condition() || time.nextDueTime() != platform::Clock::kNoDeadline; }, 30);
    }
    return condition();
}

double medianMs(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

int fail(const char* what) {
    std::fprintf(stderr, "bench_stages: %s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

int main() {
    fs::path dir = fs::temp_directory_path() / ("zev-bench-stages-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    zevdev::DevServer server(dir / "app" / "server");
    if (!server.start()) {
        return fail("the platform-server double cannot listen on 127.0.0.1");
    }
    zevpack::PackResult packed = zevpack::pack({ZEV_SAMPLE_APP_DIR, dir / "app", server.url()});
    if (packed.err) {
        return fail("cannot pack the sample app");
    }

    platform::VirtualTime time;
    ZEVPageClass::registerClass<BenchPage>("BenchPage");
    auto navigation = platform::NavigationController::create();
    navigation->setNavigationBarHidden(true, false);
    const std::shared_ptr<ZEVRouter>& router = ZEVRouter::sharedRouter();
    router->setNavigationController(navigation);
    router->mapToController("web", "BenchPage");
    router->mapToController("vell", "BenchPage");
    auto window = platform::Window::create();
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();

    std::shared_ptr<WorkerEnviron> environ = WorkerNewEnviron(std::make_shared<Ids>());
    environ->SetEnv("DataDir", (dir / "data").string());
    environ->SetEnv("CacheDir", (dir / "cache").string());
    environ->SetEnv("TmpDir", (dir / "tmp").string());
    environ->SetEnv("BundleDir", (dir / "app" / "bundle").string());
    environ->SetEnv("usePortService", "true");
    environ->SetEnv("OpenLog", "false");
    platform::DispatchQueue::global()->async(
        [environ] { ZEVHostEventLoop::runOnWorkerEvents(platform::DispatchQueue::concurrent("GRAY"), environ); });
    std::shared_ptr<WorkerServiceWorker> worker = WorkerNewServiceWorker(environ);
    worker->Startup();
    auto top = [&] { return std::dynamic_pointer_cast<BenchPage>(navigation->topViewController()); };
    if (!waitFor(time, [&] { return top() && top()->appeared > 0; })) {
        return fail("the first stage did not appear");
    }
    std::shared_ptr<BenchPage> home = top();

    std::vector<double> stageMs;
    for (int i = 0; i < kWarmUp + kRoundTrips; ++i) {
        auto start = WallClock::now();
        home->ctx()->launchStage("main.about");
        if (!waitFor(time, [&] { return top() != home && top()->appeared > 0; })) {
            return fail("a launched stage did not appear");
        }
        std::shared_ptr<BenchPage> about = top();
        about->ctx()->finish();
        if (!waitFor(time, [&] { return top() == home && about->disappeared > 0; })) {
            return fail("a finished stage did not disappear");
        }
        if (i >= kWarmUp) {
            stageMs.push_back(std::chrono::duration<double, std::milli>(WallClock::now() - start).count());
        }
    }

    std::vector<double> navMs;
    for (int i = 0; i < kWarmUp + kRoundTrips; ++i) {
        auto start = WallClock::now();
        auto page = std::make_shared<BenchPage>();
        navigation->pushViewController(page, true);
        if (!waitFor(time, [&] { return page->appeared > 0; })) {
            return fail("a pushed page did not appear");
        }
        navigation->popViewController(true);
        if (!waitFor(time, [&] { return page->disappeared > 0; })) {
            return fail("a popped page did not disappear");
        }
        if (i >= kWarmUp) {
            navMs.push_back(std::chrono::duration<double, std::milli>(WallClock::now() - start).count());
        }
    }

    std::printf("round trips: %d each (after %d to warm up)\n", kRoundTrips, kWarmUp);
    std::printf("nav_push_pop_ms: %.3f\n", medianMs(navMs));
    std::printf("stage_push_pop_ms: %.3f\n", medianMs(stageMs));
    std::fflush(stdout);
    std::error_code ec;
    fs::remove_all(dir, ec);
    // The worker lives for the process and its threads still run: end without static destructors.
    std::_Exit(0);
}

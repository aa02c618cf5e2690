/*
 * Times two ways of getting the same PNGs from a loopback server and returns the ratio of their
 * median round times. The pipeline side gives image components new sources and waits until their
 * views hold pictures; the direct side fetches and decodes on its own URL session and waits for a
 * count. Both wait in pumpMain, which keeps the main loop running while other threads work. Set-up
 * must come first: the server, then registrations, then the component tree, then one untimed round
 * of each side. Teardown ends the clients before it stops the server.
 */
#include "bench/component_events/ImagePipelineBench.h"

#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/image/VLImageComponent.h"
#include "engine/component/image/VLImgLoaderDefaultImpl.h"
#include "engine/component/image/kit/VLImageKit.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLContainerFacadeInterface.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadActivity.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/network/URLSession.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/LoopbackServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The two printed labels spell this number out, so they must change with it.
constexpr int kImages = 100;
// Odd, so the median is a measured round: of 15 sorted values, index 7 has seven on either side.
constexpr int kRounds = 15;

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's rounds in order. The vector must not be empty,
// since index 0 is read even then.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Draws a 64 by 64 square at scale 1 with a second colour from 16 to 48 on both axes. The string
// is built from the whole byte range, so zero bytes inside the PNG do not cut it short.
std::string png64() {
    auto context = platform::BitmapContext::create(platform::Size{64, 64}, 1);
    context->setFillColor(platform::Color::rgba(0.2, 0.6, 0.9));
    context->fillRect(platform::Rect(0, 0, 64, 64));
    context->setFillColor(platform::Color::rgba(0.9, 0.3, 0.1));
    context->fillRect(platform::Rect(16, 16, 32, 32));
    std::vector<uint8_t> bytes = context->image()->pngData();
    return std::string(bytes.begin(), bytes.end());
}

// Runs the main loop's blocks as they come until the condition holds, sleeping while no platform thread
// changes state. Unlike the test harness's pumping it never waits for the other threads to go quiet, so
// the main thread takes each picture as soon as it is posted, as an app's run loop does.
bool pumpMain(const std::function<bool()>& condition, double guardSeconds = 30) {
    auto& activity = platform::ThreadActivity::shared();
    const auto giveUp = Clock::now() + std::chrono::duration<double>(guardSeconds);
    auto loop = platform::RunLoop::main();
    for (;;) {
        // Read before the blocks run and the condition is tested: a change during either makes
        // this count stale, so the wait below does not sleep through it.
        const uint64_t seen = activity.changeCount();
        // A zero timeout takes only what is ready. Repeating until no source is handled lets the
        // condition see the effect of every block already posted.
        while (loop->runMode(platform::RunLoop::kDefaultMode, 0, true) == platform::RunLoop::RunResult::HandledSource) {
        }
        if (condition()) {
            return true;
        }
        const double left = std::chrono::duration<double>(giveUp - Clock::now()).count();
        if (left <= 0) {
            // The condition is asked once more, as it may have become true since the test above.
            return condition();
        }
        // Sleeps at most 10 ms at a time, or what is left of the guard if that is shorter, so
        // progress that is not counted as a change is still noticed soon.
        activity.waitForChange(seen, std::min(left, 0.01));
    }
}

// Side, round and index all go into the path, as in /pipeline/3/7.png, so no two requests of a run
// share a URL.
std::string urlOf(const zevtest::LoopbackServer& server, const char* side, int round, int index) {
    return server.url() + "/" + side + "/" + std::to_string(round) + "/" + std::to_string(index) + ".png";
}

} // namespace

double imagePipelineVsDirectRatio() {
    platform::VirtualTime time;
    zevtest::LoopbackServer server;
    const std::string body = png64();
    // Every path gets the same bytes. The handler refers to body, which is destroyed before
    // server, so the server has to be stopped before this function returns.
    server.fallback(
        [&body](const httplib::Request&, httplib::Response& response) { response.set_content(body, "image/png"); });
    // Both sides keep their connections alive: the pool serves them all at once (httplib owns the pool).
    server.server().new_task_queue = [] { return new httplib::ThreadPool(4 * VLImageKit::kMaxConnectionsPerHost); };
    server.start();

    VLCoreBridge::install();
    VLComponentManager::install();
    VLComponentFactory::registerComponent("div", "VLComponent", platform::Value::dictionary());
    VLComponentFactory::registerComponent("image", "VLImageComponent", platform::Value::dictionary());
    VLHandlerFactory::registerHandler<VLImgLoaderProtocol>(std::make_shared<VLImgLoaderDefaultImpl>());
    VLImageComponent::resetImageLoaderForTesting();
    VLImageKit::resetForTesting();

    auto window = platform::Window::create(platform::Rect(0, 0, 375, 812));
    window->makeKeyAndVisible();
    auto instance = VLSDKInstance::create();
    instance->storeFrame(platform::Rect(0, 0, 375, 812));
    auto rootView = platform::View::create(platform::Rect(0, 0, 375, 812));
    instance->setRootView(rootView);
    window->addSubview(rootView);
    auto manager = std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager());
    std::shared_ptr<VLComponent> root;
    std::vector<std::shared_ptr<VLImageComponent>> images;
    // The block runs synchronously, so root and images are filled before the code after it reads
    // them.
    VLPerformBlockSyncOnComponentThread([&] {
        manager->createBody("_root", "div", platform::Value::dictionary(), platform::Value::dictionary(),
                            platform::Value::array(), nullptr);
        root = manager->componentForRoot();
        root->_assignCalculatedFrame(platform::Rect(0, 0, 375, 812));
        for (int i = 0; i < kImages; ++i) {
            const std::string ref = "img" + std::to_string(i);
            manager->addComponent(ref, "image", "_root", platform::Value::dictionary(), platform::Value::dictionary(),
                                  platform::Value::array(), -1, nullptr);
            auto image = std::dynamic_pointer_cast<VLImageComponent>(manager->vlComponentForRef(ref));
            // Ten to a row at a 36 point pitch: image 37 lands at x 252, y 108, and image 99 ends
            // at 356 on both axes, inside the window.
            image->_assignCalculatedFrame(platform::Rect((i % 10) * 36, (i / 10) * 36, 32, 32));
            images.push_back(image);
        }
        // The views are placed here, not by the manager's queued tasks.
        manager->invalidate();
    });
    rootView->addSubview(root->view());
    std::vector<std::shared_ptr<platform::ImageView>> views;
    for (const auto& image : images) {
        root->view()->addSubview(image->view());
        views.push_back(std::dynamic_pointer_cast<platform::ImageView>(image->view()));
    }
    time.settle();

    platform::URLSessionConfiguration configuration = platform::URLSessionConfiguration::defaultConfiguration();
    configuration.httpMaximumConnectionsPerHost = VLImageKit::kMaxConnectionsPerHost;
    auto direct = platform::URLSession::make(configuration);

    auto pipelineRound = [&](int round) {
        // The round ends when every view has an image, so last round's pictures would satisfy the
        // condition at once. Clearing them stays outside the timed part.
        for (const auto& view : views) {
            view->setImage(nullptr);
        }
        // Fresh URLs never hit the cache; emptying it keeps the rounds' memory alike on both sides.
        VLImageKit::sharedManager()->clearMemory();
        const auto start = Clock::now();
        for (int i = 0; i < kImages; ++i) {
            images[i]->setImageSrc(urlOf(server, "pipeline", round, i));
        }
        const bool done = pumpMain([&] {
            return std::all_of(views.begin(), views.end(), [](const auto& view) { return view->image() != nullptr; });
        });
        const double elapsed = millisSince(start);
        if (!done) {
            std::fprintf(stderr, "pipeline round %d did not finish\n", round);
        }
        return elapsed;
    };
    auto directRound = [&](int round) {
        // Atomic, so completion handlers may count on other threads while the main thread polls
        // it.
        std::atomic<int> decoded{0};
        const auto start = Clock::now();
        for (int i = 0; i < kImages; ++i) {
            auto request =
                std::make_shared<platform::URLRequest>(*platform::URL::make(urlOf(server, "direct", round, i)));
            direct
                ->dataTask(request,
                           [&decoded](const std::vector<uint8_t>& bytes, std::shared_ptr<platform::HTTPURLResponse>,
                                      const platform::Error& error) {
                               // Only a fetch that succeeds and decodes is counted; a single
                               // failure keeps the round waiting until pumpMain's guard of 30
                               // seconds runs out.
                               if (!error && platform::Image::decode(bytes)) {
                                   ++decoded;
                               }
                           })
                ->resume();
        }
        const bool done = pumpMain([&] { return decoded.load() == kImages; });
        const double elapsed = millisSince(start);
        if (!done) {
            std::fprintf(stderr, "direct round %d did not finish\n", round);
        }
        return elapsed;
    };

    // A warm-up of each side opens the connections both keep alive.
    pipelineRound(-1);
    // Round -1 gives paths that rounds 0 to 14 do not use, and both results are dropped.
    directRound(-1);
    std::vector<double> pipeline, bare;
    for (int round = 0; round < kRounds; ++round) {
        // Even rounds start with the pipeline and odd ones with the direct side, so neither always
        // runs in the other's wake.
        if (round % 2 == 0) {
            pipeline.push_back(pipelineRound(round));
            bare.push_back(directRound(round));
        } else {
            bare.push_back(directRound(round));
            pipeline.push_back(pipelineRound(round));
        }
    }
    const double pipelineMedian = median(pipeline);
    const double bareMedian = median(bare);
    std::printf("100 images through the loader, kit and update queue: %.2f ms\n", pipelineMedian);
    std::printf("100 fetches and decodes on a bare URL session: %.2f ms\n", bareMedian);

    direct->invalidateAndCancel();
    direct.reset();
    views.clear();
    images.clear();
    root.reset();
    manager.reset();
    instance.reset();
    window.reset();
    VLImageKit::resetForTesting();
    time.settle();
    server.stop();
    // Above 1 the pipeline is slower: 12 ms against 10 ms gives 1.2.
    return pipelineMedian / bareMedian;
}

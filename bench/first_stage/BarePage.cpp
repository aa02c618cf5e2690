// The peer of zev-host's first stage: the same page bundle rendered from a file URL by a bare page
// instance (no worker, no container) in a window of the same screen, below the same 44-point status
// bar, waited for until quiescent and composited by the same compositor. Prints
// "engine_start_clock_ms: <steady clock>" when the engine's start begins, and "first_stage_bare_ms: <ms>",
// from there to the composited bitmap.
// Usage: first_stage_bare PAGE.js [OUT.png]

#include "apps/zev-host/PageQuiescence.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/image/VLImgLoaderProtocol.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/Color.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

using SteadyClock = std::chrono::steady_clock;

// The host's own limits: the page is given 60 s to load and 5 s to become quiescent.
constexpr std::chrono::seconds kLoadWait{60};
constexpr std::chrono::seconds kQuiescenceWait{5};

// The page's pictures read from their files, as the container's loader would read them from the
// worker's cache (without the decrypt).
class FileImageLoader : public VLImgLoaderProtocol {
public:
    class Done : public VLImageOperationProtocol {
    public:
        void cancel() override {}
    };

    std::shared_ptr<VLImageOperationProtocol> downloadImageWithURL(const std::string& url, const platform::Rect&,
                                                                   const platform::Value&,
                                                                   Completion completed) override {
        std::optional<platform::URL> parsed = platform::URL::make(url);
        std::shared_ptr<const platform::Image> image =
            parsed && parsed->isFileURL() ? platform::Image::fromFile(parsed->path()) : nullptr;
        if (completed) {
            completed(image,
                      image ? platform::Error() : platform::Error::withDescription("bare", 1, "no picture at " + url),
                      true);
        }
        return std::make_shared<Done>();
    }
};

// One short turn of the main loop.
void turn() {
    platform::RunLoop::main()->runMode(platform::RunLoop::kDefaultMode, platform::Clock::current()->mediaTime() + 0.02);
}

[[noreturn]] void leave(int status) {
    // The bridge and component threads run for the life of the process: leave without tearing down
    // the statics they use.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: first_stage_bare PAGE.js [OUT.png]\n");
        return 2;
    }
    const std::filesystem::path page = std::filesystem::absolute(argv[1]);
    platform::Screen::main().setBounds({375, 812});
    platform::Screen::main().setScale(2);
    auto root = std::make_shared<platform::ViewController>();
    auto window = platform::Window::create({0, 0, 375, 812});
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // As the page-engine container: a white view that clips, and the page's root view clipping too.
    root->view()->setBackgroundColor(platform::Color::white());
    root->view()->setClipsToBounds(true);

    const auto start = SteadyClock::now();
    // As zev-host's start-up call: the steady clock when the engine's start begins.
    std::printf("engine_start_clock_ms: %.3f\n",
                std::chrono::duration<double, std::milli>(start.time_since_epoch()).count());
    VLCoreBridgeRuntime::installIntoRuntime();
    VLSDKEngine::initSDKEnvironment();
    VLResourceLoader::addAllowedFileRoot(page.parent_path().string());
    VLSDKEngine::registerHandler<VLImgLoaderProtocol>(std::make_shared<FileImageLoader>());

    auto instance = VLSDKInstance::create();
    instance->setFrame(platform::Rect(0, 44, 375, 812 - 44));
    bool finished = false;
    bool failed = false;
    std::weak_ptr<platform::ViewController> weakRoot = root;
    instance->setOnCreate([weakRoot](const std::shared_ptr<platform::View>& view) {
        if (auto shown = weakRoot.lock()) {
            view->setClipsToBounds(true);
            shown->view()->addSubview(view);
        }
    });
    instance->setRenderFinish([&finished](const std::shared_ptr<platform::View>&) { finished = true; });
    instance->setOnFailed([&failed](const platform::Error& error) {
        std::fprintf(stderr, "first_stage_bare: the page failed: %s\n", error.localizedDescription().c_str());
        failed = true;
    });
    instance->renderWithURL(platform::URL::fileURL(page.string()));

    const auto limit = SteadyClock::now() + kLoadWait;
    while (!finished && !failed && SteadyClock::now() < limit) {
        turn();
    }
    if (!finished) {
        if (!failed) {
            std::fprintf(stderr, "first_stage_bare: the page did not finish within %lld s\n",
                         static_cast<long long>(kLoadWait.count()));
        }
        leave(1);
    }
    // As zev-host waits before it composites a stage.
    zevhost::waitPageQuiescent(instance, SteadyClock::now() + kQuiescenceWait);
    platform::Error error;
    std::shared_ptr<const platform::Image> picture = platform::WindowSnapshot::image(window, &error);
    const auto drawn = SteadyClock::now();
    if (!picture) {
        std::fprintf(stderr, "first_stage_bare: %s\n", error.localizedDescription().c_str());
        leave(1);
    }
    if (argc > 2 && !platform::WindowSnapshot::writePNG(*picture, argv[2], &error)) {
        std::fprintf(stderr, "first_stage_bare: %s\n", error.localizedDescription().c_str());
        leave(1);
    }
    std::printf("first_stage_bare_ms: %.1f\n", std::chrono::duration<double, std::milli>(drawn - start).count());
    leave(0);
}

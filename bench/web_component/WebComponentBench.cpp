// First paint of one page (HTML, a style sheet and ten 64 × 64 PNG images) in a "web" component against
// a bare web view, in one process. The component loads http://127.0.0.1 under "zevhttp" and its scheme
// handler asks the container's facade, here one that answers from memory on the main queue as the real
// one answers from the worker; the bare view's own scheme handler serves the same bytes at once. First
// paint is the first animation frame after the load event, which a user script both views share reports
// through a message handler. After a warm-up of each, 20 rounds alternate the two, each round a new
// query so that every load goes to the scheme. Prints the bare median, then the headline lines:
//   web_component_first_paint_ms: <median, component>
//   web_component_vs_bare_ratio: <component median / bare median>
#include "bench/support/BenchTiming.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/components/VLEngineComponents.h"
#include "engine/components/web/VLWebComponent.h"
#include "engine/components/web/VLWebView.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLContainerFacadeInterface.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitGtkModule.h"
#include "platform/web/WebView.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using platform::Value;

struct File {
    std::string mimeType;
    std::string body;
};
using Files = std::map<std::string, File>; // path → file

Files makeFiles() {
    Files files;
    std::string html = "<!doctype html><html><head><link rel=stylesheet href=style.css></head><body><h1>Bench</h1>";
    for (int i = 0; i < 10; ++i) {
        auto context = platform::BitmapContext::create(platform::Size{64, 64}, 1);
        context->setFillColor(platform::Color::rgba(i / 10.0, 0.5, 1 - i / 10.0, 1));
        context->fillRect(platform::Rect{platform::Point{0, 0}, platform::Size{64, 64}});
        auto png = context->image()->pngData();
        files["/img" + std::to_string(i) + ".png"] = {"image/png", std::string(png.begin(), png.end())};
        html += "<img src='img" + std::to_string(i) + ".png' width=64 height=64>";
    }
    html += "<p>" + std::string(2000, 'x') + "</p></body></html>";
    files["/index.html"] = {"text/html", html};
    files["/style.css"] = {"text/css", "body{font-family:sans-serif;background:#eef}img{margin:4px}h1{color:#336}"};
    return files;
}

// The container's facade with the worker played from memory: the web port service off, every download
// answered on the main queue with the file's bytes and its header record.
class MemoryFacade : public VLPlainContainerFacade {
public:
    explicit MemoryFacade(const Files& files) : files_(files) {}
    bool isUsePortService_web() override { return false; }
    void downLoadResourceWithBlock(const std::shared_ptr<platform::URLRequest>& request,
                                   DownloadCallback callback) override {
        setAuthTokenForHTTPHeaderField(*request);
        setStageTypeForHTTPHeaderField(*request, "web");
        auto found = files_.find(request->url().path());
        platform::DispatchQueue::main()->async([found, end = files_.end(), callback = std::move(callback)] {
            if (found == end) {
                callback({}, "{}", "", 404);
                return;
            }
            const std::string& body = found->second.body;
            callback(std::vector<uint8_t>(body.begin(), body.end()),
                     "{\"Content-Type\":[\"" + found->second.mimeType + "\"]}", found->second.mimeType, 200);
        });
    }

private:
    const Files& files_;
};

// The bare view's handler: the same files, answered at once.
class MemoryHandler : public platform::URLSchemeHandler {
public:
    explicit MemoryHandler(const Files& files) : files_(files) {}
    void startURLSchemeTask(platform::WebView&, const std::shared_ptr<platform::URLSchemeTask>& task) override {
        auto found = files_.find(task->request().url().path());
        if (found == files_.end()) {
            task->didReceiveResponse(platform::HTTPURLResponse(task->request().url(), 404, "HTTP/1.1", {}));
            task->didFinish();
            return;
        }
        task->didReceiveResponse(platform::HTTPURLResponse(task->request().url(), 200, "HTTP/1.1",
                                                           {{"Content-Type", found->second.mimeType}}));
        task->didReceiveData(found->second.body);
        task->didFinish();
    }
    void stopURLSchemeTask(platform::WebView&, const std::shared_ptr<platform::URLSchemeTask>&) override {}

private:
    const Files& files_;
};

class PaintHandler : public platform::ScriptMessageHandler {
public:
    int painted = 0;
    void didReceiveScriptMessage(platform::UserContentController&, const platform::ScriptMessage&) override {
        ++painted;
    }
};

// What both views get: the first animation frame after the load event is reported to "paint".
void addPaintReport(platform::UserContentController& content, const std::shared_ptr<PaintHandler>& paint) {
    content.addScriptMessageHandler(paint, "paint");
    content.addUserScript(platform::UserScript("addEventListener('load',function(){requestAnimationFrame(function(){"
                                               "window.webkit.messageHandlers.paint.postMessage(1)})})",
                                               platform::UserScriptInjectionTime::AtDocumentStart, true));
}

// Pumps the main loop (and with it WebKit) until the condition holds or 30 s pass.
bool pumpUntil(const std::function<bool()>& condition) {
    auto giveUp = benchtiming::Clock::now() + std::chrono::seconds(30);
    auto loop = platform::RunLoop::main();
    while (!condition()) {
        if (benchtiming::Clock::now() > giveUp) {
            return false;
        }
        loop->runMode(platform::RunLoop::kDefaultMode, platform::Clock::current()->mediaTime() + 0.005);
    }
    return true;
}

Value element(const std::string& type, const std::string& ref, const Value& style, const Value& attr,
              std::vector<Value> children = {}) {
    return Value::dictionary({{"type", type},
                              {"ref", ref},
                              {"style", style},
                              {"attr", attr},
                              {"event", Value::array()},
                              {"children", Value::array(std::move(children))}});
}

} // namespace

int main() {
    if (!platform::WebKitGtkModule::isAvailable()) {
        std::fprintf(stderr, "bench_web_component: no display (run under xvfb-run)\n");
        return 1;
    }
    const Files files = makeFiles();
    VLSDKManager::bridgeMgr();
    auto bridge = vltest::FakeBridgeManager::install();
    platform::Screen::main().setBounds({375, 812});
    platform::Screen::main().setScale(3);
    VLCoreBridgeRuntime::installIntoRuntime();
    VLCoreBridge::install();
    VLComponentManager::install();
    VLEngineComponents::install();
    VLSDKEngine::initSDKEnvironment();
    VLContainerFacadeInterface::setShared(std::make_shared<MemoryFacade>(files));
    platform::WebView::setDefaultBackend(platform::WebBackendKind::WebKitGTK);

    auto window = platform::Window::create(platform::Rect(0, 0, 375, 812));
    window->makeKeyAndVisible();
    auto instance = VLSDKInstance::create();
    instance->storeFrame(platform::Rect(0, 0, 375, 812));
    instance->storeScreenSize(platform::Size(375, 812));
    instance->setViewportWidth(375);
    auto manager = std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager());
    auto root = platform::View::create(platform::Rect(0, 0, 375, 812));
    instance->setRootView(root);
    window->addSubview(root);
    const std::string id = instance->instanceId();
    const std::string page = "http://127.0.0.1:8123/index.html";
    VLPerformBlockSyncOnComponentThread([&] {
        VLCoreBridge::callCreateBody(
            id, element("div", "_root", Value::dictionary({{"height", 812}}), Value::dictionary(),
                        {element("web", "web", Value::dictionary({{"width", 375}, {"height", 812}}),
                                 Value::dictionary({{"src", page + "?r=start"}}))}));
        VLCoreBridge::callCreateFinish(id);
    });
    std::shared_ptr<VLWebComponent> web;
    pumpUntil([&] {
        VLPerformBlockSyncOnComponentThread([&] {
            manager->handleDisplayLink();
            web = std::dynamic_pointer_cast<VLWebComponent>(manager->vlComponentForRef("web"));
        });
        return web && web->webview();
    });
    if (!web || !web->webview()) {
        std::fprintf(stderr, "bench_web_component: the component made no view\n");
        return 1;
    }
    auto componentPaint = std::make_shared<PaintHandler>();
    addPaintReport(*web->webview()->configuration()->userContentController(), componentPaint);

    auto bareConfiguration = platform::WebViewConfiguration::create();
    bareConfiguration->setURLSchemeHandler(std::make_shared<MemoryHandler>(files), "zevhttp", {true, false});
    auto barePaint = std::make_shared<PaintHandler>();
    addPaintReport(*bareConfiguration->userContentController(), barePaint);
    auto bare = platform::WebView::create(platform::Rect(0, 0, 375, 812), bareConfiguration,
                                          platform::WebBackendKind::WebKitGTK);

    int round = 0;
    // The page's own road: a new "src" through the core to the component, which loads it.
    auto componentFirstPaint = [&]() -> double {
        int before = componentPaint->painted;
        const std::string src = page + "?r=" + std::to_string(++round);
        auto start = benchtiming::Clock::now();
        VLPerformBlockSyncOnComponentThread([&] {
            VLCoreBridge::callUpdateAttrs(id, "web", Value::dictionary({{"src", src}}));
            manager->handleDisplayLink();
        });
        if (!pumpUntil([&] {
                VLPerformBlockSyncOnComponentThread([&] { manager->handleDisplayLink(); });
                return componentPaint->painted > before;
            })) {
            std::fprintf(stderr, "bench_web_component: no paint from the component\n");
            return -1;
        }
        return benchtiming::microsSince(start) / 1000;
    };
    auto bareFirstPaint = [&]() -> double {
        int before = barePaint->painted;
        const std::string url = "zev" + page + "?r=" + std::to_string(++round);
        auto start = benchtiming::Clock::now();
        bare->loadRequest(platform::URLRequest(*platform::URL::make(url)));
        if (!pumpUntil([&] { return barePaint->painted > before; })) {
            std::fprintf(stderr, "bench_web_component: no paint from the bare view\n");
            return -1;
        }
        return benchtiming::microsSince(start) / 1000;
    };

    componentFirstPaint();
    bareFirstPaint();
    std::vector<double> component;
    std::vector<double> plain;
    for (int i = 0; i < 20; ++i) {
        component.push_back(componentFirstPaint());
        plain.push_back(bareFirstPaint());
    }
    VLPerformBlockSyncOnComponentThread([&] { manager->unload(); });
    if (std::count(component.begin(), component.end(), -1.0) || std::count(plain.begin(), plain.end(), -1.0)) {
        return 1;
    }
    const double componentMedian = benchtiming::median(component);
    const double bareMedian = benchtiming::median(plain);
    std::printf("web_component_bare_first_paint_ms: %.2f\n", bareMedian);
    std::printf("web_component_first_paint_ms: %.2f\n", componentMedian);
    std::printf("web_component_vs_bare_ratio: %.3f\n", bareMedian > 0 ? componentMedian / bareMedian : 0.0);
    return 0;
}

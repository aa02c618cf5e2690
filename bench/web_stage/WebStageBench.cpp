// First paint of the sample app's web stage in one web container's view: through the worker's "zevhttp"
// scheme (the worker in process, port service off: an in-process read and decrypt per resource and a
// main-queue hop), against the same decrypted files by file URL from a temp folder. The first paint is the
// first animation frame after the document's load, reported through a message handler by a user script
// both loads share. After a warm-up of each, 20 rounds alternate the two. Prints each path's median, then
// the headline lines:
//   web_stage_first_paint_ms: <median, scheme path>
//   web_stage_vs_file_ratio: <scheme median / file median>
#include "core/context/ZEVContext.h"
#include "core/facade/ZEVSingleClass.h"
#include "core/loop/ZEVHostEventLoop.h"
#include "core/router/ZEVCoreObjects.h"
#include "core/startup/ZEVEngine.h"
#include "core/web/WebViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/security/Keychain.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitGtkModule.h"
#include "platform/web/WebView.h"
#include "tools/zev-devserver/DevServer.h"
#include "tools/zev-pack/Packer.h"
#include "worker/Worker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr int kRounds = 20;
// The web stage and the files it loads: its style sheet and the page scripts the worker adds to it
// (without the port service, the request hook before the page script API).
constexpr const char* kPage = "about.html";
constexpr const char* kFiles[] = {"about.html", "css/app.css", "__jsassets/xhook.min.js", "__jsassets/context.js"};

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "bench_web_stage: %s\n", why.c_str());
    std::fflush(stdout);
    std::_Exit(1);
}

void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        fail("cannot write " + file.string());
    }
}

// Pumps the main loop (and with it WebKit) until the condition holds; false after 30 s.
bool pumpUntil(const std::function<bool()>& condition) {
    auto giveUp = SteadyClock::now() + std::chrono::seconds(30);
    std::shared_ptr<platform::RunLoop> loop = platform::RunLoop::main();
    while (!condition()) {
        if (SteadyClock::now() > giveUp) {
            return false;
        }
        loop->runMode(platform::RunLoop::kDefaultMode, platform::Clock::current()->mediaTime() + 0.005);
    }
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

class PaintHandler : public platform::ScriptMessageHandler {
public:
    int painted = 0;
    void didReceiveScriptMessage(platform::UserContentController&, const platform::ScriptMessage&) override {
        ++painted;
    }
};

// The decrypted files as the worker serves them, written under the folder by their paths. The page's
// absolute reference to the worker's assets becomes relative, so that the file copy loads the same
// page script from the folder.
void writeDecryptedFiles(WorkerServiceWorker& sw, const std::string& base, const fs::path& folder) {
    std::string header = "{\"X-AuthToken-Local\":\"" + sw.GetAuthToken() + "\",\"stage-type\":\"web\"}";
    for (const char* path : kFiles) {
        WorkerApiResponse answer = WorkerResourceApi(sw, base + path, "GET", "", header, false);
        if (answer.GetCode() != "200") {
            fail(std::string("the worker did not serve ") + path + " (" + answer.GetCode() + ")");
        }
        const worker::Bytes& body = answer.GetBody();
        std::string text(body.begin(), body.end());
        for (size_t at; (at = text.find("\"/__jsassets/")) != std::string::npos;) {
            text.erase(at + 1, 1);
        }
        writeFile(folder / path, text);
    }
}

} // namespace

int main() {
    if (!platform::WebKitGtkModule::isAvailable()) {
        fail("no display (run under xvfb-run)");
    }
    char pattern[] = "/tmp/zev-bench-web-stage-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        fail("no temp folder");
    }
    fs::path dir = pattern;
    zevdev::DevServer server(dir / "app" / "server");
    if (!server.start()) {
        fail("the platform-server double cannot listen");
    }
    zevpack::PackResult packed = zevpack::pack({ZEV_SAMPLE_APP_DIR, dir / "app", server.url()});
    if (packed.err) {
        fail("packing the sample app: " + packed.err.Message());
    }
    platform::Directories::setHome((dir / "home").string());
    platform::Keychain::standard().setFolder(dir / "home/Library/Keychains");
    writeFile(dir / "app/bundle/Info.plist",
              platform::PropertyList::write(platform::Value::dictionary({{"CFBundleIdentifier", "com.example.sample"},
                                                                         {"CFBundleShortVersionString", "1.0.0"}}))
                  .value_or(""));
    platform::Bundle::setMainPath((dir / "app/bundle").string());
    platform::WebView::setDefaultBackend(platform::WebBackendKind::WebKitGTK);

    // The stages are opened here, not by the worker's events: the event loop only drains them.
    ZEVEngineSeams seams;
    seams.hostEventLoop = [](std::shared_ptr<platform::DispatchQueue>, std::shared_ptr<WorkerEnviron>) {
        for (;;) {
            WorkerEventGet();
        }
    };
    ZEVEngine::setSeams(seams);
    ZEVEngine::initEnvironmentWithLogLevel(0, false, "", false, nullptr);
    if (!pumpUntil([] { return ZEVEngine::worker() != nullptr; })) {
        fail("the worker was not created");
    }
    std::shared_ptr<WorkerServiceWorker> sw = ZEVEngine::worker();
    std::string pageUrl =
        ZEVHostEventLoop::webRewrite("web", ZEVEngine::getMappedUrlWithPath(std::string("./") + kPage));
    if (pageUrl.rfind("zevhttp://127.0.0.1", 0) != 0) {
        fail("the web stage is not served through the worker's scheme: " + pageUrl);
    }
    std::string base = ZEVEngine::getMappedUrlWithPath("./");
    fs::path folder = dir / "files";
    writeDecryptedFiles(*sw, base, folder);

    auto page = std::make_shared<WebViewController>();
    page->initWithRouterParams(ZEVCoreObjects::extraParams(
        ZEVContext::initWithWorkerContext(WorkerContext({{"x-checkWhitePixel", "no"}}, {}, "")), "关于", pageUrl,
        "main.about"));
    std::shared_ptr<platform::Window> window = platform::Window::create();
    window->setRootViewController(platform::NavigationController::create(page));
    window->makeKeyAndVisible();
    // The container's own first load is the scheme path's cold start.
    if (!pumpUntil([&] { return page->loadFinish() || page->errorView(); }) || !page->loadFinish()) {
        fail("the web stage did not load through the scheme");
    }

    std::shared_ptr<platform::WebView> view = page->webview();
    auto paint = std::make_shared<PaintHandler>();
    std::shared_ptr<platform::UserContentController> content = view->configuration()->userContentController();
    content->addScriptMessageHandler(paint, "paint");
    content->addUserScript(platform::UserScript("addEventListener('load',function(){requestAnimationFrame(function(){"
                                                "window.webkit.messageHandlers.paint.postMessage(1)})})",
                                                platform::UserScriptInjectionTime::AtDocumentStart, true));

    const platform::URL schemeURL = *platform::URL::make(pageUrl);
    const platform::URL fileURL = platform::URL::fileURL((folder / kPage).string());
    auto firstPaint = [&](const platform::URL& url) -> double {
        int before = paint->painted;
        auto start = SteadyClock::now();
        view->loadRequest(platform::URLRequest(url));
        if (!pumpUntil([&] { return paint->painted > before; })) {
            fail("no paint from " + url.absoluteString());
        }
        return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
    };

    firstPaint(schemeURL);
    firstPaint(fileURL);
    std::vector<double> scheme;
    std::vector<double> file;
    for (int round = 0; round < kRounds; ++round) {
        scheme.push_back(firstPaint(schemeURL));
        file.push_back(firstPaint(fileURL));
    }
    double schemeMedian = median(scheme);
    double fileMedian = median(file);
    std::printf("web_stage_file_first_paint_ms: %.2f\n", fileMedian);
    std::printf("web_stage_first_paint_ms: %.2f\n", schemeMedian);
    std::printf("web_stage_vs_file_ratio: %.3f\n", fileMedian > 0 ? schemeMedian / fileMedian : 0.0);
    std::fflush(stdout);
    fs::remove_all(dir);
    // The worker and the web process live for the process; static destructors would race them.
    std::_Exit(0);
}

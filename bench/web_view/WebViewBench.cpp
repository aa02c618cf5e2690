// First paint of one page through a URL-scheme handler against the same files by file URL, in one view
// of one process. The page's first paint is the first animation frame after its load event, which a user
// script that both loads share reports through a message handler. After a warm-up of each, 20 rounds
// alternate the two. Prints the median of each path, then the headline lines:
//   web_view_first_paint_ms: <median, scheme path>
//   web_scheme_vs_file_ratio: <scheme median / file median>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"
#include "platform/web/WebKitGtkModule.h"
#include "platform/web/WebView.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

using Files = std::map<std::string, std::pair<std::string, std::string>>; // path → (MIME type, body)

// Answers from a map already in memory, so the scheme path is timed without a disk read in the
// handler. Each task is completed inside the start call.
class MemoryHandler : public URLSchemeHandler {
public:
    explicit MemoryHandler(const Files& files) : files_(files) {}
    void startURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>& task) override {
        auto found = files_.find(task->request().url().path());
        if (found == files_.end()) {
            // An unknown path still gets a response and a finish, so that its task is not left
            // pending.
            task->didReceiveResponse(HTTPURLResponse(task->request().url(), 404, "HTTP/1.1", {}));
            task->didFinish();
            return;
        }
        // The order is fixed by the task's protocol: response, then data, then finish.
        task->didReceiveResponse(HTTPURLResponse::withMIMEType(task->request().url(), found->second.first,
                                                               static_cast<int64_t>(found->second.second.size()), {}));
        task->didReceiveData(found->second.second);
        task->didFinish();
    }
    // Empty because a started task has already finished by the time startURLSchemeTask returns;
    // there is no pending work to cancel.
    void stopURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>&) override {}

private:
    // A reference, not a copy: the map must outlive the handler. In main it is declared before the
    // configuration that holds the handler.
    const Files& files_;
};

// Counts paints instead of setting a flag, so that firstPaint can compare with the count it took
// before a load and needs no reset between rounds.
class PaintHandler : public ScriptMessageHandler {
public:
    int painted = 0;
    void didReceiveScriptMessage(UserContentController&, const ScriptMessage&) override { ++painted; }
};

// Gives twelve entries: the page, its style sheet and ten images. The keys start with a slash, but
// the page refers to its files by relative names, so the same HTML works from the scheme's host
// and from a folder.
Files makeFiles() {
    Files files;
    std::string html = "<!doctype html><html><head><link rel=stylesheet href=style.css></head><body><h1>Bench</h1>";
    for (int i = 0; i < 10; ++i) {
        auto context = BitmapContext::create(Size{64, 64}, 1);
        // The colour moves with i, from (0, 0.5, 1) at 0 to (0.9, 0.5, 0.1) at 9, so the images
        // differ in content as well as in name.
        context->setFillColor(Color::rgba(i / 10.0, 0.5, 1 - i / 10.0, 1));
        context->fillRect(Rect{Point{0, 0}, Size{64, 64}});
        auto png = context->image()->pngData();
        std::string name = "/img" + std::to_string(i) + ".png";
        files[name] = {"image/png", std::string(png.begin(), png.end())};
        html += "<img src='img" + std::to_string(i) + ".png' width=64 height=64>";
    }
    html += "<p>" + std::string(2000, 'x') + "</p></body></html>";
    files["/index.html"] = {"text/html", html};
    files["/style.css"] = {"text/css", "body{font-family:sans-serif;background:#eef}img{margin:4px}h1{color:#336}"};
    return files;
}

// Pumps the main loop (and with it WebKit) until the condition holds or 30 s pass.
bool pumpUntil(const std::function<bool()>& condition) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto loop = RunLoop::main();
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        // Each pass has a deadline 5 ms ahead, so the condition and the 30 s limit are looked at
        // again even when no event arrives.
        loop->runMode(RunLoop::kDefaultMode, Clock::current()->mediaTime() + 0.005);
    }
    return true;
}

// Sorts its own copy. For an even count it takes the upper of the two middle values: with 20
// rounds, index 10, the eleventh smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main() {
    if (!WebKitGtkModule::isAvailable()) {
        std::fprintf(stderr, "bench_web_view: no display (run under xvfb-run)\n");
        return 1;
    }
    Files files = makeFiles();
    // The process id keeps runs at the same time out of each other's folder.
    auto folder = std::filesystem::temp_directory_path() / ("zev-web-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const auto& [path, file] : files) {
        // The leading slash must go: joining a folder with an absolute path drops the folder. The
        // temporary stream closes at the end of the statement, so the file is complete before a
        // load reads it.
        std::ofstream(folder / path.substr(1), std::ios::binary) << file.second;
    }

    auto configuration = WebViewConfiguration::create();
    configuration->setURLSchemeHandler(std::make_shared<MemoryHandler>(files), "zevbench");
    auto paint = std::make_shared<PaintHandler>();
    configuration->userContentController()->addScriptMessageHandler(paint, "paint");
    configuration->userContentController()->addUserScript(
        UserScript("addEventListener('load',function(){requestAnimationFrame(function(){"
                   "window.webkit.messageHandlers.paint.postMessage(1)})})",
                   UserScriptInjectionTime::AtDocumentStart, true));
    auto view = WebView::create(Rect{Point{0, 0}, Size{375, 812}}, configuration, WebBackendKind::WebKitGTK);

    const URL schemeURL = *URL::make("zevbench://app/index.html");
    const URL fileURL = URL::fileURL((folder / "index.html").string());
    // Gives the milliseconds from the load request to the paint message, or -1 after a timeout. It
    // returns instead of exiting so that main still removes the folder.
    auto firstPaint = [&](const URL& url) -> double {
        int before = paint->painted;
        auto start = std::chrono::steady_clock::now();
        view->loadRequest(URLRequest(url));
        if (!pumpUntil([&] { return paint->painted > before; })) {
            std::fprintf(stderr, "bench_web_view: no paint from %s\n", url.absoluteString().c_str());
            return -1;
        }
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };

    // Warm-up loads, whose times are dropped.
    firstPaint(schemeURL);
    firstPaint(fileURL);
    std::vector<double> scheme;
    std::vector<double> file;
    // Alternating spreads a drift in the machine's load over both paths.
    for (int round = 0; round < 20; ++round) {
        scheme.push_back(firstPaint(schemeURL));
        file.push_back(firstPaint(fileURL));
    }
    view.reset();
    std::filesystem::remove_all(folder);
    // The exact comparison works because -1 is returned as a literal and a steady clock gives no
    // negative time. One failed round is enough to end without figures.
    if (std::count(scheme.begin(), scheme.end(), -1.0) || std::count(file.begin(), file.end(), -1.0)) {
        return 1;
    }
    double schemeMedian = median(scheme);
    double fileMedian = median(file);
    std::printf("web_view_file_first_paint_ms: %.2f\n", fileMedian);
    std::printf("web_view_first_paint_ms: %.2f\n", schemeMedian);
    // Above 1 means the scheme path is slower: 30 ms against 20 ms prints 1.500. A zero file
    // median prints 0 instead of dividing.
    std::printf("web_scheme_vs_file_ratio: %.3f\n", fileMedian > 0 ? schemeMedian / fileMedian : 0.0);
    return 0;
}

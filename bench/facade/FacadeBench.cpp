// Cached 1 KB and 100 KB resources downloaded through the facade's downLoadResource (header encoding,
// a hop to the global queue, the worker's in-process resource call, a hop back to the main queue),
// against the same resource call made directly on the same worker, in the same run. A third peer makes
// the same call behind the same two hops with nothing else, the floor of what the facade can reach. The framework is
// started through its start-up entry on a repository packed by zev-pack and served by the
// platform-server double. Figures are medians of interleaved rounds; the main thread pumps its run loop.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/support/BenchApp.h"
#include "core/facade/ZEVSingleClass.h"
#include "core/startup/ZEVEngine.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/security/Keychain.h"
#include "tools/zev-devserver/DevServer.h"
#include "tools/zev-pack/Packer.h"
#include "worker/Worker.h"

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

struct Resource {
    const char* label;
    const char* path;
    size_t size;
    int iterations;
};
constexpr Resource kResources[] = {{"1k", "r1k.js", 1024, 400}, {"100k", "r100k.js", 100 * 1024, 150}};
constexpr int kRounds = 5;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "bench_facade: %s\n", why.c_str());
    std::fflush(stdout);
    std::_Exit(1);
}

// The measured files: script-like text of each resource's size.
void writeSource(const fs::path& source) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const Resource& r : kResources) {
        std::string text = "// bench\n";
        while (text.size() < r.size) {
            text += "var x" + std::to_string(text.size()) + " = " + std::to_string(text.size() * 7) + ";\n";
        }
        text.resize(r.size);
        files.emplace_back(r.path, text);
    }
    if (std::string error = benchapp::writeSource(source, files); !error.empty()) {
        fail(error);
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One download through the facade, the main run loop pumped until its completion.
double facadeOnce(ZEVSingleClass& facade, const std::string& url, size_t size) {
    auto request = platform::URLRequest::make(*platform::URL::make(url));
    bool done = false;
    bool ok = false;
    auto begin = SteadyClock::now();
    facade.downLoadResource(
        request, [&](const std::vector<uint8_t>& body, const std::string&, const std::string&, int64_t status) {
            ok = status == 200 && body.size() == size;
            done = true;
        });
    std::shared_ptr<platform::RunLoop> loop = platform::RunLoop::main();
    std::shared_ptr<platform::Clock> clock = platform::Clock::current();
    while (!done) {
        loop->runMode(platform::RunLoop::kDefaultMode, clock->mediaTime() + 1.0);
    }
    auto end = SteadyClock::now();
    if (!ok) {
        fail("the facade's download of " + url + " failed");
    }
    return std::chrono::duration<double, std::micro>(end - begin).count();
}

double directOnce(WorkerServiceWorker& sw, const std::string& url, const std::string& header, size_t size) {
    auto begin = SteadyClock::now();
    WorkerApiResponse answer = WorkerResourceApi(sw, url, "GET", "", header, true);
    size_t got = answer.GetBody().size();
    auto end = SteadyClock::now();
    if (answer.GetCode() != "200" || got != size) {
        fail("the resource call for " + url + " failed (" + answer.GetCode() + ")");
    }
    return std::chrono::duration<double, std::micro>(end - begin).count();
}

// The resource call on the global queue, its answer handed back on the main queue: the facade's two hops
// without its own work.
double hopsOnce(WorkerServiceWorker& sw, const std::string& url, const std::string& header, size_t size) {
    bool done = false;
    bool ok = false;
    auto begin = SteadyClock::now();
    platform::DispatchQueue::global()->async([&] {
        auto answer = std::make_shared<WorkerApiResponse>(WorkerResourceApi(sw, url, "GET", "", header, true));
        platform::DispatchQueue::main()->async([&, answer] {
            ok = answer->GetBody().size() == size;
            done = true;
        });
    });
    std::shared_ptr<platform::RunLoop> loop = platform::RunLoop::main();
    std::shared_ptr<platform::Clock> clock = platform::Clock::current();
    while (!done) {
        loop->runMode(platform::RunLoop::kDefaultMode, clock->mediaTime() + 1.0);
    }
    auto end = SteadyClock::now();
    if (!ok) {
        fail("the resource call behind two hops for " + url + " failed");
    }
    return std::chrono::duration<double, std::micro>(end - begin).count();
}

} // namespace

int main() {
    char pattern[] = "/tmp/zev-bench-facade-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        fail("no temp folder");
    }
    fs::path dir = pattern;
    writeSource(dir / "source");
    zevdev::DevServer server(dir / "packed/server");
    if (std::string error = benchapp::pack(dir, server); !error.empty()) {
        fail(error);
    }
    platform::Directories::setHome((dir / "home").string());
    platform::Keychain::standard().setFolder(dir / "home/Library/Keychains");
    const fs::path infoPlist = dir / "packed/bundle/Info.plist";
    const std::string info =
        platform::PropertyList::write(platform::Value::dictionary({{"CFBundleIdentifier", "org.zevcore.bench"},
                                                                   {"CFBundleShortVersionString", "1.0.0"}}))
            .value_or("");
    if (!benchapp::writeFile(infoPlist, info)) {
        fail("cannot write " + infoPlist.string());
    }
    platform::Bundle::setMainPath((dir / "packed/bundle").string());

    ZEVEngineSeams seams;
    seams.hostEventLoop = [](std::shared_ptr<platform::DispatchQueue>, std::shared_ptr<WorkerEnviron>) {
        for (;;) {
            WorkerEventGet();
        }
    };
    ZEVEngine::setSeams(seams);
    ZEVEngine::initEnvironmentWithLogLevel(0, false, "", true, nullptr);
    auto until = SteadyClock::now() + std::chrono::seconds(30);
    while (!ZEVEngine::worker()) {
        if (SteadyClock::now() > until) {
            fail("the worker was not created");
        }
        platform::RunLoop::main()->runMode(platform::RunLoop::kDefaultMode,
                                           platform::Clock::current()->mediaTime() + 0.01);
    }
    std::shared_ptr<WorkerServiceWorker> sw = ZEVEngine::worker();
    std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
    std::string base = ZEVEngine::getMappedUrlWithPath("./");
    std::string token = sw->GetAuthToken();
    std::string header = "{\"X-AuthToken-Local\":\"" + token + "\",\"Cache-Control\":\"no-store\"}";

    std::printf("%-6s %12s %12s %12s %8s\n", "size", "facade_us", "direct_us", "hops_us", "ratio");
    double p50Facade1k = 0;
    double ratio100k = 0;
    double hopsRatio100k = 0;
    for (const Resource& r : kResources) {
        std::string url = base + r.path;
        // Warm: the first request puts the resource in the cache.
        facadeOnce(*facade, url, r.size);
        directOnce(*sw, url, header, r.size);
        std::vector<double> facadeRounds, directRounds, hopsRounds;
        for (int round = 0; round < kRounds; ++round) {
            std::vector<double> f, d, h;
            for (int i = 0; i < r.iterations; ++i) {
                f.push_back(facadeOnce(*facade, url, r.size));
                d.push_back(directOnce(*sw, url, header, r.size));
                h.push_back(hopsOnce(*sw, url, header, r.size));
            }
            facadeRounds.push_back(median(f));
            directRounds.push_back(median(d));
            hopsRounds.push_back(median(h));
        }
        double fp50 = median(facadeRounds);
        double dp50 = median(directRounds);
        double hp50 = median(hopsRounds);
        std::printf("%-6s %12.1f %12.1f %12.1f %8.3f\n", r.label, fp50, dp50, hp50, fp50 / dp50);
        if (std::string(r.label) == "1k") {
            p50Facade1k = fp50;
        } else {
            ratio100k = fp50 / dp50;
            hopsRatio100k = hp50 / dp50;
        }
    }
    std::error_code ec;
    std::printf("facade_download_p50_us_1k: %.1f\n", p50Facade1k);
    std::printf("hops_vs_resourceapi_ratio: %.3f\n", hopsRatio100k);
    std::printf("facade_vs_resourceapi_ratio: %.3f\n", ratio100k);
    std::fflush(stdout);
    // The worker has no stop operation: its threads still run, so the process ends here.
    fs::remove_all(dir, ec);
    std::_Exit(0);
}

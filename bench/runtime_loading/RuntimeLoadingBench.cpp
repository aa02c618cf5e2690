// Resource loading against a plain peer: 50 sequential fetches of a 1 MiB body from a loopback server
// through VLResourceLoader and the engine's request handler (its delegate calls on the main loop, which
// this program pumps), against one libcurl easy handle reusing its connection to the same server, in
// alternating rounds; medians of the rounds are printed, with the platform's session alone between them.

#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/loading/VLResourceRequestHandlerDefaultImpl.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/URLSession.h"
#include "tests/support/LoopbackServer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFetches = 50;
constexpr size_t kBodySize = 1 << 20;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds per fetch through the loader.
double loaderRound(const std::string& url) {
    auto main = platform::RunLoop::main();
    const auto start = Clock::now();
    for (int i = 0; i < kFetches; ++i) {
        auto loader = VLResourceLoader::make(VLResourceRequest::requestWithURL(*platform::URL::make(url), 0, ""));
        bool done = false;
        size_t received = 0;
        loader->setOnFinished([&](const VLResourceLoader::Response&, const VLResourceLoader::Data& data) {
            received = data ? data->size() : 0;
            done = true;
        });
        loader->setOnFailed([&](const platform::Error&) { done = true; });
        loader->start();
        while (!done) {
            main->runMode(platform::RunLoop::kDefaultMode, platform::Clock::current()->mediaTime() + 1.0);
        }
        if (received != kBodySize) {
            std::fprintf(stderr, "loader fetch %d got %zu bytes\n", i, received);
        }
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFetches;
}

// The platform's session alone, its delegate on the main queue as the engine's handler has it: what the
// loader and its handler add is the difference to loaderRound.
class GatheringDelegate : public platform::URLSessionDelegate {
public:
    void didReceiveData(platform::URLSession&, platform::URLSessionTask&, const std::vector<uint8_t>& data) override {
        body.insert(body.end(), data.begin(), data.end());
    }
    void didCompleteWithError(platform::URLSession&, platform::URLSessionTask&, const platform::Error&) override {
        done = true;
    }
    std::vector<uint8_t> body;
    bool done = false;
};

double sessionRound(const std::shared_ptr<platform::URLSession>& session,
                    const std::shared_ptr<GatheringDelegate>& delegate, const std::string& url) {
    auto main = platform::RunLoop::main();
    const auto start = Clock::now();
    for (int i = 0; i < kFetches; ++i) {
        delegate->body.clear();
        delegate->done = false;
        session->dataTask(platform::URLRequest::make(*platform::URL::make(url)))->resume();
        while (!delegate->done) {
            main->runMode(platform::RunLoop::kDefaultMode, platform::Clock::current()->mediaTime() + 1.0);
        }
        if (delegate->body.size() != kBodySize) {
            std::fprintf(stderr, "session fetch %d got %zu bytes\n", i, delegate->body.size());
        }
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFetches;
}

size_t gather(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<std::vector<char>*>(target);
    body->insert(body->end(), data, data + size * count);
    return size * count;
}

// Milliseconds per fetch with one easy handle (its connection kept between fetches).
double curlRound(CURL* curl, const std::string& url) {
    const auto start = Clock::now();
    for (int i = 0; i < kFetches; ++i) {
        std::vector<char> body;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, gather);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(curl) != CURLE_OK || body.size() != kBodySize) {
            std::fprintf(stderr, "curl fetch %d failed\n", i);
        }
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFetches;
}

} // namespace

int main() {
    zevtest::LoopbackServer server;
    server.answer("GET", "/body", {200, std::string(kBodySize, 'b'), "application/octet-stream"});
    server.start();
    const std::string url = server.url() + "/body";

    // A source of its own keeps the main loop waiting for the session's posts instead of returning at once.
    auto port = platform::RunLoop::main()->addPort(platform::RunLoop::kDefaultMode);
    auto handler = std::make_shared<VLResourceRequestHandlerDefaultImpl>();
    VLHandlerFactory::registerHandler<VLResourceRequestHandler>(handler);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = curl_easy_init();

    auto gathering = std::make_shared<GatheringDelegate>();
    auto session = platform::URLSession::make(platform::URLSessionConfiguration::defaultConfiguration(), gathering,
                                              platform::DispatchQueue::main());

    loaderRound(url); // warm-up: the sessions' connections and the server's threads
    sessionRound(session, gathering, url);
    curlRound(curl, url);
    std::vector<double> loader;
    std::vector<double> bare;
    std::vector<double> plain;
    for (int round = 0; round < 7; ++round) {
        loader.push_back(loaderRound(url));
        bare.push_back(sessionRound(session, gathering, url));
        plain.push_back(curlRound(curl, url));
    }
    session->invalidateAndCancel();
    curl_easy_cleanup(curl);
    curl_global_cleanup();
    VLHandlerFactory::resetForTesting();
    handler.reset();

    const double loaderMs = median(loader);
    const double curlMs = median(plain);
    std::printf("loader_ms_per_fetch: %.3f\n", loaderMs);
    std::printf("session_ms_per_fetch: %.3f\n", median(bare));
    std::printf("curl_ms_per_fetch: %.3f\n", curlMs);
    std::printf("loader_vs_curl_ratio: %.3f\n", loaderMs / curlMs);
    return 0;
}

// 10,000 echo round trips of a 64-byte text through the "webSocket" module (send, the engine's
// transport, the loopback echo, the report on the main queue, the message callback), against a bare
// Beast client doing the same round trips on the same server. Medians of alternated rounds (each side
// taking turns to run first). The headline lines come last.

#include "bench/support/BenchTiming.h"
#include "engine/modules/VLEngineModules.h"
#include "engine/modules/websocket/VLWebSocketDefaultImpl.h"
#include "engine/modules/websocket/VLWebSocketModule.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/WebSocketLoopbackServer.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchtiming::Clock;
using benchtiming::median;
using benchtiming::microsSince;
using platform::Value;

constexpr int kRoundTrips = 10000;
constexpr int kRounds = 7;

// Pumps the main loop until the count is reached.
void runUntil(const int& count, int target) {
    auto main = platform::RunLoop::main();
    while (count < target) {
        main->runMode(platform::RunLoop::kDefaultMode, platform::Clock::current()->mediaTime() + 1.0);
    }
}

// Each round trip waits for its echo before the next send, as the bare client does.
double moduleRound(VLWebSocketModule& module, int& received, const std::string& text) {
    const int start = received;
    auto begin = Clock::now();
    for (int i = 0; i < kRoundTrips; ++i) {
        module.send(Value(text));
        runUntil(received, start + i + 1);
    }
    return microsSince(begin) / kRoundTrips;
}

double beastRound(boost::beast::websocket::stream<boost::asio::ip::tcp::socket>& ws, const std::string& text) {
    boost::beast::flat_buffer buffer;
    auto begin = Clock::now();
    for (int i = 0; i < kRoundTrips; ++i) {
        ws.text(true);
        ws.write(boost::asio::buffer(text));
        ws.read(buffer);
        buffer.consume(buffer.size());
    }
    return microsSince(begin) / kRoundTrips;
}

} // namespace

int main() {
    VLEngineModules::install();
    zevtest::WebSocketLoopbackServer server;
    const std::string text(64, 't');

    VLHandlerFactory::registerHandler<VLWebSocketHandler>(std::make_shared<VLWebSocketDefaultImpl>());
    auto module = std::make_shared<VLWebSocketModule>();
    int opened = 0;
    int received = 0;
    // The callbacks stand in for the bridge: they note the answer, as the recording bridge does.
    std::vector<Value> answers;
    answers.reserve(static_cast<size_t>(kRoundTrips) * kRounds + 1);
    module->onopen([&](const Value&, bool) { ++opened; });
    module->onmessage([&](const Value& payload, bool) {
        answers.push_back(payload);
        ++received;
    });
    module->WebSocket(server.url("/bench"), "");
    runUntil(opened, 1);

    boost::asio::io_context io;
    boost::asio::ip::tcp::resolver resolver(io);
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws(io);
    boost::asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(server.port())));
    ws.handshake("127.0.0.1:" + std::to_string(server.port()), "/bench");

    std::vector<double> moduleSide, beastSide;
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            moduleSide.push_back(moduleRound(*module, received, text));
            beastSide.push_back(beastRound(ws, text));
        } else {
            beastSide.push_back(beastRound(ws, text));
            moduleSide.push_back(moduleRound(*module, received, text));
        }
        answers.clear();
    }
    ws.close(boost::beast::websocket::close_code::normal);
    module.reset();
    VLHandlerFactory::resetForTesting();

    const double moduleUs = median(moduleSide);
    const double beastUs = median(beastSide);
    std::printf("beast_echo_us: %.2f\n", beastUs);
    std::printf("websocket_echo_us: %.2f\n", moduleUs);
    std::printf("websocket_echo_vs_beast_ratio: %.3f\n", moduleUs / beastUs);
    return 0;
}

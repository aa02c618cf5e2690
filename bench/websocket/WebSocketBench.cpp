// 10,000 echo round trips of a 64-byte text through the "webSocket" module (send, the engine's
// transport, the loopback echo, its report on the transport's thread, the message callback handing the
// answer to a recording bridge on another thread, which the sender waits for), against a bare
// Beast client doing the same round trips on the same server. Medians of alternated rounds (each side
// taking turns to run first). The headline lines come last.

#include "bench/support/BenchTiming.h"
#include "engine/modules/VLEngineModules.h"
#include "engine/modules/websocket/VLWebSocketDefaultImpl.h"
#include "engine/modules/websocket/VLWebSocketModule.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "tests/support/WebSocketLoopbackServer.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using benchtiming::Clock;
using benchtiming::median;
using benchtiming::microsSince;
using platform::Value;

constexpr int kRoundTrips = 10000;
constexpr int kRounds = 7;

// Stands in for the page's bridge: the callbacks hand it their answers from the transport's thread, as
// they hand them to the bridge's queue, and the sender waits until an answer has arrived (a thread hop,
// as the bridge thread's wake-up is).
class RecordingBridge {
public:
    RecordingBridge() { answers_.reserve(static_cast<size_t>(kRoundTrips) * kRounds + 1); }
    void record(const Value& answer) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            answers_.push_back(answer);
        }
        arrived_.notify_one();
    }
    void waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait(lock, [&] { return answers_.size() >= count; });
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(mutex_);
        return answers_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Value> answers_;
};

// Each round trip waits for its echo before the next send, as the bare client does.
double moduleRound(VLWebSocketModule& module, RecordingBridge& bridge, const std::string& text) {
    const size_t start = bridge.count();
    auto begin = Clock::now();
    for (int i = 0; i < kRoundTrips; ++i) {
        module.send(Value(text));
        bridge.waitFor(start + static_cast<size_t>(i) + 1);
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
    RecordingBridge opened;
    RecordingBridge bridge;
    module->onopen([&](const Value& payload, bool) { opened.record(payload); });
    module->onmessage([&](const Value& payload, bool) { bridge.record(payload); });
    module->WebSocket(server.url("/bench"), "");
    opened.waitFor(1);

    boost::asio::io_context io;
    boost::asio::ip::tcp::resolver resolver(io);
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws(io);
    boost::asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(server.port())));
    ws.handshake("127.0.0.1:" + std::to_string(server.port()), "/bench");

    std::vector<double> moduleSide, beastSide;
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            moduleSide.push_back(moduleRound(*module, bridge, text));
            beastSide.push_back(beastRound(ws, text));
        } else {
            beastSide.push_back(beastRound(ws, text));
            moduleSide.push_back(moduleRound(*module, bridge, text));
        }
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

// Round trips per second against the loopback test server over one kept-alive connection:
// the floor under every benchmark that talks HTTP on 127.0.0.1.
#include <cstdio>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include "tests/support/LoopbackServer.h"

namespace {

void BM_LoopbackRoundTrip(benchmark::State& state) {
    zevtest::LoopbackServer server;
    server.answer("GET", "/ping", {200, "pong"});
    server.start();
    httplib::Client client("127.0.0.1", server.port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    for (auto _ : state) {
        auto res = client.Get("/ping");
        if (!res || res->status != 200) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoopbackRoundTrip)->UseRealTime()->MinTime(1.0);

class HeadlineReporter : public benchmark::ConsoleReporter {
public:
    // Without colour: the headline figure follows the table as plain text a script can read.
    HeadlineReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.iterations > 0) {
                perSecond_ = static_cast<double>(run.iterations) / run.real_accumulated_time;
            }
        }
    }
    double perSecond_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    HeadlineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("loopback_requests_per_s: %.0f\n", reporter.perSecond_);
    return 0;
}

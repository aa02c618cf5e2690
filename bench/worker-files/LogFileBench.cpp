// Records per second written to the encrypted daily log file (digest, cipher and one append per
// record), from one thread and from four at once: the cost every worker log call pays.
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "tests/support/TempDir.h"
#include "worker/env/Environ.h"
#include "worker/log/Log.h"
#include "worker/logfile/LogFiles.h"
#include "worker/runtime/Runtime.h"

namespace {

std::unique_ptr<zevtest::TempDir> folder;
std::shared_ptr<worker::localLogWriter> writer;

void openLog(const benchmark::State& state) {
    if (state.thread_index() != 0) {
        return;
    }
    folder = std::make_unique<zevtest::TempDir>("zev-logbench");
    auto env = worker::NewEnviron(nullptr);
    env->SetEnv("DataDir", folder->path().string());
    writer = worker::storageLogger(*env);
}

void closeLog(const benchmark::State& state) {
    if (state.thread_index() != 0) {
        return;
    }
    worker::Runtime::ResetForTest();
    writer.reset();
    folder.reset();
}

void BM_LogRecord(benchmark::State& state) {
    const std::string payload(120, 'x');
    int64_t i = 0;
    for (auto _ : state) {
        SW_INFO("request", ++i, "took", 12, "ms", payload);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogRecord)->Setup(openLog)->Teardown(closeLog)->Threads(1)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_LogRecord)->Setup(openLog)->Teardown(closeLog)->Threads(4)->UseRealTime()->MinTime(1.0);

class HeadlineReporter : public benchmark::ConsoleReporter {
public:
    // Without colour: the headline figures follow the table as plain text a script can read.
    HeadlineReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) {
                perSecond[run.threads] = it->second.value;
            }
        }
    }
    std::map<int64_t, double> perSecond;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    HeadlineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("log_records_per_s_1_thread: %.0f\n", reporter.perSecond[1]);
    std::printf("log_records_per_s_4_threads: %.0f\n", reporter.perSecond[4]);
    return 0;
}

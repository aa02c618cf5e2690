// The sample app's first stage as a user waits for it, against its physical floor. Each sample is a fresh
// zev-host process (a fresh install served on loopback) reporting first_stage_ms, from just before the
// start-up form to the first stage's composited bitmap; the peer is the same page bundle rendered from a
// file URL by a bare page instance in fresh processes (no worker, no container; the same window and
// compositor). The two alternate, so that a change in the machine's load reaches both; the first run of
// each only warms the disk cache; medians of 10.
//
// Also: how long each process takes from its start (the spawn) to the framework's start call (the bare
// page's engine start), and the PNG encode of the host's first stage (750x1624) at the snapshots' level.

#include "platform/graphics/Image.h"
#include "platform/testing/WindowSnapshot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kSamples = 10;
constexpr int kEncodes = 15;

using SteadyClock = std::chrono::steady_clock;

double clockMs(SteadyClock::time_point at) {
    return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count();
}

// One fresh process: its "name: value" lines, and the steady clock just before it was spawned.
struct Run {
    std::map<std::string, double> figures;
    double spawnedAtMs = 0;
};

// Runs the program (no shell between), its standard output and error read through one pipe; none when it
// could not start or did not end with 0.
std::optional<Run> runOnce(const std::vector<std::string>& command) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    Run run;
    pid_t pid = 0;
    run.spawnedAtMs = clockMs(SteadyClock::now());
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    int status = -1;
    if (spawned == 0) {
        waitpid(pid, &status, 0);
    }
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d):\n%s\n", command[0].c_str(), status, output.c_str());
        return std::nullopt;
    }
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? output.size() : end + 1;
        size_t colon = line.find(": ");
        if (colon != std::string::npos && colon > 0 && line.find(' ') > colon) {
            char* rest = nullptr;
            double value = std::strtod(line.c_str() + colon + 2, &rest);
            if (rest != line.c_str() + colon + 2 && !run.figures.count(line.substr(0, colon))) {
                run.figures[line.substr(0, colon)] = value;
            }
        }
    }
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One program's samples: its headline figure and its process start (spawn to its start call).
struct Series {
    std::string label;
    std::vector<std::string> command;
    std::string figure;
    std::string startClock;
    std::vector<double> values;
    std::vector<double> starts;
};

bool sample(Series& series, int run) {
    std::optional<Run> result = runOnce(series.command);
    if (!result || !result->figures.count(series.figure) || !result->figures.count(series.startClock)) {
        if (result) {
            std::fprintf(stderr, "%s printed no %s or %s\n", series.label.c_str(), series.figure.c_str(),
                         series.startClock.c_str());
        }
        return false;
    }
    double value = result->figures[series.figure];
    double start = result->figures[series.startClock] - result->spawnedAtMs;
    if (run > 0) {
        series.values.push_back(value);
        series.starts.push_back(start);
    }
    std::fprintf(stderr, "%s run %d: %.1f ms, process start %.1f ms%s\n", series.label.c_str(), run, value, start,
                 run == 0 ? " (warming)" : "");
    return true;
}

// The median time of encoding the picture as the host writes its snapshots.
std::optional<double> pngEncodeMs(const std::filesystem::path& file, int* width, int* height) {
    std::shared_ptr<const platform::Image> picture = platform::Image::fromFile(file.string());
    if (!picture) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return std::nullopt;
    }
    *width = picture->pixelWidth();
    *height = picture->pixelHeight();
    std::vector<double> times;
    for (int i = 0; i < kEncodes; ++i) {
        auto begin = SteadyClock::now();
        std::vector<uint8_t> png = picture->pngData(platform::WindowSnapshot::pngCompressionLevel());
        auto end = SteadyClock::now();
        if (png.empty()) {
            return std::nullopt;
        }
        times.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
    }
    return median(times);
}

} // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path work = fs::temp_directory_path() / ("zev-first-stage-" + std::to_string(getpid()));
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work);
    // zev-host empties its own work folder at every start, so each run is a fresh install.
    Series host{
        "zev-host", {ZEV_HOST_BIN, "--out", (work / "host").string()}, "first_stage_ms", "framework_start_clock_ms"};
    Series bare{"bare page", {FIRST_STAGE_BARE_BIN, ZEV_SAMPLE_PAGE}, "first_stage_bare_ms", "engine_start_clock_ms"};
    bool ok = true;
    for (int run = 0; run <= kSamples && ok; ++run) {
        ok = sample(host, run) && sample(bare, run);
    }
    int width = 0, height = 0;
    std::optional<double> encode =
        ok ? pngEncodeMs(work / "host/stages/01-main.home.png", &width, &height) : std::nullopt;
    fs::remove_all(work, ec);
    if (!ok || !encode) {
        return 1;
    }
    const double hostMs = median(host.values), bareMs = median(bare.values);
    const double hostStart = median(host.starts), bareStart = median(bare.starts);
    std::printf("first_stage_bare_ms: %.1f\n", bareMs);
    std::printf("bare_process_start_ms: %.1f\n", bareStart);
    std::printf("png_encode_picture: %dx%d px\n", width, height);
    std::printf("first_stage_ms: %.1f\n", hostMs);
    std::printf("first_stage_vs_bare_ratio: %.2f\n", hostMs / bareMs);
    std::printf("host_process_start_ms: %.1f\n", hostStart);
    std::printf("host_process_start_vs_bare_ratio: %.2f\n", hostStart / bareStart);
    std::printf("png_encode_ms_750x1624: %.1f\n", *encode);
    return 0;
}

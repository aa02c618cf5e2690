// The sample app's demo walk in zev-host. Each run is a fresh host process with the shipped steps file:
// on virtual time it reports what a step costs with its settle wait and picture against its picture
// alone (the composite of the same window and its PNG); on the default clock, as ./dev demo runs it,
// the whole walk from the process's start to its end is timed. Medians of 3 each.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRuns = 3;

struct Run {
    std::map<std::string, double> figures;
    double seconds = 0;
};

// Runs zev-host with the demo's steps into a fresh work folder; its "name: value" lines, or none when it
// could not start or did not end with 0.
std::optional<Run> runHost(const std::filesystem::path& out, bool virtualTime) {
    std::error_code ec;
    std::filesystem::remove_all(out, ec);
    std::vector<std::string> command{ZEV_HOST_BIN, "--out", out.string(), "--steps", ZEV_SAMPLE_STEPS};
    if (virtualTime) {
        command.push_back("--virtual-time");
    }
    int ends[2];
    if (pipe(ends) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::vector<char*> argv;
    for (std::string& part : command) {
        argv.push_back(part.data());
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(ends[0]);
    if (spawned != 0) {
        return std::nullopt;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "zev-host failed:\n%s\n", text.c_str());
        return std::nullopt;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos && line.find(' ') == colon + 1) {
            try {
                run.figures[line.substr(0, colon)] = std::stod(line.substr(colon + 2));
            } catch (...) {
            }
        }
    }
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main() {
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("host-steps-bench-" + std::to_string(getpid()));
    std::vector<double> steps;
    std::vector<double> pictures;
    std::vector<double> totals;
    for (int i = 0; i < kRuns; ++i) {
        std::optional<Run> stepped = runHost(out, true);
        std::optional<Run> demo = runHost(out, false);
        if (!stepped || !demo || !stepped->figures.count("step_ms") || !stepped->figures.count("step_picture_ms")) {
            std::fprintf(stderr, "host_steps: a run failed\n");
            return 1;
        }
        steps.push_back(stepped->figures["step_ms"]);
        pictures.push_back(stepped->figures["step_picture_ms"]);
        totals.push_back(demo->seconds);
        std::printf("run %d: step %.1f ms, picture %.1f ms, virtual walk %.2f s, demo walk %.2f s\n", i + 1,
                    steps.back(), pictures.back(), stepped->seconds, totals.back());
    }
    std::error_code ec;
    std::filesystem::remove_all(out, ec);
    const double step = median(steps);
    const double picture = median(pictures);
    std::printf("host_step_ms: %.1f ms\n", step);
    std::printf("bare_picture_ms: %.1f ms\n", picture);
    std::printf("host_step_vs_picture_ratio: %.2f\n", picture > 0 ? step / picture : 0);
    std::printf("demo_total_s: %.2f s\n", median(totals));
    return 0;
}

// The sample app's first stage as a user waits for it, against its physical floor. Each sample is a fresh
// zev-host process (a fresh install served on loopback) reporting first_stage_ms, from just before the
// start-up form to the first stage's composited bitmap; the peer is the same page bundle rendered from a
// file URL by a bare page instance in fresh processes (no worker, no container; the same window and
// compositor). The first run of each only warms the disk cache; medians of 10.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kSamples = 10;

// The value of the first "name: value" line of the command's output; none when the command failed
// or printed no such line.
std::optional<double> figure(const std::string& command, const std::string& name) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return std::nullopt;
    }
    std::string output;
    char buffer[4096];
    size_t read = 0;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, read);
    }
    int status = pclose(pipe);
    const std::string key = name + ": ";
    size_t at = output.find(key);
    if (status != 0 || at == std::string::npos || (at != 0 && output[at - 1] != '\n')) {
        std::fprintf(stderr, "%s failed (status %d):\n%s\n", command.c_str(), status, output.c_str());
        return std::nullopt;
    }
    return std::strtod(output.c_str() + at + key.size(), nullptr);
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// The median of kSamples runs of the command after one warming run; none when a run failed.
std::optional<double> medianOf(const std::string& label, const std::string& command, const std::string& name) {
    std::vector<double> values;
    for (int run = 0; run <= kSamples; ++run) {
        std::optional<double> value = figure(command, name);
        if (!value) {
            return std::nullopt;
        }
        if (run > 0) {
            values.push_back(*value);
        }
        std::fprintf(stderr, "%s run %d: %.1f ms%s\n", label.c_str(), run, *value, run == 0 ? " (warming)" : "");
    }
    std::sort(values.begin(), values.end());
    return (values[kSamples / 2 - 1] + values[kSamples / 2]) / 2;
}

} // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path work = fs::temp_directory_path() / ("zev-first-stage-" + std::to_string(getpid()));
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work);
    // zev-host empties its own work folder at every start, so each run is a fresh install.
    const std::string host = quoted(ZEV_HOST_BIN) + " --out " + quoted((work / "host").string());
    const std::string bare = quoted(FIRST_STAGE_BARE_BIN) + " " + quoted(ZEV_SAMPLE_PAGE);

    std::optional<double> hostMs = medianOf("zev-host", host, "first_stage_ms");
    std::optional<double> bareMs = medianOf("bare page", bare, "first_stage_bare_ms");
    fs::remove_all(work, ec);
    if (!hostMs || !bareMs) {
        return 1;
    }
    std::printf("first_stage_bare_ms: %.1f\n", *bareMs);
    std::printf("first_stage_vs_bare_ratio: %.2f\n", *hostMs / *bareMs);
    std::printf("first_stage_ms: %.1f\n", *hostMs);
    return 0;
}

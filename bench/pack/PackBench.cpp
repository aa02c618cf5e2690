// Packing an app folder with one large resource (256 MB of bytes that do not compress): the memory the
// packer holds above what the process held before it (peak resident set, read from /proc/self/status
// after the peak was reset), and the time it takes. The resource is sealed and compressed a chunk at a
// time, so the figure stays near the chunk and window sizes whatever the resource's size.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tools/zev-pack/Packer.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kResourceBytes = size_t{256} << 20;

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
long statusKb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

// Starts the peak resident set over from the current one (Linux's "clear_refs" value 5).
bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.close();
    return static_cast<bool>(out);
}

void writeResource(const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    std::mt19937_64 random(3);
    std::vector<uint64_t> chunk((size_t{1} << 20) / sizeof(uint64_t));
    for (size_t written = 0; written < kResourceBytes; written += chunk.size() * sizeof(uint64_t)) {
        for (uint64_t& word : chunk) {
            word = random();
        }
        out.write(reinterpret_cast<const char*>(chunk.data()),
                  static_cast<std::streamsize>(chunk.size() * sizeof(uint64_t)));
    }
}

} // namespace

int main() {
    zevtest::TempDir dir("zev-bench-pack");
    const fs::path source = dir.path() / "app";
    fs::copy(ZEV_SAMPLE_APP_DIR, source, fs::copy_options::recursive);
    writeResource(source / "repos" / "main" / "files" / "large.bin");

    if (!resetPeak()) {
        std::fprintf(stderr, "bench_pack: cannot reset the peak resident set (/proc/self/clear_refs)\n");
        return 1;
    }
    const long baselineKb = statusKb("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    zevpack::PackResult packed = zevpack::pack({source, dir.path() / "out", "http://127.0.0.1:8080"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peakKb = statusKb("VmHWM");
    if (packed.err) {
        std::fprintf(stderr, "bench_pack: %s\n", packed.err.Message().c_str());
        return 1;
    }
    std::uintmax_t bundleBytes = 0;
    for (const zevpack::WrittenFile& file : packed.written) {
        if (file.what.rfind("offline bundle", 0) == 0) {
            bundleBytes += file.size;
        }
    }
    std::printf("resource: %zu MB, offline bundle: %.1f MB, baseline resident set: %.1f MB\n", kResourceBytes >> 20,
                static_cast<double>(bundleBytes) / (1 << 20), baselineKb / 1024.0);
    std::printf("pack_seconds: %.2f s\n", seconds);
    std::printf("pack_mb_per_second: %.1f MB/s\n", static_cast<double>(kResourceBytes >> 20) / seconds);
    std::printf("pack_peak_rss_over_baseline_mb: %.1f MB\n", (peakKb - baselineKb) / 1024.0);
    return 0;
}

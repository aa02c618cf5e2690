// zev-host [--bundle DIR] [--out DIR]: the headless host simulator (see --help).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "apps/zev-host/HostApp.h"
#include "apps/zev-host/HostOptions.h"

namespace {

// "out" next to the executable, so a build keeps its demo's work folder inside the build tree.
std::filesystem::path defaultOut() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("zev-host-out") : exe.parent_path() / "out";
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path bundle = ZEV_SAMPLE_APP_DIR;
    const std::filesystem::path out = defaultOut();
    zevhost::ParsedOptions parsed = zevhost::parseHostOptions(argc, argv, bundle, out);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "zev-host: %s\n\n%s", parsed.error.c_str(), zevhost::hostUsage(bundle, out).c_str());
        return 2;
    }
    if (parsed.options.help) {
        std::fputs(zevhost::hostUsage(bundle, out).c_str(), stdout);
        return 0;
    }
    auto app = std::make_shared<zevhost::HostApp>(parsed.options);
    int status = app->run();
    // The worker lives for the process and has no stop operation: its threads are still running,
    // so the process ends here without running static destructors under them.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

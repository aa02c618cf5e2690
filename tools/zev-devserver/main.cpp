// zev-devserver [--port N] (--root DIR | --source SRC --out DIR): serves a packed app's server
// folder on 127.0.0.1; with --source it first packs SRC into DIR for its own address.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "tools/zev-devserver/DevServer.h"
#include "tools/zev-pack/Packer.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) {
    g_stop = 1;
}

int usage() {
    std::fprintf(stderr, "usage: zev-devserver [--port N] (--root DIR | --source SRC --out DIR)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string root, source, out;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        if (arg == "--port") {
            port = std::atoi(argv[++i]);
        } else if (arg == "--root") {
            root = argv[++i];
        } else if (arg == "--source") {
            source = argv[++i];
        } else if (arg == "--out") {
            out = argv[++i];
        } else {
            return usage();
        }
    }
    if (root.empty() == source.empty() || (!source.empty() && out.empty())) {
        return usage();
    }
    std::string served = root.empty() ? out + "/server" : root;
    zevdev::DevServer server(served);
    if (!server.start(port)) {
        std::fprintf(stderr, "zev-devserver: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    if (!source.empty()) {
        // Packed after binding, so the registry and central configuration name the real port.
        zevpack::PackResult packed = zevpack::pack({source, out, server.url()});
        for (const zevpack::WrittenFile& file : packed.written) {
            std::printf("wrote %s (%ju bytes): %s\n", file.path.c_str(), file.size, file.what.c_str());
        }
        if (packed.err) {
            std::fprintf(stderr, "zev-devserver: %s\n", packed.err.Message().c_str());
            return 1;
        }
    }
    std::printf("serving %s on %s\n", served.c_str(), server.url().c_str());
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (g_stop == 0) {
        ::pause();
    }
    server.stop();
    return 0;
}

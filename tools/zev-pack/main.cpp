// zev-pack SOURCE OUT [--server URL]: packs a plain app folder into its app bundle and server files
// and prints what it wrote.
#include <cstdio>
#include <string>

#include "tools/zev-pack/Packer.h"

int main(int argc, char** argv) {
    zevpack::PackOptions options;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--server" && i + 1 < argc) {
            options.server = argv[++i];
        } else if (positional == 0) {
            options.source = arg;
            ++positional;
        } else if (positional == 1) {
            options.out = arg;
            ++positional;
        } else {
            positional = -1;
            break;
        }
    }
    if (positional != 2) {
        std::fprintf(stderr, "usage: zev-pack SOURCE OUT [--server URL]\n");
        return 2;
    }
    zevpack::PackResult result = zevpack::pack(options);
    for (const zevpack::WrittenFile& file : result.written) {
        std::printf("wrote %s (%ju bytes): %s\n", file.path.c_str(), file.size, file.what.c_str());
    }
    if (result.err) {
        std::fprintf(stderr, "zev-pack: %s\n", result.err.Message().c_str());
        return 1;
    }
    return 0;
}

#include "apps/zev-host/HostOptions.h"

namespace zevhost {

ParsedOptions parseHostOptions(int argc, const char* const* argv, const std::filesystem::path& defaultBundle,
                               const std::filesystem::path& defaultOut) {
    ParsedOptions parsed;
    parsed.options.bundle = defaultBundle;
    parsed.options.out = defaultOut;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            parsed.options.help = true;
            continue;
        }
        if (arg != "--bundle" && arg != "--out") {
            parsed.error = "unknown option " + arg;
            return parsed;
        }
        if (i + 1 >= argc || std::string(argv[i + 1]).empty()) {
            parsed.error = arg + " needs a folder";
            return parsed;
        }
        (arg == "--bundle" ? parsed.options.bundle : parsed.options.out) = argv[++i];
    }
    return parsed;
}

std::string hostUsage(const std::filesystem::path& defaultBundle, const std::filesystem::path& defaultOut) {
    return "usage: zev-host [--bundle DIR] [--out DIR]\n"
           "\n"
           "Runs the worker as a host app does, on an app packed at start and served by the\n"
           "platform-server double on 127.0.0.1. Prints one line per worker event and, for every\n"
           "stage, the status, Content-Type and size of its page fetched through its local proxy with\n"
           "the local token. Exits 0 once the first stage's page was served; otherwise it names what\n"
           "failed and exits 1. It gives up after 60 seconds.\n"
           "\n"
           "  --bundle DIR  a plain app folder in the form of examples/sample-app: registry.json,\n"
           "                central.json and repos/<id>/{repo.json,files/...} (see tools/README.md);\n"
           "                \"${server}\" in its texts becomes the double's address.\n"
           "                Default: " +
           defaultBundle.string() +
           "\n"
           "  --out DIR     the work folder: app/ (the packed bundle and server files), data/, cache/,\n"
           "                tmp/ (the worker's folders; its encrypted log is data/logs/) and events.log\n"
           "                (the lines printed). Every run starts as a fresh install: the folder must be\n"
           "                new, empty or one that zev-host made, and its contents are replaced.\n"
           "                Default: " +
           defaultOut.string() +
           "\n"
           "\n"
           "There is no user interface yet: pages are fetched, not shown, and nothing is drawn.\n"
           "UpdateError questions are answered \"retry\" twice, then \"continue with the cached or\n"
           "shipped files\"; the host's own network stack is not offered to the worker, which\n"
           "downloads with its own clients.\n";
}

} // namespace zevhost

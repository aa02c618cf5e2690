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
        if (arg == "--port-service") {
            std::string value = i + 1 < argc ? argv[i + 1] : "";
            if (value != "on" && value != "off") {
                parsed.error = "--port-service needs on or off";
                return parsed;
            }
            parsed.options.portService = value == "on";
            ++i;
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
    return "usage: zev-host [--bundle DIR] [--out DIR] [--port-service on|off]\n"
           "\n"
           "Runs the framework as a host app does, on an app packed at start and served by the\n"
           "platform-server double on 127.0.0.1, on a 375x812-point screen at scale 2. It walks the\n"
           "app's start-up chain: every page-engine stage is drawn and its window composited to\n"
           "stages/NN-<stage id>.png in the work folder (750x1624 pixels); a web stage is fetched, not\n"
           "drawn. Prints one line per worker event and stage and \"first_stage_ms\". Exits 0 when\n"
           "every stage of the chain was composited (or, for web, fetched); otherwise it names what\n"
           "failed and exits 1 (a first page that failed to load is still composited, showing the\n"
           "error view). It gives up after 60 seconds.\n"
           "\n"
           "  --bundle DIR  a plain app folder in the form of examples/sample-app: registry.json,\n"
           "                central.json and repos/<id>/{repo.json,files/...} (see tools/README.md);\n"
           "                \"${server}\" in its texts becomes the double's address.\n"
           "                Default: " +
           defaultBundle.string() +
           "\n"
           "  --out DIR     the work folder: app/ (the packed bundle and server files), home/ (the\n"
           "                platform's Documents, Library and tmp; the worker's encrypted log is in\n"
           "                home/Documents/logs/), stages/ (the composited stages) and events.log (the\n"
           "                lines printed). Every run starts as a fresh install: the folder must be\n"
           "                new, empty or one that zev-host made, and its contents are replaced.\n"
           "                Default: " +
           defaultOut.string() +
           "\n"
           "  --port-service on|off  whether the worker serves pages over loopback (on) or in\n"
           "                process (off, the default)\n"
           "\n"
           "UpdateError questions are answered \"retry\" twice, then \"continue with the cached or\n"
           "shipped files\"; the host's own network stack is not offered to the worker, which\n"
           "downloads with its own clients.\n";
}

} // namespace zevhost

/*
 * Turns the command line into options, maps log level names to the engine's masks and builds the
 * help text. parseHostOptions goes through the arguments once from left to right, starting from
 * the default folders, and stops at the first bad one. An option given twice keeps its last value.
 * Names, ranges and missing values are checked here, but no file or folder is opened or looked
 * for.
 */
#include "apps/zev-host/HostOptions.h"

#include <charconv>

#include "engine/runtime/log/VLLog.h"

namespace zevhost {

// On an error the options read so far stay in the result beside the message, so the caller has to
// look at the error before using them. argv[0], the program's name, is skipped.
ParsedOptions parseHostOptions(int argc, const char* const* argv, const std::filesystem::path& defaultBundle,
                               const std::filesystem::path& defaultOut) {
    ParsedOptions parsed;
    parsed.options.bundle = defaultBundle;
    parsed.options.out = defaultOut;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after the help option, so a bad argument later in the line still
            // gives an error.
            parsed.options.help = true;
            continue;
        }
        if (arg == "--port-service") {
            // A missing value becomes an empty string, which the test below refuses, so argv is
            // not read past its end.
            std::string value = i + 1 < argc ? argv[i + 1] : "";
            if (value != "on" && value != "off") {
                parsed.error = "--port-service needs on or off";
                return parsed;
            }
            parsed.options.portService = value == "on";
            // Steps over the value; otherwise the next round would take "on" for an unknown
            // option.
            ++i;
            continue;
        }
        if (arg == "--log-level") {
            std::string value = i + 1 < argc ? argv[i + 1] : "";
            // Tests whether a mask was found, not its value, so a level whose mask is zero would
            // pass too. The mask is dropped and the name is what the options keep.
            if (!logLevelMask(value)) {
                parsed.error = "--log-level needs off, error, warn, info, log or debug";
                return parsed;
            }
            parsed.options.logLevel = value;
            ++i;
            continue;
        }
        if (arg == "--settle") {
            std::string value = i + 1 < argc ? argv[i + 1] : "";
            // from_chars leaves the number untouched when it finds no digits, so the start value
            // of -1 is itself out of range.
            int ms = -1;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
            // The whole value has to be consumed. "500" gives 500; "500ms" stops at the m and is
            // refused, "-5" parses but is below 0, "+5" fails because from_chars takes no plus
            // sign, and a number too large for an int sets ec.
            if (value.empty() || ec != std::errc() || end != value.data() + value.size() || ms < 0 ||
                ms > kMaxSettleMs) {
                parsed.error = "--settle needs whole milliseconds from 0 to " + std::to_string(kMaxSettleMs);
                return parsed;
            }
            parsed.options.settleMs = ms;
            ++i;
            continue;
        }
        if (arg == "--virtual-time") {
            parsed.options.virtualTime = true;
            continue;
        }
        if (arg == "--tablet") {
            parsed.options.tablet = true;
            continue;
        }
        if (arg == "--steps") {
            // Only a missing or empty name is refused here; whether the file exists and holds
            // valid steps is not checked.
            if (i + 1 >= argc || std::string(argv[i + 1]).empty()) {
                parsed.error = "--steps needs a file";
                return parsed;
            }
            parsed.options.steps = argv[++i];
            continue;
        }
        // Just the two folder options are left at this point, sharing the code below; anything
        // else, a bare word included, is unknown. A new option needs its own branch above this
        // line.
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

// The match is exact and case-sensitive: "warn" gives the warning mask, while "Warn", "warning"
// and an empty name give none. A level added to the table also has to be named in the error text
// of parseHostOptions and in the usage text.
std::optional<unsigned> logLevelMask(const std::string& name) {
    static const std::pair<const char*, unsigned> kLevels[] = {
        {"off", VLLogLevelOff},   {"error", VLLogLevelError}, {"warn", VLLogLevelWarning},
        {"info", VLLogLevelInfo}, {"log", VLLogLevelLog},     {"debug", VLLogLevelDebug},
    };
    for (const auto& [level, mask] : kLevels) {
        if (name == level) {
            return mask;
        }
    }
    return std::nullopt;
}

// Only the two default folders are filled in at run time. The other figures are fixed text: the
// 5000 of the settle option does not follow kMaxSettleMs, as the parser's error message does, so a
// changed limit has to be edited here as well.
std::string hostUsage(const std::filesystem::path& defaultBundle, const std::filesystem::path& defaultOut) {
    // Neighbouring literals are joined before any + applies, so each + has a std::string on one
    // side. The picture sizes are points times scale: 375x812 at 2 gives 750x1624, and the
    // tablet's 1024x768 gives 2048x1536.
    return "usage: zev-host [--bundle DIR] [--out DIR] [--port-service on|off] [--log-level LEVEL] [--settle MS]\n"
           "                [--steps FILE] [--virtual-time] [--tablet]\n"
           "\n"
           "Runs the framework as a host app does, on an app packed at start and served by the\n"
           "platform-server double on 127.0.0.1, on a 375x812-point screen at scale 2. It walks the\n"
           "app's start-up chain: every stage is drawn (a web stage on WebKitGTK) and its window\n"
           "composited to stages/NN-<stage id>.png in the work folder (750x1624 pixels); without a\n"
           "display a web stage is fetched, not drawn. A page-engine stage is composited once its page\n"
           "has loaded (or failed), is quiescent and has no timer or animation frame due within the\n"
           "settle time; the wait for a stage is at most 5 seconds. Prints one line per worker event and\n"
           "stage and \"first_stage_ms\"; page script errors and the engine's log lines go to standard\n"
           "error. Exits 0 when every stage of the chain was composited (or, for web without a display,\n"
           "fetched) and no page raised a script error; otherwise it names what failed and exits 1 (a\n"
           "first page that failed is still composited, showing the error view). It gives up after 60\n"
           "seconds.\n"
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
           "  --log-level LEVEL  the engine's log level: off, error, warn (the default), info, log\n"
           "                or debug; its lines at that level and above go to standard error and\n"
           "                the event log\n"
           "  --settle MS   a quiescent page whose next timer or animation frame is due within MS\n"
           "                milliseconds is waited for (default 500, at most 5000)\n"
           "  --steps FILE  a JSON list of steps run in order on the stage shown once the start-up\n"
           "                chain has ended, each followed by the settle wait and a picture\n"
           "                stages/NN-<stage>-SS-<step>.png (NN the chain's length, SS the step's number):\n"
           "                {\"tap\": [x, y]}, {\"longPress\": [x, y]} (points), {\"drag\": [[x0, y0],\n"
           "                [x1, y1]], \"ms\": 300}, {\"type\": \"text\"} (into the first responder; on a\n"
           "                secure keyboard by tapping its keys), {\"key\": \"return\"}, {\"wait\": MS},\n"
           "                {\"back\": true} (the navigation bar's back) and {\"scripted\": {\"biometrics\":\n"
           "                \"success\"|\"failure\"|\"cancel\"|\"none\", \"location\": [latitude, longitude],\n"
           "                \"camera\": false}} (what the scripted devices answer next). A step whose\n"
           "                target is missing or whose stage fails ends the run with 1, naming it.\n"
           "  --virtual-time  the steps move the platform's clock only by their own time (touches,\n"
           "                waits, settling), so that runs are repeatable; by default the clock also\n"
           "                follows the wall clock between steps\n"
           "  --tablet      the host stands for a tablet: the pad idiom on a 1024x768-point screen at\n"
           "                scale 2 (2048x1536-pixel pictures), on which the secure field opens its\n"
           "                tablet keyboard\n"
           "\n"
           "UpdateError questions are answered \"retry\" twice, then \"continue with the cached or\n"
           "shipped files\"; the host's own network stack is not offered to the worker, which\n"
           "downloads with its own clients.\n";
}

} // namespace zevhost

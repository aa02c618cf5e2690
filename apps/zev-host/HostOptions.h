// The command line of the host simulator: which plain app folder to pack and where its work folder
// lies.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zevhost {

struct HostOptions {
    // A plain app folder (registry.json, central.json, repos/<id>/...), packed at start.
    std::filesystem::path bundle;
    // The work folder: the packed app, the worker's folders and the event log.
    std::filesystem::path out;
    // Whether the worker serves the pages over its loopback port service ("on") or in process ("off").
    bool portService = false;
    // The engine's log level ("off", "error", "warn", "info", "log", "debug"): its lines at that level and
    // above go to standard error and the event log.
    std::string logLevel = "warn";
    // How far ahead a quiescent page's next timer or animation frame may be for its stage to be
    // composited without waiting for it, in milliseconds.
    int settleMs = 500;
    // A JSON list of steps run on the stage shown once the start-up chain has ended; empty for none.
    std::filesystem::path steps;
    // Whether the steps run on virtual time only (repeatable runs), not on a clock that follows the wall
    // clock between them.
    bool virtualTime = false;
    // Whether the host stands for a tablet (the pad idiom, a 1024x768-point screen at scale 2, on which the
    // secure field opens its tablet keyboard) rather than a phone.
    bool tablet = false;
    bool help = false;
};

// The longest settle time "--settle" takes: the whole wait for a stage is at most that long.
inline constexpr int kMaxSettleMs = 5000;

// The engine's level mask of a "--log-level" name; none for a name it does not know.
std::optional<unsigned> logLevelMask(const std::string& name);

struct ParsedOptions {
    HostOptions options;
    // Empty when the command line was understood.
    std::string error;
};

// Reads "--bundle DIR", "--out DIR", "--port-service on|off", "--log-level LEVEL", "--settle MS",
// "--steps FILE", "--virtual-time", "--tablet" and "--help";
// unset folders take the defaults given.
ParsedOptions parseHostOptions(int argc, const char* const* argv, const std::filesystem::path& defaultBundle,
                               const std::filesystem::path& defaultOut);

// The text of "--help".
std::string hostUsage(const std::filesystem::path& defaultBundle, const std::filesystem::path& defaultOut);

} // namespace zevhost

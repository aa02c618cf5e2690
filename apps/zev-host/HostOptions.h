// The command line of the host simulator: which plain app folder to pack and where its work folder
// lies.
#pragma once

#include <filesystem>
#include <string>

namespace zevhost {

struct HostOptions {
    // A plain app folder (registry.json, central.json, repos/<id>/...), packed at start.
    std::filesystem::path bundle;
    // The work folder: the packed app, the worker's folders and the event log.
    std::filesystem::path out;
    // Whether the worker serves the pages over its loopback port service ("on") or in process ("off").
    bool portService = false;
    bool help = false;
};

struct ParsedOptions {
    HostOptions options;
    // Empty when the command line was understood.
    std::string error;
};

// Reads "--bundle DIR", "--out DIR", "--port-service on|off" and "--help"; unset folders take the defaults given.
ParsedOptions parseHostOptions(int argc, const char* const* argv, const std::filesystem::path& defaultBundle,
                               const std::filesystem::path& defaultOut);

// The text of "--help".
std::string hostUsage(const std::filesystem::path& defaultBundle, const std::filesystem::path& defaultOut);

} // namespace zevhost

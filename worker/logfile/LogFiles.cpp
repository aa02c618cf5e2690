/*
 * Gives the loggers their daily encrypted file and later prunes the folder those files collect in.
 * storageLogger and handleLog derive the same folder from a data directory, and both switch
 * outputs through the runtime's loggers, which drain the sink they leave. File system errors go
 * into error codes, not exceptions, so a failed step does not stop logging.
 */
#include "worker/logfile/LogFiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "worker/env/EnvDirs.h"
#include "worker/env/Environ.h"
#include "worker/log/Log.h"
#include "worker/runtime/Runtime.h"

namespace worker {
namespace {

std::filesystem::path logsFolder(const std::string& dataDir) {
    return std::filesystem::path(dataDir) / "logs";
}

} // namespace

void startLogger() {
    // The loggers belong to the runtime object, which exists from its first use.
    Runtime::Get();
}

std::shared_ptr<localLogWriter> storageLogger(Environ& environment, const LocalTime& zone) {
    startLogger();
    std::string dataDir = WritableEnvDir(environment, "DataDir", "writing log files");
    if (dataDir.empty()) {
        return nullptr;
    }
    std::filesystem::path folder = logsFolder(dataDir);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The folder of the traces is the app user's alone.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
    auto writer = std::make_shared<localLogWriter>((folder / (zone.dateStamp(Now()) + ".dat")).string());
    Runtime::Get().loggers().SetAllOutputs(writer);
    return writer;
}

void handleLog(const LogRetention& retention) {
    if (!PollUntil([&] { return !retention.centralLoaded || retention.centralLoaded(); }, kRetentionWait)) {
        SW_ERROR("Log retention: no central configuration was loaded; the log files are kept.");
        return;
    }
    // A missing logDays counts as 0 and so takes the branch that deletes the whole folder.
    int64_t days = retention.logDays ? retention.logDays() : 0;
    // Checked before any path is built: an empty dataDir would make the folder a relative "logs"
    // under the current directory.
    if (!IsUsableDir(retention.dataDir)) {
        SW_ERRORF("environment folder DataDir is %q, taken as unset: not cleaning log files", retention.dataDir);
        return;
    }
    std::filesystem::path folder = logsFolder(retention.dataDir);
    std::error_code ec;
    if (days < 1) {
        std::filesystem::remove_all(folder, ec);
        Loggers& loggers = Runtime::Get().loggers();
        if (Runtime::Get().openLog()) {
            // OpenLog is read once here, whereas the file writer being replaced asks for it at
            // every record.
            loggers.SetAllOutputs(std::make_shared<StdoutSink>());
        } else {
            loggers.SetAllOutputs(nullptr);
        }
        return;
    }
    // Beyond a century every file is kept anyway; the bound keeps the time arithmetic in range.
    days = std::min<int64_t>(days, 36500);
    // With 7 days on 2024/05/10 the cutoff is 20240503.dat: that file goes, 20240504.dat and later
    // stay.
    std::string cutoff = retention.zone.dateStamp(Now() - std::chrono::hours(24) * days) + ".dat";
    // Collected first, so that nothing is removed from the folder while it is being iterated.
    std::vector<std::filesystem::path> expired;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        // Fixed-width year, month and day make text order the date order.
        if (it->path().filename().string() <= cutoff) {
            expired.push_back(it->path());
        }
    }
    for (const auto& path : expired) {
        std::error_code removeError;
        std::filesystem::remove_all(path, removeError);
    }
}

} // namespace worker

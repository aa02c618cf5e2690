// Opening the worker's daily log file and the retention task that keeps the last "logdays" days of
// files. Log files live in DataDir "logs", one per day named YYYYMMDD.dat by the local date at which
// the file is opened.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "worker/localtime/LocalTime.h"
#include "worker/logfile/localLogWriter.h"

namespace worker {

class Environ;

// Creates the five loggers when they do not exist yet (they live in the runtime for the process).
void startLogger();

// Opens today's file under the environment's DataDir and points all five loggers at one new writer
// over it; returns that writer. An unset or root DataDir opens nothing (logged) and the loggers
// keep their outputs.
std::shared_ptr<localLogWriter> storageLogger(Environ& environment, const LocalTime& zone = LocalTime());

// What the retention task reads of the worker.
struct LogRetention {
    // True once the central configuration has been loaded.
    std::function<bool()> centralLoaded;
    // The central configuration's integer "logdays" (0 when absent).
    std::function<int64_t()> logDays;
    // The environment's DataDir.
    std::string dataDir;
    LocalTime zone;
};

// The retention task (run as its own task): waits, polling every 10 ms of the runtime clock, until
// the central configuration is loaded (at most kRetentionWait, then it keeps the files and ends);
// then with logdays below 1 deletes the logs folder and turns
// the file output off (standard output while OpenLog is on, else nothing); otherwise deletes every
// entry whose name sorts at or before the file name of the day logdays days ago.
void handleLog(const LogRetention& retention);

} // namespace worker
